// Helpers the benchmark programs share: the thread's CPU clock, the guitar-like test signal and a
// cache of prepared model objects (preparing takes far longer than a benchmark row should wait).
#pragma once

#include "circuit/CircuitEngine.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vantor::bench
{
// CPU time of the calling thread in seconds, so other load on the machine does not count.
inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Guitar-like test signal at a sample rate: plucked notes every 0.4 s from a fixed eight-note
// figure, each twelve decaying harmonics with a brighter attack, scaled by gain (gain 0.2 peaks
// around 0.35, a hot pickup). pitchRatio transposes the figure (1.5 plays it a fifth above);
// startSample begins the figure that many samples in, so a second channel can play it late.
inline std::vector<double> pluckedNotes(double rate, double seconds, double gain, double pitchRatio = 1.0,
                                        int startSample = 0)
{
    constexpr double pi = 3.141592653589793;
    const double notes[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 164.81, 220.0 };
    const int length = static_cast<int>(rate * seconds);
    const int noteLength = static_cast<int>(rate * 0.4);
    std::vector<double> x(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n)
    {
        const int m = n + startSample;
        const double f0 = notes[(m / noteLength) % 8] * pitchRatio;
        const double t = static_cast<double>(m % noteLength) / rate;
        double v = 0.0;
        for (int k = 1; k <= 12; ++k)
            v += std::exp(-t * (2.5 + 1.5 * k)) / k * std::sin(2.0 * pi * f0 * k * t + 0.7 * k);
        x[static_cast<std::size_t>(n)] = gain * v;
    }
    return x;
}

// The same signal scaled so that its largest magnitude is 1 (full scale).
inline std::vector<double> fullScalePluckedNotes(double rate, double seconds)
{
    std::vector<double> x = pluckedNotes(rate, seconds, 1.0);
    double peak = 0.0;
    for (double v : x)
        peak = std::max(peak, std::fabs(v));
    for (double& v : x)
        v /= peak;
    return x;
}

// One object per key, default-constructed on the heap and set up by prepare(object) on first use,
// then kept for the whole program; the benchmarks copy it out. Each call site (each prepare) has a
// cache of its own.
template <typename Object, typename Key, typename Prepare>
const Object& cachedObject(const Key& key, Prepare&& prepare)
{
    static std::map<Key, std::unique_ptr<Object>> cache;
    auto& slot = cache[key];
    if (!slot)
    {
        slot = std::make_unique<Object>();
        prepare(*slot);
    }
    return *slot;
}

// A CircuitEngine prepared at factory settings for a host rate and channel count.
inline const CircuitEngine& preparedEngine(double rate, int channels)
{
    return cachedObject<CircuitEngine>(std::make_pair(rate, channels), [rate, channels](CircuitEngine& engine) {
        engine.setSettings(CircuitSettings {}, 1);
        engine.prepare(rate, channels);
    });
}
} // namespace vantor::bench
