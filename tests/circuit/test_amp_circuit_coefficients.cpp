/*
 * Checks the coefficient side of AmpCircuit: constructor defaults, the half-step rule behind each
 * trapezoidal companion, the fixed companions built from the component tables, the two tone-filter
 * coefficient sets, target-settings sanitising, and that copies of an instance, idle or running,
 * evolve independently. The configured() helper writes sampleRate, timeStep, powerStepDivisor and
 * prewarp, then calls computeFixedCompanions. Most expected values are rebuilt here from the same
 * formulas and table entries. Each test therefore pins one formula rather than a recorded output.
 */
#include "circuit/AmpCircuit.h"
#include "circuit/ComponentTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using vantor::AmpCircuit;
using vantor::CircuitSettings;

namespace
{
constexpr double pi = 3.141592653589793;

// Compares object representations byte for byte. Unlike ==, two NaNs with the same bits count as
// equal and +0.0 differs from -0.0. This lets whole arrays and state records be compared in one
// call.
template <typename T>
bool sameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Field-by-field EXPECT_EQ over all fifteen settings, so a failure names the field that differs; a
// NaN field fails even against itself.
void expectSameSettings(const CircuitSettings& a, const CircuitSettings& b)
{
    EXPECT_EQ(a.master, b.master);
    EXPECT_EQ(a.tone, b.tone);
    EXPECT_EQ(a.presence, b.presence);
    EXPECT_EQ(a.sag, b.sag);
    EXPECT_EQ(a.bias, b.bias);
    EXPECT_EQ(a.feedback, b.feedback);
    EXPECT_EQ(a.transformer, b.transformer);
    EXPECT_EQ(a.outputDb, b.outputDb);
    EXPECT_EQ(a.reservoirUf, b.reservoirUf);
    EXPECT_EQ(a.couplingNf, b.couplingNf);
    EXPECT_EQ(a.triode, b.triode);
    EXPECT_EQ(a.pentode, b.pentode);
    EXPECT_EQ(a.rectifier, b.rectifier);
    EXPECT_EQ(a.drive, b.drive);
    EXPECT_EQ(a.compensationMode, b.compensationMode);
}

// Every field of two instances, record by record.
void expectSameCircuit(const AmpCircuit& a, const AmpCircuit& b)
{
    // Arrays and nested records go through sameBits and scalars through EXPECT_EQ; the three
    // settings copies use expectSameSettings.
    EXPECT_TRUE(sameBits(a.preampCompanions, b.preampCompanions));
    EXPECT_TRUE(sameBits(a.piLoadResistance, b.piLoadResistance));
    EXPECT_TRUE(sameBits(a.piLoadHistoryWeight, b.piLoadHistoryWeight));
    EXPECT_TRUE(sameBits(a.turnsRatio, b.turnsRatio));
    EXPECT_TRUE(sameBits(a.coneVelocityGain, b.coneVelocityGain));
    EXPECT_TRUE(sameBits(a.outputLoopConductance, b.outputLoopConductance));
    EXPECT_EQ(a.speakerMechanicalAdmittance, b.speakerMechanicalAdmittance);
    EXPECT_EQ(a.speakerL2R2Resistance, b.speakerL2R2Resistance);
    EXPECT_EQ(a.sampleRate, b.sampleRate);
    EXPECT_EQ(a.timeStep, b.timeStep);
    EXPECT_EQ(a.settingsSmoothing, b.settingsSmoothing);
    EXPECT_EQ(a.inputGain, b.inputGain);
    EXPECT_EQ(a.outputGain, b.outputGain);
    EXPECT_EQ(a.compensationSmoothing, b.compensationSmoothing);
    EXPECT_EQ(a.tonePole, b.tonePole);
    EXPECT_EQ(a.toneGain, b.toneGain);
    EXPECT_EQ(a.toneDecay, b.toneDecay);
    EXPECT_TRUE(sameBits(a.toneWeights, b.toneWeights));
    EXPECT_EQ(a.driveCompensationDb, b.driveCompensationDb);
    EXPECT_EQ(a.masterCompensationDb, b.masterCompensationDb);
    EXPECT_EQ(a.driveCompensationTargetDb, b.driveCompensationTargetDb);
    EXPECT_EQ(a.masterCompensationTargetDb, b.masterCompensationTargetDb);
    EXPECT_EQ(a.compensationStale, b.compensationStale);
    EXPECT_EQ(a.driveCompensationGain, b.driveCompensationGain);
    EXPECT_EQ(a.masterCompensationGain, b.masterCompensationGain);
    EXPECT_EQ(a.masterWiper, b.masterWiper);
    EXPECT_EQ(a.numChannels, b.numChannels);
    EXPECT_EQ(a.powerStepDivisor, b.powerStepDivisor);
    EXPECT_EQ(a.powerSubStep, b.powerSubStep);
    EXPECT_EQ(a.prewarp, b.prewarp);
    expectSameSettings(a.targetSettings, b.targetSettings);
    expectSameSettings(a.currentSettings, b.currentSettings);
    EXPECT_TRUE(sameBits(a.channelStates, b.channelStates));
    EXPECT_TRUE(sameBits(a.settledChannelStates, b.settledChannelStates));
    EXPECT_TRUE(sameBits(a.supply, b.supply));
    EXPECT_TRUE(sameBits(a.settledSupply, b.settledSupply));
    expectSameSettings(a.settledSettings, b.settledSettings);
    EXPECT_TRUE(sameBits(a.cores, b.cores));
    EXPECT_EQ(a.warmingUp, b.warmingUp);
}

// An instance at an internal rate in one of the engine's configurations.
AmpCircuit configured(double rate, int divisor, bool prewarp)
{
    AmpCircuit c;
    c.sampleRate = rate;
    c.timeStep = 1.0 / rate;
    c.powerStepDivisor = divisor;
    c.prewarp = prewarp;
    // computeFixedCompanions reads the four fields written above, so it has to come after them;
    // otherwise the companions would still describe the constructor's configuration.
    c.computeFixedCompanions();
    return c;
}

double warpedHalfStep(double step, double frequency)
{
    // theta is the frequency, capped at 0.35/step, times pi times the step, so theta never exceeds
    // 0.35 pi. The plain half step is scaled by tan(theta)/(2 tan(theta/2)), which tends to 1 as
    // theta goes to 0. At 96 kHz the cap is 33600 Hz, so 18 kHz gives theta = 0.1875 pi.
    const double theta = std::min(0.35 / step, frequency) * pi * step;
    return step * 0.5 * std::tan(theta) / (2.0 * std::tan(theta / 2.0));
}
} // namespace

// ---- Constructor ----

TEST(AmpCircuitDefaults, ConstructorSetsTheDocumentedValues)
{
    const AmpCircuit c;
    EXPECT_EQ(c.sampleRate, 48000.0);
    EXPECT_EQ(c.timeStep, 1.0 / 48000.0);
    EXPECT_EQ(c.settingsSmoothing, 0.001);
    EXPECT_EQ(c.compensationSmoothing, 0.001);
    EXPECT_EQ(c.inputGain, 1.0);
    EXPECT_EQ(c.outputGain, 0.25);
    EXPECT_EQ(c.toneGain, 0.5);
    EXPECT_EQ(c.tonePole, 0.0);
    EXPECT_EQ(c.toneDecay, 0.0);
    for (double w : c.toneWeights)
        EXPECT_EQ(w, 0.0);
    EXPECT_EQ(c.driveCompensationDb, 0.0);
    EXPECT_EQ(c.masterCompensationDb, 0.0);
    EXPECT_EQ(c.driveCompensationTargetDb, 0.0);
    EXPECT_EQ(c.masterCompensationTargetDb, 0.0);
    EXPECT_TRUE(c.compensationStale);
    EXPECT_EQ(c.driveCompensationGain, 1.0);
    EXPECT_EQ(c.masterCompensationGain, 1.0);
    EXPECT_EQ(c.masterWiper, 0.55);
    EXPECT_EQ(c.numChannels, 2);
    EXPECT_EQ(c.powerStepDivisor, 1);
    EXPECT_EQ(c.powerSubStep, 0);
    EXPECT_FALSE(c.prewarp);
    EXPECT_FALSE(c.warmingUp);

    // A value-initialised CircuitSettings is the factory reference; all three settings copies of a
    // fresh instance must equal it exactly.
    const CircuitSettings factory {};
    EXPECT_EQ(factory.master, 0.5);
    EXPECT_EQ(factory.rectifier, 1);
    expectSameSettings(c.targetSettings, factory);
    expectSameSettings(c.currentSettings, factory);
    expectSameSettings(c.settledSettings, factory);

    // The cold reference comes from resetChannelState, so both the live and the settled channel
    // records of a fresh instance start in the reset state.
    vantor::ChannelCircuitState cold;
    vantor::resetChannelState(cold);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(sameBits(c.channelStates[i], cold));
        EXPECT_TRUE(sameBits(c.settledChannelStates[i], cold));
    }

    // Live and settled supplies start with the same four B+ values and the same bias voltage.
    const double bPlus[4] = { 410.0, 400.0, 320.0, 290.0 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(c.supply.bPlus[i], bPlus[i]);
        EXPECT_EQ(c.settledSupply.bPlus[i], bPlus[i]);
    }
    EXPECT_EQ(c.supply.biasVoltage, -36.0);
    EXPECT_EQ(c.settledSupply.biasVoltage, -36.0);

    // All four transformer cores start with one identical parameter set, compared with exact
    // equality.
    for (const vantor::TransformerCore& core : c.cores)
    {
        EXPECT_EQ(core.turns, 1000.0);
        EXPECT_EQ(core.area, 0.001);
        EXPECT_EQ(core.pathLength, 0.25);
        EXPECT_EQ(core.airGap, 0.0);
        EXPECT_EQ(core.saturationMagnetisation, 1615422.6723827375);
        EXPECT_EQ(core.anhystereticShape, 62.57820214620253);
        EXPECT_EQ(core.pinning, 230.9606946152952);
        EXPECT_EQ(core.reversibility, 0.8151151120819599);
        EXPECT_EQ(core.interdomainCoupling, 9.737645707546092e-05);
        EXPECT_EQ(core.eddyCoefficient, 0.01265625);
    }
}

// A fresh instance already carries the companions of its default rate (48 kHz, divisor 1,
// no pre-warp), so stepping it before prepare cannot divide by zero companions.
TEST(AmpCircuitDefaults, ConstructorComputesCompanionsForItsDefaultRate)
{
    const AmpCircuit fresh;
    const AmpCircuit recomputed = configured(48000.0, 1, false);
    EXPECT_TRUE(sameBits(fresh.preampCompanions, recomputed.preampCompanions));
    EXPECT_TRUE(sameBits(fresh.piLoadResistance, recomputed.piLoadResistance));
    EXPECT_TRUE(sameBits(fresh.piLoadHistoryWeight, recomputed.piLoadHistoryWeight));
    EXPECT_TRUE(sameBits(fresh.turnsRatio, recomputed.turnsRatio));
    EXPECT_TRUE(sameBits(fresh.coneVelocityGain, recomputed.coneVelocityGain));
    EXPECT_TRUE(sameBits(fresh.outputLoopConductance, recomputed.outputLoopConductance));
    EXPECT_EQ(fresh.speakerMechanicalAdmittance, recomputed.speakerMechanicalAdmittance);
    EXPECT_EQ(fresh.speakerL2R2Resistance, recomputed.speakerL2R2Resistance);

    // Beyond matching, every preamp companion resistance must be positive and every history weight
    // finite, for all three stage types and both stages of each.
    for (const vantor::PreampCompanions& p : fresh.preampCompanions)
        for (int j = 0; j < 2; ++j)
        {
            EXPECT_GT(p.cathodeResistance[j], 0.0);
            EXPECT_GT(p.plateResistance[j], 0.0);
            EXPECT_TRUE(std::isfinite(p.cathodeHistoryWeight[j]));
            EXPECT_TRUE(std::isfinite(p.plateHistoryWeight[j]));
        }
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_GT(fresh.outputLoopConductance[k], 0.0);
        EXPECT_GT(fresh.coneVelocityGain[k], 0.0);
    }
    EXPECT_GT(fresh.piLoadResistance[0], 0.0);
    EXPECT_GT(fresh.speakerMechanicalAdmittance, 0.0);
    EXPECT_GT(fresh.speakerL2R2Resistance, 0.0);
}

TEST(AmpCircuitDefaults, CopyForksTheWholeInstance)
{
    // The original gets a non-default rate, pre-warp, targets, tone, live and settled channel
    // state, supply and core, so a copy that missed any of them would show up.
    AmpCircuit original = configured(96000.0, 1, true);
    CircuitSettings s;
    s.tone = 0.8;
    s.pentode = 2;
    original.setTargetSettings(s);
    original.currentSettings.tone = 0.8;
    original.updateTone();
    original.channelStates[1].coreFlux = 0.25;
    original.settledChannelStates[0].toneHistory[2] = -1.5;
    original.supply.bPlus[2] = 333.0;
    original.cores[3].airGap = 1e-4;

    // before is an untouched snapshot; after the fork is edited, the original is compared against
    // it.
    const AmpCircuit before = original;
    AmpCircuit fork = original;
    expectSameCircuit(fork, original);

    // Everything the fork changes stays in the fork.
    fork.prewarp = false;
    // A new divisor, rate and pre-warp plus recomputing gives the fork different companions, so
    // shared storage would leak into the original.
    fork.powerStepDivisor = 2;
    fork.sampleRate = 44100.0;
    fork.timeStep = 1.0 / 44100.0;
    fork.computeFixedCompanions();
    fork.currentSettings.tone = 0.1;
    fork.updateTone();
    CircuitSettings other;
    other.master = 0.9;
    fork.setTargetSettings(other);
    fork.channelStates[1].coreFlux = -3.0;
    fork.settledChannelStates[0].toneHistory[2] = 7.0;
    fork.supply.bPlus[2] = 100.0;
    fork.cores[3].airGap = 0.0;
    fork.compensationStale = false;
    fork.warmingUp = true;

    // The original must still equal its snapshot. The two checks below confirm that the fork's
    // edits really took effect.
    expectSameCircuit(original, before);
    EXPECT_NE(fork.piLoadResistance[0], original.piLoadResistance[0]);
    EXPECT_NE(fork.toneGain, original.toneGain);
}

// ---- Half step ----

TEST(PrewarpedHalfStep, WithoutPrewarpIsThePlainHalfStep)
{
    // With prewarp false the result is exactly step * 0.5 for either divisor and for zero,
    // negative and long steps with zero, negative or huge frequencies.
    AmpCircuit c = configured(96000.0, 1, false);
    for (int divisor : { 1, 2 })
    {
        c.powerStepDivisor = divisor;
        for (double step : { c.timeStep, 2.0 * c.timeStep, 1e-3, 0.0, -1e-5 })
            for (double frequency : { 0.0, 18000.0, 1e9, -5.0 })
                EXPECT_EQ(c.prewarpedHalfStep(step, frequency), step * 0.5);
    }
}

TEST(PrewarpedHalfStep, DivisorTwoWarpsOnlyStepsLongerThanOneAndAHalfSamples)
{
    // At 96 kHz with divisor 2 the power step spans two samples. Steps of one and of one and a
    // half samples keep the plain half step, while the two-sample step is warped.
    const AmpCircuit c = configured(96000.0, 2, true);
    const double t = c.timeStep;
    EXPECT_EQ(c.prewarpedHalfStep(t, 18000.0), t / 2.0);
    EXPECT_EQ(c.prewarpedHalfStep(1.5 * t, 18000.0), 1.5 * t / 2.0);
    const double warped = c.prewarpedHalfStep(2.0 * t, 18000.0);
    EXPECT_DOUBLE_EQ(warped, warpedHalfStep(2.0 * t, 18000.0));
    // The warp factor is above 1, so the warped half of a two-sample step is longer than one whole
    // sample.
    EXPECT_GT(warped, t);
}

TEST(PrewarpedHalfStep, MatchesTheTangentRatioAndItsCap)
{
    struct Case
    {
        double rate;
        double frequency;
        double expectedFactor;
    };
    // Factor at the cap theta = 0.35 pi, reached once the frequency is at or above 0.35 times the
    // rate.
    const double capFactor = std::tan(0.35 * pi) / (2.0 * std::tan(0.175 * pi));
    // Each row compares warped to plain half step, so it is independent of the absolute step. At
    // 16 kHz the cap is 5600 Hz, so 18 kHz, 1e12 Hz and exactly 5600 Hz all give the cap factor.
    // For 1 Hz at 3.072 MHz, theta is about 1e-6 pi. The factor is then about 1 + theta^2/4,
    // within 1e-12 of 1.
    const Case cases[] = {
        { 96000.0, 18000.0, std::tan(0.1875 * pi) / (2.0 * std::tan(0.09375 * pi)) }, // theta = 0.1875 pi
        { 16000.0, 18000.0, capFactor },                                              // cap 0.35/T = 5600 Hz
        { 16000.0, 1e12, capFactor },                                                 // far above the cap
        { 16000.0, 5600.0, capFactor },
        { 3072000.0, 1.0, 1.0 }, // tends to 1
    };
    for (const Case& k : cases)
    {
        const AmpCircuit c = configured(k.rate, 1, true);
        EXPECT_NEAR(c.prewarpedHalfStep(c.timeStep, k.frequency) / (c.timeStep / 2.0), k.expectedFactor, 1e-12)
            << k.rate << " Hz, " << k.frequency << " Hz";
    }
    // About 1.6: at the cap a half step is stretched by roughly 60 percent.
    EXPECT_NEAR(capFactor, 1.6, 0.01);
}

// Zero or negative frequencies and steps would make the warp factor 0/0; the plain half step is
// its limit.
TEST(PrewarpedHalfStep, DegenerateFrequencyOrStepGivesThePlainHalfStep)
{
    const AmpCircuit c = configured(96000.0, 1, true);
    const double t = c.timeStep;
    // Zero and negative frequencies, and a NaN frequency, all fall back to t/2. Zero and negative
    // steps are halved unchanged, giving 0 and -t/2.
    EXPECT_EQ(c.prewarpedHalfStep(t, 0.0), t / 2.0);
    EXPECT_EQ(c.prewarpedHalfStep(t, -18000.0), t / 2.0);
    EXPECT_EQ(c.prewarpedHalfStep(0.0, 18000.0), 0.0);
    EXPECT_EQ(c.prewarpedHalfStep(-t, 18000.0), -t / 2.0);
    EXPECT_EQ(c.prewarpedHalfStep(t, std::numeric_limits<double>::quiet_NaN()), t / 2.0);
}

// The engine writes the divisor directly; values outside 1..2 act as the nearest of the two.
TEST(PrewarpedHalfStep, DivisorOutsideOneToTwoIsKeptInRange)
{
    const AmpCircuit one = configured(96000.0, 1, true);
    const AmpCircuit two = configured(96000.0, 2, true);
    struct Case
    {
        int divisor;
        const AmpCircuit* same;
    };
    // Divisors 0 and -3 must behave as 1, and 3 and 1000 as 2. This covers the reported active
    // divisor and every companion that depends on the power step.
    for (const Case& k : { Case { 0, &one }, Case { -3, &one }, Case { 3, &two }, Case { 1000, &two } })
    {
        const AmpCircuit c = configured(96000.0, k.divisor, true);
        EXPECT_EQ(c.activePowerStepDivisor(), k.same->powerStepDivisor);
        EXPECT_EQ(c.prewarpedHalfStep(c.timeStep, 18000.0), k.same->prewarpedHalfStep(c.timeStep, 18000.0));
        EXPECT_TRUE(sameBits(c.piLoadResistance, k.same->piLoadResistance));
        EXPECT_TRUE(sameBits(c.outputLoopConductance, k.same->outputLoopConductance));
        EXPECT_EQ(c.speakerMechanicalAdmittance, k.same->speakerMechanicalAdmittance);
    }
}

// ---- Fixed companions ----

TEST(FixedCompanions, TurnsRatiosFollowThePlateLoads)
{
    const AmpCircuit c = configured(96000.0, 1, true);
    // The ratios are square roots of each valve's plate load divided by 8, giving 525, 700, 1000
    // and 525 under the root; types 0 and 3 coincide.
    EXPECT_DOUBLE_EQ(c.turnsRatio[0], std::sqrt(525.0));
    EXPECT_DOUBLE_EQ(c.turnsRatio[1], std::sqrt(700.0));
    EXPECT_DOUBLE_EQ(c.turnsRatio[2], std::sqrt(1000.0));
    EXPECT_DOUBLE_EQ(c.turnsRatio[3], std::sqrt(525.0));
}

TEST(FixedCompanions, Kt88SharesTheEl34Coefficients)
{
    for (int divisor : { 1, 2 })
        for (bool prewarp : { true, false })
        {
            // For both divisors and both pre-warp states, entry 3 equals entry 0 in turns ratio,
            // cone gain and loop conductance. Entry 1 differs, so the entries are not all alike.
            const AmpCircuit c = configured(88200.0, divisor, prewarp);
            EXPECT_EQ(c.turnsRatio[3], c.turnsRatio[0]);
            EXPECT_EQ(c.coneVelocityGain[3], c.coneVelocityGain[0]);
            EXPECT_EQ(c.outputLoopConductance[3], c.outputLoopConductance[0]);
            EXPECT_NE(c.outputLoopConductance[1], c.outputLoopConductance[0]);
        }
}

// Which half step each companion uses in the engine's three configurations.
TEST(FixedCompanions, EachCompanionUsesItsHalfStep)
{
    struct Config
    {
        double rate;
        int divisor;
        bool prewarp;
        bool plateWarped;
        bool powerWarped;
    };
    // Row 1, 96 kHz at divisor 1 with pre-warp, warps both plate and power companions. Row 2, 192
    // kHz at divisor 2 with pre-warp, warps only the two-sample power step. Row 3 has no pre-warp,
    // so nothing is warped.
    const Config configs[] = {
        { 96000.0, 1, true, true, true },
        { 192000.0, 2, true, false, true },
        { 192000.0, 1, false, false, false },
    };
    // Constants of the speaker model; each enters one term of the formulas below.
    const double re = 6.33, le = 0.0003881115150288967, l2 = 0.0009512448724536243, g2 = 0.13717912232739518;
    const double bl = 12.7, mms = 0.0299, kms = 10638.297872340427, rms = 1.208353951594016;

    for (const Config& k : configs)
    {
        const AmpCircuit c = configured(k.rate, k.divisor, k.prewarp);
        const double t = 1.0 / k.rate;
        // The power section advances divisor samples at a time, so its step is divisor * t. The
        // cathode companions always use the plain t/2, and the speaker terms the plain power half
        // step, in every configuration.
        const double powerStep = k.divisor * t;
        const double plateH = k.plateWarped ? warpedHalfStep(t, 18000.0) : t / 2.0;
        const double powerH = k.powerWarped ? warpedHalfStep(powerStep, 18000.0) : powerStep / 2.0;
        const double plainPowerH = powerStep / 2.0;

        for (int type = 0; type < 3; ++type)
        {
            const vantor::PreampStageSpec& spec = vantor::preampStageSpecs[type];
            for (int j = 0; j < 2; ++j)
            {
                const vantor::PreampCompanions& p = c.preampCompanions[type];
                // The table resistor is in parallel with the companion conductance
                // constant/half-step. The history weight is rk times that conductance, so it lies
                // strictly between 0 and 1.
                const double rk = 1.0 / (1.0 / spec.cathodeResistors[j] + 2.2e-05 / (t / 2.0));
                EXPECT_NEAR(p.cathodeResistance[j], rk, 1e-12 * rk);
                EXPECT_NEAR(p.cathodeHistoryWeight[j], rk * 2.2e-05 / (t / 2.0), 1e-12);
                const double rp = 1.0 / (1.0 / spec.plateResistors[j] + 8e-12 / plateH);
                EXPECT_NEAR(p.plateResistance[j], rp, 1e-12 * rp);
                EXPECT_NEAR(p.plateHistoryWeight[j], rp * 8e-12 / plateH, 1e-12);
            }
        }

        const double loads[2] = { 82000.0, 100000.0 };
        for (int i = 0; i < 2; ++i)
        {
            // Each phase-inverter load resistor is combined the same way, but with the possibly
            // warped power half step.
            const double r = 1.0 / (9.4e-11 / powerH + 1.0 / loads[i]);
            EXPECT_NEAR(c.piLoadResistance[i], r, 1e-12 * r);
            EXPECT_NEAR(c.piLoadHistoryWeight[i], r * 9.4e-11 / powerH, 1e-12);
        }

        // ym inverts a term divided by h, a constant and a term times h. z2 combines l2 and g2 the
        // same way. Both use the plain power half step.
        const double ym = 1.0 / (mms / plainPowerH + rms + kms * plainPowerH);
        const double z2 = 1.0 / (plainPowerH / l2 + g2);
        EXPECT_NEAR(c.speakerMechanicalAdmittance, ym, 1e-12 * ym);
        EXPECT_NEAR(c.speakerL2R2Resistance, z2, 1e-12 * z2);

        for (int v = 0; v < 4; ++v)
        {
            // n is the valve's turns ratio and the cone gain is n * bl * ym. The loop conductance
            // inverts primary-referred resistances, inductances divided by the power half step,
            // and the mechanical term (n bl)^2 ym.
            const double n = std::sqrt(vantor::pentodeSpecs[v].plateLoad / 8.0);
            const vantor::OutputTransformerSpec& ot = vantor::outputTransformerSpecs[v];
            EXPECT_NEAR(c.coneVelocityGain[v], n * bl * ym, 1e-12 * n * bl * ym);
            const double y = 1.0
                             / (n * n * (ot.secondaryResistance + re + z2)
                                + (ot.leakageInductance + n * n * le) / powerH + (n * bl) * (n * bl) * ym);
            EXPECT_NEAR(c.outputLoopConductance[v], y, 1e-12 * y) << "valve " << v << " rate " << k.rate;
        }
    }
}

// ---- Tone ----

namespace
{
AmpCircuit toneCircuit(double rate, int divisor, bool prewarp, double tone)
{
    // updateTone reads currentSettings.tone, not the target, so the helper writes the current
    // value before calling it.
    AmpCircuit c = configured(rate, divisor, prewarp);
    c.currentSettings.tone = tone;
    c.updateTone();
    return c;
}

double cornerStep(const AmpCircuit& c)
{
    // Normalised corner step c = 2 pi f T with f = 650 * 4000^tone Hz: 650 Hz at tone 0 and 2.6
    // MHz at tone 1. At 96 kHz this gives c ≈ 0.0425 and c ≈ 170.
    return 2.0 * pi * std::pow(4000.0, c.currentSettings.tone) * 650.0 * c.timeStep;
}
} // namespace

TEST(ToneCoefficients, BilinearPairHasUnitDcGainInEveryConfiguration)
{
    for (int divisor : { 1, 2 })
        for (bool prewarp : { true, false })
            for (double tone : { 0.0, 0.25, 0.5, 1.0 })
            {
                const AmpCircuit c = toneCircuit(96000.0, divisor, prewarp, tone);
                // g is half the corner step. Gain g/(1+g) and pole (1-g)/(1+g) give a DC gain of 2
                // gain/(1-pole) = 1 for any g. At 96 kHz and tone 0, g ≈ 0.0213, gain ≈ 0.0208 and
                // pole ≈ 0.958.
                const double g = pi * std::pow(4000.0, tone) * 650.0 * c.timeStep;
                EXPECT_NEAR(c.toneGain, g / (1.0 + g), 1e-15);
                EXPECT_NEAR(c.tonePole, (1.0 - g) / (1.0 + g), 1e-15);
                EXPECT_NEAR(2.0 * c.toneGain / (1.0 - c.tonePole), 1.0, 1e-12) << tone;
            }
}

TEST(ToneCoefficients, ExponentialSetOnlyInThePrewarpedDivisorOneConfiguration)
{
    for (int divisor : { 1, 2 })
        for (bool prewarp : { true, false })
        {
            AmpCircuit c = configured(96000.0, divisor, prewarp);
            // Decay 0.125 and weights -2 are markers. They survive updateTone unless the
            // exponential set is in use, which only divisor 1 with pre-warp enables.
            c.toneDecay = 0.125;
            for (double& w : c.toneWeights)
                w = -2.0;
            c.updateTone();
            const bool exponential = divisor == 1 && prewarp;
            EXPECT_EQ(c.usesExponentialTone(), exponential);
            if (exponential)
            {
                EXPECT_NE(c.toneDecay, 0.125);
                EXPECT_NE(c.toneWeights[4], -2.0);
            }
            else
            {
                EXPECT_EQ(c.toneDecay, 0.125);
                for (double w : c.toneWeights)
                    EXPECT_EQ(w, -2.0);
            }
        }
}

TEST(ToneCoefficients, ExponentialWeightsSumToOneMinusDecay)
{
    // Tone 0 at 96 kHz runs the series branch (c < 0.5), the others the recurrence.
    for (double tone : { 0.0, 0.1, 0.3, 0.5, 0.8, 1.0 })
    {
        const AmpCircuit c = toneCircuit(96000.0, 1, true, tone);
        // Decay is e^-c, the exact one-sample decay of y' = c (x - y). A constant input settles at
        // sum w / (1 - decay), so the weights must sum to 1 - decay for unit gain.
        EXPECT_NEAR(c.toneDecay, std::exp(-cornerStep(c)), 1e-15);
        double sum = 0.0;
        for (double w : c.toneWeights)
            sum += w;
        EXPECT_NEAR(sum, 1.0 - c.toneDecay, 1e-13) << "tone " << tone << " c " << cornerStep(c);
    }
    // Tone 0 lies below the 0.5 switch point and tone 1 far above it, so the loop covers both
    // branches.
    EXPECT_LT(cornerStep(toneCircuit(96000.0, 1, true, 0.0)), 0.5);
    EXPECT_GT(cornerStep(toneCircuit(96000.0, 1, true, 1.0)), 100.0);
}

// The set integrates a polynomial input of degree up to four exactly: the particular solution
// y_p of y' = c (x - y) (time in samples) must map onto itself through one filter step.
TEST(ToneCoefficients, ExponentialSetIsExactForQuarticInputs)
{
    for (double tone : { 0.0, 0.2, 0.5, 0.9 })
    {
        const AmpCircuit c = toneCircuit(96000.0, 1, true, tone);
        // The filter is y[n] = decay y[n-1] + sum of weights[i] x[n-i] for i = 0..4. Checking at n
        // = 6 therefore uses x(6) down to x(2) and yp(5).
        const double k = cornerStep(c);
        for (int degree = 0; degree <= 4; ++degree)
        {
            auto x = [degree](double s) { return std::pow(s, degree); };
            // y_p(s) = sum_j (-1)^j degree!/(degree-j)! s^(degree-j) / c^j
            auto yp = [degree, k](double s) {
                // factor runs through (-1)^j degree!/(degree-j)! / k^j; degree 2 gives s^2 - 2s/k
                // + 2/k^2.
                double sum = 0.0, factor = 1.0;
                for (int j = 0; j <= degree; ++j)
                {
                    sum += factor * std::pow(s, degree - j);
                    factor *= -static_cast<double>(degree - j) / k;
                }
                return sum;
            };
            const double n = 6.0;
            double y = c.toneDecay * yp(n - 1.0);
            for (int i = 0; i < 5; ++i)
                y += c.toneWeights[i] * x(n - i);
            // The tolerance scales with term size: 6^4 = 1296, and at tone 0 the 1/k^j terms grow
            // very large.
            const double scale = std::fabs(yp(n)) + std::pow(n, degree) + 1.0;
            EXPECT_NEAR(y, yp(n), 1e-10 * scale) << "tone " << tone << " degree " << degree;
        }
    }
}

TEST(ToneCoefficients, SeriesAndRecurrenceAgreeAtTheirSwitchPoint)
{
    // Tone 0 (650 Hz): pick the steps that put c just below and just above 0.5.
    const double switchStep = 0.5 / (2.0 * pi * 650.0);
    // 0.5 / (2 pi 650) is the step where c = 0.5 at tone 0, about 8168 Hz. The copy shares every
    // other field, and only timeStep is nudged by a relative 1e-9 each way. The asserts confirm
    // the two copies land on opposite branches, while the true coefficients move far less than the
    // 1e-8 tolerance.
    AmpCircuit below = configured(1.0 / switchStep, 1, true);
    AmpCircuit above = below;
    below.timeStep = switchStep * (1.0 - 1e-9);
    above.timeStep = switchStep * (1.0 + 1e-9);
    below.currentSettings.tone = above.currentSettings.tone = 0.0;
    below.updateTone();
    above.updateTone();
    ASSERT_LT(cornerStep(below), 0.5);
    ASSERT_GE(cornerStep(above), 0.5);
    EXPECT_NEAR(below.toneDecay, above.toneDecay, 1e-8);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(below.toneWeights[i], above.toneWeights[i], 1e-8 * (std::fabs(above.toneWeights[i]) + 1e-3))
            << "weight " << i;
}

// ---- Target settings ----

TEST(TargetSettings, SanitisesTheCopyAndTouchesNothingElse)
{
    AmpCircuit c = configured(96000.0, 1, true);
    const AmpCircuit before = c;

    CircuitSettings requested;
    requested.master = std::numeric_limits<double>::quiet_NaN();
    requested.reservoirUf = std::numeric_limits<double>::infinity();
    requested.outputDb = -60.0;
    requested.triode = 7;
    requested.pentode = -1;
    requested.compensationMode = 9;
    requested.drive = 0.9;
    const CircuitSettings callerCopy = requested;

    c.setTargetSettings(requested);
    // Out-of-range values map to fixed results: NaN master to 0.55, infinite reservoir to 47, -60
    // dB output to -48, triode 7 to 2, pentode -1 to 0, mode 9 to 2. Drive 0.9 is in range and
    // passes through.
    EXPECT_EQ(c.targetSettings.master, 0.55);
    EXPECT_EQ(c.targetSettings.reservoirUf, 47.0);
    EXPECT_EQ(c.targetSettings.outputDb, -48.0);
    EXPECT_EQ(c.targetSettings.triode, 2);
    EXPECT_EQ(c.targetSettings.pentode, 0);
    EXPECT_EQ(c.targetSettings.compensationMode, 2);
    EXPECT_EQ(c.targetSettings.drive, 0.9);

    // The caller's struct is not modified; it keeps its NaN and triode 7.
    EXPECT_TRUE(std::isnan(requested.master));
    EXPECT_EQ(requested.triode, callerCopy.triode);

    // Putting back only targetSettings must make the whole instance match the snapshot, so no
    // other field changed.
    c.targetSettings = before.targetSettings;
    expectSameCircuit(c, before);
}

// ---- Running instances ----

namespace
{
bool allFinite(const AmpCircuit& c)
{
    // Reads both channel records as one run of doubles, then the four B+ values and the bias; any
    // NaN or infinity fails.
    const double* values = reinterpret_cast<const double*>(&c.channelStates[0]);
    for (std::size_t i = 0; i < 2 * sizeof(vantor::ChannelCircuitState) / sizeof(double); ++i)
        if (!std::isfinite(values[i]))
            return false;
    for (double v : c.supply.bPlus)
        if (!std::isfinite(v))
            return false;
    return std::isfinite(c.supply.biasVoltage);
}

double testInput(int n)
{
    // Two sines at 0.05 and 0.31 radians per sample; the sum stays within ±1.1.
    return 0.8 * std::sin(0.05 * n) + 0.3 * std::sin(0.31 * n);
}
} // namespace

// An instance run straight from its constructor, before any prepare, stays finite.
TEST(AmpCircuitRunning, UnpreparedInstanceProducesFiniteSamples)
{
    AmpCircuit c;
    for (int n = 0; n < 256; ++n)
    {
        // The right channel gets the inverted signal so the two channels differ.
        double left = testInput(n), right = -testInput(n);
        c.processSample(left, right);
        ASSERT_TRUE(std::isfinite(left)) << "sample " << n;
        ASSERT_TRUE(std::isfinite(right)) << "sample " << n;
    }
    EXPECT_TRUE(allFinite(c));
}

TEST(AmpCircuitRunning, CopyOfARunningInstanceForksItsFuture)
{
    AmpCircuit original;
    original.setTargetSettings(CircuitSettings {});
    // Prepared at 8 kHz with two channels, then run for 64 samples so the copies start from a live
    // rather than settled state.
    original.prepare(8000.0, 2);
    for (int n = 0; n < 64; ++n)
    {
        double l = testInput(n), r = testInput(n + 7);
        original.processSample(l, r);
    }

    // twin gets the same inputs as original and must match it sample for sample. fork gets other
    // inputs and must diverge without disturbing either.
    AmpCircuit twin = original;
    AmpCircuit fork = original;
    for (int n = 64; n < 160; ++n)
    {
        double l = testInput(n), r = testInput(n + 7);
        double tl = l, tr = r;
        double fl = 0.0, fr = 0.5; // the fork hears something else
        original.processSample(l, r);
        twin.processSample(tl, tr);
        fork.processSample(fl, fr);
        ASSERT_EQ(l, tl) << "sample " << n;
        ASSERT_EQ(r, tr) << "sample " << n;
    }
    expectSameCircuit(twin, original);
    // The fork's channel state must differ, showing its different input actually changed it.
    EXPECT_FALSE(sameBits(fork.channelStates, original.channelStates));
}
