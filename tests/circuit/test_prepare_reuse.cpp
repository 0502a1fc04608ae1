// The warm-up steps one channel and mirrors it into the other while both records are identical.
// Preparing again with the same rate, channel count, power-step divisor and pre-warp reuses the
// settled snapshot instead of running the warm-up again. The prepared state must be bit-identical
// to a fresh warm-up in every case, whatever the instance did in between; any other configuration
// must warm up afresh.

#include "circuit/AmpCircuit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vantor;

namespace
{
struct Config
{
    double rate;
    int channels;
    int divisor;
    bool prewarp;
};

std::unique_ptr<AmpCircuit> freshlyPrepared(const Config& c)
{
    auto a = std::make_unique<AmpCircuit>();
    a->powerStepDivisor = c.divisor;
    a->prewarp = c.prewarp;
    a->setTargetSettings(CircuitSettings {});
    a->prepare(c.rate, c.channels);
    return a;
}

// Plays a loud, changing signal with other settings, so every part of the state moves away from
// the settled one.
void disturb(AmpCircuit& a)
{
    CircuitSettings s;
    s.drive = 1.0;
    s.pentode = 3;
    s.transformer = 0.1;
    s.tone = 0.9;
    a.setTargetSettings(s);
    std::uint32_t noise = 7;
    for (int n = 0; n < 3000; ++n)
    {
        noise = noise * 1664525u + 1013904223u;
        double l = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        double r = 0.5 * l;
        a.processSample(l, r);
    }
}

bool sameBytes(const void* a, const void* b, std::size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

// Bitwise comparison of everything prepare produces, then of the output of the same phrase.
void expectIdentical(AmpCircuit& a, AmpCircuit& b)
{
    static_assert(sizeof(ChannelCircuitState) % sizeof(double) == 0, "no padding expected");
    EXPECT_TRUE(sameBytes(a.settledChannelStates, b.settledChannelStates, sizeof a.settledChannelStates));
    EXPECT_TRUE(sameBytes(&a.settledSupply, &b.settledSupply, sizeof a.settledSupply));
    EXPECT_TRUE(sameBytes(a.channelStates, b.channelStates, sizeof a.channelStates));
    EXPECT_TRUE(sameBytes(&a.supply, &b.supply, sizeof a.supply));
    EXPECT_TRUE(sameBytes(a.cores, b.cores, sizeof a.cores));
    EXPECT_EQ(a.sampleRate, b.sampleRate);
    EXPECT_EQ(a.numChannels, b.numChannels);
    EXPECT_EQ(a.powerSubStep, b.powerSubStep);

    CircuitSettings s;
    s.drive = 0.8;
    a.setTargetSettings(s);
    b.setTargetSettings(s);
    for (int n = 0; n < 2000; ++n)
    {
        const double x = 0.4 * static_cast<double>((n * 37) % 101 - 50) / 50.0;
        double la = x, ra = -x, lb = x, rb = -x;
        a.processSample(la, ra);
        b.processSample(lb, rb);
        ASSERT_TRUE(sameBytes(&la, &lb, sizeof la) && sameBytes(&ra, &rb, sizeof ra)) << "sample " << n;
    }
}

const Config base { 16000.0, 2, 1, true };

TEST(PrepareReuse, SameConfigurationAfterPlayingEqualsFreshWarmUp)
{
    auto fresh = freshlyPrepared(base);
    auto reused = freshlyPrepared(base);
    disturb(*reused);
    reused->setTargetSettings(CircuitSettings {});
    reused->prepare(base.rate, base.channels);
    expectIdentical(*fresh, *reused);
}

// Every configuration change between the two prepares must give the fresh warm-up of the new one.
class PrepareAfterOtherConfiguration : public ::testing::TestWithParam<Config>
{};

TEST_P(PrepareAfterOtherConfiguration, EqualsFreshWarmUp)
{
    const Config first = GetParam();
    auto fresh = freshlyPrepared(base);
    auto switched = freshlyPrepared(first);
    disturb(*switched);
    switched->powerStepDivisor = base.divisor;
    switched->prewarp = base.prewarp;
    switched->setTargetSettings(CircuitSettings {});
    switched->prepare(base.rate, base.channels);
    expectIdentical(*fresh, *switched);
}

INSTANTIATE_TEST_SUITE_P(Configurations, PrepareAfterOtherConfiguration,
                         ::testing::Values(Config { 32000.0, 2, 1, true }, // other rate
                                           Config { 16000.0, 1, 1, true }, // other channel count
                                           Config { 16000.0, 2, 2, true }, // other divisor
                                           Config { 16000.0, 2, 1, false } // no pre-warp
                                           ),
                         [](const ::testing::TestParamInfo<Config>& param) {
                             const Config& c = param.param;
                             return std::to_string(static_cast<int>(c.rate)) + "Hz_" + std::to_string(c.channels)
                                    + "ch_divisor" + std::to_string(c.divisor) + (c.prewarp ? "_prewarp" : "_plain");
                         });

// The snapshot of a reused prepare is the one a copied instance carries: a copy prepared again
// with the same configuration also equals a fresh warm-up.
TEST(PrepareReuse, CopiedInstancePreparedAgainEqualsFreshWarmUp)
{
    auto fresh = freshlyPrepared(base);
    auto original = freshlyPrepared(base);
    disturb(*original);
    auto copy = std::make_unique<AmpCircuit>(*original);
    copy->setTargetSettings(CircuitSettings {});
    copy->prepare(base.rate, base.channels);
    expectIdentical(*fresh, *copy);
}

// The mirrored warm-up is exact: from identical records and identical inputs, stepping channel 0
// and copying it gives bit for bit what stepping both channels gives, supply included.
TEST(WarmUpMirror, EqualsSteppingBothChannels)
{
    for (const Config& c : { base, Config { 16000.0, 2, 2, true }, Config { 16000.0, 2, 1, false } })
    {
        auto start = freshlyPrepared(c);
        disturb(*start); // a state far from rest, with different channels
        start->channelStates[1] = start->channelStates[0];
        start->warmingUp = true; // no smoothing, as in the warm-up

        auto mirrored = std::make_unique<AmpCircuit>(*start);
        auto stepped = std::make_unique<AmpCircuit>(*start);
        mirrored->mirrorChannels = true;
        for (int n = 0; n < 1500; ++n)
        {
            // Silence, as in the warm-up, then a loud burst: the copy must hold for any shared input.
            const double x = n < 500 ? 0.0 : 0.7 * static_cast<double>((n * 53) % 97 - 48) / 48.0;
            double lm = x, rm = x, ls = x, rs = x;
            mirrored->processSample(lm, rm);
            stepped->processSample(ls, rs);
            ASSERT_TRUE(sameBytes(&lm, &ls, sizeof lm) && sameBytes(&rm, &rs, sizeof rm)) << "sample " << n;
        }
        EXPECT_TRUE(sameBytes(mirrored->channelStates, stepped->channelStates, sizeof mirrored->channelStates));
        EXPECT_TRUE(sameBytes(&mirrored->supply, &stepped->supply, sizeof mirrored->supply));
    }
}

// After prepare the two channel records are identical, so the mirror is on; the first sample whose
// channels differ turns it off and steps both channels.
TEST(WarmUpMirror, OnAfterPrepareOffAtTheFirstDifferentSample)
{
    auto a = freshlyPrepared(base);
    EXPECT_TRUE(a->mirrorChannels);
    EXPECT_FALSE(a->warmingUp);
    double l = 0.3, r = -0.3;
    a->processSample(l, r);
    EXPECT_FALSE(a->mirrorChannels);
    EXPECT_NE(l, r);
}
} // namespace
