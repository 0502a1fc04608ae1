// The shipped VST3 bundle under a host's rough handling: created and destroyed again and again (also
// several at once), prepared and released at changing rates and block sizes, its state set and read
// while another thread processes, bypass toggled during playback. Built into the host test program
// (tests/host), which loads the bundle through JUCE's VST3 hosting.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Larger than any output the plug-in may give (its engine clamps to about +-16).
constexpr float outputLimit = 32.0f;

std::unique_ptr<juce::AudioPluginInstance> createVantor (double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, VANTOR_VST3_BUNDLE);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types.getFirst(), rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// Prepares as a host does when it restarts audio. The rate and block size reach the instance through
// prepareToPlay alone: JUCE's VST3 hosting skips the plug-in's re-preparation when an active instance
// already carries the new rate and size (as setPlayConfigDetails would set them), and the plug-in
// would then get blocks longer than the size it was prepared for.
void prepare (juce::AudioPluginInstance& instance, double rate, int block)
{
    instance.setPlayConfigDetails (2, 2, instance.getSampleRate(), instance.getBlockSize());
    instance.prepareToPlay (rate, block);
}

// Fills the buffer with a loud chord, processes it and returns false if any output sample is not
// finite or beyond the limit.
bool processChecked (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, int& position)
{
    juce::MidiBuffer midi;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            buffer.setSample (c, n, 0.8f * std::sin (0.05f * (float)(position + n)) + 0.1f * (float)c);
    instance.processBlock (buffer, midi);
    position += buffer.getNumSamples();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            const float y = buffer.getSample (c, n);
            if (! std::isfinite (y) || std::abs (y) > outputLimit)
                return false;
        }
    return true;
}

TEST (HostSurvival, RepeatedCreationAndDestructionAlsoSideBySide)
{
    for (int cycle = 0; cycle < 6; ++cycle)
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        for (int k = 0; k < 1 + cycle % 3; ++k)
        {
            instances.push_back (createVantor (8000.0, 64));
            ASSERT_NE (instances.back(), nullptr) << "cycle " << cycle;
        }
        for (auto& instance : instances)
        {
            prepare (*instance, 8000.0, 64);
            juce::AudioBuffer<float> buffer (2, 64);
            int position = 0;
            for (int b = 0; b < 4; ++b)
                ASSERT_TRUE (processChecked (*instance, buffer, position)) << "cycle " << cycle;
        }
        // Released in creation order for some, destroyed while still prepared for others.
        for (size_t k = 0; k < instances.size(); ++k)
            if (k % 2 == 0)
                instances[k]->releaseResources();
        instances.clear();
    }
}

TEST (HostSurvival, PrepareAndReleaseCyclesAtChangingRatesAndBlockSizes)
{
    auto instance = createVantor (44100.0, 512);
    ASSERT_NE (instance, nullptr);

    struct Configuration
    {
        double rate;
        int block;
        bool releaseAfter;
    };
    const Configuration configurations[] = {
        { 44100.0, 512, true }, { 8000.0, 1, false },   { 22050.0, 4096, true }, { 11025.0, 37, false },
        { 96000.0, 128, true }, { 8000.0, 2048, true }, { 192000.0, 64, true },
    };

    int position = 0;
    for (const auto& configuration : configurations)
    {
        prepare (*instance, configuration.rate, configuration.block);
        // Blocks up to the announced size, including shorter and empty ones as hosts send them.
        for (int size : { configuration.block, 1, 0, std::max (1, configuration.block / 3), configuration.block })
        {
            juce::AudioBuffer<float> buffer (2, size);
            if (std::getenv ("VANTOR_HOST_TRACE") != nullptr)
                std::fprintf (stderr, "%g Hz, block %d, size %d\n", configuration.rate, configuration.block, size);
            ASSERT_TRUE (processChecked (*instance, buffer, position))
                << configuration.rate << " Hz, block " << configuration.block << ", size " << size;
        }
        if (configuration.releaseAfter)
            instance->releaseResources();
    }
    instance->releaseResources();
}

TEST (HostSurvival, StateSetAndBypassToggledWhileProcessing)
{
    auto instance = createVantor (8000.0, 64);
    ASSERT_NE (instance, nullptr);
    prepare (*instance, 8000.0, 64);

    // Two states of the plug-in itself, with different choices and levels.
    std::vector<juce::MemoryBlock> states;
    for (float normalised : { 1.0f, 0.0f, 0.5f })
    {
        for (auto* parameter : instance->getParameters())
            if (parameter != instance->getBypassParameter())
                parameter->setValueNotifyingHost (normalised);
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        ASSERT_GT (state.getSize(), 8u);
        states.push_back (state);
    }

    std::atomic<bool> stop { false };
    std::atomic<int> blocksDone { 0 };
    std::atomic<bool> failed { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        int position = 0;
        while (! stop.load())
        {
            if (! processChecked (*instance, buffer, position))
                failed.store (true);
            blocksDone.fetch_add (1);
        }
    });

    // The audio thread runs before the first state is set, and finishes blocksPerRound more blocks
    // within every round.
    constexpr int blocksBeforeRounds = 1;
    constexpr int rounds = 30;
    constexpr int blocksPerRound = 2;
    while (blocksDone.load() < blocksBeforeRounds)
        std::this_thread::yield();

    auto* bypass = instance->getBypassParameter();
    for (int round = 0; round < rounds; ++round)
    {
        const auto& state = states[(size_t)round % states.size()];
        instance->setStateInformation (state.getData(), (int)state.getSize());
        juce::MemoryBlock saved;
        instance->getStateInformation (saved);
        if (bypass != nullptr && round % 5 == 0)
            bypass->setValueNotifyingHost (bypass->getValue() < 0.5f ? 1.0f : 0.0f);
        const int target = blocksDone.load() + blocksPerRound;
        while (blocksDone.load() < target)
            std::this_thread::yield();
    }
    stop.store (true);
    audio.join();

    EXPECT_FALSE (failed.load());
    EXPECT_GE (blocksDone.load(), blocksBeforeRounds + rounds * blocksPerRound);
    instance->releaseResources();
}
} // namespace
