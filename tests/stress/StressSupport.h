#pragma once

#include "circuit/CircuitEngine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

// Helpers of the stress and soak tests: run lengths from the environment and checks over the whole
// state of a circuit engine.
namespace StressTest
{
// A positive number from the environment, or the fallback.
inline double environmentNumber (const char* name, double fallback)
{
    if (const char* text = std::getenv (name))
    {
        char* end = nullptr;
        const double value = std::strtod (text, &end);
        if (end != text && std::isfinite (value) && value > 0.0)
            return value;
    }
    return fallback;
}

// Every double in a plain record of doubles is finite. Returns the index of the first that is not,
// or -1.
template <typename Record>
int firstNonFiniteDouble (const Record& record)
{
    static_assert (std::is_trivially_copyable<Record>::value, "scanned as raw doubles");
    static_assert (sizeof (Record) % sizeof (double) == 0, "a record of doubles only");
    const auto* bytes = reinterpret_cast<const unsigned char*> (&record);
    for (std::size_t i = 0; i < sizeof (Record) / sizeof (double); ++i)
    {
        double value;
        std::memcpy (&value, bytes + i * sizeof (double), sizeof (double));
        if (! std::isfinite (value))
            return static_cast<int> (i);
    }
    return -1;
}

inline bool settingsFinite (const vantor::CircuitSettings& s)
{
    for (double v : { s.master, s.tone, s.presence, s.sag, s.bias, s.feedback, s.transformer, s.outputDb, s.reservoirUf,
                      s.couplingNf, s.drive })
        if (! std::isfinite (v))
            return false;
    return true;
}

// Describes the first non-finite value anywhere in the engine's circuit state (model records,
// supplies, settings, gains, resampler rings, alignment delay), or returns an empty string.
inline std::string findNonFiniteState (const vantor::CircuitEngine& engine)
{
    using vantor::PolyphaseResampler;

    for (int i = 0; i < vantor::CircuitEngine::numInstances; ++i)
    {
        const auto& instance = engine.getInstance (i);
        const auto& circuit = instance.circuit;
        const std::string where = "instance " + std::to_string (i) + ": ";

        for (int c = 0; c < 2; ++c)
        {
            if (int k = firstNonFiniteDouble (circuit.channelStates[c]); k >= 0)
                return where + "channel state " + std::to_string (c) + ", double #" + std::to_string (k);
            if (int k = firstNonFiniteDouble (circuit.settledChannelStates[c]); k >= 0)
                return where + "settled channel state " + std::to_string (c) + ", double #" + std::to_string (k);
        }
        if (int k = firstNonFiniteDouble (circuit.supply); k >= 0)
            return where + "supply, double #" + std::to_string (k);
        if (int k = firstNonFiniteDouble (circuit.settledSupply); k >= 0)
            return where + "settled supply, double #" + std::to_string (k);
        if (! settingsFinite (circuit.currentSettings) || ! settingsFinite (circuit.targetSettings))
            return where + "settings";
        for (double v : { circuit.inputGain, circuit.outputGain, circuit.tonePole, circuit.toneGain, circuit.toneDecay,
                          circuit.driveCompensationDb, circuit.masterCompensationDb, circuit.driveCompensationGain,
                          circuit.masterCompensationGain, circuit.masterWiper })
            if (! std::isfinite (v))
                return where + "gains and tone coefficients";

        for (int k = 0; k < PolyphaseResampler::interpolatorFrames; ++k)
            for (int c = 0; c < 2; ++c)
                if (! std::isfinite (instance.upsampler.getInterpolatorFrame (k, c)))
                    return where + "upsampler ring";
        for (int k = 0; k < PolyphaseResampler::decimatorFrames; ++k)
            for (int c = 0; c < 2; ++c)
                if (! std::isfinite (instance.decimator.getDecimatorFrame (k, c)))
                    return where + "decimator ring";
    }

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < vantor::alignmentDelayLength; ++k)
            if (! std::isfinite (engine.getDelayLineValue (c, k)))
                return "alignment delay line";

    if (! std::isfinite (engine.getFadeGain()))
        return "fade gain";

    return {};
}

// The largest magnitude the engine can put out: the model clamps every channel output to +-16, the
// 1x path only delays it, the 2x and 4x paths filter it with their decimators (at most the sum of
// the taps' magnitudes times 16), and the fade gain is at most 1.
inline double engineOutputBound (const vantor::CircuitEngine& engine)
{
    double largestGain = 1.0;
    for (int i = 1; i < vantor::CircuitEngine::numInstances; ++i)
    {
        const auto& decimator = engine.getInstance (i).decimator;
        double gain = 0.0;
        for (int k = 0; k < decimator.getNumTaps(); ++k)
            gain += std::abs (decimator.getTap (k));
        largestGain = std::max (largestGain, gain);
    }
    return 16.0 * largestGain;
}
} // namespace StressTest
