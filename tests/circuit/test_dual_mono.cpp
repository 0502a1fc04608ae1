// Dual mono: while both channels carry the same signal from the same state, the engine steps one
// channel and copies it. These tests hold the shortcut to the full computation of both channels
// (mirroring forbidden): outputs and final states bit for bit, through switches, a divergence in
// mid-block and a reset.

#include "circuit/CircuitEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using vantor::CircuitEngine;
using vantor::CircuitSettings;

namespace
{
constexpr double pi = 3.14159265358979323846;
// The rate does not matter to the shortcut; a low one keeps the renders short.
constexpr double hostRate = 16000.0;

const CircuitEngine& preparedStereo()
{
    static const std::unique_ptr<CircuitEngine> engine = [] {
        auto e = std::make_unique<CircuitEngine>();
        e->setSettings(CircuitSettings {}, 1);
        e->prepare(hostRate, 2);
        return e;
    }();
    return *engine;
}

// A pair of engines from the same prepared state: one may mirror, the other computes both channels.
struct EnginePair
{
    std::unique_ptr<CircuitEngine> mirrored = std::make_unique<CircuitEngine>(preparedStereo());
    std::unique_ptr<CircuitEngine> paired = std::make_unique<CircuitEngine>(preparedStereo());

    EnginePair() { paired->setChannelMirroring(false); }

    void setSettings(const CircuitSettings& settings, int factor)
    {
        mirrored->setSettings(settings, factor);
        paired->setSettings(settings, factor);
    }

    void reset()
    {
        mirrored->reset();
        paired->reset();
    }
};

// Plucked notes with a hot attack, loud enough to drive the power stage.
double pluck(std::int64_t n)
{
    const double t = std::fmod(static_cast<double>(n) / hostRate, 0.25);
    const double f = 98.0 * (1.0 + static_cast<double>((n / 4000) % 3));
    return 0.6 * std::exp(-6.0 * t) * (std::sin(2.0 * pi * f * t) + 0.4 * std::sin(2.0 * pi * 3.0 * f * t + 0.5));
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs samples [start, end) through both engines, the right input from 'right'; every output pair
// must match bit for bit.
template <typename RightInput>
void renderBoth(EnginePair& engines, std::int64_t start, std::int64_t end, RightInput right)
{
    for (std::int64_t n = start; n < end; ++n)
    {
        double lm = pluck(n), rm = right(n);
        double lp = lm, rp = rm;
        engines.mirrored->processStereoSample(lm, rm);
        engines.paired->processStereoSample(lp, rp);
        ASSERT_TRUE(sameBits(lm, lp) && sameBits(rm, rp))
            << "sample " << n << ": " << lm << ", " << rm << " against " << lp << ", " << rp;
    }
}

// Every state the two paths could differ in: each instance's channel records, supply, settings and
// step counter, both resamplers' rings and positions; the engine's fade and delay line.
void expectSameState(const CircuitEngine& a, const CircuitEngine& b)
{
    for (int i = 0; i < CircuitEngine::numInstances; ++i)
    {
        const auto& x = a.getInstance(i);
        const auto& y = b.getInstance(i);
        EXPECT_EQ(0, std::memcmp(x.circuit.channelStates, y.circuit.channelStates, sizeof x.circuit.channelStates))
            << "instance " << i;
        EXPECT_EQ(0, std::memcmp(&x.circuit.supply, &y.circuit.supply, sizeof x.circuit.supply)) << "instance " << i;
        EXPECT_EQ(0,
                  std::memcmp(&x.circuit.currentSettings, &y.circuit.currentSettings, sizeof x.circuit.currentSettings))
            << "instance " << i;
        EXPECT_EQ(x.circuit.powerSubStep, y.circuit.powerSubStep) << "instance " << i;
        EXPECT_EQ(x.upsampler.getInterpolatorIndex(), y.upsampler.getInterpolatorIndex());
        EXPECT_EQ(x.decimator.getDecimatorIndex(), y.decimator.getDecimatorIndex());
        bool ringsSame = true;
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int k = 0; k < vantor::PolyphaseResampler::interpolatorFrames; ++k)
                ringsSame =
                    ringsSame
                    && sameBits(x.upsampler.getInterpolatorFrame(k, ch), y.upsampler.getInterpolatorFrame(k, ch));
            for (int k = 0; k < vantor::PolyphaseResampler::decimatorFrames; ++k)
                ringsSame =
                    ringsSame && sameBits(x.decimator.getDecimatorFrame(k, ch), y.decimator.getDecimatorFrame(k, ch));
        }
        EXPECT_TRUE(ringsSame) << "instance " << i;
    }
    EXPECT_EQ(a.getActiveInstance(), b.getActiveInstance());
    EXPECT_TRUE(sameBits(a.getFadeGain(), b.getFadeGain()));
    EXPECT_EQ(a.getDelayIndex(), b.getDelayIndex());
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < vantor::alignmentDelayLength; ++k)
            EXPECT_TRUE(sameBits(a.getDelayLineValue(ch, k), b.getDelayLineValue(ch, k)));
}

bool mirroring(const CircuitEngine& engine)
{
    return engine.getInstance(engine.getActiveInstance()).circuit.mirrorChannels;
}

const auto sameAsLeft = [](std::int64_t n) { return pluck(n); };

// Each oversampling mode, with valve, rectifier and oversampling switches during the render: the
// mirrored engine runs one channel throughout, and its output and states equal the paired engine's.
class DualMono : public ::testing::TestWithParam<int>
{};

TEST_P(DualMono, EqualsBothChannelsComputedThroughSwitches)
{
    int factor = GetParam();
    EnginePair engines;
    CircuitSettings settings;
    settings.drive = 0.9;
    engines.setSettings(settings, factor);
    engines.reset();
    ASSERT_TRUE(mirroring(*engines.mirrored));
    ASSERT_FALSE(mirroring(*engines.paired));

    struct Step
    {
        std::int64_t at;
        void (*change)(CircuitSettings&, int&);
    };
    const Step steps[] = {
        { 1500, [](CircuitSettings& s, int&) { s.triode = 2; } },
        { 3000, [](CircuitSettings& s, int&) { s.rectifier = 0; } },
        { 4500, [](CircuitSettings&, int& f) { f = f == 4 ? 1 : 4; } },
        { 6000,
          [](CircuitSettings& s, int&) {
              s.pentode = 2;
              s.tone = 0.8;
          } },
        { 7500,
          [](CircuitSettings& s, int& f) {
              f = 2;
              s.master = 0.9;
          } },
    };

    std::int64_t n = 0;
    for (const Step& step : steps)
    {
        renderBoth(engines, n, step.at, sameAsLeft);
        step.change(settings, factor);
        engines.setSettings(settings, factor);
        n = step.at;
        ASSERT_TRUE(mirroring(*engines.mirrored)) << "sample " << n;
    }
    renderBoth(engines, n, n + 1500, sameAsLeft);

    EXPECT_TRUE(mirroring(*engines.mirrored));
    EXPECT_EQ(1, engines.mirrored->getActiveInstance());
    expectSameState(*engines.mirrored, *engines.paired);
}

INSTANTIATE_TEST_SUITE_P(OversamplingFactors, DualMono, ::testing::Values(1, 2, 4));

// An input that starts to differ in mid-block ends the mirror on that sample and goes on exactly as
// the paired path; a reset brings the mirror back, and the two still agree. A difference of sign in
// a zero counts as a difference.
TEST(DualMono, DivergenceContinuesExactlyAndResetRestoresTheMirror)
{
    for (const double firstDifferentRight : { 0.25, -0.0 })
    {
        for (const int factor : { 1, 2, 4 })
        {
            EnginePair engines;
            engines.setSettings(CircuitSettings {}, factor);
            engines.reset();

            constexpr std::int64_t split = 2000 + 101; // in the middle of a 256-sample block
            renderBoth(engines, 0, split, sameAsLeft);
            ASSERT_TRUE(mirroring(*engines.mirrored));

            const auto diverging = [](std::int64_t n) { return n < split + 50 ? pluck(n) : 0.5 * pluck(n + 37); };
            {
                // The first different sample: a plain difference, or left +0.0 against right -0.0
                // (zero both ways, yet different bits).
                double lm = firstDifferentRight == 0.25 ? pluck(split) : 0.0, rm = firstDifferentRight;
                double lp = lm, rp = rm;
                engines.mirrored->processStereoSample(lm, rm);
                engines.paired->processStereoSample(lp, rp);
                ASSERT_TRUE(sameBits(lm, lp) && sameBits(rm, rp));
            }
            renderBoth(engines, split + 1, split + 3000, diverging);
            EXPECT_FALSE(mirroring(*engines.mirrored)) << "factor " << factor;
            expectSameState(*engines.mirrored, *engines.paired);

            engines.reset();
            EXPECT_TRUE(mirroring(*engines.mirrored)) << "factor " << factor;
            renderBoth(engines, 0, 2000, sameAsLeft);
            EXPECT_TRUE(mirroring(*engines.mirrored)) << "factor " << factor;
            expectSameState(*engines.mirrored, *engines.paired);
        }
    }
}

// Forbidding the mirror takes effect at once, and the output does not change.
TEST(DualMono, ForbiddingTheMirrorMidwayChangesNothingHeard)
{
    EnginePair engines;
    engines.setSettings(CircuitSettings {}, 2);
    engines.reset();
    renderBoth(engines, 0, 1000, sameAsLeft);
    engines.mirrored->setChannelMirroring(false);
    EXPECT_FALSE(mirroring(*engines.mirrored));
    renderBoth(engines, 1000, 2000, sameAsLeft);
    engines.mirrored->setChannelMirroring(true);
    engines.reset();
    EXPECT_TRUE(mirroring(*engines.mirrored));
    expectSameState(*engines.mirrored, *engines.paired);
}
} // namespace
