// Cost of the oversampling engine per mode, host rate and channel count.
//
// Counter "cpu_per_audio_s": CPU seconds spent per second of audio processed, i.e. the fraction of one
// core that real time needs (0.25 means a quarter of a core).
#include "bench/BenchSupport.h"
#include "circuit/CircuitEngine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using vantor::bench::preparedEngine;

namespace
{
constexpr int blockSize = 512;

// Guitar-like test signal: plucked notes every 0.4 s peaking around 0.3 (a hot single-coil pickup
// into a high-impedance input).
std::vector<double> guitarSignal(double rate, double seconds)
{
    return vantor::bench::pluckedNotes(rate, seconds, 0.12);
}

// Args: oversampling factor, host rate, channels, drive (0 factory settings, 1 drive at 1).
void BM_ProcessStereoSample(benchmark::State& state)
{
    const int factor = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    const int channels = static_cast<int>(state.range(2));
    const bool fullDrive = state.range(3) != 0;

    auto engine = std::make_unique<vantor::CircuitEngine>(preparedEngine(rate, channels));
    vantor::CircuitSettings settings;
    if (fullDrive)
        settings.drive = 1.0;
    engine->setSettings(settings, factor);
    engine->reset();

    const std::vector<double> signal = guitarSignal(rate, 3.2);
    size_t position = 0;
    double sink = 0.0;

    for (auto _ : state)
    {
        engine->setSettings(settings, factor);
        for (int i = 0; i < blockSize; ++i)
        {
            double l = signal[position];
            double r = 0.9 * signal[position];
            engine->processStereoSample(l, r);
            sink += l + r;
            if (++position == signal.size())
                position = 0;
        }
        benchmark::DoNotOptimize(sink);
    }

    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(static_cast<double>(blockSize) / rate,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string(factor == 1   ? "1x"
                               : factor == 2 ? "2x"
                                             : "4x")
                   + (channels == 2 ? " stereo" : " mono") + (fullDrive ? " drive1" : " factory"));
}

void processArguments(benchmark::internal::Benchmark* b)
{
    for (int factor : { 1, 2, 4 })
        for (int rate : { 44100, 48000, 96000 })
            for (int channels : { 2, 1 })
                for (int drive : { 0, 1 })
                    b->Args({ factor, rate, channels, drive });
}

BENCHMARK(BM_ProcessStereoSample)->Apply(processArguments)->Unit(benchmark::kMicrosecond)->MinTime(0.3);

// Args: host rate, channels. Prepares all three instances (each warms up for 0.35 s of its internal rate).
void BM_Prepare(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    auto engine = std::make_unique<vantor::CircuitEngine>();
    engine->setSettings(vantor::CircuitSettings {}, 1);
    for (auto _ : state)
    {
        engine->prepare(rate, channels);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_Prepare)
    ->Args({ 44100, 2 })
    ->Args({ 48000, 2 })
    ->Args({ 96000, 2 })
    ->Args({ 48000, 1 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The resampling chain alone (upsampler, kept phases, decimator or delay line) around a model that does
// nothing: the engine's own share of the cost. Arg: path index 0 "1x", 1 "2x", 2 "4x".
struct PassThroughModel
{
    void processSample(double&, double&) {}
};

void BM_ResamplingChain(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    auto path = std::make_unique<vantor::OversampledCircuit<PassThroughModel>>();
    path->designResamplers(index);
    double delayLine[2][vantor::alignmentDelayLength] = {};
    std::uint64_t delayIndex = 0;
    const std::vector<double> signal = guitarSignal(48000.0, 1.0);
    size_t position = 0;
    double sink = 0.0;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            double l = signal[position];
            double r = 0.9 * signal[position];
            path->processHostFrame(index, delayLine, delayIndex, l, r);
            sink += l + r;
            if (++position == signal.size())
                position = 0;
        }
        benchmark::DoNotOptimize(sink);
    }
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(static_cast<double>(blockSize) / 48000.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ResamplingChain)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
} // namespace
