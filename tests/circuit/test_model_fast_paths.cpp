// The model's fast paths give exactly what the plain paths give: the paired triode evaluation,
// per-row constants for rows outside the component tables, the cached half steps, and the
// engine's preparation on several threads (and again, reusing the settled snapshot).

#include "circuit/AmpCircuit.h"
#include "circuit/CircuitEngine.h"
#include "circuit/PowerStageSolvers.h"
#include "circuit/ValveEquations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace vantor;

namespace
{
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameCurrents(const TriodeCurrents& a, const TriodeCurrents& b)
{
    return sameBits(a.plateCurrent, b.plateCurrent) && sameBits(a.plateConductance, b.plateConductance)
           && sameBits(a.transconductance, b.transconductance);
}

// Plate-to-cathode and grid-to-cathode voltages over the whole range the circuit visits, with the
// dead cases (plate at or below the cathode, grid far below cut-off, softplus saturation) and NaN.
std::vector<double> plateVoltages()
{
    return { -5.0, 0.0, 1e-9, 0.5, 3.0, 40.0, 120.0, 250.0, 400.0, 650.0, std::numeric_limits<double>::quiet_NaN() };
}

std::vector<double> gridVoltages()
{
    return {
        -400.0, -60.0, -8.0, -2.5, -1.0, -0.2, 0.0, 0.3, 1.5, 5.0, 80.0, std::numeric_limits<double>::quiet_NaN()
    };
}

TEST(TriodeCurrentPair, EachValveBitIdenticalToTriodeCurrent)
{
    for (const TriodeSpec& row : triodeSpecs)
        for (double vpkA : plateVoltages())
            for (double vgkA : gridVoltages())
                for (double vpkB : { 0.0, 180.0 })
                    for (double vgkB : { -1.3, -300.0 })
                    {
                        TriodeCurrents a {}, b {};
                        triodeCurrentPair(vpkA, vgkA, vpkB, vgkB, row, a, b);
                        const TriodeCurrents ra = triodeCurrent(vpkA, vgkA, row);
                        const TriodeCurrents rb = triodeCurrent(vpkB, vgkB, row);
                        // NaN results are compared as NaN, not bit for bit.
                        if (std::isnan(ra.plateCurrent))
                        {
                            EXPECT_TRUE(std::isnan(a.plateCurrent)) << row.name << " " << vpkA << " " << vgkA;
                        }
                        else
                        {
                            EXPECT_TRUE(sameCurrents(a, ra)) << row.name << " " << vpkA << " " << vgkA;
                        }
                        EXPECT_TRUE(sameCurrents(b, rb)) << row.name << " " << vpkB << " " << vgkB;
                        // Swapped lanes give the same valves.
                        TriodeCurrents a2 {}, b2 {};
                        triodeCurrentPair(vpkB, vgkB, vpkA, vgkA, row, b2, a2);
                        EXPECT_TRUE(sameCurrents(b2, rb));
                        if (!std::isnan(ra.plateCurrent))
                        {
                            EXPECT_TRUE(sameCurrents(a2, ra));
                        }
                    }
}

TEST(PentodeCurrentPair, EachValveBitIdenticalToPentodeCurrent)
{
    const double grids[] = { -200.0, -60.0, -35.0, -12.0, -2.0, 0.0, 3.0 };
    const double screens[] = { -1.0, 0.0, 5e-10, 2.0, 120.0, 300.0, 420.0 };
    for (const PentodeSpec& row : pentodeSpecs)
        for (double vg1 : grids)
            for (double vg2 : screens)
            {
                PentodeCurrents a {}, b {};
                pentodeCurrentPair(vg1, vg2, -30.0, 380.0, row, a, b);
                const PentodeCurrents ra = pentodeCurrent(vg1, vg2, row);
                const PentodeCurrents rb = pentodeCurrent(-30.0, 380.0, row);
                EXPECT_EQ(0, std::memcmp(&a, &ra, sizeof a)) << row.name << " " << vg1 << " " << vg2;
                EXPECT_EQ(0, std::memcmp(&b, &rb, sizeof b)) << row.name;
                pentodeCurrentPair(vg1, 0.0, vg1, vg2, row, a, b);
                EXPECT_EQ(0, std::memcmp(&b, &ra, sizeof b)) << row.name << " " << vg1 << " " << vg2;
            }
}

// The paired screen solve gives each valve what solveScreenNode gives it, whichever valve
// converges first (or neither, after six steps).
TEST(ScreenNodePair, EachValveBitIdenticalToSolveScreenNode)
{
    for (const PentodeSpec& row : pentodeSpecs)
    {
        ScreenProblem problem;
        problem.pentode = &row;
        problem.powerStep = 1.0 / 96000.0;
        problem.screenSupply = row.nominalSupplyVoltage - 20.0;
        const double cases[][3] = { { row.nominalBiasVoltage, 380.0, 400.0 },
                                    { -2.0, 380.0, 30.0 },
                                    { row.nominalBiasVoltage, 500.0, -5.0 },
                                    { -150.0, -3.0, 400.0 },
                                    { 0.0, 200.0, 10.0 },
                                    { row.nominalBiasVoltage, 395.0, 260.0 } };
        for (const auto& a : cases)
            for (const auto& b : cases)
            {
                PentodeCurrents pa {}, pb {};
                solveScreenNodePair(problem, a[0], a[1], a[2], b[0], b[1], b[2], pa, pb);
                const PentodeCurrents ra = solveScreenNode(problem, a[0], a[1], a[2]);
                const PentodeCurrents rb = solveScreenNode(problem, b[0], b[1], b[2]);
                EXPECT_EQ(0, std::memcmp(&pa, &ra, sizeof pa)) << row.name;
                EXPECT_EQ(0, std::memcmp(&pb, &rb, sizeof pb)) << row.name;
            }
    }
}

// Two cores stepped side by side give each what transformerPrimary gives it, from prepared and
// unprepared contexts, across the loop, deep saturation and tiny fluxes.
TEST(TransformerPrimaryPair, EachCoreBitIdenticalToTransformerPrimary)
{
    TransformerCore cores[4];
    buildTransformerCores(0.7, cores);
    const double fluxes[] = { 0.0, 1e-9, 0.01, -0.2, 0.6, -1.5, 4.0 };
    for (const TransformerCore& core : cores)
        for (double f0 : fluxes)
            for (double f1 : fluxes)
                for (bool prepared : { true, false })
                {
                    TransformerPrimaryContext a, b;
                    a.core = b.core = core;
                    a.step = b.step = 1.0 / 96000.0;
                    a.halfStep = b.halfStep = 0.5 / 96000.0;
                    a.state = coreResolve(0.3 * f0, 0.0, 0.0, core);
                    a.previousFlux = a.state.flux;
                    a.previousVoltage = 12.0;
                    b.state = coreResolve(-0.5 * f1, 2e5, 0.0, core);
                    b.previousFlux = b.state.flux;
                    b.previousVoltage = -40.0;
                    if (prepared)
                    {
                        prepareTransformerPrimary(a);
                        prepareTransformerPrimary(b);
                    }
                    CoreStepResult ra {}, rb {};
                    transformerPrimaryPair(a, f0, b, f1, ra, rb);
                    const CoreStepResult ea = transformerPrimary(a, f0);
                    const CoreStepResult eb = transformerPrimary(b, f1);
                    EXPECT_EQ(0, std::memcmp(&ra, &ea, sizeof ra)) << f0 << " " << f1;
                    EXPECT_EQ(0, std::memcmp(&rb, &eb, sizeof rb)) << f0 << " " << f1;
                }
}

// Stepping both channels side by side gives each channel what stepChannel gives it alone, on
// power steps and in between (divisor 2), with the channels far apart.
TEST(ChannelPair, EachChannelBitIdenticalToStepChannel)
{
    for (int divisor : { 1, 2 })
    {
        AmpCircuit a;
        a.powerStepDivisor = divisor;
        a.prewarp = true;
        CircuitSettings settings;
        settings.drive = 0.9;
        a.setTargetSettings(settings);
        a.prepare(16000.0, 2);
        AmpCircuit b = a;
        for (int n = 0; n < 3000; ++n)
        {
            const double x = 0.8 * std::sin(0.021 * n) + 0.1 * std::sin(0.37 * n);
            double l = x, r = n % 400 < 200 ? 0.0 : -0.5 * x;
            a.stepChannelPair(a.channelStates[0], a.channelStates[1], l, r);
            const double lb = b.stepChannel(b.channelStates[0], x);
            const double rb = b.stepChannel(b.channelStates[1], n % 400 < 200 ? 0.0 : -0.5 * x);
            ASSERT_TRUE(sameBits(l, lb) && sameBits(r, rb)) << "divisor " << divisor << " sample " << n;
            a.powerSubStep = (a.powerSubStep + 1) % divisor;
            b.powerSubStep = a.powerSubStep;
        }
        EXPECT_EQ(0, std::memcmp(a.channelStates, b.channelStates, sizeof a.channelStates));
    }
}

// A row that is not one of the table's own (a copy) goes through the same constants.
TEST(ValveRowConstants, CopiedRowsGiveTheTableRowsResults)
{
    for (const TriodeSpec& row : triodeSpecs)
    {
        const TriodeSpec copy = row;
        for (double vpk : plateVoltages())
            for (double vgk : gridVoltages())
            {
                const TriodeCurrents a = triodeCurrent(vpk, vgk, row);
                const TriodeCurrents b = triodeCurrent(vpk, vgk, copy);
                if (!std::isnan(a.plateCurrent))
                {
                    EXPECT_TRUE(sameCurrents(a, b)) << row.name;
                }
            }
    }
    for (const PentodeSpec& row : pentodeSpecs)
    {
        const PentodeSpec copy = row;
        for (double vg1 : { -80.0, -30.0, -5.0, 0.0, 2.0 })
            for (double vg2 : { 0.0, 50.0, 250.0, 400.0 })
            {
                const PentodeCurrents a = pentodeCurrent(vg1, vg2, row);
                const PentodeCurrents b = pentodeCurrent(vg1, vg2, copy);
                EXPECT_TRUE(std::memcmp(&a, &b, sizeof a) == 0) << row.name << " " << vg1 << " " << vg2;
            }
    }
}

// The cached half steps follow every change of the fields they depend on, even without a prepare.
TEST(RunningHalfSteps, FollowRateDivisorAndPrewarp)
{
    AmpCircuit a;
    struct Case
    {
        double rate;
        int divisor;
        bool prewarp;
    };
    for (const Case& c : { Case { 96000.0, 1, true }, Case { 192000.0, 2, true }, Case { 192000.0, 1, false },
                           Case { 96000.0, 1, true }, Case { 44100.0, 2, false }, Case { 8000.0, 1, true } })
    {
        a.timeStep = 1.0 / c.rate;
        a.powerStepDivisor = c.divisor;
        a.prewarp = c.prewarp;
        const AmpCircuit::HalfSteps& h = a.runningHalfSteps();
        EXPECT_TRUE(sameBits(h.preamp, a.prewarpedHalfStep(a.timeStep, companionWarpFrequency)));
        EXPECT_TRUE(sameBits(h.power, a.prewarpedHalfStep(c.divisor * a.timeStep, companionWarpFrequency)));
    }
}

// The engine's threaded preparation leaves every instance exactly as preparing it alone does, and
// preparing the engine again (after playing) gives the same engine as a new one.
TEST(EnginePrepare, ThreadedAndRepeatedPreparationEqualPlainPreparation)
{
    constexpr double hostRate = 8000.0; // low rate: the rate does not matter here
    CircuitSettings target;
    target.drive = 0.7;

    auto fresh = std::make_unique<CircuitEngine>();
    fresh->setSettings(target, 4);
    fresh->prepare(hostRate, 2);

    for (int i = 0; i < CircuitEngine::numInstances; ++i)
    {
        AmpCircuit alone;
        alone.setTargetSettings(target);
        alone.powerStepDivisor = i == 1 ? 2 : 1;
        alone.prewarp = i != 2;
        alone.prepare((i == 0 ? 2.0 : 4.0) * hostRate, 2);
        const AmpCircuit& inEngine = fresh->getInstance(i).circuit;
        EXPECT_EQ(0, std::memcmp(alone.settledChannelStates, inEngine.settledChannelStates,
                                 sizeof alone.settledChannelStates))
            << "instance " << i;
        EXPECT_EQ(0, std::memcmp(&alone.settledSupply, &inEngine.settledSupply, sizeof alone.settledSupply));
    }

    auto again = std::make_unique<CircuitEngine>();
    again->setSettings(CircuitSettings {}, 1);
    again->prepare(hostRate, 2);
    for (int n = 0; n < 2000; ++n)
    {
        double l = 0.3 * std::sin(0.05 * n), r = 0.2;
        again->processStereoSample(l, r);
    }
    again->setSettings(target, 4);
    again->prepare(hostRate, 2);

    for (int n = 0; n < 3000; ++n)
    {
        const double x = 0.4 * std::sin(0.031 * n);
        double lf = x, rf = -x, la = x, ra = -x;
        fresh->processStereoSample(lf, rf);
        again->processStereoSample(la, ra);
        ASSERT_TRUE(sameBits(lf, la) && sameBits(rf, ra)) << "sample " << n;
    }
}
} // namespace
