// Hostile use of the processor at every host rate: all fifteen parameters automated at random every
// block (jumps between the extremes, non-finite automation values), block lengths from 1 to 4096
// changing every block, and input of full-scale noise, silence, DC, huge and non-finite samples.
// After every block the output is finite and within the engine's clamp and no value anywhere in the
// circuit state is non-finite; afterwards, silence in brings silence out again.
//
// The run length per rate is VANTOR_STRESS_SECONDS seconds of audio (default 0.15) and the random
// seed VANTOR_STRESS_SEED (default fixed); scripts/soak.sh runs long soaks with changing seeds.
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/stress/StressSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
enum class Input
{
    noise,
    silence,
    dc,
    hostile,
    signal
};

const char* inputName (Input input)
{
    switch (input)
    {
        case Input::noise:
            return "full-scale noise";
        case Input::silence:
            return "silence";
        case Input::dc:
            return "DC";
        case Input::hostile:
            return "non-finite and huge samples";
        case Input::signal:
            return "guitar-like signal";
    }
    return "?";
}

struct HostRate
{
    double rate;
    int channels;
    std::uint32_t seed = 0; // 0: from VANTOR_STRESS_SEED (or the fixed default) and the rate
};

std::uint32_t seedFor (double rate)
{
    const auto base = static_cast<std::uint32_t> (StressTest::environmentNumber ("VANTOR_STRESS_SEED", 20261213.0));
    return base ^ static_cast<std::uint32_t> (rate);
}

std::uint32_t seedFor (const HostRate& hostRate)
{
    return hostRate.seed != 0 ? hostRate.seed ^ static_cast<std::uint32_t> (hostRate.rate) : seedFor (hostRate.rate);
}

class Stress : public ::testing::TestWithParam<HostRate>
{
protected:
    void SetUp() override
    {
        const auto set = GetParam().channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.setRateAndBufferSizeDetails (GetParam().rate, maxBlock);
        processor.prepareToPlay (GetParam().rate, maxBlock);
        storage.setSize (GetParam().channels, maxBlock);
        bound = StressTest::engineOutputBound (processor.getEngine());
    }

    // Automates every parameter: a third of them jump to an extreme, most of the rest go to a
    // random value, a few stay; now and then a host sends a value that is not finite.
    void automate()
    {
        std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
        for (auto* parameter : processor.getParameters())
        {
            const float dice = uniform (random);
            if (dice < 0.33f)
                parameter->setValueNotifyingHost (uniform (random) < 0.5f ? 0.0f : 1.0f);
            else if (dice < 0.85f)
                parameter->setValueNotifyingHost (uniform (random));
            else if (dice < 0.87f)
                parameter->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        }
    }

    int randomBlockSize()
    {
        // Log-uniform over 1..4096, with the extremes themselves now and then.
        std::uniform_real_distribution<double> octave (0.0, 12.0);
        std::uniform_int_distribution<int> dice (0, 19);
        const int roll = dice (random);
        if (roll == 0)
            return 1;
        if (roll == 1)
            return maxBlock;
        return std::clamp (static_cast<int> (std::pow (2.0, octave (random))), 1, maxBlock);
    }

    void fill (juce::AudioBuffer<float>& block, Input input)
    {
        std::uniform_real_distribution<float> fullScale (-1.0f, 1.0f);
        const float specials[] = { std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::max(),
                                   -1.0e30f,
                                   1.0e-40f,
                                   64.0f,
                                   -64.0f };
        const float dc = fullScale (random);
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int n = 0; n < block.getNumSamples(); ++n)
            {
                float x = 0.0f;
                switch (input)
                {
                    case Input::noise:
                        x = fullScale (random);
                        break;
                    case Input::silence:
                        x = 0.0f;
                        break;
                    case Input::dc:
                        x = dc;
                        break;
                    case Input::hostile:
                        x = (n % 5 == c) ? specials[random() % 8] : fullScale (random);
                        break;
                    case Input::signal:
                        x = ProcessorTest::testSignal (c, n);
                        break;
                }
                block.setSample (c, n, x);
            }
    }

    // Runs one block and checks output and state. Returns the block's output peak, or a negative
    // number after a failure.
    float runBlock (int size, Input input, const std::string& context)
    {
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), storage.getNumChannels(), size);
        fill (block, input);
        ProcessorTest::process (processor, block);

        float peak = 0.0f;
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int n = 0; n < size; ++n)
            {
                const float y = block.getSample (c, n);
                if (! std::isfinite (y) || std::abs (y) > bound * (1.0 + 1.0e-6))
                {
                    ADD_FAILURE() << context << ": output " << y << " at channel " << c << ", sample " << n
                                  << " (clamp " << bound << ")";
                    return -1.0f;
                }
                peak = std::max (peak, std::abs (y));
            }

        const auto bad = StressTest::findNonFiniteState (processor.getEngine());
        if (! bad.empty())
        {
            ADD_FAILURE() << context << ": non-finite circuit state in " << bad;
            return -1.0f;
        }
        return peak;
    }

    static constexpr int maxBlock = 4096;
    VANTORAudioProcessor processor;
    juce::AudioBuffer<float> storage;
    std::mt19937 random { seedFor (GetParam()) };
    double bound = 16.0;
};

TEST_P (Stress, RandomAutomationBlockSizesAndHostileInputKeepOutputAndStateFinite)
{
    const double rate = GetParam().rate;
    const auto total = static_cast<std::int64_t> (rate * StressTest::environmentNumber ("VANTOR_STRESS_SECONDS", 0.15));
    const Input inputs[] = { Input::noise, Input::silence, Input::dc, Input::hostile, Input::signal };

    std::int64_t done = 0;
    int blockIndex = 0;
    float loudest = 0.0f;
    while (done < total)
    {
        automate();
        const int size = static_cast<int> (std::min<std::int64_t> (randomBlockSize(), total - done));
        const Input input = inputs[random() % 5];
        const std::string context = "seed " + std::to_string (seedFor (GetParam())) + ", block "
                                    + std::to_string (blockIndex) + " (" + std::to_string (size) + " samples of "
                                    + inputName (input) + ")";
        const float peak = runBlock (size, input, context);
        if (peak < 0.0f)
            return;
        loudest = std::max (loudest, peak);
        done += size;
        ++blockIndex;
    }
    // The blocks really went through the circuit.
    EXPECT_GT (loudest, 1.0e-3f);
}

// After the abuse, with the parameters left wherever the automation put them, silence in brings the
// output back to silence: below -90 dBFS for a whole second, within seven seconds (some corner
// settings take over three seconds to settle from a fresh start too).
class SilenceAfterAbuse : public Stress
{};

TEST_P (SilenceAfterAbuse, SilenceInBringsSilenceOut)
{
    const double rate = GetParam().rate;
    const auto abuse = static_cast<std::int64_t> (rate * 0.1);
    for (std::int64_t done = 0; done < abuse;)
    {
        automate();
        const int size = static_cast<int> (std::min<std::int64_t> (randomBlockSize(), abuse - done));
        ASSERT_GE (runBlock (size, (done / 512) % 2 == 0 ? Input::noise : Input::hostile, "abuse"), 0.0f);
        done += size;
    }

    // Quiet means a peak below -90 dBFS over a quarter of a second. The circuit settles through
    // slow swings (the supply recovering from sag, for one), so the output can dip below the line
    // and rise above it again before it stays down.
    constexpr float quiet = 3.16e-5f;
    const int block = 256;
    const int blocksPerWindow = std::max (1, static_cast<int> (rate / 4.0 / block));
    const auto windowPeak = [&] (int window) {
        float peak = 0.0f;
        for (int b = 0; b < blocksPerWindow; ++b)
        {
            const float blockPeak = runBlock (block, Input::silence, "silence, window " + std::to_string (window));
            if (blockPeak < 0.0f)
                return -1.0f;
            peak = std::max (peak, blockPeak);
        }
        return peak;
    };

    // Silent: four windows in a row (a whole second) below the line, reached within seven seconds.
    float lastPeak = 0.0f;
    int quietInARow = 0;
    int window = 0;
    for (; window < 28 && quietInARow < 4; ++window)
    {
        lastPeak = windowPeak (window);
        ASSERT_GE (lastPeak, 0.0f);
        quietInARow = lastPeak < quiet ? quietInARow + 1 : 0;
    }
    EXPECT_EQ (quietInARow, 4) << "output peak still " << lastPeak << " after " << window / 4.0 << " s of silence";
}

// Different rates prepared one after another on the same processor, with blocks in between.
TEST (StressRates, PreparingAgainAtChangingRatesKeepsEverythingFinite)
{
    VANTORAudioProcessor processor;
    juce::AudioBuffer<float> storage (2, 4096);
    std::mt19937 random (seedFor (1.0));
    // Below and above the supported range too: the engine clamps to 8000..192000 Hz.
    const double rates[] = { 22050.0, 192000.0, 3000.0, 44100.0, 96000.0 };
    for (double rate : rates)
    {
        processor.setRateAndBufferSizeDetails (rate, 4096);
        processor.prepareToPlay (rate, 4096);
        for (int size : { 4096, 1, 333 })
        {
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, size);
            std::uniform_real_distribution<float> fullScale (-1.0f, 1.0f);
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < size; ++n)
                    block.setSample (c, n, fullScale (random));
            ProcessorTest::process (processor, block);
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < size; ++n)
                    ASSERT_TRUE (std::isfinite (block.getSample (c, n))) << "rate " << rate;
            ASSERT_EQ (StressTest::findNonFiniteState (processor.getEngine()), "") << "rate " << rate;
        }
    }
}

std::string rateName (const ::testing::TestParamInfo<HostRate>& info)
{
    return std::to_string (static_cast<int> (info.param.rate)) + (info.param.channels == 1 ? "Mono" : "Stereo");
}

INSTANTIATE_TEST_SUITE_P (HostRates, Stress,
                          ::testing::Values (HostRate { 8000.0, 1 }, HostRate { 11025.0, 2 }, HostRate { 44100.0, 1 },
                                             HostRate { 48000.0, 2 }, HostRate { 96000.0, 2 },
                                             HostRate { 192000.0, 2 }),
                          rateName);

INSTANTIATE_TEST_SUITE_P (HostRates, SilenceAfterAbuse,
                          ::testing::Values (HostRate { 8000.0, 1 }, HostRate { 22050.0, 2 }, HostRate { 48000.0, 2 }),
                          rateName);

// A seed whose abuse leaves the 2x instance's input network holding a flux of about 6e-11 V s and
// an inductor current of about 4e-12 A (ending at drive 7.4, output +6 dB, iron 0.02, bias 1). Were
// that state to sustain itself, both channels would idle near -87 dBFS for good, where the same
// settings from a fresh start idle near -123 dBFS; the state is the input network's alone (the
// cores, supply, valves and settings play no part in it).
INSTANTIATE_TEST_SUITE_P (InputNetworkAfterAbuse, SilenceAfterAbuse,
                          ::testing::Values (HostRate { 22050.0, 2, 357349999u }), [] (const auto& rate) {
                              return rateName (rate) + "Seed" + std::to_string (rate.param.seed);
                          });
} // namespace
