/*
 * Checks CircuitEngine, which holds three circuit instances, each with an upsampler, a circuit and
 * a decimator, and runs each stereo frame in place through the active instance. Tests build each
 * preparation once through a cache, then work on copies of it. After prepare, a change of
 * oversampling factor, triode, pentode or rectifier does not take effect at once. The gain fades
 * down over 0.005 s of host samples, the switch happens on the sample where it reaches 0, and the
 * gain then fades back up. Continuous settings reach every instance immediately. Before prepare,
 * the output is silence and a request is adopted at once. reset also adopts a pending request at
 * once.
 */
#include "circuit/CircuitEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using vantor::CircuitEngine;
using vantor::CircuitSettings;
using vantor::CircuitTelemetry;

namespace
{
constexpr double pi = 3.14159265358979323846;
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Preparing runs a 0.35 s warm-up in all three instances, so every distinct preparation is done once
// and tests work on copies.
const CircuitEngine& prepared(double rate, int channels)
{
    // The key is built from the raw arguments rather than the clamped ones, so two argument pairs
    // that clamp to the same preparation are still prepared separately.
    static std::map<std::string, std::unique_ptr<CircuitEngine>> cache;
    const std::string key = std::to_string(rate) + "/" + std::to_string(channels);
    auto& slot = cache[key];
    if (!slot)
    {
        slot = std::make_unique<CircuitEngine>();
        // Before prepare, setSettings adopts its choices at once, so every cached engine starts on
        // the 1x instance with default settings.
        slot->setSettings(CircuitSettings {}, 1);
        slot->prepare(rate, channels);
    }
    return *slot;
}

std::unique_ptr<CircuitEngine> copyOf(const CircuitEngine& engine)
{
    // Tests mutate only the engine returned here and never the cached one.
    return std::make_unique<CircuitEngine>(engine);
}

// A plucked-string-like test signal: a few decaying partials.
double testSignal(std::int64_t n, double rate)
{
    // The partials at 110, 220 and 330 Hz decay at a rate of 3 per second, and the sum never
    // exceeds 0.4 x 1.75 = 0.7 in magnitude.
    const double t = static_cast<double>(n) / rate;
    return 0.4 * std::exp(-3.0 * t)
           * (std::sin(2.0 * pi * 110.0 * t) + 0.5 * std::sin(2.0 * pi * 220.0 * t + 0.3)
              + 0.25 * std::sin(2.0 * pi * 330.0 * t + 1.1));
}

struct Frame
{
    double left;
    double right;
};

// Runs 'count' samples of the test signal (right channel at a different level) and returns the output.
std::vector<Frame> run(CircuitEngine& engine, std::int64_t start, int count)
{
    std::vector<Frame> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        // The sample index is start + i, so a later run with an advanced start continues the same
        // waveform.
        double l = testSignal(start + i, engine.getSampleRate());
        // The right input is 0.7 times the left, so the two channels carry different levels.
        double r = 0.7 * l;
        engine.processStereoSample(l, r);
        // processStereoSample overwrites l and r, so the recorded frame is the engine's output.
        out.push_back({ l, r });
    }
    return out;
}

CircuitSettings withFactorChoices(int triode, int pentode, int rectifier)
{
    CircuitSettings s;
    s.triode = triode;
    s.pentode = pentode;
    s.rectifier = rectifier;
    return s;
}

bool sameBits(double a, double b)
{
    // Bitwise equality lets tests demand +0.0 rather than -0.0, and lets two NaN outputs with the
    // same bits count as a match.
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

TEST(CircuitEngine, ConstructedStateMatchesTheDefaults)
{
    auto engine = std::make_unique<CircuitEngine>();
    EXPECT_FALSE(engine->isPrepared());
    EXPECT_EQ(engine->getSampleRate(), 48000.0);
    EXPECT_EQ(engine->getFadeGain(), 1.0);
    // 1/240 is 1 / (0.005 x 48000), a fade lasting 0.005 s at the default rate.
    EXPECT_EQ(engine->getFadeStep(), 1.0 / 240.0);
    EXPECT_EQ(engine->getNumChannels(), 2);
    EXPECT_EQ(engine->getActiveInstance(), 0);
    EXPECT_EQ(engine->getRequestedInstance(), 0);
    EXPECT_EQ(engine->getActiveTriode(), 0);
    EXPECT_EQ(engine->getActivePentode(), 0);
    // A fresh engine starts with rectifier choice 1, while triode and pentode start at 0.
    EXPECT_EQ(engine->getActiveRectifier(), 1);
    EXPECT_EQ(engine->getDelayIndex(), 0u);
    EXPECT_EQ(engine->getSettings().drive, CircuitSettings {}.drive);
    for (int i = 0; i < CircuitEngine::numInstances; ++i)
    {
        // Unprepared instances have an upsampler factor of 1 and a decimator with a single tap of
        // 0.
        EXPECT_EQ(engine->getInstance(i).upsampler.getFactor(), 1);
        EXPECT_EQ(engine->getInstance(i).decimator.getNumTaps(), 1);
        EXPECT_EQ(engine->getInstance(i).decimator.getTap(0), 0.0);
    }
}

TEST(CircuitEngine, BeforePrepareEveryInputGivesSilenceAndNothingChanges)
{
    auto engine = std::make_unique<CircuitEngine>();
    const Frame inputs[] = {
        { 1.0, -1.0 }, { notANumber, notANumber }, { inf, -inf }, { 50.0, 0.25 }, { -0.0, 1e300 }
    };
    for (const Frame& in : inputs)
    {
        double l = in.left, r = in.right;
        engine->processStereoSample(l, r);
        EXPECT_TRUE(sameBits(l, 0.0));
        EXPECT_TRUE(sameBits(r, 0.0));
    }
    // Processing before prepare advances nothing: the delay index, the upsampler ring and the fade
    // gain all keep their initial values.
    EXPECT_EQ(engine->getDelayIndex(), 0u);
    EXPECT_EQ(engine->getInstance(0).upsampler.getInterpolatorIndex(), 0u);
    EXPECT_EQ(engine->getFadeGain(), 1.0);
}

TEST(CircuitEngine, BeforePrepareSetSettingsAdoptsChoicesAndInstanceAtOnce)
{
    auto engine = std::make_unique<CircuitEngine>();
    CircuitSettings s = withFactorChoices(2, 3, 0);
    s.tone = 0.8;
    // Before prepare, factor 4 selects instance 2 immediately, with no fade and with the requested
    // and active instances equal.
    engine->setSettings(s, 4);
    EXPECT_EQ(engine->getActiveInstance(), 2);
    EXPECT_EQ(engine->getRequestedInstance(), 2);
    EXPECT_EQ(engine->getActiveTriode(), 2);
    EXPECT_EQ(engine->getActivePentode(), 3);
    EXPECT_EQ(engine->getActiveRectifier(), 0);
    for (int i = 0; i < CircuitEngine::numInstances; ++i)
    {
        EXPECT_EQ(engine->getInstance(i).circuit.targetSettings.triode, 2);
        EXPECT_EQ(engine->getInstance(i).circuit.targetSettings.tone, 0.8);
    }
    // Factors other than 2 and 4 choose the 1x instance.
    for (int factor : { 1, 3, 0, -2, 8 })
    {
        engine->setSettings(s, factor);
        EXPECT_EQ(engine->getActiveInstance(), 0) << factor;
    }
    engine->setSettings(s, 2);
    EXPECT_EQ(engine->getActiveInstance(), 1);
}

TEST(CircuitEngine, PrepareConfiguresTheThreeInstances)
{
    const CircuitEngine& engine = prepared(8000.0, 2);
    EXPECT_TRUE(engine.isPrepared());
    // At a host rate of 8 kHz, instance 0's circuit runs at 2x and instances 1 and 2 at 4x. The
    // upsampler factors are 2, 4 and 4, while the decimator factors are 1 << i.
    const double rates[] = { 16000.0, 32000.0, 32000.0 };
    const int upFactors[] = { 2, 4, 4 };
    const int divisors[] = { 1, 2, 1 };
    // Only instance 2 has prewarp off, and only instance 1 has a powerStepDivisor of 2.
    const bool prewarps[] = { true, true, false };
    for (int i = 0; i < CircuitEngine::numInstances; ++i)
    {
        SCOPED_TRACE(i);
        const auto& instance = engine.getInstance(i);
        EXPECT_EQ(instance.circuit.sampleRate, rates[i]);
        EXPECT_EQ(instance.circuit.numChannels, 2);
        EXPECT_EQ(instance.circuit.powerStepDivisor, divisors[i]);
        EXPECT_EQ(instance.circuit.prewarp, prewarps[i]);
        EXPECT_EQ(instance.upsampler.getFactor(), upFactors[i]);
        EXPECT_EQ(instance.decimator.getFactor(), 1 << i);
    }
    EXPECT_EQ(engine.getFadeGain(), 1.0);
    // At 8 kHz the fade step is 1 / (0.005 x 8000) = 1/40.
    EXPECT_EQ(engine.getFadeStep(), 1.0 / 40.0);
}

struct ClampCase
{
    double rate;
    int channels;
    double expectedRate;
    int expectedChannels;
    double expectedFadeStep;
};

void PrintTo(const ClampCase& c, std::ostream* os)
{
    *os << "rate " << c.rate << ", channels " << c.channels;
}

class EngineClamps : public ::testing::TestWithParam<ClampCase>
{};

TEST_P(EngineClamps, RateAndChannelCountAreClamped)
{
    const ClampCase c = GetParam();
    const CircuitEngine& engine = prepared(c.rate, c.channels);
    EXPECT_EQ(engine.getSampleRate(), c.expectedRate);
    EXPECT_EQ(engine.getNumChannels(), c.expectedChannels);
    EXPECT_EQ(engine.getFadeStep(), c.expectedFadeStep);
    for (int i = 0; i < CircuitEngine::numInstances; ++i)
    {
        // Each circuit's rate is a fixed multiple of the clamped host rate: 2 for instance 0 and 4
        // for the others.
        EXPECT_EQ(engine.getInstance(i).circuit.sampleRate, (i == 0 ? 2.0 : 4.0) * c.expectedRate) << i;
        EXPECT_EQ(engine.getInstance(i).circuit.numChannels, c.expectedChannels) << i;
    }
}

// Worked clamps: rates of 0 or below become 8000, NaN keeps the 48000 default and 300000 is capped
// at 192000. Channel counts below 1 become 1 and 3 becomes 2. The fade step follows the clamped
// rate, for example 44100 gives 1 / (0.005 x 44100) = 1/220.5.
INSTANTIATE_TEST_SUITE_P(Preparations, EngineClamps,
                         ::testing::Values(ClampCase { 0.0, 0, 8000.0, 1, 1.0 / 40.0 },
                                           ClampCase { -100.0, 3, 8000.0, 2, 1.0 / 40.0 },
                                           ClampCase { notANumber, 1, 48000.0, 1, 1.0 / 240.0 },
                                           ClampCase { 44100.0, -4, 44100.0, 1, 1.0 / 220.5 },
                                           ClampCase { 300000.0, 1, 192000.0, 1, 1.0 / 960.0 }));

TEST(CircuitEngine, MonoRightOutputEqualsLeftWhateverTheRightInput)
{
    for (int factor : { 1, 2, 4 })
    {
        SCOPED_TRACE(factor);
        // By the clamp table, rate 0 and 0 channels give an 8 kHz mono engine.
        auto engine = copyOf(prepared(0.0, 0)); // 8 kHz, one channel
        engine->setSettings(CircuitSettings {}, factor);
        // reset adopts the requested factor immediately, without fading.
        engine->reset();
        double energy = 0.0;
        for (int n = 0; n < 400; ++n)
        {
            double l = testSignal(n, 8000.0);
            // The right input is junk, including NaN every third sample. In mono, the right output
            // must copy the left bit for bit.
            double r = n % 3 == 0 ? notANumber : -5.0 * l + 0.1;
            engine->processStereoSample(l, r);
            ASSERT_TRUE(sameBits(l, r)) << n;
            energy += l * l;
        }
        EXPECT_GT(energy, 0.0);
    }
}

TEST(CircuitEngine, NonFiniteInputsActAsZeroAndLargeOnesAreClampedTo32)
{
    struct Case
    {
        double special;
        double replacement;
        bool rightChannel;
    };
    // NaN and infinities must act exactly like 0, and any magnitude above 32 exactly like ±32; for
    // example 1e300 behaves as 32.
    const Case cases[] = { { notANumber, 0.0, false }, { inf, 0.0, false },     { -inf, 0.0, false },
                           { 50.0, 32.0, false },      { -50.0, -32.0, false }, { 1e300, 32.0, false },
                           { notANumber, 0.0, true },  { -inf, 0.0, true },     { 50.0, 32.0, true } };
    for (int factor : { 1, 2, 4 })
    {
        auto base = copyOf(prepared(8000.0, 2));
        base->setSettings(CircuitSettings {}, factor);
        base->reset();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message()
                         << "factor " << factor << " value " << c.special << " right " << c.rightChannel);
            // Engine a is fed the special value and b its expected replacement. Outputs that match
            // bit for bit show the engine substitutes exactly that value.
            auto a = copyOf(*base);
            auto b = copyOf(*base);
            double energy = 0.0;
            for (int n = 0; n < 200; ++n)
            {
                const double x = testSignal(n, 8000.0);
                const bool hit = n % 5 == 2;
                double al = x, ar = x, bl = x, br = x;
                (c.rightChannel ? ar : al) = hit ? c.special : x;
                (c.rightChannel ? br : bl) = hit ? c.replacement : x;
                a->processStereoSample(al, ar);
                b->processStereoSample(bl, br);
                ASSERT_TRUE(sameBits(al, bl)) << n;
                ASSERT_TRUE(sameBits(ar, br)) << n;
                energy += al * al + ar * ar;
            }
            EXPECT_GT(energy, 0.0);
        }
    }
}

TEST(CircuitEngine, InputsBetweenTheModelLimitAndTheEngineLimitStillMatter)
{
    // The engine clamps at 32 while the model clamps at 16 after upsampling: a burst of 24 and one of 32
    // take different shapes through the interpolator, so the outputs differ. This keeps the clamp test above
    // from passing merely because the model clamps again.
    auto a = copyOf(prepared(8000.0, 2));
    auto b = copyOf(*a);
    bool differs = false;
    for (int n = 0; n < 200; ++n)
    {
        // This is a unit impulse every 7 samples, scaled to 24 for a and to 32 for b.
        const double x = n % 7 == 0 ? 1.0 : 0.0;
        double al = 24.0 * x, ar = 0.0, bl = 32.0 * x, br = 0.0;
        a->processStereoSample(al, ar);
        b->processStereoSample(bl, br);
        differs = differs || al != bl;
    }
    EXPECT_TRUE(differs);
}

struct FadeCase
{
    double rate;  // as passed to prepare
    int channels; // as passed to prepare; all of these give one channel
    double expectedRate;
    int samplesDown; // host samples until fadeGain reaches 0, the switch sample included
    int samplesUp;   // host samples after the switch until fadeGain is 1 again
};

void PrintTo(const FadeCase& c, std::ostream* os)
{
    *os << "host rate " << c.expectedRate;
}

class EngineFade : public ::testing::TestWithParam<FadeCase>
{};

TEST_P(EngineFade, OversamplingChangeFadesOutSwitchesAtTheBottomAndFadesIn)
{
    const FadeCase c = GetParam();
    auto engine = copyOf(prepared(c.rate, c.channels));
    ASSERT_EQ(engine->getSampleRate(), c.expectedRate);
    ASSERT_EQ(engine->getNumChannels(), 1);
    std::int64_t n = 0;
    run(*engine, n, 50);
    n += 50;

    // After prepare, only the requested instance changes; the active one stays at 0 until the gain
    // reaches the bottom.
    engine->setSettings(CircuitSettings {}, 2);
    EXPECT_EQ(engine->getActiveInstance(), 0);
    EXPECT_EQ(engine->getRequestedInstance(), 1);

    int down = 0;
    double previousGain = engine->getFadeGain();
    double lastOutput = 0.0;
    while (true)
    {
        double l = testSignal(n, c.expectedRate), r = l;
        engine->processStereoSample(l, r);
        ++n;
        ++down;
        // The gain must fall strictly on every sample until it reaches the bottom.
        ASSERT_LT(engine->getFadeGain(), previousGain);
        previousGain = engine->getFadeGain();
        // The sample on which the gain reaches 0 is the switch sample: the new instance becomes
        // active and the output is exactly silent.
        if (engine->getFadeGain() == 0.0)
        {
            EXPECT_EQ(engine->getActiveInstance(), 1);
            EXPECT_EQ(l, 0.0);
            EXPECT_EQ(r, 0.0);
            break;
        }
        ASSERT_EQ(engine->getActiveInstance(), 0) << down;
        lastOutput = l;
        ASSERT_LT(down, 2000);
    }
    EXPECT_EQ(down, c.samplesDown);
    EXPECT_NE(lastOutput, 0.0); // the sample before the switch was still sounding

    // The incoming instance started from scratch on the switch sample: one push since its clear.
    EXPECT_EQ(engine->getInstance(1).upsampler.getInterpolatorIndex(), 1u);
    EXPECT_EQ(engine->getInstance(1).decimator.getDecimatorIndex(), 2u);
    EXPECT_EQ(engine->getDelayIndex(), 0u);

    int up = 0;
    while (engine->getFadeGain() < 1.0)
    {
        double l = testSignal(n, c.expectedRate), r = l;
        const double before = engine->getFadeGain();
        engine->processStereoSample(l, r);
        ++n;
        ++up;
        // On the way back up, the gain must rise strictly on every sample.
        ASSERT_GT(engine->getFadeGain(), before);
        ASSERT_LT(up, 2000);
    }
    EXPECT_EQ(up, c.samplesUp);
    EXPECT_EQ(engine->getActiveInstance(), 1);
}

// The counts come from repeated subtraction of 1 / (0.005 x rate) in double precision: at 48 kHz a
// residue stays above 0 after 240 steps; at 192 kHz the 960th step lands on 0.
INSTANTIATE_TEST_SUITE_P(HostRates, EngineFade,
                         ::testing::Values(FadeCase { notANumber, 1, 48000.0, 241, 241 },
                                           FadeCase { 44100.0, -4, 44100.0, 221, 221 },
                                           FadeCase { 0.0, 0, 8000.0, 40, 40 },
                                           FadeCase { 300000.0, 1, 192000.0, 960, 960 }));

TEST(CircuitEngine, EachValveOrRectifierChangeStartsAFadeButContinuousSettingsDoNot)
{
    struct Case
    {
        const char* name;
        CircuitSettings settings;
        int factor;
        bool fades;
    };
    // These settings are all continuous: they change levels and tone but no valve, rectifier or
    // factor, so they must not start a fade.
    CircuitSettings toneAndDrive;
    toneAndDrive.tone = 0.9;
    toneAndDrive.drive = 1.0;
    toneAndDrive.master = 0.8;
    const Case cases[] = {
        { "triode", withFactorChoices(1, 0, 1), 1, true },
        { "pentode", withFactorChoices(0, 2, 1), 1, true },
        { "rectifier", withFactorChoices(0, 0, 0), 1, true },
        { "2x", CircuitSettings {}, 2, true },
        { "4x", CircuitSettings {}, 4, true },
        { "continuous", toneAndDrive, 1, false },
        { "factor 3 is 1x", CircuitSettings {}, 3, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto engine = copyOf(prepared(8000.0, 2));
        engine->setSettings(c.settings, c.factor);
        run(*engine, 0, 5);
        if (c.fades)
            EXPECT_NEAR(engine->getFadeGain(), 1.0 - 5.0 / 40.0, 1e-12);
        else
            EXPECT_EQ(engine->getFadeGain(), 1.0);
        // Continuous settings reach every instance at once, faded or not.
        for (int i = 0; i < CircuitEngine::numInstances; ++i)
            EXPECT_EQ(engine->getInstance(i).circuit.targetSettings.tone, c.settings.tone);
    }
}

TEST(CircuitEngine, TriodeChangeFadesAndSwitchesWithoutResettingTheInstance)
{
    auto engine = copyOf(prepared(8000.0, 2));
    run(*engine, 0, 100);

    CircuitSettings s = withFactorChoices(1, 0, 1);
    s.tone = 0.2;
    engine->setSettings(s, 1);

    int down = 0;
    std::int64_t n = 100;
    while (engine->getFadeGain() > 0.0)
    {
        // Until the bottom the instances keep the old valve but already have the new tone.
        ASSERT_EQ(engine->getActiveTriode(), 0);
        for (int i = 0; i < CircuitEngine::numInstances; ++i)
        {
            ASSERT_EQ(engine->getInstance(i).circuit.targetSettings.triode, 0);
            // Tone is changed to 0.1 after the tenth sample, and this check runs before the
            // following step, so from down == 10 onwards every instance must hold 0.1.
            ASSERT_EQ(engine->getInstance(i).circuit.targetSettings.tone, down < 10 ? 0.2 : 0.1);
        }
        run(*engine, n++, 1);
        ++down;
        ASSERT_LT(down, 100);
        if (down == 10)
        {
            // A continuous change in mid-fade reaches every instance at once.
            s.tone = 0.1;
            engine->setSettings(s, 1);
            for (int i = 0; i < CircuitEngine::numInstances; ++i)
                ASSERT_EQ(engine->getInstance(i).circuit.targetSettings.tone, 0.1);
        }
    }
    // Forty steps of 1/40 reach 0 at 8 kHz.
    EXPECT_EQ(down, 40);
    EXPECT_EQ(engine->getActiveInstance(), 0);
    EXPECT_EQ(engine->getActiveTriode(), 1);
    for (int i = 0; i < CircuitEngine::numInstances; ++i)
        EXPECT_EQ(engine->getInstance(i).circuit.targetSettings.triode, 1);
    // The running instance took the new valve on the switch sample.
    EXPECT_EQ(engine->getInstance(0).circuit.currentSettings.triode, 1);

    // Nothing was reset: the delay line and the upsampler ring kept moving, and the circuit is not back at
    // its settled snapshot (its settings are still gliding towards the new tone, not restarting from 0.5).
    EXPECT_EQ(engine->getDelayIndex(), static_cast<std::uint64_t>((100 + down) % 64));
    EXPECT_EQ(engine->getInstance(0).upsampler.getInterpolatorIndex(), static_cast<std::uint64_t>((100 + down) % 129));
    // Tone started at the 0.5 default and glides towards 0.1, so a value below 0.49 shows the
    // glide carried on rather than restarting.
    EXPECT_LT(engine->getInstance(0).circuit.currentSettings.tone, 0.49);

    // And it fades back in.
    int up = 0;
    while (engine->getFadeGain() < 1.0 && up < 100)
    {
        run(*engine, n++, 1);
        ++up;
    }
    EXPECT_EQ(up, 40);
}

TEST(CircuitEngine, OversamplingSwitchResetsTheIncomingInstance)
{
    auto engine = copyOf(prepared(8000.0, 2));
    CircuitSettings s;
    s.tone = 0.2;
    engine->setSettings(s, 1);
    run(*engine, 0, 400); // instance 0 glides towards tone 0.2

    engine->setSettings(s, 4);
    std::int64_t n = 400;
    // The switch to instance 2 happens only at the bottom of the fade, about 40 samples later.
    while (engine->getActiveInstance() != 2)
    {
        run(*engine, n++, 1);
        ASSERT_LT(n, 600);
    }
    // Reset on the switch sample: the settings glide from the factory defaults again (one host sample of
    // four internal samples has run since).
    EXPECT_GT(engine->getInstance(2).circuit.currentSettings.tone, 0.49);
    EXPECT_LT(engine->getInstance(0).circuit.currentSettings.tone, 0.3);
    EXPECT_EQ(engine->getInstance(2).upsampler.getInterpolatorIndex(), 1u);
    EXPECT_EQ(engine->getInstance(2).decimator.getDecimatorIndex(), 4u);
}

TEST(CircuitEngine, ChangeUndoneBeforeTheBottomTurnsTheFadeRoundWithoutSwitching)
{
    struct Case
    {
        const char* name;
        CircuitSettings changed;
        int factor;
    };
    const Case cases[] = { { "oversampling", CircuitSettings {}, 4 },
                           { "pentode", withFactorChoices(0, 3, 1), 1 },
                           { "rectifier", withFactorChoices(0, 0, 2), 1 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto engine = copyOf(prepared(8000.0, 2));
        run(*engine, 0, 30);
        engine->setSettings(c.changed, c.factor);
        // Thirty-nine steps of 1/40 leave exactly one step of gain, 1/40.
        run(*engine, 30, 39); // one step short of the bottom
        EXPECT_NEAR(engine->getFadeGain(), 1.0 / 40.0, 1e-12);

        // Requesting the active choices again turns the fade round without any switch.
        engine->setSettings(CircuitSettings {}, 1);
        int up = 0;
        std::int64_t n = 69;
        while (engine->getFadeGain() < 1.0)
        {
            run(*engine, n++, 1);
            ++up;
            ASSERT_GT(engine->getFadeGain(), 0.0);
            ASSERT_LT(up, 100);
        }
        // The climb back takes about as many steps as the descent; ±1 allows for rounding in the
        // repeated additions.
        EXPECT_NEAR(up, 39, 1);
        EXPECT_EQ(engine->getActiveInstance(), 0);
        EXPECT_EQ(engine->getActivePentode(), 0);
        EXPECT_EQ(engine->getActiveRectifier(), 1);
        // No reset anywhere: the 1x path kept counting.
        EXPECT_EQ(engine->getDelayIndex(), static_cast<std::uint64_t>(n % 64));
        EXPECT_EQ(engine->getInstance(2).upsampler.getInterpolatorIndex(), 0u);
    }
}

TEST(CircuitEngine, ResetInMidFadeAdoptsTheRequestAtOnceAtFullGain)
{
    auto engine = copyOf(prepared(8000.0, 2));
    run(*engine, 0, 20);
    const CircuitSettings s = withFactorChoices(2, 1, 0);
    engine->setSettings(s, 4);
    run(*engine, 20, 10);
    ASSERT_LT(engine->getFadeGain(), 1.0);
    ASSERT_EQ(engine->getActiveInstance(), 0);

    // reset in mid-fade restores full gain, makes the requested instance and choices active at
    // once, and rewinds every ring and index to 0.
    engine->reset();
    EXPECT_EQ(engine->getFadeGain(), 1.0);
    EXPECT_EQ(engine->getActiveInstance(), 2);
    EXPECT_EQ(engine->getActiveTriode(), 2);
    EXPECT_EQ(engine->getActivePentode(), 1);
    EXPECT_EQ(engine->getActiveRectifier(), 0);
    EXPECT_EQ(engine->getDelayIndex(), 0u);
    for (int p = 0; p < vantor::alignmentDelayLength; ++p)
        ASSERT_EQ(engine->getDelayLineValue(0, p) + engine->getDelayLineValue(1, p), 0.0);
    for (int i = 0; i < CircuitEngine::numInstances; ++i)
    {
        SCOPED_TRACE(i);
        const auto& instance = engine->getInstance(i);
        EXPECT_EQ(instance.upsampler.getInterpolatorIndex(), 0u);
        EXPECT_EQ(instance.decimator.getDecimatorIndex(), 0u);
        EXPECT_EQ(instance.circuit.targetSettings.triode, 2);
        EXPECT_EQ(instance.circuit.targetSettings.pentode, 1);
        // Back at the settled snapshot.
        EXPECT_EQ(instance.circuit.supply.bPlus[0], instance.circuit.settledSupply.bPlus[0]);
        EXPECT_EQ(instance.circuit.currentSettings.triode, 0);
    }

    // Settled now: the gain stays at 1.
    run(*engine, 30, 5);
    // With nothing pending after the reset, the gain stays at 1.
    EXPECT_EQ(engine->getFadeGain(), 1.0);
}

TEST(CircuitEngine, TelemetryComesFromTheActiveInstance)
{
    auto engine = copyOf(prepared(8000.0, 2));
    engine->setSettings(CircuitSettings {}, 2);
    engine->reset();
    run(*engine, 0, 50);

    CircuitTelemetry fromEngine, fromInstance, fromIdle;
    // The engine must report the telemetry of the active instance, instance 1. Idle instance 0
    // received no samples since the reset, so its plate current differs.
    engine->getTelemetry(fromEngine);
    engine->getInstance(1).circuit.getTelemetry(fromInstance);
    engine->getInstance(0).circuit.getTelemetry(fromIdle);
    EXPECT_EQ(fromEngine.supplyVoltage, fromInstance.supplyVoltage);
    EXPECT_EQ(fromEngine.outputPairPlateCurrent, fromInstance.outputPairPlateCurrent);
    EXPECT_EQ(fromEngine.outputPairScreenCurrent, fromInstance.outputPairScreenCurrent);
    EXPECT_NE(fromEngine.outputPairPlateCurrent, fromIdle.outputPairPlateCurrent);
    // The supply voltage must stay within 200 V to 550 V under the test signal.
    EXPECT_GT(fromEngine.supplyVoltage, 200.0);
    EXPECT_LT(fromEngine.supplyVoltage, 550.0);
}

TEST(CircuitEngine, LoudInputStaysFiniteAndBoundedInEveryMode)
{
    for (int factor : { 1, 2, 4 })
    {
        SCOPED_TRACE(factor);
        auto engine = copyOf(prepared(8000.0, 2));
        CircuitSettings s;
        s.drive = 1.0;
        s.outputDb = 12.0;
        engine->setSettings(s, factor);
        engine->reset();
        double peak = 0.0;
        for (int n = 0; n < 800; ++n)
        {
            // An amplitude of 30 lies below the engine's clamp at 32 but above the model's clamp
            // at 16.
            double l = 30.0 * std::sin(2.0 * pi * 440.0 * n / 8000.0), r = -l;
            engine->processStereoSample(l, r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << n;
            peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
        }
        EXPECT_GT(peak, 0.01);
        // The ceiling of 64 allows for resampler overshoot above the model's per-path clamp at 16.
        EXPECT_LT(peak, 64.0); // the model clamps at 16 per path; resampler overshoot stays small
    }
}
