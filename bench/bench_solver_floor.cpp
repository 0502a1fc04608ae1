// What one step of the model's node solves costs at the least: the valve-law evaluations the
// Newton iterations are built from, timed once as a dependent chain (each evaluation needs the
// previous one's result, as consecutive Newton steps do) and once as independent calls (the
// throughput the processor reaches when nothing waits). The per-sample cost of the amplifier is
// about (evaluations per sample) x (chain time per evaluation): the solves of one sample follow
// each other, and within a solve every step waits for the one before.
//
// BM_TriodeChain/pair:0|1     triodeCurrent (one valve) or triodeCurrentPair (two lanes) chained
// BM_TriodeIndependent/pair   the same calls on inputs that do not depend on earlier results
// BM_PentodeChain/pair        pentodeCurrent / pentodeCurrentPair chained
// BM_ExpChain, BM_LogChain    the library's exp and log chained (ns per call)
// BM_ExpIndependent           exp on independent arguments

#include "circuit/ComponentTables.h"
#include "circuit/ValveEquations.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace vantor;

namespace
{
// Runs `pair` (two lanes) or `single` (one valve) as a dependent chain: each call's result sets the
// next call's input voltage, as a Newton step feeds its update into the next evaluation.
template <typename Pair, typename Single>
void runChain(benchmark::State& state, double startA, double startB, Pair&& pair, Single&& single)
{
    const bool twoLanes = state.range(0) != 0;
    double a = startA, b = startB;
    for (auto _ : state)
    {
        if (twoLanes)
            pair(a, b);
        else
            single(a);
    }
    benchmark::DoNotOptimize(a + b);
    state.SetLabel(twoLanes ? "two lanes per call" : "one valve per call");
}

// A plate load line: the next plate voltage from the current the valve just drew.
inline double nextPlateVoltage(double current)
{
    return 180.0 - 2.0e4 * current;
}

void BM_TriodeChain(benchmark::State& state)
{
    const TriodeSpec& row = triodeSpecs[0];
    runChain(
        state, 150.0, 140.0,
        [&row](double& vA, double& vB) {
            TriodeCurrents a, b;
            triodeCurrentPair(vA, -1.2, vB, -1.5, row, a, b);
            vA = nextPlateVoltage(a.plateCurrent);
            vB = nextPlateVoltage(b.plateCurrent);
        },
        [&row](double& vA) { vA = nextPlateVoltage(triodeCurrent(vA, -1.2, row).plateCurrent); });
}
BENCHMARK(BM_TriodeChain)->ArgName("pair")->Arg(0)->Arg(1);

void BM_TriodeIndependent(benchmark::State& state)
{
    const TriodeSpec& row = triodeSpecs[0];
    const bool pair = state.range(0) != 0;
    double v = 150.0, sink = 0.0;
    for (auto _ : state)
    {
        v = v < 250.0 ? v + 0.37 : 120.0;
        if (pair)
        {
            TriodeCurrents a, b;
            triodeCurrentPair(v, -1.2, v - 10.0, -1.5, row, a, b);
            sink += a.plateCurrent + b.plateCurrent;
        }
        else
        {
            sink += triodeCurrent(v, -1.2, row).plateCurrent;
        }
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_TriodeIndependent)->ArgName("pair")->Arg(0)->Arg(1);

// A screen dropping resistor: the next screen voltage from the screen current just drawn.
inline double nextScreenVoltage(double current)
{
    return 400.0 - 500.0 * current;
}

void BM_PentodeChain(benchmark::State& state)
{
    const PentodeSpec& row = pentodeSpecs[0];
    runChain(
        state, 380.0, 370.0,
        [&row](double& sA, double& sB) {
            PentodeCurrents a, b;
            pentodeCurrentPair(-30.0, sA, -32.0, sB, row, a, b);
            sA = nextScreenVoltage(a.screenCurrent);
            sB = nextScreenVoltage(b.screenCurrent);
        },
        [&row](double& sA) { sA = nextScreenVoltage(pentodeCurrent(-30.0, sA, row).screenCurrent); });
}
BENCHMARK(BM_PentodeChain)->ArgName("pair")->Arg(0)->Arg(1);

void BM_ExpChain(benchmark::State& state)
{
    double x = 0.3;
    for (auto _ : state)
        x = std::exp(-x);
    benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_ExpChain);

void BM_LogChain(benchmark::State& state)
{
    double x = 2.0;
    for (auto _ : state)
        x = 2.0 + std::log(x);
    benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_LogChain);

void BM_ExpIndependent(benchmark::State& state)
{
    double x = 0.0, sink = 0.0;
    for (auto _ : state)
    {
        x = x < 5.0 ? x + 0.013 : -5.0;
        sink += std::exp(x);
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ExpIndependent);
} // namespace
