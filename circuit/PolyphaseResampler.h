#pragma once

#include <cstdint>

namespace vantor
{
// Fixed-size, linear-phase windowed-sinc FIR filter (Blackman window) that carries stereo audio between
// the host rate and an oversampled internal rate. One object serves either role: as an interpolator
// (pushInput + interpolate, one call per phase) or as a decimator (pushOutput + decimate, evaluated
// once per host sample). Left and right use the same taps. Nothing is allocated; every array lives in
// the object.
//
// For factors 2 and 4 the filter has factor * 128 + 1 taps, so its group delay of (numTaps - 1) / 2
// internal samples is 64 host samples in both cases. Factor 1 is a single unit tap.
class PolyphaseResampler
{
public:
    static constexpr int maxTaps = 513;
    static constexpr int interpolatorFrames = 129;
    static constexpr int decimatorFrames = 513;
    // Relative cut-off used when design() is handed one that is not finite or not positive.
    static constexpr double fallbackCutoff = 0.47;

    // Chooses the factor (1, 2 or 4: requests of 1 or less give 1, 2 gives 2, 3 and above give 4),
    // computes the taps for a cut-off at relativeCutoff times the host rate, normalises them to unit
    // sum and clears both rings. A cut-off that is NaN, infinite or not above 0 becomes 0.47; one
    // above 0.5 (the host Nyquist frequency) becomes 0.5.
    void design(int requestedFactor, double relativeCutoff);

    // Zeroes both rings and both ring positions; the design is kept.
    void clear();

    // Interpolator: store one host-rate frame, then read phases 0 .. factor - 1 of it.
    void pushInput(double left, double right);
    void interpolate(int phase, double& left, double& right) const;

    // Decimator: store one frame of the internal-rate stream; decimate() filters at the newest frame.
    void pushOutput(double left, double right);
    void decimate(double& left, double& right) const;

    int getFactor() const { return factor; }
    int getNumTaps() const { return numTaps; }
    double getTap(int index) const { return taps[index]; }
    double getScaledTap(int index) const { return scaledTaps[index]; }
    std::uint64_t getInterpolatorIndex() const { return interpolatorIndex; }
    std::uint64_t getDecimatorIndex() const { return decimatorIndex; }
    // Frame 'position' of a ring, channel 0 left or 1 right.
    double getInterpolatorFrame(int position, int channel) const { return interpolatorRing[position][channel]; }
    double getDecimatorFrame(int position, int channel) const { return decimatorRing[position][channel]; }

private:
    std::int32_t factor = 1;
    std::int32_t numTaps = 1;
    std::uint64_t interpolatorIndex = 0;
    std::uint64_t decimatorIndex = 0;
    double taps[maxTaps] = {};
    double scaledTaps[maxTaps] = {};
    double interpolatorRing[interpolatorFrames][2] = {};
    double decimatorRing[decimatorFrames][2] = {};
};
} // namespace vantor
