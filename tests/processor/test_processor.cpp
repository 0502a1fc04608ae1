/*
 * Exercises the plugin processor the way a host drives it: which bus layouts it accepts, its fixed
 * host-visible properties, and block processing before and after preparation. It also covers
 * non-finite and mono input, the decaying output meter, the snapshot that turns parameter values
 * into a circuit settings record, state replacement while audio runs, and the bypass delay line.
 * Most tests prepare one processor, or two in the same way, and feed them blocks from signalBlock
 * whose start offset advances block by block. Outputs are then compared sample for sample with
 * exact equality, which relies on identically prepared processors giving identical results. The
 * engine reset count and the state generation are the observable state used to check when pending
 * reset requests are consumed or dropped.
 */
#include <gtest/gtest.h>

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace ProcessorTest;

namespace
{
// Builds a BusesLayout with one bus per listed channel set, in the given order. For example,
// layoutOf ({ mono }, { stereo }) gives one mono input bus and one stereo output bus, and an empty
// list leaves that side with no buses.
juce::AudioProcessor::BusesLayout layoutOf (std::initializer_list<juce::AudioChannelSet> inputs,
                                            std::initializer_list<juce::AudioChannelSet> outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    for (const auto& set : inputs)
        layout.inputBuses.add (set);
    for (const auto& set : outputs)
        layout.outputBuses.add (set);
    return layout;
}

// Fed both into audio samples and into raw parameter atomics, to check that the processor
// substitutes finite values for them.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Taken from the engine so the bypass tests measure the delay against the same constant the
// processor reports; HostVisibleConstants pins it at 128.
constexpr int latency = vantor::CircuitEngine::latencySamples;
constexpr float kInf = std::numeric_limits<float>::infinity();
} // namespace

TEST (ProcessorProperties, BusLayouts)
{
    VANTORAudioProcessor processor;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto surround = juce::AudioChannelSet::create5point1();

    struct Case
    {
        const char* what;
        juce::AudioProcessor::BusesLayout layout;
        bool supported;
    };

    // Only matching mono or stereo main buses are accepted. The last case expects true, so an
    // extra mono input bus next to a stereo pair does not make the layout unsupported.
    const Case cases[] = {
        { "stereo to stereo", layoutOf ({ stereo }, { stereo }), true },
        { "mono to mono", layoutOf ({ mono }, { mono }), true },
        { "mono to stereo", layoutOf ({ mono }, { stereo }), false },
        { "stereo to mono", layoutOf ({ stereo }, { mono }), false },
        { "no input bus, stereo out", layoutOf ({}, { stereo }), false },
        { "disabled input, stereo out", layoutOf ({ juce::AudioChannelSet::disabled() }, { stereo }), false },
        { "5.1 to 5.1", layoutOf ({ surround }, { surround }), false },
        { "stereo with a mono side bus", layoutOf ({ stereo, mono }, { stereo }), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.supported) << c.what;

    // Exactly one input bus and one output bus are declared, both stereo and enabled by default.
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), stereo);
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), stereo);
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());

    // The framework consults the same rule.
    EXPECT_TRUE (processor.setBusesLayout (layoutOf ({ mono }, { mono })));
    // The rejected layout leaves the mono layout set just before in place, which the input channel
    // count of 1 confirms.
    EXPECT_FALSE (processor.setBusesLayout (layoutOf ({ mono }, { stereo })));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
}

TEST (ProcessorProperties, HostVisibleConstants)
{
    VANTORAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "VANTOR");
    EXPECT_EQ (processor.getLatencySamples(), 128);
    EXPECT_EQ (processor.getTailLengthSeconds(), 2.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // There is only one program, and every index, including out-of-range ones, reports the same
    // name.
    for (int index : { 0, 5, -1 })
        EXPECT_EQ (processor.getProgramName (index), "Current circuit") << index;
    // Switching programs and renaming one are both ignored.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.changeProgramName (0, "Other");
    EXPECT_EQ (processor.getProgramName (0), "Current circuit");

    // A latency set from outside is overwritten by prepareToPlay with the engine's fixed value.
    processor.setLatencySamples (7);
    processor.prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (processor.getLatencySamples(), 128);
    EXPECT_EQ (processor.getLatencySamples(), vantor::CircuitEngine::latencySamples);
}

TEST (ProcessorProperties, ValuesSharedWithOtherThreadsAreLockFreeAtomics)
{
    // Written by the audio thread, read by the editor's timer and the host's threads.
    static_assert (std::is_same_v<decltype (VANTORAudioProcessor::outputLevel), std::atomic<float>>);
    static_assert (std::is_same_v<decltype (VANTORAudioProcessor::supplyVoltage), std::atomic<float>>);
    static_assert (std::is_same_v<decltype (VANTORAudioProcessor::outputPairCurrent), std::atomic<float>>);
    // These checks run at compile time, so a platform without lock-free atomics of these types
    // fails to build rather than failing at run time.
    static_assert (std::atomic<float>::is_always_lock_free);
    static_assert (std::atomic<bool>::is_always_lock_free);
    static_assert (std::atomic<int>::is_always_lock_free);

    VANTORAudioProcessor processor;
    // A freshly constructed processor starts with a zero meter and is not yet prepared.
    EXPECT_EQ (processor.outputLevel.load (std::memory_order_relaxed), 0.0f);
    EXPECT_FALSE (processor.isPrepared());
}

TEST (ProcessorProperties, CreatesItsEditor)
{
    VANTORAudioProcessor processor;
    // createEditor returns an owning raw pointer. Declared after the processor, the unique_ptr
    // destroys the editor before the processor it points to goes out of scope.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_NE (dynamic_cast<VANTORAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), &processor);
}

TEST (ProcessorProperties, FactoryHookCreatesTheProcessor)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_NE (dynamic_cast<VANTORAudioProcessor*> (processor.get()), nullptr);
    // 15 is the eleven continuous parameters used in the snapshot tests plus the four choice
    // parameters triode, pentode, rectifier and oversampling.
    EXPECT_EQ (processor->getParameters().size(), 15);
}

TEST (ProcessorBlocks, SilentBeforePrepareAndAfterRelease)
{
    VANTORAudioProcessor processor;
    auto buffer = signalBlock (2, blockSize, 0);
    juce::MidiBuffer midi;
    // The note-on checks that the MIDI buffer is cleared even by an unprepared processor that does
    // nothing else with the block.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    // While unprepared, the block comes out silent and all three published telemetry values stay
    // zero.
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (isSilent (buffer));
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (processor.outputLevel.load(), 0.0f);
    EXPECT_EQ (processor.supplyVoltage.load(), 0.0f);
    EXPECT_EQ (processor.outputPairCurrent.load(), 0.0f);
    EXPECT_FALSE (processor.isPrepared());

    processor.prepareToPlay (sampleRate, blockSize);
    EXPECT_TRUE (processor.isPrepared());
    // Ten blocks of signal carry the output past the latency and let the supply voltage and
    // current reach the plausible ranges checked below.
    for (int b = 0; b < 10; ++b)
    {
        buffer = signalBlock (2, blockSize, b * blockSize);
        process (processor, buffer);
    }
    EXPECT_FALSE (isSilent (buffer));
    EXPECT_GT (processor.outputLevel.load(), 0.0f);
    EXPECT_GT (processor.supplyVoltage.load(), 50.0f);
    EXPECT_LT (processor.supplyVoltage.load(), 1000.0f);
    EXPECT_GT (processor.outputPairCurrent.load(), 0.0f);
    EXPECT_LT (processor.outputPairCurrent.load(), 2.0f);

    // releaseResources clears the prepared flag and also zeroes all three published values.
    processor.releaseResources();
    EXPECT_FALSE (processor.isPrepared());
    EXPECT_EQ (processor.outputLevel.load(), 0.0f);
    EXPECT_EQ (processor.supplyVoltage.load(), 0.0f);
    EXPECT_EQ (processor.outputPairCurrent.load(), 0.0f);

    // A reset requested while unprepared is neither performed nor counted on the next block, which
    // stays silent.
    const auto resetsBefore = processor.getEngineResetCount();
    processor.reset();
    buffer = signalBlock (2, blockSize, 0);
    process (processor, buffer);
    EXPECT_TRUE (isSilent (buffer));
    EXPECT_EQ (processor.outputLevel.load(), 0.0f);
    EXPECT_EQ (processor.supplyVoltage.load(), 0.0f);
    EXPECT_EQ (processor.getEngineResetCount(), resetsBefore);

    // Prepared again, it processes (the pending reset request was dropped by the preparation).
    processor.prepareToPlay (sampleRate, blockSize);
    const auto resetsAfterPrepare = processor.getEngineResetCount();
    for (int b = 0; b < 4; ++b)
    {
        buffer = signalBlock (2, blockSize, b * blockSize);
        process (processor, buffer);
    }
    EXPECT_FALSE (isSilent (buffer));
    EXPECT_EQ (processor.getEngineResetCount(), resetsAfterPrepare);
}

TEST (ProcessorBlocks, BufferWithoutChannelsIsLeftAlone)
{
    auto processor = makePrepared();
    const auto resets = processor->getEngineResetCount();
    processor->reset();
    // A buffer with zero channels is returned early, before the meter is touched and before the
    // pending reset is consumed.
    juce::AudioBuffer<float> empty (0, blockSize);
    process (*processor, empty);
    EXPECT_EQ (processor->outputLevel.load(), 0.0f);
    EXPECT_EQ (processor->getEngineResetCount(), resets);

    // The reset request is still pending for the next processed block.
    auto buffer = signalBlock (2, blockSize, 0);
    process (*processor, buffer);
    // The first block with channels consumes the request, giving exactly one extra engine reset.
    EXPECT_EQ (processor->getEngineResetCount(), resets + 1);
}

TEST (ProcessorBlocks, ResetBeforeFirstPrepareCausesNoExtraReset)
{
    VANTORAudioProcessor processor;
    // A reset before any preparation leaves no request behind, so the preparation's single reset
    // is the only one counted.
    processor.reset();
    processor.prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (processor.getEngineResetCount(), 1u); // the preparation's own
    auto buffer = signalBlock (2, blockSize, 0);
    process (processor, buffer);
    EXPECT_EQ (processor.getEngineResetCount(), 1u);

    // Once prepared, reset sets a one-shot request: the next block consumes it (count 2) and the
    // block after that does not reset again.
    processor.reset();
    process (processor, buffer);
    EXPECT_EQ (processor.getEngineResetCount(), 2u);
    process (processor, buffer);
    EXPECT_EQ (processor.getEngineResetCount(), 2u);
}

TEST (ProcessorBlocks, NonFiniteInputsPerChannel)
{
    // Processors prepared the same way produce identical outputs for identical inputs, so each
    // damaged input is compared with the input the processor should have made of it.
    const int n0 = 10;

    struct Case
    {
        const char* what;
        float left;
        float right;
        // What the engine must see instead (leftIsZero: left 0; rightFromLeft: right takes left).
        bool leftIsZero;
        bool rightFromLeft;
    };

    // The substitutions expected: a non-finite left becomes 0, and a non-finite right takes the
    // left value after that substitution. So "both NaN" gives the engine 0 on both channels.
    const Case cases[] = {
        { "NaN left", kNaN, 0.25f, true, false },    { "kInf left", kInf, 0.25f, true, false },
        { "-kInf left", -kInf, 0.25f, true, false }, { "NaN right", 0.3f, kNaN, false, true },
        { "kInf right", 0.3f, -kInf, false, true },  { "both NaN", kNaN, kNaN, true, true },
    };

    for (const auto& c : cases)
    {
        // Two separately prepared processors: the damaged one gets the non-finite samples, and the
        // reference gets the values they should become.
        auto damaged = makePrepared();
        auto reference = makePrepared();

        for (int b = 0; b < 6; ++b)
        {
            auto a = signalBlock (2, blockSize, b * blockSize);
            auto r = signalBlock (2, blockSize, b * blockSize);

            if (b == 0)
            {
                a.setSample (0, n0, c.left);
                a.setSample (1, n0, c.right);
                // For "both NaN", left becomes 0; since rightFromLeft is also set, the right
                // reference sample is that same 0.
                const float left = c.leftIsZero ? 0.0f : c.left;
                r.setSample (0, n0, left);
                r.setSample (1, n0, c.rightFromLeft ? left : c.right);
            }

            process (*damaged, a);
            process (*reference, r);

            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < blockSize; ++n)
                {
                    // ASSERT returns from the whole test at the first bad sample, so the remaining
                    // cases are skipped instead of reporting a flood of failures.
                    ASSERT_TRUE (std::isfinite (a.getSample (ch, n))) << c.what;
                    ASSERT_EQ (a.getSample (ch, n), r.getSample (ch, n))
                        << c.what << " block " << b << " ch " << ch << " n " << n;
                }
        }

        // Equal meters after six blocks show that the damaged samples did not reach the level
        // measurement either.
        EXPECT_EQ (damaged->outputLevel.load(), reference->outputLevel.load()) << c.what;
    }
}

TEST (ProcessorBlocks, MonoBuffers)
{
    // A one-channel buffer: the engine sees the same value left and right, only channel 0 is
    // written, and the meter follows channel 0 alone. A stereo buffer carrying the same signal on
    // both channels must give the same channel 0.
    auto mono = makePrepared();
    auto stereo = makePrepared();
    float expectedLevel = 0.0f;

    for (int b = 0; b < 6; ++b)
    {
        juce::AudioBuffer<float> m (1, blockSize);
        juce::AudioBuffer<float> s (2, blockSize);
        for (int n = 0; n < blockSize; ++n)
        {
            // Channel 0 of the test signal at the absolute sample index, written to the mono
            // buffer and to both stereo channels so the engine inputs are identical.
            const float x = testSignal (0, b * blockSize + n);
            m.setSample (0, n, x);
            s.setSample (0, n, x);
            s.setSample (1, n, x);
        }

        process (*mono, m);
        process (*stereo, s);

        for (int n = 0; n < blockSize; ++n)
            ASSERT_EQ (m.getSample (0, n), s.getSample (0, n)) << b << " " << n;

        // Model of the meter: each block the level becomes the larger of 0.9 times the previous
        // level and the block's channel 0 peak. For example, previous 0.5 and peak 0.3 give max
        // (0.45, 0.3) = 0.45. Exact equality holds because the same float operations are repeated.
        expectedLevel = std::max (expectedLevel * 0.9f, peak (m, 0));
        EXPECT_EQ (mono->outputLevel.load(), expectedLevel) << b;
    }
    EXPECT_GT (mono->outputLevel.load(), 0.0f);

    // A mono layout processor: the channels past its one input are cleared before processing, so
    // the second channel's input is ignored, and the one-channel engine writes its mono output
    // to both.
    VANTORAudioProcessor monoLayout;
    ASSERT_TRUE (
        monoLayout.setBusesLayout (layoutOf ({ juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() })));
    monoLayout.prepareToPlay (sampleRate, blockSize);
    // The engine's channel count follows the prepared layout, here 1.
    EXPECT_EQ (monoLayout.getEngine().getNumChannels(), 1);
    for (int b = 0; b < 6; ++b)
    {
        auto buffer = signalBlock (2, blockSize, b * blockSize);
        // Channel 1 is scaled by 5 so that, had it reached the engine, the output channels would
        // differ; their equality shows it was ignored.
        buffer.applyGain (1, 0, blockSize, 5.0f);
        process (monoLayout, buffer);
        for (int n = 0; n < blockSize; ++n)
            ASSERT_EQ (buffer.getSample (1, n), buffer.getSample (0, n)) << b << " " << n;
        if (b == 5)
        {
            // Checked only on the last block, once the output is past the latency.
            EXPECT_GT (peak (buffer, 0), 0.0f);
        }
    }
}

TEST (ProcessorBlocks, OutputMeterDecaysAndTelemetryFollows)
{
    auto processor = makePrepared();
    float level = 0.0f;

    for (int b = 0; b < 8; ++b)
    {
        auto buffer = signalBlock (2, blockSize, b * blockSize);
        const float previous = processor->outputLevel.load();
        process (*processor, buffer);
        level = processor->outputLevel.load();
        // With two channels, the block peak is taken over both channels.
        const float blockPeak = std::max (peak (buffer, 0), peak (buffer, 1));
        EXPECT_EQ (level, std::max (previous * 0.9f, blockPeak)) << b;
    }
    ASSERT_GT (level, 0.0f);

    // A block of zero samples still goes through: the meter falls by 0.9, a due reset happens and
    // the telemetry copies are refreshed.
    const auto resets = processor->getEngineResetCount();
    processor->reset();
    // Two channels but zero samples. Unlike the zero-channel buffer, this goes through the full
    // path, so with a block peak of 0 the level becomes exactly level * 0.9.
    juce::AudioBuffer<float> none (2, 0);
    process (*processor, none);
    EXPECT_EQ (processor->outputLevel.load(), level * 0.9f);
    EXPECT_EQ (processor->getEngineResetCount(), resets + 1);

    // The published current is the sum of the output pair's screen and plate currents from the
    // engine's telemetry, narrowed to float.
    vantor::CircuitTelemetry telemetry;
    processor->getEngine().getTelemetry (telemetry);
    EXPECT_EQ (processor->supplyVoltage.load(), (float)telemetry.supplyVoltage);
    EXPECT_EQ (processor->outputPairCurrent.load(),
               (float)(telemetry.outputPairScreenCurrent + telemetry.outputPairPlateCurrent));
}

TEST (ParameterSnapshot, MapsParametersIntoTheSettingsRecord)
{
    VANTORAudioProcessor processor;
    // Returns the parameter's underlying atomic. Storing into it sets the exact value the snapshot
    // reads, without normalisation, so reservoir 99 and drive 42 arrive as written.
    auto raw = [&] (const char* id) { return processor.parameters.getRawParameterValue (id); };

    const std::pair<const char*, float> values[] = {
        { "master", 0.123f },   { "tone", 0.7f },     { "presence", 0.2f },     { "sag", 0.9f },
        { "bias", 0.31f },      { "feedback", 0.8f }, { "transformer", 0.05f }, { "output", -3.3f },
        { "reservoir", 99.0f }, { "coupling", 4.7f }, { "drive", 42.0f },
    };
    for (const auto& [id, value] : values)
        raw (id)->store (value);

    vantor::CircuitSettings settings;
    // Not a parameter; it is set beforehand to check that the snapshot leaves it as the caller had
    // it.
    settings.compensationMode = 2;
    int factor = 0;
    // Starts at -5 so the copied generation, 0 for a processor whose state was never replaced, is
    // visibly written.
    int generation = -5;
    ASSERT_TRUE (processor.readParameterSnapshot (settings, factor, generation));
    EXPECT_EQ (generation, 0);
    // Continuous values are widened from float, so each is compared with the double of its float
    // literal.
    EXPECT_EQ (settings.master, (double)0.123f);
    EXPECT_EQ (settings.tone, (double)0.7f);
    EXPECT_EQ (settings.presence, (double)0.2f);
    EXPECT_EQ (settings.sag, (double)0.9f);
    EXPECT_EQ (settings.bias, (double)0.31f);
    EXPECT_EQ (settings.feedback, (double)0.8f);
    EXPECT_EQ (settings.transformer, (double)0.05f);
    EXPECT_EQ (settings.outputDb, (double)-3.3f);
    EXPECT_EQ (settings.reservoirUf, 99.0);
    EXPECT_EQ (settings.couplingNf, (double)4.7f);
    // Drive is divided by 42, so the raw 42 gives exactly 1.0, and the cases below give 0, 14.7 /
    // 42 and 0.5.
    EXPECT_EQ (settings.drive, 1.0);
    EXPECT_EQ (settings.compensationMode, 2);

    struct DriveCase
    {
        float raw;
        double drive;
    };
    for (const auto& c :
         { DriveCase { 0.0f, 0.0 }, DriveCase { 14.7f, (double)14.7f / 42.0 }, DriveCase { 21.0f, 0.5 } })
    {
        raw ("drive")->store (c.raw);
        ASSERT_TRUE (processor.readParameterSnapshot (settings, factor, generation));
        EXPECT_EQ (settings.drive, c.drive) << c.raw;
    }
    EXPECT_NEAR (settings.drive, 0.5, 1e-12);

    // The caller's compensation mode is left alone.
    settings.compensationMode = 7;
    ASSERT_TRUE (processor.readParameterSnapshot (settings, factor, generation));
    EXPECT_EQ (settings.compensationMode, 7);
}

TEST (ParameterSnapshot, ChoiceIndicesRoundHalfToEvenThenClamp)
{
    VANTORAudioProcessor processor;
    auto raw = [&] (const char* id) { return processor.parameters.getRawParameterValue (id); };

    struct Case
    {
        const char* id;
        float value;
        int expected; // index, or factor for "oversampling"
    };

    // Choice values are rounded half to even, then clamped to each choice's range. For example,
    // 2.5 and 1.5 both give 2, 0.5 gives 0 and 0.51 gives 1, and triode 7 gives 2. Non-finite
    // values give triode 0, rectifier 1 and oversampling factor 1. Oversampling indices 0, 1 and 2
    // become factors 1, 2 and 4, so 1.5 rounds to 2 and gives 4.
    const Case cases[] = {
        { "triode", 2.5f, 2 },        { "triode", 1.5f, 2 },        { "triode", 0.5f, 0 },
        { "triode", 0.51f, 1 },       { "triode", 1.49f, 1 },       { "triode", -0.6f, 0 },
        { "triode", 7.0f, 2 },        { "triode", kNaN, 0 },        { "triode", kInf, 0 },
        { "pentode", 2.5f, 2 },       { "pentode", 3.5f, 3 },       { "pentode", 3.0f, 3 },
        { "pentode", -1.0f, 0 },      { "pentode", 1e30f, 3 },      { "pentode", -kInf, 0 },
        { "rectifier", 0.5f, 0 },     { "rectifier", kNaN, 1 },     { "rectifier", -0.5f, 0 },
        { "rectifier", 2.0f, 2 },     { "oversampling", 0.0f, 1 },  { "oversampling", 1.0f, 2 },
        { "oversampling", 2.0f, 4 },  { "oversampling", -1.0f, 1 }, { "oversampling", 7.0f, 4 },
        { "oversampling", 0.5f, 1 },  { "oversampling", 1.5f, 4 },  { "oversampling", kNaN, 1 },
        { "oversampling", -kInf, 1 },
    };

    for (const auto& c : cases)
    {
        // Each case first puts all four choices back to a baseline (rectifier 1, the others 0), so
        // no earlier case carries over.
        for (const char* id : { "triode", "pentode", "rectifier", "oversampling" })
            raw (id)->store (juce::String (id) == "rectifier" ? 1.0f : 0.0f);
        raw (c.id)->store (c.value);

        vantor::CircuitSettings settings;
        int factor = 0;
        int generation = 0;
        ASSERT_TRUE (processor.readParameterSnapshot (settings, factor, generation));

        const juce::String id (c.id);
        const int actual = id == "triode"      ? settings.triode
                           : id == "pentode"   ? settings.pentode
                           : id == "rectifier" ? settings.rectifier
                                               : factor;
        EXPECT_EQ (actual, c.expected) << c.id << " " << c.value;
    }
}

TEST (ParameterSnapshot, NonFiniteFloatValuesFallBackToDefaults)
{
    VANTORAudioProcessor processor;
    const std::pair<const char*, float> defaults[] = {
        { "drive", 14.7f },      { "master", 0.5f },     { "tone", 0.5f },      { "presence", 0.4f },
        { "sag", 0.5f },         { "output", -12.0f },   { "bias", 0.5f },      { "feedback", 0.35f },
        { "transformer", 0.5f }, { "reservoir", 47.0f }, { "coupling", 22.0f },
    };
    for (const auto& [id, value] : defaults)
        processor.parameters.getRawParameterValue (id)->store (kNaN);
    // Infinities of both signs are covered, not only NaN.
    processor.parameters.getRawParameterValue ("output")->store (-kInf);
    processor.parameters.getRawParameterValue ("reservoir")->store (kInf);

    vantor::CircuitSettings settings;
    // Starts at 99, so leaving the field untouched would fail the check against the default.
    settings.master = 99.0;
    int factor = 0;
    int generation = 0;
    ASSERT_TRUE (processor.readParameterSnapshot (settings, factor, generation));
    // The defaults in real units, as the parameters report them.
    auto defaultOf = [&] (const char* id) {
        auto* p = processor.parameters.getParameter (id);
        return (double)p->convertFrom0to1 (p->getDefaultValue());
    };
    // The drive fallback gets the same division as a real value: 14.7 / 42 = 0.35.
    EXPECT_EQ (settings.drive, defaultOf ("drive") / 42.0);
    EXPECT_EQ (settings.master, defaultOf ("master"));
    EXPECT_EQ (settings.presence, defaultOf ("presence"));
    EXPECT_EQ (settings.outputDb, defaultOf ("output"));
    EXPECT_EQ (settings.feedback, defaultOf ("feedback"));
    EXPECT_EQ (settings.reservoirUf, defaultOf ("reservoir"));
    EXPECT_EQ (settings.couplingNf, defaultOf ("coupling"));
    // Pins the defaults to the listed numbers, so a changed parameter default shows up here as
    // well as in the factory-settings test.
    for (const auto& [id, value] : defaults)
        EXPECT_NEAR (defaultOf (id), value, 1e-5) << id;
    EXPECT_EQ (settings.master, 0.5);
    EXPECT_EQ (settings.outputDb, -12.0);
    EXPECT_EQ (settings.reservoirUf, 47.0);
}

// The parameters' defaults, read as circuit settings, are the circuit's factory settings
// (vantor::CircuitSettings {}), which the processor also prepares with when it cannot read its
// parameters. Every field read is checked, from a record that starts far from every default.
TEST (ParameterSnapshot, DefaultsAreTheCircuitFactorySettings)
{
    VANTORAudioProcessor processor;
    vantor::CircuitSettings settings;
    for (double* field :
         { &settings.master, &settings.tone, &settings.presence, &settings.sag, &settings.bias, &settings.feedback,
           &settings.transformer, &settings.outputDb, &settings.reservoirUf, &settings.couplingNf, &settings.drive })
        *field = -99.0;
    // 9 lies above every choice's clamped range, so each index must be overwritten.
    settings.triode = settings.pentode = settings.rectifier = 9;
    int factor = 0;
    int generation = 0;
    ASSERT_TRUE (processor.readParameterSnapshot (settings, factor, generation));

    const vantor::CircuitSettings factory;
    // Pairs each read value with its factory value under the parameter id, for the failure
    // message.
    const std::pair<const char*, std::pair<double, double>> fields[] = {
        { "master", { settings.master, factory.master } },
        { "tone", { settings.tone, factory.tone } },
        { "presence", { settings.presence, factory.presence } },
        { "sag", { settings.sag, factory.sag } },
        { "bias", { settings.bias, factory.bias } },
        { "feedback", { settings.feedback, factory.feedback } },
        { "transformer", { settings.transformer, factory.transformer } },
        { "output", { settings.outputDb, factory.outputDb } },
        { "reservoir", { settings.reservoirUf, factory.reservoirUf } },
        { "coupling", { settings.couplingNf, factory.couplingNf } },
        { "drive", { settings.drive, factory.drive } },
    };
    // The parameters hold single-precision values (0.4f is 0.4 to about 1.5e-8 of it).
    for (const auto& [id, values] : fields)
        EXPECT_NEAR (values.first, values.second, 1e-6 * std::max (1.0, std::abs (values.second))) << id;
    EXPECT_EQ (settings.triode, factory.triode);
    EXPECT_EQ (settings.pentode, factory.pentode);
    EXPECT_EQ (settings.rectifier, factory.rectifier);
}

namespace
{
// Runs a callback once, from inside the parameter change that a state replacement causes, that
// is while the replacement is under way.
struct DuringReplacement : juce::AudioProcessorValueTreeState::Listener
{
    // The callback to run; when empty, the listener does nothing.
    std::function<void()> action;
    // Set before the action runs, so a parameter change caused by the action itself does not run
    // it again.
    bool done = false;

    void parameterChanged (const juce::String&, float) override
    {
        if (! done && action)
        {
            done = true;
            action();
        }
    }
};

// Serialises a fresh processor's state after setting the given parameters, for loading into
// another processor; parameters not listed keep their defaults.
juce::MemoryBlock stateWith (std::initializer_list<std::pair<const char*, float>> values)
{
    VANTORAudioProcessor source;
    for (const auto& [id, value] : values)
        setParameter (source, id, value);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}
} // namespace

TEST (StateReplacement, SnapshotDuringReplacementFailsAndTouchesNothing)
{
    VANTORAudioProcessor processor;
    const auto state = stateWith ({ { "drive", 30.0f }, { "tone", 0.9f } });

    DuringReplacement listener;
    bool result = true;
    vantor::CircuitSettings settings;
    settings.tone = 0.123;
    int factor = 99;
    int generation = 99;
    // Starts at -1 so the recorded reading cannot be mistaken for an unset value.
    int generationSeen = -1;
    listener.action = [&] {
        generationSeen = processor.getStateGeneration();
        result = processor.readParameterSnapshot (settings, factor, generation);
    };
    // Drive's default of 14.7 differs from the state's 30, so loading the state changes it and the
    // callback fires while the replacement is under way.
    processor.parameters.addParameterListener ("drive", &listener);
    processor.setStateInformation (state.getData(), (int)state.getSize());
    processor.parameters.removeParameterListener ("drive", &listener);

    ASSERT_TRUE (listener.done);
    // The generation reads 1 during the replacement and 2 once it ends. A snapshot taken at 1
    // returns false and leaves settings, factor and generation exactly as they were given.
    EXPECT_EQ (generationSeen, 1);
    EXPECT_FALSE (result);
    EXPECT_EQ (settings.tone, 0.123);
    EXPECT_EQ (factor, 99);
    EXPECT_EQ (generation, 99);
    EXPECT_EQ (processor.getStateGeneration(), 2);

    // Once the replacement is complete, the snapshot succeeds, reporting generation 2 and the
    // loaded tone.
    ASSERT_TRUE (processor.readParameterSnapshot (settings, factor, generation));
    EXPECT_EQ (generation, 2);
    EXPECT_NEAR (settings.tone, 0.9, 1e-6);
}

TEST (StateReplacement, MidStreamGivesOneSilentBlockAndOneEngineReset)
{
    auto processor = makePrepared();
    const auto state = stateWith ({ { "drive", 30.0f }, { "tone", 0.8f }, { "output", -6.0f } });

    // The absolute sample index, so the blocks keep one continuous signal across the replacement.
    int start = 0;
    for (int b = 0; b < 5; ++b, start += blockSize)
    {
        auto buffer = signalBlock (2, blockSize, start);
        process (*processor, buffer);
    }
    // Captured to show that the block during the replacement changes neither the meter nor the
    // telemetry.
    const float levelBefore = processor->outputLevel.load();
    const float supplyBefore = processor->supplyVoltage.load();
    const auto resetsBefore = processor->getEngineResetCount();

    // The audio thread's block lands while the state is being replaced.
    juce::AudioBuffer<float> duringReplacement;
    DuringReplacement listener;
    listener.action = [&] {
        duringReplacement = signalBlock (2, blockSize, start);
        process (*processor, duringReplacement);
    };
    processor->reset(); // a pending request as well: still one reset in all
    processor->parameters.addParameterListener ("drive", &listener);
    processor->setStateInformation (state.getData(), (int)state.getSize());
    processor->parameters.removeParameterListener ("drive", &listener);
    // The block processed during the replacement used up signal, so the offset moves past it.
    start += blockSize;

    ASSERT_TRUE (listener.done);
    EXPECT_TRUE (isSilent (duringReplacement));
    EXPECT_EQ (processor->outputLevel.load(), levelBefore);
    EXPECT_EQ (processor->supplyVoltage.load(), supplyBefore);
    // The block during the replacement outputs silence, keeps the meter and supply voltage, and
    // does not reset the engine.
    EXPECT_EQ (processor->getEngineResetCount(), resetsBefore);

    // The next block resets the engine once and runs on the new state; it then matches a
    // processor prepared with that state from the start.
    auto fresh = std::make_unique<VANTORAudioProcessor>();
    fresh->setStateInformation (state.getData(), (int)state.getSize());
    fresh->prepareToPlay (sampleRate, blockSize);

    for (int b = 0; b < 4; ++b, start += blockSize)
    {
        auto buffer = signalBlock (2, blockSize, start);
        auto expected = signalBlock (2, blockSize, start);
        process (*processor, buffer);
        process (*fresh, expected);
        // The count rises by exactly one at the first block and stays there, which covers both the
        // replacement and the explicit reset request.
        EXPECT_EQ (processor->getEngineResetCount(), resetsBefore + 1);
        if (b >= 2) // past the latency
        {
            EXPECT_FALSE (isSilent (buffer)) << b;
        }
        // Bit-exact agreement with the reference shows that no old engine state survives the
        // reset.
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < blockSize; ++n)
                ASSERT_EQ (buffer.getSample (ch, n), expected.getSample (ch, n)) << b << " " << ch << " " << n;
    }
    EXPECT_NEAR (processor->getEngine().getSettings().tone, 0.8, 1e-6);
}

TEST (StateReplacement, PrepareDuringReplacementKeepsFallbackThenResetsWithRealValues)
{
    VANTORAudioProcessor processor;
    const auto state = stateWith ({ { "oversampling", 0.0f }, { "tone", 0.8f } });

    DuringReplacement listener;
    // Runs inside the replacement, when the parameters cannot be read, so the preparation uses the
    // fallback record.
    listener.action = [&] { processor.prepareToPlay (sampleRate, blockSize); };
    processor.parameters.addParameterListener ("tone", &listener);
    processor.setStateInformation (state.getData(), (int)state.getSize());
    processor.parameters.removeParameterListener ("tone", &listener);
    ASSERT_TRUE (listener.done);

    // Prepared on the fallback record and factor 2.
    EXPECT_EQ (processor.getEngine().getActiveInstance(), 1);
    EXPECT_EQ (processor.getEngine().getSettings().tone, 0.5);
    const auto resets = processor.getEngineResetCount();

    auto buffer = signalBlock (2, blockSize, 0);
    process (processor, buffer);
    // The first processed block performs one reset and applies the loaded values, instance 0 and
    // tone 0.8.
    EXPECT_EQ (processor.getEngineResetCount(), resets + 1);
    EXPECT_EQ (processor.getEngine().getActiveInstance(), 0);
    EXPECT_NEAR (processor.getEngine().getSettings().tone, 0.8, 1e-6);
}

TEST (Bypass, PassesInputDelayedByTheLatency)
{
    auto processor = makePrepared();
    const float levelBefore = processor->outputLevel.load();
    const float supplyBefore = processor->supplyVoltage.load();

    // Blocks of 50 samples, so the delay runs across block boundaries.
    const int block = 50;
    // Inputs and outputs are appended per channel across blocks so they can be compared as one
    // stream.
    std::vector<float> inputs[2], outputs[2];
    for (int b = 0; b < 8; ++b)
    {
        auto buffer = signalBlock (2, block, b * block);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < block; ++n)
                inputs[ch].push_back (buffer.getSample (ch, n));
        juce::MidiBuffer midi;
        processor->processBlockBypassed (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < block; ++n)
                outputs[ch].push_back (buffer.getSample (ch, n));
    }

    for (int ch = 0; ch < 2; ++ch)
        for (size_t n = 0; n < outputs[ch].size(); ++n)
            ASSERT_EQ (outputs[ch][n], n < latency ? 0.0f : inputs[ch][n - latency]) << ch << " " << n;

    // Bypassed blocks leave the meter and telemetry as they were.
    EXPECT_EQ (processor->outputLevel.load(), levelBefore);
    EXPECT_EQ (processor->supplyVoltage.load(), supplyBefore);
}

TEST (Bypass, ContinuesTheInputAcrossTheSwitchAndPrepareClearsIt)
{
    auto processor = makePrepared();
    std::vector<float> inputs;

    for (int b = 0; b < 4; ++b)
    {
        // One-channel buffers keep the index arithmetic to a single stream.
        auto buffer = signalBlock (1, blockSize, b * blockSize);
        for (int n = 0; n < blockSize; ++n)
            inputs.push_back (buffer.getSample (0, n));
        // During normal processing the input still reaches the bypass delay line, which the check
        // after the switch depends on.
        process (*processor, buffer);
    }

    // Switching to bypass: the first bypassed samples are the inputs of the latency earlier.
    auto buffer = signalBlock (1, blockSize, 4 * blockSize);
    juce::MidiBuffer midi;
    processor->processBlockBypassed (buffer, midi);
    for (int n = 0; n < blockSize; ++n)
        ASSERT_EQ (buffer.getSample (0, n), inputs[(size_t)(4 * blockSize + n - latency)]) << n;

    // A new preparation starts from an empty delay line.
    processor->prepareToPlay (sampleRate, blockSize);
    buffer = signalBlock (1, blockSize, 0);
    processor->processBlockBypassed (buffer, midi);
    // Silence shows that prepareToPlay emptied the line; otherwise it would still hold input from
    // before the preparation.
    EXPECT_TRUE (isSilent (buffer));
}
