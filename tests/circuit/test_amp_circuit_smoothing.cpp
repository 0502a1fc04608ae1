#include "amp_circuit_test_support.h"

#include "circuit/LevelCompensation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vantor;
using namespace vantor::testing;

namespace
{
// The smoothing step alone does not need a real internal rate for most checks, but the
// coefficients come from prepare: use the real 96 kHz instance, mono.
AmpCircuit prepared96k()
{
    return preparedCircuit({ 96000.0, 1, 1, true });
}

long samplesFor(const AmpCircuit& a, double seconds)
{
    return std::lround(seconds * a.sampleRate);
}

bool sameCore(const TransformerCore& x, const TransformerCore& y)
{
    return bitIdentical(x, y);
}
} // namespace

TEST(AmpCircuitSmoothing, CoefficientsComeFromTheInternalRate)
{
    const AmpCircuit a = prepared96k();
    EXPECT_DOUBLE_EQ(a.settingsSmoothing, 1.0 - std::exp(-1.0 / (96000.0 * 0.025)));
    EXPECT_DOUBLE_EQ(a.compensationSmoothing, 1.0 - std::exp(-1.0 / (96000.0 * 0.05)));
}

// 25 ms time constant, the wiper following master on every sample, the exact snap.
TEST(AmpCircuitSmoothing, SettingsGlideWithTwentyFiveMillisecondsAndSnapExactly)
{
    AmpCircuit a = prepared96k();
    CircuitSettings target;
    target.master = 1.0;
    a.setTargetSettings(target);

    const long tau = samplesFor(a, 0.025);
    for (long i = 0; i < tau; ++i)
    {
        a.smoothSettings();
        ASSERT_EQ(a.masterWiper, 0.25 + 0.75 * a.currentSettings.master);
    }
    EXPECT_NEAR((a.currentSettings.master - 0.5) / 0.5, 1.0 - std::exp(-1.0), 1e-9);

    long steps = tau;
    double lastDistance = 0.0;
    while (a.currentSettings.master != 1.0 && steps < samplesFor(a, 1.0))
    {
        lastDistance = 1.0 - a.currentSettings.master;
        a.smoothSettings();
        ++steps;
    }
    EXPECT_EQ(a.currentSettings.master, 1.0);
    EXPECT_EQ(a.masterWiper, 1.0);
    // The snap happens once the distance is below 1e-10: about 22.3 time constants.
    EXPECT_LT(lastDistance, 1e-10);
    EXPECT_NEAR(static_cast<double>(steps) / static_cast<double>(tau), std::log(0.5 / 1e-10), 0.1);

    // Every continuous field glides; the snap leaves each exactly at its target.
    CircuitSettings all;
    all.drive = 0.9;
    all.tone = 0.1;
    all.presence = 0.9;
    all.sag = 0.0;
    all.bias = 0.8;
    all.feedback = 0.0;
    all.transformer = 0.7;
    all.outputDb = 6.0;
    all.reservoirUf = 150.0;
    all.couplingNf = 68.0;
    a.setTargetSettings(all);
    a.smoothSettings();
    EXPECT_GT(a.currentSettings.drive, 0.35);
    EXPECT_LT(a.currentSettings.drive, 0.9);
    EXPECT_GT(a.currentSettings.reservoirUf, 47.0);
    EXPECT_LT(a.currentSettings.reservoirUf, 150.0);
    for (long i = 0; i < samplesFor(a, 0.7); ++i)
        a.smoothSettings();
    const CircuitSettings& c = a.currentSettings;
    EXPECT_EQ(c.drive, 0.9);
    EXPECT_EQ(c.tone, 0.1);
    EXPECT_EQ(c.presence, 0.9);
    EXPECT_EQ(c.sag, 0.0);
    EXPECT_EQ(c.bias, 0.8);
    EXPECT_EQ(c.feedback, 0.0);
    EXPECT_EQ(c.transformer, 0.7);
    EXPECT_EQ(c.outputDb, 6.0);
    EXPECT_EQ(c.reservoirUf, 150.0);
    EXPECT_EQ(c.couplingNf, 68.0);
    EXPECT_EQ(a.outputGain, std::pow(10.0, 6.0 / 20.0));
    EXPECT_EQ(a.inputGain, std::pow(10.0, driveTaperDb(0, 0.9) / 20.0));
}

// At a high internal rate one glide step of a large value falls below the value's resolution
// while its distance is still above the snap distance: the plain rule stalls there for ever.
TEST(AmpCircuitSmoothing, GlideSnapsWhenAStepNoLongerMovesTheValue)
{
    const double coefficient = 1.0 - std::exp(-1.0 / (384000.0 * 0.025));

    // The plain rule alone stalls short of 220.
    double plain = 47.0;
    for (int i = 0; i < 2000000; ++i)
    {
        const double d = 220.0 - plain;
        plain = std::fabs(d) < 1e-10 ? 220.0 : plain + d * coefficient;
    }
    ASSERT_NE(plain, 220.0);
    ASSERT_GT(220.0 - plain, 1e-10);

    AmpCircuit a = prepared96k();
    a.settingsSmoothing = coefficient;
    CircuitSettings target;
    target.reservoirUf = 220.0;
    target.couplingNf = 100.0;
    a.setTargetSettings(target);
    long steps = 0;
    while ((a.currentSettings.reservoirUf != 220.0 || a.currentSettings.couplingNf != 100.0) && steps < 2000000)
    {
        a.smoothSettings();
        ++steps;
    }
    EXPECT_EQ(a.currentSettings.reservoirUf, 220.0);
    EXPECT_EQ(a.currentSettings.couplingNf, 100.0);
    EXPECT_LT(steps, 400000); // well within a second of 384 kHz samples
}

// After a reset the compensation levels glide in from 0 dB with a 50 ms time constant.
TEST(AmpCircuitSmoothing, CompensationGlidesInWithFiftyMilliseconds)
{
    AmpCircuit a = prepared96k();
    CircuitSettings target;
    target.master = 0.8;
    target.drive = 0.35;
    a.setTargetSettings(target);
    a.reset();
    EXPECT_TRUE(a.compensationStale);
    EXPECT_EQ(a.driveCompensationDb, 0.0);
    EXPECT_EQ(a.driveCompensationGain, 1.0);

    // Let master arrive first (its target lookup moves with it), then time the remaining glide
    // of a fresh reset whose drive and master targets equal the factory values.
    AmpCircuit b = prepared96k();
    b.setTargetSettings(CircuitSettings {});
    b.reset();
    b.smoothSettings();
    EXPECT_FALSE(b.compensationStale);
    const double driveTarget = driveCompensationLookupDb(0, 0.35);
    const double masterTarget = masterCompensationLookupDb(0, 0.35, 0.5);
    EXPECT_EQ(b.driveCompensationTargetDb, driveTarget);
    EXPECT_EQ(b.masterCompensationTargetDb, masterTarget);
    const long tau = samplesFor(b, 0.05);
    for (long i = 1; i < tau; ++i)
        b.smoothSettings();
    EXPECT_NEAR(b.driveCompensationDb / driveTarget, 1.0 - std::exp(-1.0), 1e-9);
    EXPECT_NEAR(b.masterCompensationDb / masterTarget, 1.0 - std::exp(-1.0), 1e-9);
    EXPECT_EQ(b.driveCompensationGain, std::pow(10.0, b.driveCompensationDb / 20.0));
    EXPECT_EQ(b.masterCompensationGain, std::pow(10.0, b.masterCompensationDb / 20.0));
    for (long i = 0; i < samplesFor(b, 1.5); ++i)
        b.smoothSettings();
    EXPECT_EQ(b.driveCompensationDb, driveTarget);
    EXPECT_EQ(b.masterCompensationDb, masterTarget);

    // The master glide moves the master target with it.
    for (long i = 0; i < samplesFor(a, 1.5); ++i)
        a.smoothSettings();
    EXPECT_EQ(a.currentSettings.master, 0.8);
    EXPECT_EQ(a.masterCompensationTargetDb, masterCompensationLookupDb(0, 0.35, 0.8));
    EXPECT_EQ(a.masterCompensationDb, a.masterCompensationTargetDb);
}

TEST(AmpCircuitSmoothing, CompensationModes)
{
    struct Case
    {
        int mode;
        bool driveNonZero, masterNonZero;
    };
    for (const Case& c : { Case { 0, false, false }, Case { 1, true, false }, Case { 2, true, true } })
    {
        AmpCircuit a = prepared96k();
        CircuitSettings target;
        target.compensationMode = c.mode;
        target.drive = 0.8;
        target.master = 0.9;
        a.setTargetSettings(target);
        for (long i = 0; i < samplesFor(a, 1.5); ++i)
            a.smoothSettings();
        EXPECT_EQ(a.driveCompensationTargetDb != 0.0, c.driveNonZero) << c.mode;
        EXPECT_EQ(a.masterCompensationTargetDb != 0.0, c.masterNonZero) << c.mode;
        if (!c.driveNonZero)
            EXPECT_EQ(a.driveCompensationGain, 1.0);
        else
            EXPECT_EQ(a.driveCompensationDb, driveCompensationLookupDb(0, 0.8));
        if (!c.masterNonZero)
            EXPECT_EQ(a.masterCompensationGain, 1.0);
        else
            EXPECT_EQ(a.masterCompensationDb, masterCompensationLookupDb(0, 0.8, 0.9));
    }

    // Drive 0.5 and master 0.5: the drive target is within 0.0006 dB of 0 and the master
    // target exactly 0, for every valve pair.
    for (int triode = 0; triode < 3; ++triode)
        for (int pentode = 0; pentode < 4; ++pentode)
        {
            AmpCircuit a = prepared96k();
            CircuitSettings target;
            target.triode = triode;
            target.pentode = pentode;
            target.drive = 0.5;
            a.setTargetSettings(target);
            for (long i = 0; i < samplesFor(a, 0.7); ++i)
                a.smoothSettings();
            ASSERT_EQ(a.currentSettings.drive, 0.5);
            EXPECT_LE(std::fabs(a.driveCompensationTargetDb), 0.0006);
            EXPECT_EQ(a.masterCompensationTargetDb, 0.0);
        }
}

// Choices switch at once; a power-valve change re-solves both channels' cores for the new
// record without rebuilding the records; a transformer glide rebuilds them on every sample.
TEST(AmpCircuitSmoothing, ValveSwitchesAndCoreRebuild)
{
    AmpCircuit a = preparedCircuit({ 96000.0, 1, 1, true });
    // Give the cores some history first so the re-solve has something to do.
    for (double x : pluckedPhrase(0.05, a.sampleRate))
    {
        double l = x, r = x;
        a.processSample(l, r);
    }
    const AmpCircuit before = a;

    CircuitSettings target;
    target.triode = 2;
    target.pentode = 2;
    target.rectifier = 0;
    target.compensationMode = 1;
    a.setTargetSettings(target);
    a.smoothSettings();
    EXPECT_EQ(a.currentSettings.triode, 2);
    EXPECT_EQ(a.currentSettings.pentode, 2);
    EXPECT_EQ(a.currentSettings.rectifier, 0);
    EXPECT_EQ(a.currentSettings.compensationMode, 1);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(sameCore(a.cores[k], before.cores[k]));
    EXPECT_EQ(a.driveCompensationTargetDb, driveCompensationLookupDb(compensationCombinationIndex(2, 2), 0.35));
    EXPECT_EQ(a.masterCompensationTargetDb, 0.0);
    EXPECT_EQ(a.inputGain, std::pow(10.0, driveTaperDb(2, 0.35) / 20.0));
    // Both records, although the instance runs one channel.
    for (int c = 0; c < 2; ++c)
    {
        const ChannelCircuitState& s = before.channelStates[c];
        const TransformerCore& core = before.cores[2];
        const CoreState expected =
            coreResolve(s.coreFlux, s.core.irreversibleMagnetisation,
                        s.core.fieldStrength + core.interdomainCoupling * s.core.magnetisation, core);
        EXPECT_TRUE(bitIdentical(a.channelStates[c].core, expected)) << c;
    }
    EXPECT_NE(before.channelStates[0].core.flux, 0.0);

    // Transformer glide.
    CircuitSettings iron = target;
    iron.transformer = 0.9;
    a.setTargetSettings(iron);
    for (int i = 0; i < 50; ++i)
    {
        a.smoothSettings();
        TransformerCore expected[4];
        buildTransformerCores(a.currentSettings.transformer, expected);
        for (int k = 0; k < 4; ++k)
            ASSERT_TRUE(sameCore(a.cores[k], expected[k]));
    }
    EXPECT_GT(a.currentSettings.transformer, 0.5);
}

// Once everything has arrived a step recomputes nothing but the wiper.
TEST(AmpCircuitSmoothing, AtTargetNothingDerivedIsRecomputed)
{
    AmpCircuit a = prepared96k();
    a.setTargetSettings(CircuitSettings {});
    for (long i = 0; i < samplesFor(a, 1.5); ++i)
        a.smoothSettings();
    // Poison the derived values; a step at target must leave them alone.
    a.inputGain = 123.0;
    a.outputGain = 456.0;
    a.driveCompensationGain = 7.0;
    a.masterCompensationGain = 8.0;
    a.toneGain = 9.0;
    a.cores[0].turns = 1.0;
    a.masterWiper = -1.0;
    a.smoothSettings();
    EXPECT_EQ(a.inputGain, 123.0);
    EXPECT_EQ(a.outputGain, 456.0);
    EXPECT_EQ(a.driveCompensationGain, 7.0);
    EXPECT_EQ(a.masterCompensationGain, 8.0);
    EXPECT_EQ(a.toneGain, 9.0);
    EXPECT_EQ(a.cores[0].turns, 1.0);
    EXPECT_EQ(a.masterWiper, 0.625);
}

// While warming up, processing does not smooth: a changed target does not reach the circuit.
TEST(AmpCircuitSmoothing, WarmUpSkipsSmoothing)
{
    AmpCircuit a = prepared96k();
    CircuitSettings target;
    target.drive = 1.0;
    target.pentode = 3;
    a.setTargetSettings(target);
    a.warmingUp = true;
    for (int i = 0; i < 100; ++i)
    {
        double l = 0.0, r = 0.0;
        a.processSample(l, r);
    }
    EXPECT_EQ(a.currentSettings.drive, 0.35);
    EXPECT_EQ(a.currentSettings.pentode, 0);
    a.warmingUp = false;
    double l = 0.0, r = 0.0;
    a.processSample(l, r);
    EXPECT_EQ(a.currentSettings.pentode, 3);
    EXPECT_GT(a.currentSettings.drive, 0.35);
}
