/*
 * Designs a Blackman-windowed sinc lowpass for a factor of 1, 2 or 4 and runs it over stereo ring
 * buffers, either as an interpolator or as a decimator. design() must run first: it fixes factor
 * and numTaps, computes the unit-sum taps and their factor-scaled copy, then clears both rings.
 * The interpolator reads every factor-th scaled tap, starting at the phase, back from the newest
 * host frame. The decimator reads all taps back from the newest internal-rate frame.
 */
#include "circuit/PolyphaseResampler.h"

#include <cmath>

namespace vantor
{
namespace
{
constexpr double pi = 3.14159265358979323846;
}

void PolyphaseResampler::design(int requestedFactor, double relativeCutoff)
{
    factor = 1;
    // Doubling from 1 gives the result: a request of 3 runs 1, 2, 4 and stops at 4; a request of 8
    // also stops at 4.
    while (factor < requestedFactor && factor < 4)
        factor *= 2;

    // Factor 2 gives 257 taps and factor 4 gives 513, which is exactly maxTaps.
    numTaps = factor == 1 ? 1 : factor * 128 + 1;

    // The whole array is zeroed so entries past numTaps stay 0 through the normalising and scaling
    // loops below.
    for (double& tap : taps)
        tap = 0.0;

    if (factor == 1)
    {
        taps[0] = 1.0;
    }
    else
    {
        // A cut-off of 0 or below, or a non-finite one, would leave the taps summing to zero or NaN.
        if (!std::isfinite(relativeCutoff) || relativeCutoff <= 0.0)
            relativeCutoff = fallbackCutoff;
        else if (relativeCutoff > 0.5)
            relativeCutoff = 0.5;

        // fc is in cycles per internal sample: a cut-off of 0.5 at factor 4 gives 0.125.
        const double fc = relativeCutoff / static_cast<double>(factor);
        const double span = static_cast<double>(numTaps - 1);
        double sum = 0.0;

        for (int i = 0; i < numTaps; ++i)
        {
            const double x = static_cast<double>(i);
            const double window = 0.42 - 0.5 * std::cos(2.0 * pi * x / span) + 0.08 * std::cos(4.0 * pi * x / span);
            const double d = x - span / 2.0;
            // At the centre the sinc is 0/0, so its limit 2 fc is used.
            const double ideal = d == 0.0 ? 2.0 * fc : std::sin(2.0 * pi * fc * d) / (pi * d);
            taps[i] = ideal * window;
            sum += taps[i];
        }

        for (double& tap : taps)
            tap /= sum;
    }

    // Each interpolation phase uses only one tap in factor, so the taps are multiplied by factor
    // to keep the passband gain.
    for (int k = 0; k < maxTaps; ++k)
        scaledTaps[k] = static_cast<double>(factor) * taps[k];

    clear();
}

void PolyphaseResampler::clear()
{
    for (auto& frame : interpolatorRing)
        frame[0] = frame[1] = 0.0;
    for (auto& frame : decimatorRing)
        frame[0] = frame[1] = 0.0;
    interpolatorIndex = 0;
    decimatorIndex = 0;
}

void PolyphaseResampler::pushInput(double left, double right)
{
    // The index moves before the write, so it always names the newest frame.
    interpolatorIndex = (interpolatorIndex + 1) % interpolatorFrames;
    interpolatorRing[interpolatorIndex][0] = left;
    interpolatorRing[interpolatorIndex][1] = right;
}

void PolyphaseResampler::interpolate(int phase, double& left, double& right) const
{
    double accLeft = 0.0;
    double accRight = 0.0;
    std::uint64_t j = interpolatorIndex;

    // Phase p reads taps p, p + factor, ..., one per stored frame, newest first. At factor 4 phase
    // 0 reads taps 0..512, which is 129 frames, the whole ring.
    for (int k = phase; k < numTaps; k += factor)
    {
        accLeft += scaledTaps[k] * interpolatorRing[j][0];
        accRight += scaledTaps[k] * interpolatorRing[j][1];
        j = j == 0 ? interpolatorFrames - 1 : j - 1;
    }

    left = accLeft;
    right = accRight;
}

void PolyphaseResampler::pushOutput(double left, double right)
{
    decimatorIndex = (decimatorIndex + 1) % decimatorFrames;
    decimatorRing[decimatorIndex][0] = left;
    decimatorRing[decimatorIndex][1] = right;
}

void PolyphaseResampler::decimate(double& left, double& right) const
{
    double accLeft = 0.0;
    double accRight = 0.0;
    std::uint64_t j = decimatorIndex;

    // All numTaps taps run over the newest frames; decimatorFrames equals maxTaps, so the longest
    // filter fits.
    for (int k = 0; k < numTaps; ++k)
    {
        accLeft += taps[k] * decimatorRing[j][0];
        accRight += taps[k] * decimatorRing[j][1];
        j = j == 0 ? decimatorFrames - 1 : j - 1;
    }

    left = accLeft;
    right = accRight;
}
} // namespace vantor
