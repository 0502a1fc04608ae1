#pragma once

#include "circuit/PolyphaseResampler.h"

#include <cstdint>

namespace vantor
{
// Length of the 1x path's alignment delay line, in host samples.
inline constexpr int alignmentDelayLength = 64;
// Relative cut-off of every resampler: 0.47 of the host rate.
inline constexpr double resamplerCutoff = 0.47;
// Delay of every oversampling path, in host samples: 64 in the upsampler, 64 in the decimator or delay line.
inline constexpr int oversampledLatencySamples = 128;

// One oversampling path: a model instance between its upsampler and its decimator. The model type needs
// processSample(double& left, double& right), which advances it by one internal sample in place.
//
// Paths by index:
//   0 "1x": internal rate 2 x host, 257-tap upsampler, keeps phase 0 of 2 through the 64-sample delay line;
//   1 "2x": internal rate 4 x host, 513-tap upsampler, keeps phases 0 and 2 into a 257-tap 2:1 decimator;
//   2 "4x": internal rate 4 x host, 513-tap upsampler, keeps all 4 phases into a 513-tap 4:1 decimator.
template <typename Model>
struct OversampledCircuit
{
    Model circuit;
    PolyphaseResampler upsampler;
    PolyphaseResampler decimator;

    // Internal samples per host sample on path 'index'.
    static constexpr int phasesFor(int index) { return index == 0 ? 2 : 4; }
    // Decimation factor of path 'index': 1, 2 or 4.
    static constexpr int decimationFor(int index) { return 1 << index; }

    // Designs both resamplers for path 'index' (which also clears them).
    void designResamplers(int index)
    {
        upsampler.design(index == 0 ? 2 : 4, resamplerCutoff);
        decimator.design(decimationFor(index), resamplerCutoff);
    }

    void clearResamplers()
    {
        upsampler.clear();
        decimator.clear();
    }

    // Runs one host frame through path 'index' in place: upsample, one model call per internal sample,
    // then back to the host rate through the decimator (paths 1 and 2) or the delay line (path 0).
    // delayLine holds 64 left values then 64 right values; delayIndex is its read and write position.
    void processHostFrame(int index, double (&delayLine)[2][alignmentDelayLength], std::uint64_t& delayIndex,
                          double& left, double& right)
    {
        const int phases = phasesFor(index);
        const int decimation = decimationFor(index);
        const int keepEvery = phases / decimation;

        upsampler.pushInput(left, right);

        for (int p = 0; p < phases; ++p)
        {
            double l = 0.0;
            double r = 0.0;
            upsampler.interpolate(p, l, r);
            circuit.processSample(l, r);

            if (p % keepEvery != 0)
                continue;

            if (decimation == 1)
            {
                left = delayLine[0][delayIndex];
                right = delayLine[1][delayIndex];
                delayLine[0][delayIndex] = l;
                delayLine[1][delayIndex] = r;
                delayIndex = (delayIndex + 1) % alignmentDelayLength;
            }
            else
            {
                decimator.pushOutput(l, r);
                if (p == 0)
                    decimator.decimate(left, right);
            }
        }
    }
};
} // namespace vantor
