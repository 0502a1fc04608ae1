// processBlock must neither allocate nor lock: every block below runs inside a RealtimeScope that
// counts the heap and lock calls of this thread (AudioThreadGuard.cpp interposes them). Between the
// blocks, outside the scope, the test does what a host and a user do: automate and switch every
// choice, request resets, load states, bypass, release and prepare again, feed hostile samples.
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/realtime/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using AudioThreadGuard::Counts;
using AudioThreadGuard::RealtimeScope;

namespace
{
// Stops the compiler from removing an allocation whose result is never used.
inline void escape (void* p)
{
    // An empty asm statement that takes p as input and claims to touch memory, so the compiler
    // must keep the allocation and release around it.
    asm volatile("" : : "g"(p) : "memory");
}

// One malloc and one new[] must give 2 allocations, the matching free and delete[] 2 releases, and
// std::mutex and juce::CriticalSection one lock each.
TEST (RealtimeGuard, CountsAllocationsReleasesAndLocksOnThisThreadOnly)
{
    std::mutex mutex;
    juce::CriticalSection section;
    Counts counts;
    {
        RealtimeScope scope;
        auto* block = std::malloc (64);
        escape (block);
        std::free (block);
        auto* values = new int[32];
        escape (values);
        delete[] values;
        {
            std::lock_guard<std::mutex> lock (mutex);
        }
        {
            const juce::ScopedLock lock (section);
        }
        // Counts are read while the scope is still open, since the scope object is gone once its
        // block ends.
        counts = scope.counts();
    }
    EXPECT_EQ (counts.allocations, 2u);
    EXPECT_EQ (counts.releases, 2u);
    EXPECT_EQ (counts.locks, 2u);

    // Another thread's allocations stay out of this thread's counts.
    std::atomic<int> stage { 0 };
    // The other thread waits for stage 1, which is set only after this thread opens its scope, and
    // this thread waits for stage 2, so the other thread's malloc and free happen while this
    // thread is counting.
    std::thread other ([&stage] {
        while (stage.load() != 1)
        {}
        void* p = std::malloc (16);
        escape (p);
        std::free (p);
        stage.store (2);
    });
    Counts whileOtherAllocates;
    {
        RealtimeScope scope;
        stage.store (1);
        // Spins on an atomic load instead of waiting on a condition variable, whose wait would
        // take a lock and show up in the counts.
        while (stage.load() != 2)
        {}
        whileOtherAllocates = scope.counts();
    }
    other.join();
    EXPECT_TRUE (whileOtherAllocates.clean());
}

TEST (RealtimeGuard, CleanScopeCountsNothing)
{
    RealtimeScope scope;
    // volatile keeps the loop from being folded away, so the scope covers real work that touches
    // neither heap nor lock.
    volatile double x = 0.0;
    for (int i = 0; i < 1000; ++i)
        x = x + 1.0;
    EXPECT_TRUE (scope.counts().clean());
}

enum class Layout
{
    mono,
    stereo
};

// One host or user action: apply runs outside any scope, then the blocks are processed; bypassed
// sends them through processBlockBypassed, and hostileInput overwrites a few samples with NaN,
// infinity and 1e30.
struct Step
{
    std::string name;
    std::function<void (VANTORAudioProcessor&)> apply;
    bool bypassed = false;
    bool hostileInput = false;
};

// Saves the state of a fresh processor after configure has set it up.
juce::MemoryBlock savedState (const std::function<void (VANTORAudioProcessor&)>& configure)
{
    VANTORAudioProcessor source;
    configure (source);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}

// A schema-1 state as an old version wrote it: drive stored as the preamp gain in dB.
juce::MemoryBlock legacyState()
{
    // No schemaVersion attribute is written, which the loader treats like schema 1; drive 20 is a
    // gain in dB that the migration converts on triode row 2.
    juce::XmlElement root ("VantorState");
    auto* drive = root.createNewChildElement ("PARAM");
    drive->setAttribute ("id", "drive");
    drive->setAttribute ("value", 20.0);
    auto* triode = root.createNewChildElement ("PARAM");
    triode->setAttribute ("id", "triode");
    triode->setAttribute ("value", 2);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

// Puts every parameter at the same normalised position, 0 or 1, through the host notification
// path.
void setAll (VANTORAudioProcessor& processor, float normalised)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (normalised);
}

std::vector<Step> hostSession()
{
    using ProcessorTest::setParameter;
    // A state that changes oversampling, pentode and drive together, so loading it mid-session
    // switches several choices at once.
    const auto fourTimesKt88 = savedState ([] (VANTORAudioProcessor& p) {
        setParameter (p, "oversampling", 2);
        setParameter (p, "pentode", 3);
        setParameter (p, "drive", 40.0f);
    });
    const auto legacy = legacyState();

    // Going by the step names, oversampling indices 1 and 2 are 2x and 4x, and the last step
    // returns to index 0.
    std::vector<Step> steps {
        { "default settings", [] (VANTORAudioProcessor&) {} },
        { "oversampling 2x", [] (VANTORAudioProcessor& p) { setParameter (p, "oversampling", 1); } },
        { "oversampling 4x", [] (VANTORAudioProcessor& p) { setParameter (p, "oversampling", 2); } },
        { "oversampling 1x", [] (VANTORAudioProcessor& p) { setParameter (p, "oversampling", 0); } },
    };

    // Each list ends on the default from the saved-state tests (triode 0, pentode 0, rectifier 1),
    // so later steps start from the default choices.
    for (int triode : { 1, 2, 0 })
        steps.push_back ({ "triode " + std::to_string (triode),
                           [triode] (VANTORAudioProcessor& p) { setParameter (p, "triode", (float)triode); } });
    for (int pentode : { 1, 2, 3, 0 })
        steps.push_back ({ "pentode " + std::to_string (pentode),
                           [pentode] (VANTORAudioProcessor& p) { setParameter (p, "pentode", (float)pentode); } });
    for (int rectifier : { 0, 2, 1 })
        steps.push_back ({ "rectifier " + std::to_string (rectifier), [rectifier] (VANTORAudioProcessor& p) {
                              setParameter (p, "rectifier", (float)rectifier);
                          } });

    const std::vector<Step> more {
        { "every parameter at its maximum", [] (VANTORAudioProcessor& p) { setAll (p, 1.0f); } },
        { "every parameter at its minimum", [] (VANTORAudioProcessor& p) { setAll (p, 0.0f); } },
        { "switch during a running fade",
          [] (VANTORAudioProcessor& p) {
              // Two switches in a row, so the second lands while the first one's fade may still be
              // running.
              setParameter (p, "oversampling", 1);
              setParameter (p, "triode", 1);
          } },
        { "reset request", [] (VANTORAudioProcessor& p) { p.reset(); } },
        { "state load",
          [fourTimesKt88] (VANTORAudioProcessor& p) {
              // The load runs outside the scope; the blocks that follow must take it up without
              // allocating or locking.
              p.setStateInformation (fourTimesKt88.getData(), (int)fourTimesKt88.getSize());
          } },
        { "schema 1 state load",
          [legacy] (VANTORAudioProcessor& p) { p.setStateInformation (legacy.getData(), (int)legacy.getSize()); } },
        { "reset request and state load",
          [fourTimesKt88] (VANTORAudioProcessor& p) {
              p.reset();
              p.setStateInformation (fourTimesKt88.getData(), (int)fourTimesKt88.getSize());
          } },
        { "non-finite and huge input", [] (VANTORAudioProcessor&) {}, false, true },
        { "bypassed", [] (VANTORAudioProcessor&) {}, true },
        { "back from bypass", [] (VANTORAudioProcessor& p) { p.reset(); } },
        { "released", [] (VANTORAudioProcessor& p) { p.releaseResources(); } },
        { "prepared again at 11025 Hz",
          [] (VANTORAudioProcessor& p) {
              // The processor is told the new rate before it is prepared, as a host does, so later
              // blocks run at 11025 Hz with at most 64 samples.
              p.setRateAndBufferSizeDetails (11025.0, 64);
              p.prepareToPlay (11025.0, 64);
          } },
        { "bypassed after preparation", [] (VANTORAudioProcessor&) {}, true },
    };
    steps.insert (steps.end(), more.begin(), more.end());
    return steps;
}

class RealtimeSafety : public ::testing::TestWithParam<Layout>
{};

TEST_P (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    // Input and output get the same channel count, one per layout.
    const int channels = GetParam() == Layout::mono ? 1 : 2;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    VANTORAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // The blocks below would mean nothing with a layout the processor had refused.
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.setRateAndBufferSizeDetails (ProcessorTest::sampleRate, ProcessorTest::blockSize);
    processor.prepareToPlay (ProcessorTest::sampleRate, ProcessorTest::blockSize);

    // Block lengths, including an empty block; enough samples per step to cross a 5 ms switch fade
    // both ways at the test rate.
    const int blockSizes[] = { 64, 1, 0, 33, 64, 64 };
    // Storage holds the largest block once; every block below is a view onto its first size
    // samples.
    juce::AudioBuffer<float> storage (channels, 64);
    juce::MidiBuffer midi;
    int position = 0;
    int audibleBlocks = 0;

    for (const auto& step : hostSession())
    {
        step.apply (processor);

        for (int size : blockSizes)
        {
            // Refills all 64 samples from testSignal at the running position, so the signal
            // continues across blocks and nothing the previous block left remains.
            for (int c = 0; c < channels; ++c)
                for (int n = 0; n < 64; ++n)
                    storage.setSample (c, n, ProcessorTest::testSignal (c, position + n));

            if (step.hostileInput)
            {
                storage.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
                // For blocks of 0 or 1 samples the indices fall back to sample 0, and in mono
                // channels - 1 is channel 0 as well.
                storage.setSample (channels - 1, size > 1 ? 1 : 0, std::numeric_limits<float>::infinity());
                storage.setSample (0, size > 2 ? 2 : 0, 1.0e30f);
            }

            // Wraps the storage pointers without copying, before the scope opens; a size of 0
            // gives the empty block.
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), channels, size);
            Counts counts;
            {
                // Only the processing call runs inside the scope; filling the buffer and checking
                // loudness stay outside.
                RealtimeScope scope;
                if (step.bypassed)
                    processor.processBlockBypassed (block, midi);
                else
                    processor.processBlock (block, midi);
                counts = scope.counts();
            }
            // position advances by the block length, so an empty block does not move the signal
            // on.
            position += size;
            // Bypassed and empty blocks are left out; a block counts as audible when its largest
            // sample magnitude exceeds 1e-4.
            if (! step.bypassed && block.getNumSamples() > 0 && block.getMagnitude (0, 0, size) > 1.0e-4f)
                ++audibleBlocks;

            EXPECT_TRUE (counts.clean()) << "step \"" << step.name << "\", block of " << size
                                         << " samples: " << counts.allocations << " allocations, " << counts.releases
                                         << " releases, " << counts.locks << " locks";
        }
    }

    // The blocks really went through the circuit (a processor that silenced everything would pass
    // the counts trivially).
    EXPECT_GT (audibleBlocks, 50);
}

// Runs the whole session twice, with the suites named Mono and Stereo.
INSTANTIATE_TEST_SUITE_P (Layouts, RealtimeSafety, ::testing::Values (Layout::mono, Layout::stereo),
                          [] (const auto& layout) {
                              return layout.param == Layout::mono ? std::string ("Mono") : std::string ("Stereo");
                          });
} // namespace
