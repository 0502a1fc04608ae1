// Cost of one AmpCircuit::processSample at the internal rates the oversampling engine runs:
// 96 kHz (2x of 48 kHz: power section every sample, pre-warped companions) and 192 kHz
// (4x of 48 kHz: power section every second sample), stereo and mono, on silence and on a
// full-scale guitar-like signal, at drive 0.35 and 1.
//
// Counters: ns_per_sample is the CPU time of one internal sample (both channels when stereo);
// realtime_core_fraction is the share of one core that running the instance in real time at
// its internal rate takes (1.0 = a whole core).

#include "circuit/AmpCircuit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

using namespace vantor;

namespace
{
struct Config
{
    double rate;
    int divisor;
};

const Config configs[] = {{96000.0, 1}, {192000.0, 2}};

// CPU time of the calling thread, so other load on the machine does not count.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

const AmpCircuit& prepared(int configIndex, int channels)
{
    static std::map<std::pair<int, int>, std::unique_ptr<AmpCircuit>> cache;
    auto& slot = cache[{configIndex, channels}];
    if (!slot)
    {
        slot = std::make_unique<AmpCircuit>();
        slot->powerStepDivisor = configs[configIndex].divisor;
        slot->prewarp = true;
        slot->setTargetSettings(CircuitSettings{});
        slot->prepare(configs[configIndex].rate, channels);
    }
    return *slot;
}

// Plucked notes as decaying sawtooth bursts, a new note every quarter second, peak 1.
std::vector<double> guitarLike(double rate, double seconds)
{
    const double notes[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 196.0, 110.0};
    const auto total = static_cast<std::size_t>(seconds * rate);
    const auto spacing = static_cast<std::size_t>(0.25 * rate);
    std::vector<double> x(total, 0.0);
    for (std::size_t k = 0; k * spacing < total; ++k)
    {
        const double f = notes[k % 8];
        for (std::size_t i = k * spacing; i < total; ++i)
        {
            const double t = static_cast<double>(i - k * spacing) / rate;
            const double phase = f * t - std::floor(f * t);
            x[i] += (2.0 * phase - 1.0) * std::exp(-t / 0.35);
        }
    }
    double peak = 0.0;
    for (double v : x)
        peak = std::fmax(peak, std::fabs(v));
    for (double& v : x)
        v /= peak;
    return x;
}

void BM_AmpCircuitProcessSample(benchmark::State& state)
{
    const int configIndex = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    const bool playing = state.range(2) != 0;
    const double drive = state.range(3) != 0 ? 1.0 : 0.35;
    const double rate = configs[configIndex].rate;

    AmpCircuit a = prepared(configIndex, channels);
    CircuitSettings s;
    s.drive = drive;
    a.setTargetSettings(s);
    // Let the drive glide arrive before timing.
    for (int i = 0; i < static_cast<int>(0.6 * rate); ++i)
    {
        double l = 0.0, r = 0.0;
        a.processSample(l, r);
    }

    const std::vector<double> x = playing ? guitarLike(rate, 2.0) : std::vector<double>(1024, 0.0);
    std::size_t pos = 0;
    const double startSeconds = threadCpuSeconds();
    for (auto _ : state)
    {
        double l = x[pos];
        double r = x[pos];
        a.processSample(l, r);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
        if (++pos == x.size())
            pos = 0;
    }

    const double seconds = threadCpuSeconds() - startSeconds;
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["ns_per_sample"] = benchmark::Counter(seconds * 1e9 / iterations);
    state.counters["realtime_core_fraction"] = benchmark::Counter(seconds * rate / iterations);
    state.SetLabel(std::string(rate == 96000.0 ? "96k" : "192k") + (channels == 2 ? " stereo" : " mono")
                   + (playing ? " guitar" : " idle") + (drive == 1.0 ? " drive 1" : " drive 0.35"));
}
} // namespace

BENCHMARK(BM_AmpCircuitProcessSample)
    ->ArgNames({"rate", "channels", "signal", "drive"})
    ->ArgsProduct({{0, 1}, {2, 1}, {0, 1}, {0, 1}})
    ->MinTime(0.3);
