/*
 * Exercises the screen-node solver and the push-pull output-primary solver for each of the four
 * power valve types at one 96 kHz step. Helpers build one shared circuit and one set of
 * transformer cores on first use. They derive the plate and screen supplies from each valve's
 * nominal supply and assemble an idle PushPullProblem. screenResidual rebuilds the screen node's
 * current balance on its own, so solveScreenNode results can be checked against it. solve brackets
 * pushPullResidual symmetrically around zero and counts how often it is evaluated; the tests then
 * check convergence, clamping, balance, bracket limits and that the slope matches a finite
 * difference.
 */
#include "circuit/AmpCircuit.h"
#include "circuit/ComponentTables.h"
#include "circuit/PowerStageSolvers.h"
#include "circuit/TransformerCore.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using vantor::NewtonEvaluation;
using vantor::PentodeCurrents;
using vantor::PushPullProblem;
using vantor::ScreenProblem;

namespace
{
// One power step per sample: powerStep is 1/96000 s, and powerStepDivisor is 1 below.
constexpr double rate = 96000.0;
constexpr double powerStep = 1.0 / rate;

const vantor::AmpCircuit& circuit96k()
{
    // Built once by an immediately invoked lambda; computeFixedCompanions is called last, after
    // the sample rate, step and prewarp flag are set.
    static const vantor::AmpCircuit c = [] {
        vantor::AmpCircuit a;
        a.sampleRate = rate;
        a.timeStep = powerStep;
        a.prewarp = true;
        a.powerStepDivisor = 1;
        a.computeFixedCompanions();
        return a;
    }();
    return c;
}

const std::array<vantor::TransformerCore, 4>& cores()
{
    // Built once with argument 0.5 and indexed by valve type p when idleProblem fills the core.
    static const std::array<vantor::TransformerCore, 4> c = vantor::buildTransformerCores(0.5);
    return c;
}

// The plate supply sits 12 V below the valve's nominal supply and the screen supply (b2) 20 V
// below, so a 450 V nominal gives 438 V and 430 V.
double b1(int p)
{
    return vantor::pentodeSpecs[p].nominalSupplyVoltage - 12.0;
}
double b2(int p)
{
    return vantor::pentodeSpecs[p].nominalSupplyVoltage - 20.0;
}

ScreenProblem screenProblem(int p)
{
    ScreenProblem s;
    s.pentode = &vantor::pentodeSpecs[p];
    s.powerStep = powerStep;
    s.screenSupply = b2(p);
    return s;
}

// Residual of the screen node at the voltage a result was computed for.
double screenResidual(const ScreenProblem& s, const PentodeCurrents& c, double vs0, double vp)
{
    const vantor::PentodeSpec& row = *s.pentode;
    // Conductance of the screen resistor plus a 1 nF capacitor companion C/T; at 96 kHz that
    // companion adds 9.6e-5 S, and the same term times vs0 is the capacitor history in source.
    const double g = 1.0 / row.screenResistor + 1e-9 / s.powerStep;
    const double source = s.screenSupply / row.screenResistor + 1e-9 / s.powerStep * vs0;
    // A negative plate voltage counts as zero, so q is 0 and the full screenShare of the space
    // current goes to the screen; at vp equal to twice the knee, q is 1 and half the share goes.
    const double vpp = std::max(vp, 0.0);
    const double q = std::pow(vpp / (2.0 * c.kneeVoltage), 2.0);
    const double ig2 = c.screenCurrent + row.screenShare * c.spaceCurrent / (1.0 + q);
    // Current balance at the solved screen voltage: what leaves through g plus the screen current,
    // minus what the supply and history inject; it is zero for an exact solution.
    return g * c.screenVoltage + ig2 - source;
}

// The output stage of valve type p at its idle point, as a power step assembles it.
PushPullProblem idleProblem(int p, double gridA, double gridB)
{
    const vantor::AmpCircuit& amp = circuit96k();
    const vantor::PentodeSpec& row = vantor::pentodeSpecs[p];
    const vantor::OutputTransformerSpec& ot = vantor::outputTransformerSpecs[p];
    const ScreenProblem screen = screenProblem(p);

    PushPullProblem pp;
    pp.pentode = &row;
    pp.supplyVoltage = b1(p);
    pp.primaryResistanceA = ot.primaryResistanceA;
    pp.primaryResistanceB = ot.primaryResistanceB;

    // Idle plate current from the bias point, one refinement of the resistive drop.
    const PentodeCurrents idle = vantor::solveScreenNode(screen, row.nominalBiasVoltage, b2(p), b1(p));
    // Starts from the full plate supply, then repeats once with the drop across half-primary A
    // removed; both halves start from this same previous current.
    double current = vantor::pentodeKneeSplitBasic(b1(p), idle, row).plateCurrent;
    current = vantor::pentodeKneeSplitBasic(b1(p) - current * ot.primaryResistanceA, idle, row).plateCurrent;
    pp.previousPlateCurrentA = current;
    pp.previousPlateCurrentB = current;

    // Each valve sees the supply minus the drop across its own half-primary, at the grid voltages
    // the test passes in.
    pp.valveA = vantor::solveScreenNode(screen, gridA, b2(p), b1(p) - current * ot.primaryResistanceA);
    pp.valveB = vantor::solveScreenNode(screen, gridB, b2(p), b1(p) - current * ot.primaryResistanceB);

    pp.core.state = vantor::CoreState {};
    pp.core.core = cores()[p];
    pp.core.step = powerStep;
    pp.core.previousFlux = 0.0;
    pp.core.halfStep = powerStep / 2.0;
    pp.core.previousVoltage = 0.0;
    // Flux is linear in the primary voltage, fluxSlope * v + fluxOffset, which the slope test
    // checks against coreResultFlux.
    pp.fluxSlope = powerStep / 2.0;
    pp.fluxOffset = 0.0;
    pp.windingCapacitance = ot.windingCapacitance;
    // The winding-capacitance companion uses a half step prewarped at 18 kHz.
    pp.windingHalfStep = amp.prewarpedHalfStep(powerStep, 18000.0);
    pp.previousPrimaryVoltage = 0.0;
    pp.loadConductance = amp.outputLoopConductance[p];
    pp.loadHistoryCurrent = 0.0;
    // Seeds the recorded core result at zero flux, so coreResult agrees with coreResultFlux before
    // any residual call.
    pp.coreResult = vantor::transformerPrimary(pp.core, 0.0);
    pp.coreResultFlux = 0.0;
    return pp;
}

// Root voltage, the half-width of the bracket it was searched in, and how many times the residual
// was called.
struct Solved
{
    double voltage;
    double halfWidth;
    int evaluations;
};

Solved solve(PushPullProblem& pp, double guess)
{
    Solved s;
    s.halfWidth = vantor::pushPullBracketHalfWidth(pp);
    s.evaluations = 0;
    // The lambda counts every residual call the solver makes; the tolerance is 1e-11 and the
    // bracket is symmetric about zero.
    s.voltage = vantor::bracketedNewtonSolve(guess, -s.halfWidth, s.halfWidth, 1e-11, [&](double v) {
        ++s.evaluations;
        return vantor::pushPullResidual(pp, v);
    });
    return s;
}
} // namespace

// ---- Screen node ----

TEST(ScreenNode, ConvergesAtTheIdlePointOfEveryPowerValve)
{
    for (int p = 0; p < 4; ++p)
    {
        const ScreenProblem s = screenProblem(p);
        const double bias = vantor::pentodeSpecs[p].nominalBiasVoltage;
        // Starts from the full screen supply down to half of it; the residual is checked against
        // each start, because the history term depends on vs0.
        for (double vs0 : { b2(p), 0.9 * b2(p), 0.5 * b2(p) })
        {
            const PentodeCurrents c = vantor::solveScreenNode(s, bias, vs0, b1(p));
            EXPECT_GE(c.screenVoltage, 0.0);
            EXPECT_LE(c.screenVoltage, b2(p));
            EXPECT_LT(std::fabs(screenResidual(s, c, vs0, b1(p))), 1e-12) << "valve " << p << " from " << vs0;
            // More than 1 mA of space current shows the valve is conducting at its idle bias.
            EXPECT_GT(c.spaceCurrent, 1e-3) << "valve " << p;
        }
    }
}

TEST(ScreenNode, StartsInsideTheSupplyRange)
{
    const ScreenProblem s = screenProblem(0);
    // Grid far beyond cut-off: the screen draws nothing and the capacitor history pushes up, so
    // the voltage stays at the clamp.
    const PentodeCurrents above = vantor::solveScreenNode(s, -300.0, b2(0) + 100.0, b1(0));
    EXPECT_EQ(above.screenVoltage, b2(0));
    // A negative start must still land inside [0, b2].
    const PentodeCurrents below = vantor::solveScreenNode(s, -35.0, -50.0, b1(0));
    EXPECT_GE(below.screenVoltage, 0.0);
    EXPECT_LE(below.screenVoltage, b2(0));
}

TEST(ScreenNode, ReturnsTheStartingVoltageWhenItIsAlreadySettled)
{
    const ScreenProblem s = screenProblem(1);
    const double bias = vantor::pentodeSpecs[1].nominalBiasVoltage;
    double vs = b2(1);
    // Feeds each result back as the next capacitor history 400 times to reach steady state; a
    // further solve must then return that voltage bit for bit, with the same space current a
    // direct pentodeCurrent call gives.
    for (int i = 0; i < 400; ++i)
        vs = vantor::solveScreenNode(s, bias, vs, b1(1)).screenVoltage;
    const PentodeCurrents settled = vantor::solveScreenNode(s, bias, vs, b1(1));
    EXPECT_EQ(settled.screenVoltage, vs);
    const PentodeCurrents direct = vantor::pentodeCurrent(bias, vs, vantor::pentodeSpecs[1]);
    EXPECT_EQ(settled.spaceCurrent, direct.spaceCurrent);
}

TEST(ScreenNode, PlateAtZeroDivertsTheWholeShareToTheScreen)
{
    for (int p = 0; p < 4; ++p)
    {
        const ScreenProblem s = screenProblem(p);
        const double bias = vantor::pentodeSpecs[p].nominalBiasVoltage;
        const PentodeCurrents normal = vantor::solveScreenNode(s, bias, b2(p), 400.0);
        // A -20 V plate is treated as 0 V, so the residual below is checked with vp = 0.
        const PentodeCurrents bottomed = vantor::solveScreenNode(s, bias, b2(p), -20.0);
        EXPECT_LT(bottomed.screenVoltage, normal.screenVoltage) << "valve " << p;
        EXPECT_LT(std::fabs(screenResidual(s, bottomed, b2(p), 0.0)), 1e-12) << "valve " << p;
    }
}

// ---- Push-pull primary ----

TEST(PushPull, ConvergesAtTheIdlePointOfEveryPowerValve)
{
    for (int p = 0; p < 4; ++p)
    {
        const double bias = vantor::pentodeSpecs[p].nominalBiasVoltage;
        PushPullProblem pp = idleProblem(p, bias, bias);
        const Solved s = solve(pp, 0.0);
        // Staying under the evaluation cap means the solver converged instead of running out of
        // evaluations.
        EXPECT_LT(s.evaluations, vantor::bracketedNewtonMaxEvaluations) << "valve " << p;
        EXPECT_LT(std::fabs(vantor::pushPullResidual(pp, s.voltage).residual), 1e-11) << "valve " << p;
        EXPECT_LE(std::fabs(s.voltage), s.halfWidth);
        // The half-primaries differ, so even a balanced idle has a small primary voltage.
        EXPECT_NE(s.voltage, 0.0);
        EXPECT_LT(std::fabs(s.voltage), 5.0);

        // A fresh problem is needed because pushPullResidual writes coreResult and coreResultFlux
        // into pp. With the same guess, bracket and tolerance, solvePushPullOutput must match
        // exactly.
        PushPullProblem again = idleProblem(p, bias, bias);
        const double w = vantor::pushPullBracketHalfWidth(again);
        EXPECT_EQ(vantor::solvePushPullOutput(0.0, -w, w, again, 1e-11), s.voltage);
    }
}

TEST(PushPull, ConvergesAcrossTheDriveRange)
{
    for (int p = 0; p < 4; ++p)
    {
        const double bias = vantor::pentodeSpecs[p].nominalBiasVoltage;
        for (double swing : { 5.0, 20.0, -20.0 })
        {
            // Grid A is raised and grid B lowered by swing, so a positive swing drives A harder.
            PushPullProblem pp = idleProblem(p, bias + swing, bias - swing);
            const Solved s = solve(pp, 0.0);
            EXPECT_LT(s.evaluations, vantor::bracketedNewtonMaxEvaluations) << "valve " << p << " swing " << swing;
            EXPECT_LT(std::fabs(vantor::pushPullResidual(pp, s.voltage).residual), 1e-11);
            // Valve A's side rises with V: more current in A pulls the primary voltage down.
            EXPECT_EQ(s.voltage<0.0, swing> 0.0) << "valve " << p << " swing " << swing;
        }
    }
}

TEST(PushPull, HugeDriveStaysInsideTheBracket)
{
    for (int p = 0; p < 4; ++p)
        for (double history : { 0.0, 5.0, -50.0, 1e6 })
        {
            // Grid A is far above cut-off and grid B far below, with histories up to 1e6 A and a
            // guess of 1e9. The result must stay finite and inside a half-width bounded between 1
            // V and 20000 V.
            PushPullProblem pp = idleProblem(p, 80.0, -400.0);
            pp.loadHistoryCurrent = history;
            pp.previousPrimaryVoltage = -0.01 * history;
            const Solved s = solve(pp, 1e9);
            EXPECT_GE(s.halfWidth, 1.0);
            EXPECT_LE(s.halfWidth, 20000.0);
            EXPECT_TRUE(std::isfinite(s.voltage));
            EXPECT_LE(std::fabs(s.voltage), s.halfWidth) << "valve " << p << " history " << history;
        }
    PushPullProblem extreme = idleProblem(0, 80.0, -400.0);
    extreme.loadHistoryCurrent = 1e6;
    // At a 1e6 history the half-width reaches its 20000 V cap.
    EXPECT_EQ(vantor::pushPullBracketHalfWidth(extreme), 20000.0);
}

TEST(PushPull, BracketIsOneVoltWhenNothingFlowsAtZero)
{
    PushPullProblem pp = idleProblem(0, -35.0, -35.0);
    // Screens off: no space current in either valve.
    pp.valveA = vantor::pentodeCurrent(-35.0, 0.0, vantor::pentodeSpecs[0]);
    pp.valveB = pp.valveA;
    // With no valve current and all histories zero, the residual at zero is exactly zero and the
    // bracket falls to its 1 V minimum.
    EXPECT_EQ(vantor::pushPullResidual(pp, 0.0).residual, 0.0);
    EXPECT_EQ(vantor::pushPullBracketHalfWidth(pp), 1.0);
}

TEST(PushPull, BalancedValvesCancelAtZero)
{
    for (int p = 0; p < 4; ++p)
    {
        const double bias = vantor::pentodeSpecs[p].nominalBiasVoltage;
        PushPullProblem pp = idleProblem(p, bias, bias);
        pp.valveB = pp.valveA;
        pp.previousPlateCurrentA = 0.03;
        // B's previous current is scaled by RA/RB, so both half-primaries carry equal previous
        // drops. With identical valves, the valve terms then cancel at V = 0.
        pp.previousPlateCurrentB = 0.03 * pp.primaryResistanceA / pp.primaryResistanceB;
        pp.previousPrimaryVoltage = 3.0;
        pp.previousWindingCapCurrent = 1e-4;
        pp.loadHistoryCurrent = 2e-3;
        pp.fluxOffset = 1e-3;
        const double magnetising = vantor::transformerPrimary(pp.core, 1e-3).current;
        // What remains at V = 0 is the winding-capacitor companion and its history, the
        // magnetising current at flux 0 * slope + 1e-3, and the load history; the load conductance
        // adds nothing at zero volts.
        const double expected = -(pp.windingCapacitance / pp.windingHalfStep) * 3.0 - 1e-4 + magnetising + 2e-3;
        EXPECT_NEAR(vantor::pushPullResidual(pp, 0.0).residual, expected, 1e-15) << "valve " << p;
    }
}

TEST(PushPull, UnequalHalfPrimariesUnbalanceEqualCurrents)
{
    for (int p = 0; p < 4; ++p)
    {
        const double bias = vantor::pentodeSpecs[p].nominalBiasVoltage;
        PushPullProblem pp = idleProblem(p, bias, bias);
        pp.valveB = pp.valveA;
        ASSERT_EQ(pp.previousPlateCurrentA, pp.previousPlateCurrentB);
        // Equal currents but a smaller RA, so A's half-primary drops less.
        ASSERT_LT(pp.primaryResistanceA, pp.primaryResistanceB);
        // Valve A sees the higher plate voltage and draws more: F(0) = (IA - IB) / 2 > 0.
        EXPECT_GT(vantor::pushPullResidual(pp, 0.0).residual, 0.0) << "valve " << p;
    }
}

TEST(PushPull, ResidualSlopeMatchesItsDerivativeAndRecordsTheCore)
{
    for (int p = 0; p < 4; ++p)
    {
        const double bias = vantor::pentodeSpecs[p].nominalBiasVoltage;
        PushPullProblem pp = idleProblem(p, bias + 3.0, bias - 3.0);
        for (double v : { 40.0, -120.0 })
        {
            // Central difference with a 1e-4 V step, matched to within 1e-4 relative.
            const double dv = 1e-4;
            const double numeric =
                (vantor::pushPullResidual(pp, v + dv).residual - vantor::pushPullResidual(pp, v - dv).residual)
                / (2.0 * dv);
            const NewtonEvaluation e = vantor::pushPullResidual(pp, v);
            EXPECT_NEAR(e.slope, numeric, 1e-4 * std::fabs(numeric)) << "valve " << p << " V " << v;

            // The last call was at v, so pp must hold that flux and a core result identical to a
            // fresh transformerPrimary call.
            EXPECT_EQ(pp.coreResultFlux, pp.fluxSlope * v + pp.fluxOffset);
            const vantor::CoreStepResult core = vantor::transformerPrimary(pp.core, pp.coreResultFlux);
            EXPECT_EQ(pp.coreResult.current, core.current);
            EXPECT_EQ(pp.coreResult.state.magnetisation, core.state.magnetisation);
        }
    }
}
