// The real-time budget of the engine at a 48 kHz host rate, measured the way a player uses it.
//
// BM_RealTimeShare   per mode (1x, 2x, 4x), factory settings at drive 0.35 and 1, a guitar-like
//                    signal in 256-sample blocks, fed four ways: stereo, dual-mono (one channel of
//                    the signal on both inputs of a stereo engine), mono, and at rest (a stereo
//                    engine fed exact zeros, after 2 s of the signal and 5 s of zeros). Counter
//                    core_share: thread CPU seconds per second of audio (the fraction of one core
//                    real time takes); the at-rest rows also report rest_output_peak, the largest
//                    output magnitude over the measured stretch (the amplifier's idle output).
// BM_WorstBlock      one 60 s run in 256-sample blocks, 4x most of the time, with power-valve,
//                    preamp-valve, rectifier and oversampling switches and a transformer-iron
//                    sweep on the way. Counters: worst_block_share (the slowest block's CPU time
//                    over the block's 5.33 ms of audio), mean_block_share, and the run's mix.
// BM_Prepare         CircuitEngine::prepare on a new engine (48 kHz, stereo and mono).
// BM_Reprepare       prepare again at the same rate and channel count, after playing.
//
// CPU time is the calling thread's (CLOCK_THREAD_CPUTIME_ID), so other load on the machine does not
// count; the prepare benchmarks report wall-clock time, since preparation may use several threads.

#include "bench/BenchSupport.h"
#include "circuit/CircuitEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace vantor;
using vantor::bench::preparedEngine;
using vantor::bench::threadCpuSeconds;

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 256;

// Interleaved stereo phrase of plucked notes every 0.4 s, peaks around 0.35 (a hot pickup); the right
// channel plays a fifth above, half a note later.
std::vector<double> guitarPhrase(double seconds)
{
    const int halfNote = static_cast<int>(hostRate * 0.4) / 2;
    const std::vector<double> left = bench::pluckedNotes(hostRate, seconds, 0.2);
    const std::vector<double> right = bench::pluckedNotes(hostRate, seconds, 0.2, 1.5, halfNote);
    std::vector<double> x(2 * left.size());
    for (std::size_t n = 0; n < left.size(); ++n)
    {
        x[2 * n] = left[n];
        x[2 * n + 1] = right[n];
    }
    return x;
}

const std::vector<double>& phrase()
{
    static const std::vector<double> x = guitarPhrase(4.0);
    return x;
}

struct Player
{
    std::size_t position = 0;
    double sink = 0.0;
    double silentPeak = 0.0; // largest output magnitude while fed zeros

    // The stereo phrase, a different part on each channel; with dualMono, its left channel on both
    // channels, the same value bit for bit in each.
    void playBlock(CircuitEngine& engine, bool dualMono = false)
    {
        const std::vector<double>& x = phrase();
        for (int i = 0; i < blockSize; ++i)
        {
            double l = x[position];
            double r = x[dualMono ? position : position + 1];
            engine.processStereoSample(l, r);
            sink += l + r;
            position += 2;
            if (position == x.size())
                position = 0;
        }
    }

    // Exact zeros on both channels.
    void playSilentBlock(CircuitEngine& engine)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            double l = 0.0;
            double r = 0.0;
            engine.processStereoSample(l, r);
            sink += l + r;
            silentPeak = std::fmax(silentPeak, std::fmax(std::fabs(l), std::fabs(r)));
        }
    }
};

int blocksOf(double seconds)
{
    return static_cast<int>(seconds * hostRate / blockSize);
}

// What a BM_RealTimeShare row feeds the engine.
enum Input : int
{
    stereo = 0,   // the stereo phrase into a stereo engine
    dualMono = 1, // one channel of the phrase on both inputs of a stereo engine
    mono = 2,     // the phrase into a mono engine
    atRest = 3,   // exact zeros into a stereo engine that has played and then rested (below)
};

const char* inputName(int input)
{
    const char* names[] = { "stereo", "dual-mono", "mono", "at rest" };
    return names[input];
}

// The at-rest rows: 2 s of the phrase (the settings glide in meanwhile), then 5 s of exact zeros
// before the measured stretch, so the row reports what silence costs once the amplifier's tails
// have died away, not while they ring.
constexpr double restPlayingSeconds = 2.0;
constexpr double restSilentSeconds = 5.0;

// A stereo engine at the given settings after the phrase and the silence, made once per mode and
// drive and copied out by each run of the row.
const CircuitEngine& restedEngine(int factor, const CircuitSettings& settings)
{
    const auto key = std::make_pair(factor, settings.drive);
    return bench::cachedObject<CircuitEngine>(key, [factor, &settings](CircuitEngine& engine) {
        engine = preparedEngine(hostRate, 2);
        engine.setSettings(settings, factor);
        engine.reset();
        Player player;
        for (int b = 0; b < blocksOf(restPlayingSeconds); ++b)
        {
            engine.setSettings(settings, factor);
            player.playBlock(engine);
        }
        for (int b = 0; b < blocksOf(restSilentSeconds); ++b)
        {
            engine.setSettings(settings, factor);
            player.playSilentBlock(engine);
        }
    });
}

// A prepared engine for the row, its settings glided in: 0.8 s of what the row plays (the
// compensation settles meanwhile), or the rested engine for the at-rest rows.
std::unique_ptr<CircuitEngine> engineForRow(int input, int factor, const CircuitSettings& settings, Player& player)
{
    if (input == atRest)
        return std::make_unique<CircuitEngine>(restedEngine(factor, settings));

    auto engine = std::make_unique<CircuitEngine>(preparedEngine(hostRate, input == mono ? 1 : 2));
    engine->setSettings(settings, factor);
    engine->reset();
    for (int b = 0; b < blocksOf(0.8); ++b)
        player.playBlock(*engine, input == dualMono);
    return engine;
}

std::string modeName(int factor)
{
    return std::to_string(factor) + "x";
}

// Args: oversampling factor, input (Input), drive x 100.
void BM_RealTimeShare(benchmark::State& state)
{
    const int factor = static_cast<int>(state.range(0));
    const int input = static_cast<int>(state.range(1));
    const double drive = static_cast<double>(state.range(2)) / 100.0;

    CircuitSettings settings;
    settings.drive = drive;
    Player player;
    const auto engine = engineForRow(input, factor, settings, player);

    long blocks = 0;
    const double start = threadCpuSeconds();
    for (auto _ : state)
    {
        engine->setSettings(settings, factor);
        if (input == atRest)
            player.playSilentBlock(*engine);
        else
            player.playBlock(*engine, input == dualMono);
        ++blocks;
    }
    const double cpu = threadCpuSeconds() - start;
    benchmark::DoNotOptimize(player.sink);

    const double audioSeconds = static_cast<double>(blocks) * blockSize / hostRate;
    state.counters["core_share"] = benchmark::Counter(cpu / audioSeconds);
    if (input == atRest)
        state.counters["rest_output_peak"] = benchmark::Counter(player.silentPeak);
    state.SetLabel(modeName(factor) + " " + inputName(input) + " drive "
                   + (drive == 1.0 ? std::string("1") : std::string("0.35")));
}

BENCHMARK(BM_RealTimeShare)
    ->ArgNames({ "mode", "input", "drive" })
    ->ArgsProduct({ { 1, 2, 4 }, { stereo, dualMono, mono, atRest }, { 35, 100 } })
    ->MinTime(1.0)
    ->Unit(benchmark::kMicrosecond);

// Settings and mode of block b of the 60 s run: 4x throughout except 2 s at 2x and 2 s at 1x, a
// power-valve change every 6 s, a preamp-valve and a rectifier change every 10 s, and the iron
// swept from 0 to 1 and back over the whole run (the smoothing glides it on every sample).
void worstBlockSettings(long block, CircuitSettings& s, int& factor)
{
    const double t = static_cast<double>(block) * blockSize / hostRate;
    s = CircuitSettings {};
    s.drive = 0.6;
    s.pentode = static_cast<int>(t / 6.0) % 4;
    s.triode = static_cast<int>(t / 10.0) % 3;
    s.rectifier = static_cast<int>(t / 10.0 + 1.0) % 3;
    const double sweep = t / 30.0;
    s.transformer = sweep <= 1.0 ? sweep : 2.0 - sweep;
    factor = (t >= 20.0 && t < 22.0) ? 2 : ((t >= 40.0 && t < 42.0) ? 1 : 4);
}

void BM_WorstBlock(benchmark::State& state)
{
    const long totalBlocks = static_cast<long>(60.0 * hostRate / blockSize);
    const double blockSeconds = blockSize / hostRate;
    double worst = 0.0, total = 0.0;
    benchmark::DoNotOptimize(phrase().data()); // build the test signal before any block is timed
    for (auto _ : state)
    {
        auto engine = std::make_unique<CircuitEngine>(preparedEngine(hostRate, 2));
        CircuitSettings s;
        int factor = 4;
        worstBlockSettings(0, s, factor);
        engine->setSettings(s, factor);
        engine->reset();
        Player player;
        for (long b = 0; b < totalBlocks; ++b)
        {
            worstBlockSettings(b, s, factor);
            const double start = threadCpuSeconds();
            engine->setSettings(s, factor);
            player.playBlock(*engine);
            const double spent = threadCpuSeconds() - start;
            worst = std::fmax(worst, spent);
            total += spent;
        }
        benchmark::DoNotOptimize(player.sink);
    }
    state.counters["worst_block_share"] = benchmark::Counter(worst / blockSeconds);
    state.counters["mean_block_share"] =
        benchmark::Counter(total / (static_cast<double>(totalBlocks * state.iterations()) * blockSeconds));
}

BENCHMARK(BM_WorstBlock)->Iterations(1)->Unit(benchmark::kSecond);

// Arg: channels. Wall-clock time of the first prepare of a new engine.
void BM_Prepare(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    double seconds = 0.0;
    for (auto _ : state)
    {
        auto engine = std::make_unique<CircuitEngine>();
        engine->setSettings(CircuitSettings {}, 1);
        const auto start = std::chrono::steady_clock::now();
        engine->prepare(hostRate, channels);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(engine->getFadeGain());
    }
    state.counters["prepare_ms"] = benchmark::Counter(1e3 * seconds);
}

BENCHMARK(BM_Prepare)->Arg(2)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Arg: channels. Wall-clock time of preparing again at the same rate and channel count, after the
// engine has played with other settings.
void BM_Reprepare(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    auto engine = std::make_unique<CircuitEngine>(preparedEngine(hostRate, channels));
    double seconds = 0.0;
    for (auto _ : state)
    {
        CircuitSettings s;
        s.drive = 0.9;
        engine->setSettings(s, 4);
        Player player;
        for (int b = 0; b < 20; ++b)
            player.playBlock(*engine);
        const auto start = std::chrono::steady_clock::now();
        engine->prepare(hostRate, channels);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(player.sink);
    }
    state.counters["prepare_ms"] = benchmark::Counter(1e3 * seconds);
}

BENCHMARK(BM_Reprepare)->Arg(2)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace
