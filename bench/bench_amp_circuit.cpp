// Cost of one AmpCircuit::processSample at the internal rates the oversampling engine runs:
// 96 kHz (2x of 48 kHz: power section every sample, pre-warped companions) and 192 kHz
// (4x of 48 kHz: power section every second sample), stereo and mono, on silence and on a
// full-scale guitar-like signal (bench/BenchSupport.h), at drive 0.35 and 1.
//
// Counters: ns_per_sample is the CPU time of one internal sample (both channels when stereo);
// realtime_core_fraction is the share of one core that running the instance in real time at
// its internal rate takes (1.0 = a whole core).

#include "bench/BenchSupport.h"
#include "circuit/AmpCircuit.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

using namespace vantor;
using vantor::bench::threadCpuSeconds;

namespace
{
struct Config
{
    double rate;
    int divisor;
};

const Config configs[] = { { 96000.0, 1 }, { 192000.0, 2 } };

const AmpCircuit& prepared(int configIndex, int channels)
{
    return bench::cachedObject<AmpCircuit>(std::make_pair(configIndex, channels),
                                           [configIndex, channels](AmpCircuit& a) {
                                               a.powerStepDivisor = configs[configIndex].divisor;
                                               a.prewarp = true;
                                               a.setTargetSettings(CircuitSettings {});
                                               a.prepare(configs[configIndex].rate, channels);
                                           });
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

    const std::vector<double> x = playing ? bench::fullScalePluckedNotes(rate, 2.0) : std::vector<double>(1024, 0.0);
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
    ->ArgNames({ "rate", "channels", "signal", "drive" })
    ->ArgsProduct({ { 0, 1 }, { 2, 1 }, { 0, 1 }, { 0, 1 } })
    ->MinTime(0.3);
