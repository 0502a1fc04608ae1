// Saving and loading the state, automating parameters and requesting resets on one thread while
// another thread processes blocks, as a host does when it restores a project during playback. The
// output stays finite, every block is either processed or silent, and the last loaded state wins.
// Built with VANTOR_SANITIZE=thread this is the ThreadSanitizer's test of the lock-free hand-over.
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/stress/StressSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
juce::MemoryBlock stateWith (float drive, int oversampling, int pentode)
{
    VANTORAudioProcessor source;
    ProcessorTest::setParameter (source, "drive", drive);
    ProcessorTest::setParameter (source, "oversampling", (float)oversampling);
    ProcessorTest::setParameter (source, "pentode", (float)pentode);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}

TEST (StateConcurrency, LoadingSavingAndAutomatingWhileProcessingKeepsOutputFinite)
{
    auto processor = ProcessorTest::makePrepared();
    const std::vector<juce::MemoryBlock> states { stateWith (40.0f, 1, 3), stateWith (0.0f, 2, 2),
                                                  stateWith (21.0f, 0, 1) };
    const char garbage[] = "VC2!\x10\0\0\0<VantorState schemaVersion=\"4\"><PARAM id=";

    std::atomic<bool> stop { false };
    std::atomic<int> blocksDone { 0 };
    std::atomic<int> nonFiniteBlocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, ProcessorTest::blockSize);
        int position = 0;
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < buffer.getNumSamples(); ++n)
                    buffer.setSample (c, n, ProcessorTest::testSignal (c, position + n));
            ProcessorTest::process (*processor, buffer);
            position += buffer.getNumSamples();
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < buffer.getNumSamples(); ++n)
                    if (! std::isfinite (buffer.getSample (c, n)))
                    {
                        nonFiniteBlocks.fetch_add (1);
                        c = 2;
                        break;
                    }
            // Read the editor's values as the editor's timer would, from this side too.
            (void)processor->outputLevel.load (std::memory_order_relaxed);
            blocksDone.fetch_add (1);
        }
    });

    while (blocksDone.load() < 4)
        std::this_thread::yield();

    constexpr int rounds = 60;
    for (int round = 0; round < rounds; ++round)
    {
        const auto& state = states[(size_t)round % states.size()];
        processor->setStateInformation (state.getData(), (int)state.getSize());

        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        EXPECT_GT (saved.getSize(), 8u);

        processor->setStateInformation (garbage, (int)sizeof (garbage));
        ProcessorTest::setParameter (*processor, "tone", (float)(round % 10) / 10.0f);
        if (round % 7 == 0)
            processor->reset();

        // Let the audio thread run a block or two between rounds.
        const int target = blocksDone.load() + 2;
        while (blocksDone.load() < target)
            std::this_thread::yield();
    }

    const auto& last = states[(size_t)(rounds - 1) % states.size()];
    processor->setStateInformation (last.getData(), (int)last.getSize());
    const int target = blocksDone.load() + 4;
    while (blocksDone.load() < target)
        std::this_thread::yield();
    stop.store (true);
    audio.join();

    EXPECT_EQ (nonFiniteBlocks.load(), 0);
    EXPECT_EQ (processor->getStateGeneration() % 2, 0);
    EXPECT_FLOAT_EQ (ProcessorTest::parameterValue (*processor, "drive"), 21.0f);
    EXPECT_FLOAT_EQ (ProcessorTest::parameterValue (*processor, "oversampling"), 0.0f);
    EXPECT_EQ (StressTest::findNonFiniteState (processor->getEngine()), "");
    EXPECT_EQ (processor->getEngine().getRequestedInstance(), 0);
}
} // namespace
