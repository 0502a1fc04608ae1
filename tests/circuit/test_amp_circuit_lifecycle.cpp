/*
 * Exercises the lifecycle of AmpCircuit. prepare sanitises rate and channel count, warms up on
 * factory settings and stores the result as the settled snapshot; reset returns to that snapshot
 * so output repeats bit for bit. processSample guards inputs and outputs and handles mono and
 * stereo. At power-step divisor 2 it runs the power section only on every second sample, while the
 * preamp moves on each one. Telemetry reads channel 0 without changing state.
 */
#include "amp_circuit_test_support.h"

#include "circuit/ComponentTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace vantor;
using namespace vantor::testing;

namespace
{
const double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

bool sameSettings(const CircuitSettings& x, const CircuitSettings& y)
{
    // Exact == on all fifteen fields; a NaN on either side makes it false.
    return x.master == y.master && x.tone == y.tone && x.presence == y.presence && x.sag == y.sag && x.bias == y.bias
           && x.feedback == y.feedback && x.transformer == y.transformer && x.outputDb == y.outputDb
           && x.reservoirUf == y.reservoirUf && x.couplingNf == y.couplingNf && x.triode == y.triode
           && x.pentode == y.pentode && x.rectifier == y.rectifier && x.drive == y.drive
           && x.compensationMode == y.compensationMode;
}

CircuitSettings crunchy()
{
    // Differs from the factory defaults in drive, master, pentode, rectifier, transformer and
    // tone, serving as a recognisable non-default target.
    CircuitSettings s;
    s.drive = 0.7;
    s.master = 0.8;
    s.pentode = 1;
    s.rectifier = 2;
    s.transformer = 0.8;
    s.tone = 0.3;
    return s;
}

std::vector<double> stereoRun(AmpCircuit& a, const std::vector<double>& left, const std::vector<double>& right,
                              std::vector<double>* rightOut = nullptr)
{
    // Returns the left outputs. Right outputs are appended to rightOut, so an empty vector lines
    // them up with the inputs.
    std::vector<double> out(left.size());
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        double l = left[i], r = right[i];
        a.processSample(l, r);
        out[i] = l;
        if (rightOut)
            rightOut->push_back(r);
    }
    return out;
}
} // namespace

TEST(AmpCircuitPreparation, RateAndChannelsAreSanitised)
{
    struct Case
    {
        double rate;
        int channels;
        double expectedRate;
        int expectedChannels;
    };
    // Non-finite rates fall back to 48 kHz, and finite rates below 8000, including 0 and
    // negatives, rise to 8000. Channel counts clamp to 1..2. So {-inf, -3} gives 48000 Hz and 1
    // channel, and {22050, 7} gives 22050 Hz and 2 channels. Every case ends with warmingUp false
    // and sub-step 0.
    const Case cases[] = {
        { notANumber, 1, 48000.0, 1 }, { inf, 0, 48000.0, 1 },   { -inf, -3, 48000.0, 1 },   { 0.0, 3, 8000.0, 2 },
        { -44100.0, 2, 8000.0, 2 },    { 5000.0, 1, 8000.0, 1 }, { 22050.0, 7, 22050.0, 2 },
    };
    for (const Case& c : cases)
    {
        AmpCircuit a;
        a.setTargetSettings(CircuitSettings {});
        a.prepare(c.rate, c.channels);
        EXPECT_EQ(a.sampleRate, c.expectedRate) << c.rate;
        EXPECT_EQ(a.timeStep, 1.0 / c.expectedRate) << c.rate;
        EXPECT_EQ(a.numChannels, c.expectedChannels) << c.channels;
        EXPECT_FALSE(a.warmingUp);
        EXPECT_EQ(a.powerSubStep, 0);
    }
}

// Prepare settles on factory settings whatever the target, and ends in a reset.
TEST(AmpCircuitPreparation, SettlesWithFactorySettingsWhateverTheTarget)
{
    AmpCircuit a;
    a.powerStepDivisor = 1;
    a.prewarp = true;
    a.setTargetSettings(crunchy());
    a.prepare(24000.0, 2);
    // currentSettings and settledSettings become the factory values while targetSettings keeps
    // crunchy, leaving the target pending.
    EXPECT_TRUE(sameSettings(a.currentSettings, CircuitSettings {}));
    EXPECT_TRUE(sameSettings(a.settledSettings, CircuitSettings {}));
    EXPECT_TRUE(sameSettings(a.targetSettings, crunchy()));
    EXPECT_EQ(a.driveCompensationGain, 1.0);
    EXPECT_EQ(a.masterCompensationGain, 1.0);
    EXPECT_EQ(a.driveCompensationDb, 0.0);
    EXPECT_TRUE(a.compensationStale);
    // Set from the factory settings at prepare. The wiper 0.625 differs from the constructor's
    // 0.55, and outputGain is -12 dB, about 0.251.
    EXPECT_EQ(a.masterWiper, 0.625);
    EXPECT_EQ(a.inputGain, std::pow(10.0, driveTaperDb(0, 0.35) / 20.0));
    EXPECT_EQ(a.outputGain, std::pow(10.0, -12.0 / 20.0));
    // The snapshot is what the instance now holds.
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE(bitIdentical(a.channelStates[c], a.settledChannelStates[c]));
    EXPECT_TRUE(bitIdentical(a.supply, a.settledSupply));
    // The warm-up moved the circuit away from its cold defaults and start supply.
    ChannelCircuitState cold;
    resetChannelState(cold);
    EXPECT_FALSE(bitIdentical(a.channelStates[0], cold));
    EXPECT_NE(a.supply.bPlus[0], 418.0);
    EXPECT_NE(a.supply.bPlus[3], 335.0);

    // Preparing the same instance again repeats everything and lands on the same state.
    AmpCircuit b = a;
    for (int i = 0; i < 1000; ++i)
    {
        double l = 0.3, r = -0.3;
        b.processSample(l, r);
    }
    b.prepare(24000.0, 2);
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE(bitIdentical(a.settledChannelStates[c], b.settledChannelStates[c]));
    EXPECT_TRUE(bitIdentical(a.settledSupply, b.settledSupply));
}

// With one channel only channel 0 warms up; the second record keeps its defaults with the
// power-grid coupling capacitors charged to the bias.
TEST(AmpCircuitPreparation, MonoLeavesTheSecondRecordCold)
{
    const AmpCircuit a = preparedCircuit({ 96000.0, 1, 1, true });
    ChannelCircuitState expected;
    resetChannelState(expected);
    const double bias = pentodeSpec(0).nominalBiasVoltage;
    for (int side = 0; side < 2; ++side)
    {
        // Each power-grid coupling capacitor of channel 1 holds the plate-to-bias difference, with
        // its grid at bias; the assert pins that difference at 215.
        expected.couplings[2 + side].capacitorVoltage = expected.inverterPlateVoltage[side] - bias;
        expected.couplings[2 + side].gridVoltage = bias;
    }
    EXPECT_EQ(expected.couplings[2].capacitorVoltage, 215.0);
    EXPECT_TRUE(bitIdentical(a.channelStates[1], expected));
    EXPECT_TRUE(bitIdentical(a.settledChannelStates[1], expected));
}

TEST(AmpCircuitReset, RestoresTheSnapshotAndRepeatsTheOutputExactly)
{
    AmpCircuit a = preparedCircuit();
    a.setTargetSettings(crunchy());
    const std::vector<double> x = pluckedPhrase(0.1, a.sampleRate, 0.8);
    const std::vector<double> first = run(a, x);
    // The phrase must produce real output, or the exact comparison after reset would prove little.
    EXPECT_GT(peakOf(first), 1e-3);

    // reset copies the settled snapshot back and returns currentSettings to factory while keeping
    // the target. It also restarts the power sub-step and compensation, so the same input replays
    // the same samples.
    a.reset();
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE(bitIdentical(a.channelStates[c], a.settledChannelStates[c]));
    EXPECT_TRUE(bitIdentical(a.supply, a.settledSupply));
    EXPECT_TRUE(sameSettings(a.currentSettings, CircuitSettings {}));
    EXPECT_TRUE(sameSettings(a.targetSettings, crunchy()));
    EXPECT_EQ(a.powerSubStep, 0);
    EXPECT_TRUE(a.compensationStale);
    EXPECT_EQ(a.driveCompensationGain, 1.0);
    EXPECT_EQ(a.masterCompensationDb, 0.0);

    const std::vector<double> second = run(a, x);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i], second[i]) << i;

    // Two resets in a row equal one.
    AmpCircuit once = a;
    AmpCircuit twice = a;
    once.reset();
    twice.reset();
    twice.reset();
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE(bitIdentical(once.channelStates[c], twice.channelStates[c]));
    EXPECT_TRUE(bitIdentical(once.supply, twice.supply));
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(bitIdentical(once.cores[k], twice.cores[k]));
    EXPECT_EQ(once.toneGain, twice.toneGain);
    EXPECT_EQ(once.inputGain, twice.inputGain);
    const std::vector<double> y1 = run(once, x);
    const std::vector<double> y2 = run(twice, x);
    for (std::size_t i = 0; i < y1.size(); ++i)
        ASSERT_EQ(y1[i], y2[i]) << i;
}

TEST(AmpCircuitProcess, MonoCopiesLeftAndLeavesChannelOneAlone)
{
    AmpCircuit mono = preparedCircuit({ 96000.0, 1, 1, true });
    mono.setTargetSettings(crunchy());
    const ChannelCircuitState untouched = mono.channelStates[1];
    const std::vector<double> x = pluckedPhrase(0.05, mono.sampleRate, 0.8);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        // The right input differs from the left, yet the right output must equal it: in mono the
        // left result is written to both.
        double l = x[i], r = 0.9 - x[i];
        mono.processSample(l, r);
        ASSERT_EQ(r, l) << i;
    }
    EXPECT_TRUE(bitIdentical(mono.channelStates[1], untouched));
}

// The supply scales its elements with the channel count: a stereo instance playing the same
// signal in both channels behaves like a mono instance.
TEST(AmpCircuitProcess, StereoWithEqualChannelsMatchesMono)
{
    AmpCircuit mono = preparedCircuit({ 96000.0, 1, 1, true });
    AmpCircuit stereo = preparedCircuit({ 96000.0, 2, 1, true });
    mono.setTargetSettings(crunchy());
    stereo.setTargetSettings(crunchy());
    const std::vector<double> x = pluckedPhrase(0.05, mono.sampleRate, 0.8);
    std::vector<double> right;
    // Identical inputs in both channels must give identical outputs. Stereo must match mono within
    // a relative 1e-6, and so must the B+ node the channels share.
    const std::vector<double> ys = stereoRun(stereo, x, x, &right);
    const std::vector<double> ym = run(mono, x);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_EQ(ys[i], right[i]) << i; // same input, same record: same output
        ASSERT_NEAR(ys[i], ym[i], 1e-6 * (1.0 + std::fabs(ym[i]))) << i;
    }
    EXPECT_NEAR(stereo.supply.bPlus[0], mono.supply.bPlus[0], 1e-6);
}

TEST(AmpCircuitProcess, TelemetryReadsChannelZero)
{
    AmpCircuit a = preparedCircuit();
    CircuitSettings loud = crunchy();
    loud.drive = 1.0;
    loud.master = 1.0;
    a.setTargetSettings(loud);
    const std::vector<double> x = sine(1.0, 82.0, 0.1, a.sampleRate);
    // Only the right channel is driven and channel 0 gets silence. Its plate currents therefore
    // differ from channel 1's, which shows which channel telemetry reads.
    stereoRun(a, std::vector<double>(x.size(), 0.0), x);

    CircuitTelemetry t;
    a.getTelemetry(t);
    const ChannelCircuitState& c0 = a.channelStates[0];
    const ChannelCircuitState& c1 = a.channelStates[1];
    EXPECT_EQ(t.supplyVoltage, a.supply.bPlus[0]);
    EXPECT_EQ(t.outputPairPlateCurrent, c0.powerPlateCurrent[0] + c0.powerPlateCurrent[1]);
    EXPECT_EQ(t.outputPairScreenCurrent, c0.powerScreenCurrent[0] + c0.powerScreenCurrent[1]);
    EXPECT_NE(t.outputPairPlateCurrent, c1.powerPlateCurrent[0] + c1.powerPlateCurrent[1]);
    // Channel 0's pair current, at rest, must lie between 0.005 and 0.5.
    EXPECT_GT(t.outputPairPlateCurrent, 0.005);
    EXPECT_LT(t.outputPairPlateCurrent, 0.5);

    // Reading changes nothing.
    const AmpCircuit before = a;
    CircuitTelemetry again;
    a.getTelemetry(again);
    EXPECT_TRUE(bitIdentical(a.channelStates[0], before.channelStates[0]));
    EXPECT_EQ(again.supplyVoltage, t.supplyVoltage);
}

// Inputs are made finite and clamped to -16..16 before the circuit sees them.
TEST(AmpCircuitProcess, InputsAreGuarded)
{
    const AmpCircuit base = preparedCircuit();
    struct Case
    {
        double raw, equivalent;
    };
    // Each raw value is compared with its equivalent over 200 samples in both channels: magnitudes
    // past 16 act as ±16, and NaN or infinities act as 0.
    const Case cases[] = { { 20.0, 16.0 },      { -20.0, -16.0 }, { 1e300, 16.0 },
                           { notANumber, 0.0 }, { inf, 0.0 },     { -inf, 0.0 } };
    for (const Case& c : cases)
    {
        AmpCircuit a = base;
        AmpCircuit b = base;
        for (int i = 0; i < 200; ++i)
        {
            double la = c.raw, ra = c.raw;
            double lb = c.equivalent, rb = c.equivalent;
            a.processSample(la, ra);
            b.processSample(lb, rb);
            ASSERT_EQ(la, lb) << c.raw;
            ASSERT_EQ(ra, rb) << c.raw;
            ASSERT_TRUE(std::isfinite(la));
        }
        // Channel 1's internal state also matches, so the guard acts before the circuit and not
        // only on the output.
        EXPECT_TRUE(bitIdentical(a.channelStates[1], b.channelStates[1]));
    }
}

// With a power step every second sample the outputs come in equal pairs and the sub-step
// alternates; the first sample after a reset is a power step.
TEST(AmpCircuitProcess, HalvedPowerRateHoldsTheOutput)
{
    AmpCircuit a = preparedCircuit({ 192000.0, 1, 2, true });
    a.setTargetSettings(crunchy());
    const std::vector<double> x = pluckedPhrase(0.02, a.sampleRate, 0.8);
    std::vector<double> y;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        // Before sample i the sub-step is i mod 2, so even samples run the power section and odd
        // ones hold.
        ASSERT_EQ(a.powerSubStep, static_cast<int>(i % 2));
        double l = x[i], r = x[i];
        a.processSample(l, r);
        y.push_back(l);
    }
    // Samples 0 and 1, 2 and 3 and so on are equal because each odd sample repeats the held
    // output.
    for (std::size_t i = 0; i + 1 < y.size(); i += 2)
        ASSERT_EQ(y[i], y[i + 1]) << i;
    EXPECT_GT(peakOf(y), 1e-3);
}

// Between power steps only the preamp side moves; the power section keeps its values.
TEST(AmpCircuitProcess, BetweenPowerStepsOnlyThePreampMoves)
{
    AmpCircuit a = preparedCircuit({ 192000.0, 1, 2, true });
    // Iron and power valve stay: their changes re-solve the core on any sample.
    CircuitSettings settings = crunchy();
    settings.transformer = 0.5;
    settings.pentode = 0;
    a.setTargetSettings(settings);
    const std::vector<double> x = pluckedPhrase(0.02, a.sampleRate, 0.8);
    int checked = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const ChannelCircuitState before = a.channelStates[0];
        // powerSubStep is read before processing; 0 means this sample runs the power section, so
        // only the other samples are checked.
        const bool powerStep = a.powerSubStep == 0;
        double l = x[i], r = x[i];
        a.processSample(l, r);
        if (powerStep)
            continue;
        const ChannelCircuitState& s = a.channelStates[0];
        ASSERT_TRUE(bitIdentical(s.couplings[2], before.couplings[2]));
        ASSERT_TRUE(bitIdentical(s.couplings[3], before.couplings[3]));
        ASSERT_TRUE(bitIdentical(s.core, before.core));
        ASSERT_EQ(s.inverterPlateVoltage[0], before.inverterPlateVoltage[0]);
        ASSERT_EQ(s.inverterPlateCurrent[1], before.inverterPlateCurrent[1]);
        ASSERT_EQ(s.inverterTailVoltage, before.inverterTailVoltage);
        ASSERT_EQ(s.inverterInputCapacitance, before.inverterInputCapacitance);
        ASSERT_EQ(s.coreFlux, before.coreFlux);
        ASSERT_EQ(s.primaryVoltage, before.primaryVoltage);
        ASSERT_EQ(s.outputNodeVoltage, before.outputNodeVoltage);
        ASSERT_EQ(s.coneVelocity, before.coneVelocity);
        ASSERT_EQ(s.powerPlateCurrent[0], before.powerPlateCurrent[0]);
        ASSERT_EQ(s.powerScreenVoltage[1], before.powerScreenVoltage[1]);
        ASSERT_EQ(s.biasDrift, before.biasDrift);
        ASSERT_EQ(s.presenceState, before.presenceState);
        ASSERT_EQ(s.dcBlockerState, before.dcBlockerState);
        ASSERT_EQ(s.heldOutput, before.heldOutput);
        // A held sample outputs the heldOutput already stored in the record.
        ASSERT_EQ(l, before.heldOutput);
        // Movement is checked only in the second half of the phrase.
        if (i > x.size() / 2)
        {
            // The preamp and tone filter keep moving on every sample.
            EXPECT_NE(s.stages[0].plateVoltage, before.stages[0].plateVoltage);
            EXPECT_NE(s.toneOutput, before.toneOutput);
            EXPECT_NE(s.inputNodeVoltage, before.inputNodeVoltage);
        }
        ++checked;
    }
    // Ensures the loop actually checked many held samples.
    EXPECT_GT(checked, 1000);
}

// Whatever state a channel is in, its output is finite and within -16..16.
TEST(AmpCircuitProcess, OutputIsForcedFiniteAndClamped)
{
    const AmpCircuit base = preparedCircuit({ 96000.0, 1, 1, true });
    {
        AmpCircuit a = base;
        // A NaN blocker state must give output 0 and store 0 as heldOutput.
        a.channelStates[0].dcBlockerState = notANumber;
        EXPECT_EQ(a.stepChannel(a.channelStates[0], 0.0), 0.0);
        EXPECT_EQ(a.channelStates[0].heldOutput, 0.0);
    }
    {
        AmpCircuit a = base;
        // Huge blocker states clamp to the rails: -1e6 gives +16 and +1e6 gives -16, so the
        // blocker state enters the output with a negative sign.
        a.channelStates[0].dcBlockerState = -1e6;
        EXPECT_EQ(a.stepChannel(a.channelStates[0], 0.0), 16.0);
        a.channelStates[0].dcBlockerState = 1e6;
        EXPECT_EQ(a.stepChannel(a.channelStates[0], 0.0), -16.0);
    }
}
