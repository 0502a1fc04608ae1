/*
 * Checks that audio blocks never run on a half-applied state while another thread keeps loading
 * saved states. Two states that differ in every parameter are built by saving from one processor
 * and loading into a second, so the expected settings and oversampling factor are read back from a
 * loaded state. A worker thread waits for the first processed block, then loads B and A
 * alternately 300 times, saving state and reading the meters after each load. Meanwhile the main
 * thread processes 16-sample blocks and compares the engine's settings and a fresh parameter
 * snapshot against the two complete states. Afterwards the generation count and the final settings
 * show that every load ran and that the last one was A.
 */
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <atomic>
#include <thread>

using namespace ProcessorTest;

namespace
{
// The settings and oversampling factor that a fully loaded state should produce; factor stays 0
// until a snapshot fills it in.
struct Expected
{
    vantor::CircuitSettings settings;
    int factor = 0;
};

// Compares every field with exact equality, compensationMode included, so a single field left over
// from the other state counts as a mismatch.
bool sameSettings (const vantor::CircuitSettings& a, const vantor::CircuitSettings& b)
{
    return a.master == b.master && a.tone == b.tone && a.presence == b.presence && a.sag == b.sag && a.bias == b.bias
           && a.feedback == b.feedback && a.transformer == b.transformer && a.outputDb == b.outputDb
           && a.reservoirUf == b.reservoirUf && a.couplingNf == b.couplingNf && a.triode == b.triode
           && a.pentode == b.pentode && a.rectifier == b.rectifier && a.drive == b.drive
           && a.compensationMode == b.compensationMode;
}

// Expected settings come from a processor that loaded the saved block, not from the source, so
// they are in the same form the main processor will hold after setStateInformation.
juce::MemoryBlock stateOf (std::initializer_list<std::pair<const char*, float>> values, Expected& expected)
{
    VANTORAudioProcessor source;
    for (const auto& [id, value] : values)
        setParameter (source, id, value);
    juce::MemoryBlock block;
    source.getStateInformation (block);

    VANTORAudioProcessor loaded;
    loaded.setStateInformation (block.getData(), (int)block.getSize());
    int generation = 0;
    // compensationMode is set to 2 before the read, as the main loop does before its own snapshot
    // read, so both comparisons start from the same value.
    expected.settings.compensationMode = 2;
    EXPECT_TRUE (loaded.readParameterSnapshot (expected.settings, expected.factor, generation));
    return block;
}
} // namespace

TEST (Concurrency, BlocksRunOnOneCompleteStateWhileStatesAreLoaded)
{
    // Two states that differ in every parameter.
    Expected expectedA, expectedB;
    // Values are in each parameter's own units; for the choice parameters they are indices.
    // Oversampling is 0 here and 1 in state B, so the two states also differ in factor.
    const auto stateA = stateOf ({ { "drive", 5.0f },
                                   { "master", 0.1f },
                                   { "tone", 0.2f },
                                   { "presence", 0.3f },
                                   { "sag", 0.4f },
                                   { "output", -20.0f },
                                   { "triode", 0.0f },
                                   { "pentode", 1.0f },
                                   { "rectifier", 0.0f },
                                   { "bias", 0.6f },
                                   { "feedback", 0.7f },
                                   { "transformer", 0.8f },
                                   { "reservoir", 20.0f },
                                   { "coupling", 10.0f },
                                   { "oversampling", 0.0f } },
                                 expectedA);
    const auto stateB = stateOf ({ { "drive", 35.0f },
                                   { "master", 0.9f },
                                   { "tone", 0.8f },
                                   { "presence", 0.7f },
                                   { "sag", 0.6f },
                                   { "output", -3.0f },
                                   { "triode", 2.0f },
                                   { "pentode", 3.0f },
                                   { "rectifier", 2.0f },
                                   { "bias", 0.1f },
                                   { "feedback", 0.2f },
                                   { "transformer", 0.3f },
                                   { "reservoir", 140.0f },
                                   { "coupling", 90.0f },
                                   { "oversampling", 1.0f } },
                                 expectedB);
    // Ensures the completeness check can actually tell the two states apart.
    ASSERT_FALSE (sameSettings (expectedA.settings, expectedB.settings));

    // Short 16-sample blocks let many blocks run during the loads.
    auto processor = makePrepared (sampleRate, 16);
    // State A is in place before the thread starts, so the first blocks run on a complete state.
    processor->setStateInformation (stateA.getData(), (int)stateA.getSize());

    // A result counts as complete only if all of its settings and its factor match one whole state
    // together.
    auto isComplete = [&] (const vantor::CircuitSettings& s, int factor) {
        return (sameSettings (s, expectedA.settings) && factor == expectedA.factor)
               || (sameSettings (s, expectedB.settings) && factor == expectedB.factor);
    };

    std::atomic<bool> loading { true };
    std::atomic<int> blocksDone { 0 };
    constexpr int loads = 300;

    // The loads begin once the audio side has finished a block, so blocks run while they go on.
    std::thread stateThread ([&] {
        // Spins until the main thread reports a finished block, so the loads overlap with
        // processing.
        while (blocksDone.load() < 1)
            std::this_thread::yield();

        juce::MemoryBlock saved;
        float meterSum = 0.0f;
        for (int i = 0; i < loads; ++i)
        {
            // Even iterations load B and odd ones load A; the last iteration, 299, is odd, so the
            // run ends on A, as the final check expects.
            const auto& block = (i % 2 == 0) ? stateB : stateA;
            processor->setStateInformation (block.getData(), (int)block.getSize());
            processor->getStateInformation (saved);

            // The editor's reads, without a lock.
            meterSum += processor->outputLevel.load (std::memory_order_relaxed)
                        + processor->supplyVoltage.load (std::memory_order_relaxed)
                        + processor->outputPairCurrent.load (std::memory_order_relaxed);
            // Loading a state must never leave the processor unprepared.
            EXPECT_TRUE (processor->isPrepared());
        }
        EXPECT_TRUE (std::isfinite (meterSum));
        // Ends the main thread's processing loop; the thread is joined after the loop.
        loading.store (false);
    });

    int processed = 0, silent = 0, snapshots = 0, failedSnapshots = 0, mixed = 0;
    int start = 0;

    while (loading.load())
    {
        auto buffer = signalBlock (2, 16, start);
        start += 16;
        // The reset count is read before processing, so afterwards the block can be classified as
        // cleared or processed.
        const auto resets = processor->getEngineResetCount();
        process (*processor, buffer);
        blocksDone.fetch_add (1);

        const auto& engine = processor->getEngine();
        // The requested instance is used as a power-of-two exponent, so instance 1 gives factor 2,
        // the same form the snapshot reports.
        const int factor = 1 << engine.getRequestedInstance();
        if (! isComplete (engine.getSettings(), factor))
            ++mixed;

        bool finite = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 16; ++n)
                finite = finite && std::isfinite (buffer.getSample (ch, n));
        EXPECT_TRUE (finite);

        // A block either went through the engine (its meters and reset count may move) or was
        // cleared; cleared blocks never reset the engine.
        if (isSilent (buffer) && processor->getEngineResetCount() == resets)
            ++silent;
        else
            ++processed;

        vantor::CircuitSettings settings;
        settings.compensationMode = 2;
        int snapshotFactor = 0;
        int generation = 0;
        // A snapshot may be refused, which is only counted. Any accepted snapshot must have an
        // even generation and be one complete state.
        if (processor->readParameterSnapshot (settings, snapshotFactor, generation))
        {
            ++snapshots;
            EXPECT_EQ (generation % 2, 0);
            if (! isComplete (settings, snapshotFactor))
                ++mixed;
        }
        else
        {
            ++failedSnapshots;
        }
    }
    stateThread.join();

    // A single engine setting or snapshot mixed from the two states fails the test.
    EXPECT_EQ (mixed, 0);
    // Every block was either processed or cleared, and the loads waited for the first one.
    EXPECT_EQ (processed + silent, blocksDone.load());
    // The worker waits for a first block, so the loop always processed at least one.
    EXPECT_GE (blocksDone.load(), 1);
    // The expected count allows two steps for each of the 300 loads plus the initial load of state
    // A.
    EXPECT_EQ (processor->getStateGeneration(), 2 + 2 * loads);
    // These counts depend on thread timing, so they are printed rather than asserted.
    std::cout << "blocks through the engine " << processed << ", cleared " << silent << ", snapshots " << snapshots
              << ", refused snapshots " << failedSnapshots << std::endl;

    // After the last load the processor settles on state A.
    auto buffer = signalBlock (2, 16, start);
    // One more block lets the engine take up the last load before its settings are compared with
    // A.
    process (*processor, buffer);
    EXPECT_TRUE (sameSettings (processor->getEngine().getSettings(), expectedA.settings));
}
