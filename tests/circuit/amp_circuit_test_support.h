#pragma once

// Shared helpers of the amplifier-instance tests: prepared instances cached per configuration
// (preparing runs 0.35 s of circuit, so tests fork a prepared instance by copying it), test
// signals and state checks.

#include "circuit/AmpCircuit.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace vantor::testing
{

struct CircuitConfig
{
    double rate = 96000.0;
    int channels = 2;
    int divisor = 1;
    bool prewarp = true;

    bool operator<(const CircuitConfig& o) const
    {
        return std::tie(rate, channels, divisor, prewarp) < std::tie(o.rate, o.channels, o.divisor, o.prewarp);
    }
};

// A prepared instance (factory target settings), built once per configuration and copied out.
inline AmpCircuit preparedCircuit(const CircuitConfig& config = {})
{
    static std::map<CircuitConfig, std::unique_ptr<AmpCircuit>> cache;
    auto& slot = cache[config];
    if (!slot)
    {
        slot = std::make_unique<AmpCircuit>();
        slot->powerStepDivisor = config.divisor;
        slot->prewarp = config.prewarp;
        slot->setTargetSettings(CircuitSettings {});
        slot->prepare(config.rate, config.channels);
    }
    return *slot;
}

// A prepared instance whose settings have already glided to `settings` (run on silence for
// `seconds`), so a measurement starts from a settled circuit at those settings.
inline AmpCircuit settledAt(const CircuitSettings& settings, const CircuitConfig& config = {}, double seconds = 0.6)
{
    AmpCircuit a = preparedCircuit(config);
    a.setTargetSettings(settings);
    const auto n = static_cast<long>(seconds * a.sampleRate);
    for (long i = 0; i < n; ++i)
    {
        double l = 0.0, r = 0.0;
        a.processSample(l, r);
    }
    return a;
}

// Runs the same mono signal into both inputs; returns the left outputs.
inline std::vector<double> run(AmpCircuit& a, const std::vector<double>& input)
{
    std::vector<double> out(input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        double l = input[i], r = input[i];
        a.processSample(l, r);
        out[i] = l;
    }
    return out;
}

inline std::vector<double> silence(double seconds, double rate)
{
    return std::vector<double>(static_cast<std::size_t>(seconds * rate), 0.0);
}

inline std::vector<double> sine(double amplitude, double frequency, double seconds, double rate)
{
    std::vector<double> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * std::sin(6.283185307179586 * frequency * static_cast<double>(i) / rate);
    return x;
}

// A guitar-like phrase: plucked strings (Karplus-Strong with a loss filter), one note after
// another, each ringing on while the next starts. Deterministic; peak about `peak`.
inline std::vector<double> pluckedPhrase(double seconds, double rate, double peak = 1.0)
{
    const double notes[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 196.0, 146.83 };
    const std::size_t total = static_cast<std::size_t>(seconds * rate);
    std::vector<double> out(total, 0.0);
    const std::size_t spacing = static_cast<std::size_t>(0.25 * rate);
    std::uint32_t seed = 12345u;
    auto noise = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    for (std::size_t k = 0; k * spacing < total; ++k)
    {
        const double f = notes[k % (sizeof(notes) / sizeof(notes[0]))];
        const std::size_t period = static_cast<std::size_t>(rate / f);
        std::vector<double> line(period);
        for (double& v : line)
            v = noise();
        double previous = 0.0;
        std::size_t pos = 0;
        for (std::size_t i = k * spacing; i < total; ++i)
        {
            const double y = line[pos];
            const double next = 0.996 * 0.5 * (y + previous);
            previous = y;
            line[pos] = next;
            pos = pos + 1 == period ? 0 : pos + 1;
            out[i] += y;
        }
    }
    double m = 0.0;
    for (double v : out)
        m = std::fmax(m, std::fabs(v));
    if (m > 0.0)
        for (double& v : out)
            v *= peak / m;
    return out;
}

inline double rms(const std::vector<double>& x, std::size_t from = 0, std::size_t to = 0)
{
    if (to == 0 || to > x.size())
        to = x.size();
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i)
        s += x[i] * x[i];
    return to > from ? std::sqrt(s / static_cast<double>(to - from)) : 0.0;
}

inline double peakOf(const std::vector<double>& x, std::size_t from = 0, std::size_t to = 0)
{
    if (to == 0 || to > x.size())
        to = x.size();
    double m = 0.0;
    for (std::size_t i = from; i < to; ++i)
        m = std::fmax(m, std::fabs(x[i]));
    return m;
}

// Every value of a plain record of doubles is finite.
template <typename Record>
bool allFinite(const Record& record)
{
    static_assert(sizeof(Record) % sizeof(double) == 0, "a record of doubles");
    const std::size_t n = sizeof(Record) / sizeof(double);
    for (std::size_t i = 0; i < n; ++i)
    {
        double v;
        std::memcpy(&v, reinterpret_cast<const unsigned char*>(&record) + i * sizeof(double), sizeof(double));
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

template <typename Record>
bool bitIdentical(const Record& a, const Record& b)
{
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

} // namespace vantor::testing
