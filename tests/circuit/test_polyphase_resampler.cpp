/*
 * Tests the polyphase resampler that moves stereo frames between the host rate and an internal
 * rate. design picks a factor of 1, 2 or 4 and a low-pass filter of factor*128+1 taps, or a single
 * tap at factor 1. It keeps unit-sum taps, plus a copy scaled by the factor for interpolation.
 * pushInput feeds host frames into a 129-frame ring, which interpolate reads one phase at a time.
 * pushOutput feeds internal frames into a 513-frame ring, which decimate filters. The tests cover
 * filter shape, equality with plain convolution, a 64-host-sample latency, ring wrapping, clearing
 * and cut-off sanitising.
 */
#include "circuit/PolyphaseResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

using vantor::PolyphaseResampler;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Builds a resampler on the heap and designs it. The default cut-off of 0.47 is a fraction of the
// host rate, as the response test shows.
std::unique_ptr<PolyphaseResampler> designed(int factor, double cutoff = 0.47)
{
    auto r = std::make_unique<PolyphaseResampler>();
    r->design(factor, cutoff);
    return r;
}

// Magnitude response of the unit-sum taps at 'frequency' cycles per internal sample.
double magnitude(const PolyphaseResampler& r, double frequency)
{
    // Evaluates the frequency response directly, as the sum over i of tap i times e^(-j2πfi). With
    // unit-sum taps the result is 1 at f = 0. Callers divide host-rate frequencies by the factor
    // before passing them in.
    std::complex<double> sum = 0.0;
    for (int i = 0; i < r.getNumTaps(); ++i)
        sum += r.getTap(i) * std::polar(1.0, -2.0 * pi * frequency * static_cast<double>(i));
    return std::abs(sum);
}

double toDb(double gain)
{
    // A gain of 0.5 maps to about -6.02 dB, the level the filters have at their cut-off.
    return 20.0 * std::log10(gain);
}

// One design request: the factor asked for, the factor design settles on, and the tap count that
// results.
struct DesignCase
{
    int requested;
    int factor;
    int numTaps;
};

// gtest calls this overload to print a parameter in failure messages instead of dumping its bytes.
void PrintTo(const DesignCase& c, std::ostream* os)
{
    *os << "requested factor " << c.requested;
}

class ResamplerDesignTable : public ::testing::TestWithParam<DesignCase>
{};
} // namespace

TEST_P(ResamplerDesignTable, ChoosesFactorAndTapCount)
{
    const DesignCase c = GetParam();
    auto r = designed(c.requested);
    EXPECT_EQ(r->getFactor(), c.factor);
    EXPECT_EQ(r->getNumTaps(), c.numTaps);
    // Unused tap slots, up to maxTaps, must be zero in both the plain and the scaled tap sets.
    for (int k = c.numTaps; k < PolyphaseResampler::maxTaps; ++k)
    {
        ASSERT_EQ(r->getTap(k), 0.0) << k;
        ASSERT_EQ(r->getScaledTap(k), 0.0) << k;
    }
    // A factor-1 design is a single unit tap, so frames pass through unchanged.
    if (c.factor == 1)
    {
        EXPECT_EQ(r->getTap(0), 1.0);
        EXPECT_EQ(r->getScaledTap(0), 1.0);
    }
}

// 3 rounds up to 4 and 16 is clamped to 4. 1, 0 and -5 all give the pass-through factor of 1.
INSTANTIATE_TEST_SUITE_P(Requests, ResamplerDesignTable,
                         ::testing::Values(DesignCase { 2, 2, 257 }, DesignCase { 4, 4, 513 }, DesignCase { 3, 4, 513 },
                                           DesignCase { 1, 1, 1 }, DesignCase { 0, 1, 1 }, DesignCase { -5, 1, 1 },
                                           DesignCase { 16, 4, 513 }));

TEST(PolyphaseResampler, ConstructedStateIsOneZeroTapAndEmptyRings)
{
    // A resampler that was never designed has factor 1 and a single zero tap, so decimate writes 0
    // whatever was pushed.
    auto r = std::make_unique<PolyphaseResampler>();
    EXPECT_EQ(r->getFactor(), 1);
    EXPECT_EQ(r->getNumTaps(), 1);
    EXPECT_EQ(r->getTap(0), 0.0);
    double l = 5.0, rr = 5.0;
    r->pushOutput(1.0, 1.0);
    r->decimate(l, rr);
    EXPECT_EQ(l, 0.0);
    EXPECT_EQ(rr, 0.0);
}

TEST(PolyphaseResampler, TapsAreSymmetricWithUnitSumAndVanishingEnds)
{
    // The expected centre tap is 2 × 0.47 / factor, the height of a unit-sum low-pass with its -6
    // dB point at 0.47 of the host rate. That gives 0.47 at factor 2 and 0.235 at factor 4.
    for (const auto& [factor, centre] : { std::pair<int, double> { 2, 0.47 }, std::pair<int, double> { 4, 0.235 } })
    {
        SCOPED_TRACE(factor);
        auto r = designed(factor);
        const int n = r->getNumTaps();
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            sum += r->getTap(i);
            ASSERT_NEAR(r->getTap(i), r->getTap(n - 1 - i), 1e-15) << i;
            // The scaled taps are factor times the plain taps. This restores unit gain after
            // zero-stuffing, which leaves only one in every factor internal samples nonzero.
            ASSERT_DOUBLE_EQ(r->getScaledTap(i), factor * r->getTap(i)) << i;
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
        EXPECT_NEAR(r->getTap(0), 0.0, 1e-15);
        EXPECT_NEAR(r->getTap(n - 1), 0.0, 1e-15);
        // The centre index (n-1)/2 is 128 at factor 2 and 256 at factor 4.
        EXPECT_NEAR(r->getTap((n - 1) / 2), centre, 2e-3);
        // The centre is the largest tap.
        for (int i = 0; i < n; ++i)
            ASSERT_LE(r->getTap(i), r->getTap((n - 1) / 2));
    }
}

TEST(PolyphaseResampler, ResponseIsHalfAtCutoffFlatBelowAndAttenuatedAbove)
{
    for (int factor : { 2, 4 })
    {
        SCOPED_TRACE(factor);
        auto r = designed(factor);
        const double f = static_cast<double>(factor);

        // -6 dB at 0.47 of the host rate.
        EXPECT_NEAR(toDb(magnitude(*r, 0.47 / f)), -6.02, 0.1);

        // Pass band: flat up to 0.4 of the host rate.
        for (double host = 0.0; host <= 0.4; host += 0.005)
            ASSERT_NEAR(toDb(magnitude(*r, host / f)), 0.0, 0.001) << host;

        // Stop band: from 0.53 of the host rate up to the internal Nyquist frequency.
        double worst = 0.0;
        // Scans in host-rate units from 0.53 up to f/2, the internal Nyquist frequency, in steps
        // of 0.0005.
        for (double host = 0.53; host <= f / 2.0; host += 0.0005)
            worst = std::max(worst, magnitude(*r, host / f));
        EXPECT_LT(toDb(worst), -85.0); // about -89.8 dB for both filters
    }
}

TEST(PolyphaseResampler, ConstantInputSettlesToOneOnEveryPhase)
{
    for (int factor : { 2, 4 })
    {
        SCOPED_TRACE(factor);
        auto r = designed(factor);
        // 300 pushes more than fill the 129-frame ring, so every tap reads the constant.
        for (int n = 0; n < 300; ++n)
            r->pushInput(1.0, -1.0);
        for (int p = 0; p < factor; ++p)
        {
            double l = 0.0, rr = 0.0;
            r->interpolate(p, l, rr);
            EXPECT_NEAR(l, 1.0, 1e-6) << p;
            EXPECT_NEAR(rr, -1.0, 1e-6) << p;
        }
    }
}

TEST(PolyphaseResampler, InterpolationEqualsFilteringTheZeroStuffedStream)
{
    // Fixed seeds keep the random input, and any failing index, reproducible.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int factor : { 2, 4 })
    {
        SCOPED_TRACE(factor);
        auto r = designed(factor);
        const int frames = 400; // wraps the 129-frame ring several times
        std::vector<double> xl(frames), xr(frames);
        for (int n = 0; n < frames; ++n)
        {
            xl[n] = dist(rng);
            xr[n] = dist(rng);
        }
        for (int n = 0; n < frames; ++n)
        {
            r->pushInput(xl[n], xr[n]);
            for (int p = 0; p < factor; ++p)
            {
                double l = 0.0, rr = 0.0;
                r->interpolate(p, l, rr);
                // Reference: internal sample m = n * factor + p of the zero-stuffed stream, filtered.
                const int m = n * factor + p;
                double refL = 0.0, refR = 0.0;
                for (int k = 0; k < r->getNumTaps(); ++k)
                {
                    // Only every factor-th sample of the zero-stuffed stream is nonzero, so taps
                    // that land between host frames are skipped. For example, at factor 2 and m =
                    // 5, taps k = 1, 3 and 5 use host frames 2, 1 and 0.
                    const int s = m - k;
                    if (s < 0 || s % factor != 0)
                        continue;
                    refL += r->getScaledTap(k) * xl[s / factor];
                    refR += r->getScaledTap(k) * xr[s / factor];
                }
                ASSERT_NEAR(l, refL, 1e-12) << n << " " << p;
                ASSERT_NEAR(rr, refR, 1e-12) << n << " " << p;
            }
        }
    }
}

TEST(PolyphaseResampler, InterpolatedImpulsePeaksSixtyFourHostSamplesLater)
{
    for (int factor : { 2, 4 })
    {
        SCOPED_TRACE(factor);
        auto r = designed(factor);
        std::vector<double> left, right;
        for (int n = 0; n < 160; ++n)
        {
            r->pushInput(n == 0 ? 1.0 : 0.0, n == 0 ? -0.5 : 0.0);
            for (int p = 0; p < factor; ++p)
            {
                double l = 0.0, rr = 0.0;
                r->interpolate(p, l, rr);
                left.push_back(l);
                right.push_back(rr);
            }
        }
        const auto peak = std::max_element(left.begin(), left.end()) - left.begin();
        // The centre tap sits at internal sample 64 × factor, which is host frame 64, phase 0.
        EXPECT_EQ(peak, 64 * factor); // host frame 64, phase 0
        // The scaled centre height is factor × centre: 2 × 0.47 and 4 × 0.235 both give about
        // 0.94.
        EXPECT_NEAR(left[peak], 0.94, 0.01);
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_EQ(right[i], -0.5 * left[i]) << i;
        // Symmetric about the peak.
        for (int d = 1; d < 64 * factor; ++d)
            ASSERT_NEAR(left[peak + d], left[peak - d], 1e-15) << d;
    }
}

TEST(PolyphaseResampler, DecimatedImpulsePeaksSixtyFourHostSamplesLater)
{
    for (int factor : { 2, 4 })
    {
        SCOPED_TRACE(factor);
        auto r = designed(factor);
        std::vector<double> out;
        // 'factor' frames per host sample, decimating right after the first of them.
        for (int n = 0; n < 300; ++n)
        {
            for (int k = 0; k < factor; ++k)
            {
                // The impulse enters only at host sample 0, frame 0.
                r->pushOutput(n == 0 && k == 0 ? 1.0 : 0.0, 0.0);
                if (k == 0)
                {
                    double l = 0.0, rr = 0.0;
                    r->decimate(l, rr);
                    out.push_back(l);
                }
            }
        }
        const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
        EXPECT_EQ(peak, 64);
        // Host sample 64 decimates right after internal frame 64 × factor, when the impulse has
        // reached exactly that tap.
        EXPECT_DOUBLE_EQ(out[64], r->getTap(64 * factor));
        EXPECT_EQ(out[200], 0.0); // past the end of the filter (the ring has wrapped)
    }
}

TEST(PolyphaseResampler, DecimationEqualsDirectConvolution)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    auto r = designed(4);
    std::vector<double> sl, sr;
    for (int m = 0; m < 1500; ++m) // wraps the 513-frame ring
    {
        sl.push_back(dist(rng));
        sr.push_back(dist(rng));
        r->pushOutput(sl.back(), sr.back());
        // Decimating on every 7th frame, which is not a multiple of the factor, shows that
        // decimate filters whatever frames the ring holds, whatever the alignment.
        if (m % 7 != 0)
            continue;
        double l = 0.0, rr = 0.0;
        r->decimate(l, rr);
        double refL = 0.0, refR = 0.0;
        // Stopping at m - k >= 0 matches the zeroed ring before the first push.
        for (int k = 0; k < r->getNumTaps() && m - k >= 0; ++k)
        {
            refL += r->getTap(k) * sl[m - k];
            refR += r->getTap(k) * sr[m - k];
        }
        ASSERT_NEAR(l, refL, 1e-12) << m;
        ASSERT_NEAR(rr, refR, 1e-12) << m;
    }
}

TEST(PolyphaseResampler, FactorOneDecimatorPassesTheLastFrameThrough)
{
    auto r = designed(1);
    // Tiny, negative-zero and large values must come back as exact copies, not as filtered
    // approximations.
    const double frames[][2] = { { 0.25, -3.5 }, { 1e-300, 7.0 }, { -0.0, 12345.678 }, { 0.1, 0.2 } };
    for (const auto& f : frames)
    {
        r->pushOutput(f[0], f[1]);
        double l = 99.0, rr = 99.0;
        r->decimate(l, rr);
        EXPECT_EQ(l, f[0]);
        EXPECT_EQ(rr, f[1]);
    }
}

TEST(PolyphaseResampler, DesignAndClearEmptyTheRings)
{
    auto r = designed(4);
    for (int n = 0; n < 50; ++n)
    {
        r->pushInput(1.0, 2.0);
        r->pushOutput(3.0, 4.0);
    }
    // clear empties both rings and resets their indices, but keeps the designed factor and taps.
    r->clear();
    EXPECT_EQ(r->getInterpolatorIndex(), 0u);
    EXPECT_EQ(r->getDecimatorIndex(), 0u);
    EXPECT_EQ(r->getFactor(), 4);
    EXPECT_EQ(r->getNumTaps(), 513);
    for (int i = 0; i < PolyphaseResampler::interpolatorFrames; ++i)
        ASSERT_EQ(r->getInterpolatorFrame(i, 0) + r->getInterpolatorFrame(i, 1), 0.0);
    for (int i = 0; i < PolyphaseResampler::decimatorFrames; ++i)
        ASSERT_EQ(r->getDecimatorFrame(i, 0) + r->getDecimatorFrame(i, 1), 0.0);

    // The first push lands in position 1.
    r->pushInput(0.5, 0.75);
    r->pushOutput(0.25, 0.125);
    // The index advances before the write. After a clear, the first frame goes to slot 1, and slot
    // 0 is filled last in each lap.
    EXPECT_EQ(r->getInterpolatorIndex(), 1u);
    EXPECT_EQ(r->getDecimatorIndex(), 1u);
    EXPECT_EQ(r->getInterpolatorFrame(1, 1), 0.75);
    EXPECT_EQ(r->getDecimatorFrame(1, 0), 0.25);

    // Redesigning clears as well.
    r->design(2, 0.47);
    EXPECT_EQ(r->getInterpolatorIndex(), 0u);
    EXPECT_EQ(r->getInterpolatorFrame(1, 1), 0.0);
    EXPECT_EQ(r->getDecimatorFrame(1, 0), 0.0);
}

TEST(PolyphaseResampler, RingIndicesWrapAtTheirCapacity)
{
    auto r = designed(4);
    // The ring has 129 slots: 128 pushes from index 0 reach 128, and the next push wraps to 0. The
    // decimator ring does the same at 513.
    for (int n = 0; n < 128; ++n)
        r->pushInput(0.0, 0.0);
    EXPECT_EQ(r->getInterpolatorIndex(), 128u);
    r->pushInput(0.0, 0.0);
    EXPECT_EQ(r->getInterpolatorIndex(), 0u);
    for (int n = 0; n < 512; ++n)
        r->pushOutput(0.0, 0.0);
    EXPECT_EQ(r->getDecimatorIndex(), 512u);
    r->pushOutput(0.0, 0.0);
    EXPECT_EQ(r->getDecimatorIndex(), 0u);
}

TEST(PolyphaseResampler, UnusableCutoffsAreSanitised)
{
    for (int factor : { 2, 4 })
    {
        SCOPED_TRACE(factor);
        auto reference = designed(factor, 0.47);
        auto half = designed(factor, 0.5);
        // NaN, both infinities, both zeros and a negative cut-off all fall back to the 0.47
        // design, bit for bit; +INFINITY is not clamped to 0.5.
        const double fallbacks[] = { std::nan(""), INFINITY, -INFINITY, 0.0, -0.0, -0.3 };
        for (double cutoff : fallbacks)
        {
            SCOPED_TRACE(cutoff);
            auto r = designed(factor, cutoff);
            for (int i = 0; i < PolyphaseResampler::maxTaps; ++i)
            {
                ASSERT_TRUE(std::isfinite(r->getTap(i))) << i;
                ASSERT_EQ(r->getTap(i), reference->getTap(i)) << i;
                ASSERT_EQ(r->getScaledTap(i), reference->getScaledTap(i)) << i;
            }
        }
        // Finite cut-offs above 0.5 are clamped to 0.5.
        for (double cutoff : { 0.7, 3.0, 1e300 })
        {
            SCOPED_TRACE(cutoff);
            auto r = designed(factor, cutoff);
            for (int i = 0; i < PolyphaseResampler::maxTaps; ++i)
                ASSERT_EQ(r->getTap(i), half->getTap(i)) << i;
        }
        // In-range cut-offs are used as given: 0.5 puts -6 dB at the host Nyquist frequency, 0.25 at a quarter.
        EXPECT_NEAR(toDb(magnitude(*half, 0.5 / factor)), -6.02, 0.1);
        EXPECT_NEAR(toDb(magnitude(*designed(factor, 0.25), 0.25 / factor)), -6.02, 0.1);
    }
}
