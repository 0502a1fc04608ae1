#include "circuit/OversampledCircuit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using vantor::OversampledCircuit;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Leaves the signal alone and counts its calls.
struct PassThroughModel
{
    std::int64_t calls = 0;
    void processSample(double&, double&) { ++calls; }
};

// Replaces the signal by 1 on the internal samples whose phase (call index modulo 'period') is in 'mask'.
struct PhaseMarkerModel
{
    std::int64_t calls = 0;
    int period = 4;
    unsigned mask = 1u;
    void processSample(double& left, double& right)
    {
        const bool marked = ((mask >> static_cast<unsigned>(calls % period)) & 1u) != 0;
        left = right = marked ? 1.0 : 0.0;
        ++calls;
    }
};

template <typename Model>
struct Chain
{
    OversampledCircuit<Model> path;
    double delayLine[2][vantor::alignmentDelayLength] = {};
    std::uint64_t delayIndex = 0;
    int index = 0;

    explicit Chain(int pathIndex)
        : index(pathIndex)
    {
        path.designResamplers(pathIndex);
    }

    void run(double& left, double& right) { path.processHostFrame(index, delayLine, delayIndex, left, right); }
};

template <typename Model>
std::unique_ptr<Chain<Model>> makeChain(int index)
{
    return std::make_unique<Chain<Model>>(index);
}

class ChainPath : public ::testing::TestWithParam<int>
{};
} // namespace

TEST_P(ChainPath, DesignsTheResamplersOfItsPath)
{
    const int index = GetParam();
    auto chain = makeChain<PassThroughModel>(index);
    const int upFactor[] = { 2, 4, 4 };
    const int downTaps[] = { 1, 257, 513 };
    EXPECT_EQ(chain->path.upsampler.getFactor(), upFactor[index]);
    EXPECT_EQ(chain->path.upsampler.getNumTaps(), upFactor[index] * 128 + 1);
    EXPECT_EQ(chain->path.decimator.getFactor(), 1 << index);
    EXPECT_EQ(chain->path.decimator.getNumTaps(), downTaps[index]);
}

TEST_P(ChainPath, ImpulseThroughAPassThroughModelComesOutExactly128SamplesLater)
{
    const int index = GetParam();
    auto chain = makeChain<PassThroughModel>(index);
    std::vector<double> left, right;
    for (int n = 0; n < 400; ++n)
    {
        double l = n == 0 ? 1.0 : 0.0;
        double r = n == 0 ? -0.25 : 0.0;
        chain->run(l, r);
        left.push_back(l);
        right.push_back(r);
    }
    const auto peak = std::max_element(left.begin(), left.end()) - left.begin();
    EXPECT_EQ(peak, vantor::oversampledLatencySamples);
    EXPECT_GT(left[peak], 0.9);
    for (size_t n = 0; n < left.size(); ++n)
        ASSERT_EQ(right[n], -0.25 * left[n]) << n;
    // The whole response equals the cascade written out: the upsampled impulse is the interpolation taps,
    // the kept phases form a stream at 'decimation' times the host rate, and that stream is either delayed by
    // 64 host samples (1x) or filtered by the decimation taps, evaluated at the first kept frame of each
    // host sample.
    const auto& up = chain->path.upsampler;
    const auto& down = chain->path.decimator;
    const int phases = OversampledCircuit<PassThroughModel>::phasesFor(index);
    const int decimation = OversampledCircuit<PassThroughModel>::decimationFor(index);
    const int keepEvery = phases / decimation;
    auto kept = [&](int j) { // frame j of the kept stream
        const int m = j * keepEvery;
        return j >= 0 && m < up.getNumTaps() ? up.getScaledTap(m) : 0.0;
    };
    for (int n = 0; n < 400; ++n)
    {
        double expected = 0.0;
        if (decimation == 1)
            expected = kept(n - vantor::alignmentDelayLength);
        else
            for (int k = 0; k < down.getNumTaps(); ++k)
                expected += down.getTap(k) * kept(n * decimation - k);
        ASSERT_NEAR(left[n], expected, 1e-15) << n;
    }
    // The response is symmetric about the peak (linear phase end to end).
    for (int d = 1; d < 64; ++d)
        ASSERT_NEAR(left[peak + d], left[peak - d], 1e-12) << d;

    EXPECT_EQ(chain->path.circuit.calls, 400 * OversampledCircuit<PassThroughModel>::phasesFor(index));
}

TEST_P(ChainPath, PassBandSineIsDelayedBy128SamplesUnchanged)
{
    const int index = GetParam();
    auto chain = makeChain<PassThroughModel>(index);
    const double frequency = 1000.0 / 48000.0; // cycles per host sample
    double worst = 0.0;
    for (int n = 0; n < 1200; ++n)
    {
        double l = std::sin(2.0 * pi * frequency * n);
        double r = 0.5 * std::cos(2.0 * pi * frequency * n);
        chain->run(l, r);
        if (n < 600)
            continue;
        worst = std::max(worst, std::fabs(l - std::sin(2.0 * pi * frequency * (n - 128))));
        worst = std::max(worst, std::fabs(r - 0.5 * std::cos(2.0 * pi * frequency * (n - 128))));
    }
    // A delay off by one sample would differ by about 0.13.
    EXPECT_LT(worst, 1e-4);
}

TEST_P(ChainPath, ConstantSettlesToUnity)
{
    const int index = GetParam();
    auto chain = makeChain<PassThroughModel>(index);
    double l = 0.0, r = 0.0;
    for (int n = 0; n < 400; ++n)
    {
        l = 1.0;
        r = -2.0;
        chain->run(l, r);
    }
    EXPECT_NEAR(l, 1.0, 1e-6);
    EXPECT_NEAR(r, -2.0, 2e-6);
}

INSTANTIATE_TEST_SUITE_P(Paths, ChainPath, ::testing::Values(0, 1, 2));

TEST(OversampledCircuit, EachPathKeepsItsOwnPhases)
{
    struct Case
    {
        int index;
        unsigned mask;
        double expected;
    };
    // The model marks some internal phases with 1 and the rest with 0; the host-rate level shows which
    // phases reach the output. 1x keeps phase 0 of 2, 2x phases 0 and 2 of 4, 4x all four.
    const Case cases[] = {
        { 0, 0b01u, 1.0 },   { 0, 0b10u, 0.0 },   { 1, 0b0101u, 1.0 },  { 1, 0b1010u, 0.0 },
        { 1, 0b0001u, 0.5 }, { 2, 0b1111u, 1.0 }, { 2, 0b0001u, 0.25 }, { 2, 0b0110u, 0.5 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "path " << c.index << " mask " << c.mask);
        auto chain = makeChain<PhaseMarkerModel>(c.index);
        chain->path.circuit.period = OversampledCircuit<PhaseMarkerModel>::phasesFor(c.index);
        chain->path.circuit.mask = c.mask;
        double l = 0.0, r = 0.0;
        for (int n = 0; n < 400; ++n)
        {
            l = r = 0.0;
            chain->run(l, r);
        }
        EXPECT_NEAR(l, c.expected, 1e-6);
        EXPECT_EQ(l, r);
    }
}

TEST(OversampledCircuit, OneXPathCyclesThroughItsDelayLine)
{
    auto chain = makeChain<PassThroughModel>(0);
    for (int n = 0; n < 63; ++n)
    {
        double l = 0.0, r = 0.0;
        chain->run(l, r);
    }
    EXPECT_EQ(chain->delayIndex, 63u);
    double l = 0.0, r = 0.0;
    chain->run(l, r);
    EXPECT_EQ(chain->delayIndex, 0u);

    // The paths with a decimator leave the delay line alone.
    auto decimating = makeChain<PassThroughModel>(1);
    decimating->run(l, r);
    EXPECT_EQ(decimating->delayIndex, 0u);
}

TEST(OversampledCircuit, ClearingTheResamplersSilencesTheChain)
{
    for (int index : { 1, 2 })
    {
        auto chain = makeChain<PassThroughModel>(index);
        for (int n = 0; n < 100; ++n)
        {
            double l = 1.0, r = 1.0;
            chain->run(l, r);
        }
        chain->path.clearResamplers();
        double l = 0.0, r = 0.0;
        chain->run(l, r);
        EXPECT_EQ(l, 0.0);
        EXPECT_EQ(r, 0.0);
    }
}
