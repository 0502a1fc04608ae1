/*
 * Checks the model's per-sample solvers against the circuit laws they must satisfy, using one 96
 * kHz AmpCircuit shared by every test. Grid networks, the Miller input capacitance, the power-pot
 * network, the triode plate-current solve and the input node are each tested against a Kirchhoff
 * balance, a closed form or a central finite difference of their own residual. Builders such as
 * run, potProblem, stageProblem and inputProblem turn a few readable numbers into solver problem
 * structs, taking companion resistances and history weights from circuit96k(). Convergence is
 * measured by wrapping a residual in a counting lambda passed to bracketedNewtonSolve and
 * comparing the count with bracketedNewtonMaxEvaluations.
 */
#include "circuit/AmpCircuit.h"
#include "circuit/ComponentTables.h"
#include "circuit/GridSolvers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vantor::GridNetworkResult;
using vantor::NewtonEvaluation;

namespace
{
constexpr double rate = 96000.0;
// Every problem below uses timeStep as the capacitor step tau, so the trapezoidal expectations,
// tau/(2C), follow rate directly.
constexpr double timeStep = 1.0 / rate;

// Instance at 96 kHz with pre-warped companions, as the engine's 2x path runs.
const vantor::AmpCircuit& circuit96k()
{
    // Function-local static, built on the first call and then shared read-only, so no test may
    // modify it. computeFixedCompanions runs last, after every field it may read has been set.
    static const vantor::AmpCircuit c = [] {
        vantor::AmpCircuit a;
        a.sampleRate = rate;
        a.timeStep = timeStep;
        a.prewarp = true;
        a.powerStepDivisor = 1;
        a.computeFixedCompanions();
        return a;
    }();
    return c;
}

// Fields follow GridNetworkProblem's order after the leading vin, and run() copies them by
// position, so reordering either struct silently swaps values.
struct GridInputs
{
    // As the Kirchhoff test uses them: vc, is0 = coupling-capacitor voltage and series current of
    // the last step; vg0, ic0 = previous grid voltage and grid-cap current; vref = conduction
    // reference; vl, rl = leak return voltage and resistor; rs = series resistor; cc, cin =
    // coupling and input capacitance; rg = conduction resistance; hin = input-cap half step.
    double vin, vc, vg0, vref, vl, rs, rl, cc, cin, rg, tau, is0, ic0, hin;
};

GridNetworkResult run(const GridInputs& g)
{
    const vantor::GridNetworkProblem problem = { g.vc,  g.vg0, g.vref, g.vl,  g.rs,  g.rl, g.cc,
                                                 g.cin, g.rg,  g.tau,  g.is0, g.ic0, g.hin };
    return vantor::gridNetwork(problem, g.vin);
}

// Initialised at namespace scope, which builds circuit96k() before any test runs; cin/hw is the
// input-capacitance companion conductance.
const double hw = circuit96k().prewarpedHalfStep(timeStep, 18000.0);

// Typical grid networks of the model, quiet and driven into grid conduction.
const GridInputs gridCases[] = {
    // interstage coupling, quiet
    { 170.0, 170.0, 0.0, 1.3, 0.0, 680000.0, 150000.0, 22e-9, 1e-10, 2000.0, timeStep, 0.0, 0.0, hw },
    // interstage coupling, plate swung up hard: grid conducts
    { 300.0, 170.0, 0.5, 1.3, 0.0, 680000.0, 150000.0, 22e-9, 1e-10, 2000.0, timeStep, 1e-6, 1e-7, hw },
    // stage-0 grid, direct connection, driven into conduction
    { 50.0, 0.0, 0.0, 1.3, 0.0, 33000.0, 1000000.0, 1.0, 1.2e-10, 2000.0, timeStep, 0.0, 0.0, hw },
    // power grid with bias return, quiet
    { 180.0, 215.0, -35.0, 0.0, -35.0, 45000.0, 220000.0, 1e-7, 3.5e-11, 1000.0, timeStep, 0.0, 0.0, hw },
    // power grid driven positive
    { 420.0, 215.0, -10.0, 0.0, -35.0, 45000.0, 220000.0, 1e-7, 3.5e-11, 1000.0, timeStep, 2e-4, -1e-6, hw },
};
} // namespace

// ---- gridNetwork ----

TEST(GridNetwork, SatisfiesKirchhoffAndTheCapacitorCompanions)
{
    int conducting = 0;
    for (const GridInputs& g : gridCases)
    {
        const GridNetworkResult r = run(g);
        // Tolerances scale with the series current so one relative bound fits quiet and driven
        // cases; the 1e-9 floor keeps a zero current from demanding exact equality.
        const double scale = std::fabs(r.seriesCurrent) + 1e-9;
        // Current into the node leaves through the leak, the input capacitance and the grid.
        EXPECT_NEAR(r.seriesCurrent, (r.gridVoltage - g.vl) / g.rl + r.gridCapCurrent + r.gridCurrent, 1e-9 * scale);
        // Series branch: source minus capacitor minus resistor drop is the node.
        EXPECT_NEAR(g.vin - r.capacitorVoltage - g.rs * r.seriesCurrent, r.gridVoltage,
                    1e-9 * (std::fabs(g.vin) + 1.0));
        // Trapezoidal capacitor: its voltage moves by tau/(2C) times the sum of old and new current.
        EXPECT_NEAR(r.capacitorVoltage - g.vc, g.tau / (2.0 * g.cc) * (r.seriesCurrent + g.is0), 1e-9);
        // Input capacitance companion.
        EXPECT_NEAR(r.gridCapCurrent, g.cin / g.hin * (r.gridVoltage - g.vg0) - g.ic0, 1e-12 + 1e-9 * scale);
        // Conduction law.
        const double j = std::max(r.gridVoltage - g.vref - 0.15, 0.0);
        // j is the overdrive above vref + 0.15 V; for example a node 1 V above onset with rg =
        // 2000 Ω gives 1.035 / 2000 = 517.5 µA.
        EXPECT_NEAR(r.gridCurrent, j * (1.0 + 0.035 * j) / g.rg, 1e-15);
        if (r.gridCurrent > 0.0)
            ++conducting;
    }
    // The second, third and fifth cases are driven into conduction; the first and fourth stay
    // quiet.
    EXPECT_EQ(conducting, 3);
}

TEST(GridNetwork, BelowTheOnsetTheNodeIsLinear)
{
    const GridInputs g = gridCases[0];
    const GridNetworkResult r = run(g);
    // Companion resistance of the coupling capacitor; for 22 nF at 96 kHz it is 1.0417e-5 / 4.4e-8
    // ≈ 236.7 Ω.
    const double v = g.tau / (2.0 * g.cc);
    const double w = v + g.rs;
    const double a = g.cin / g.hin;
    // With no grid current the node is linear: a source vin − vc − v·is0 behind w, the leak to vl
    // through rl, and the input capacitance as conductance a with history a·vg0 + ic0, combined by
    // the weighted-conductance node formula.
    const double linear =
        ((g.vin - g.vc - v * g.is0) / w + g.vl / g.rl + a * g.vg0 + g.ic0) / (1.0 / w + 1.0 / g.rl + a);
    EXPECT_LE(r.gridVoltage, g.vref + 0.15);
    EXPECT_EQ(r.gridCurrent, 0.0);
    EXPECT_NEAR(r.gridVoltage, linear, 1e-12 * std::fabs(linear) + 1e-15);
}

// Central difference with ±0.1 mV on the source checks that inputConductance is
// d(seriesCurrent)/d(vin), including the conducting cases.
TEST(GridNetwork, InputConductanceIsTheSlopeOfTheSeriesCurrent)
{
    for (const GridInputs& g : gridCases)
    {
        const double dv = 1e-4;
        GridInputs up = g, down = g;
        up.vin += dv;
        down.vin -= dv;
        const double numeric = (run(up).seriesCurrent - run(down).seriesCurrent) / (2.0 * dv);
        const double analytic = run(g).inputConductance;
        EXPECT_NEAR(analytic, numeric, 1e-6 * std::fabs(numeric) + 1e-15) << "source " << g.vin;
    }
}

// At the first conducting step the overdrive is under 1 mV, so the quadratic term 0.035·j adds at
// most 3.5e-5 relative and current·rg/overdrive must equal 1 within 1e-4.
TEST(GridNetwork, GridCurrentStartsWithSlopeOneOverRg)
{
    // Raise the source in small steps until the node crosses the onset.
    GridInputs g = gridCases[2];
    // 1.3 + 0.15 = 1.45 V for this case, reached from the 1 V start in 0.1 mV steps.
    const double onset = g.vref + 0.15;
    for (double vin = 1.0; vin < 3.0; vin += 1e-4)
    {
        g.vin = vin;
        const GridNetworkResult r = run(g);
        if (r.gridCurrent > 0.0)
        {
            EXPECT_GT(r.gridVoltage, onset);
            EXPECT_LT(r.gridVoltage - onset, 1e-3);
            EXPECT_NEAR(r.gridCurrent / (r.gridVoltage - onset) * g.rg, 1.0, 1e-4);
            return;
        }
        EXPECT_LE(r.gridVoltage, onset);
    }
    // Reached only if no source up to 3 V produced grid current.
    FAIL() << "the grid never started to conduct";
}

TEST(GridNetwork, DirectConnectionAddsOnlyHalfAStepOfResistance)
{
    // cc = 1 F makes the coupling companion tau/2 ≈ 5.2 µΩ, and 0.3 V stays below the 1.45 V
    // onset, so the node is vin/w over the total conductance with all history at zero.
    const GridInputs g = { 0.3, 0.0, 0.0, 1.3, 0.0, 33000.0, 1000000.0, 1.0, 1.2e-10, 2000.0, timeStep, 0.0, 0.0, hw };
    const GridNetworkResult r = run(g);
    const double w = g.rs + timeStep / 2.0;
    const double a = g.cin / g.hin;
    EXPECT_NEAR(r.gridVoltage, (g.vin / w) / (1.0 / w + 1.0 / g.rl + a), 1e-15);
    // With vc and is0 zero the capacitor voltage is just its companion resistance times the series
    // current.
    EXPECT_NEAR(r.capacitorVoltage, timeStep / 2.0 * r.seriesCurrent, 1e-20);
}

// ---- Miller capacitance and the power pot ----

TEST(TriodeInputCapacitance, WithoutTransconductanceIsTheBareCapacitances)
{
    // With zero transconductance the stage has no gain, so for both stages of all three triode
    // types the Miller term collapses to cgk + cgp, whatever the wiper.
    for (int t = 0; t < 3; ++t)
    {
        const vantor::TriodeSpec& triode = vantor::triodeSpecs[t];
        vantor::PreampStageState stage;
        stage.transconductance = 0.0;
        stage.plateConductance = 3e-5;
        for (int j = 0; j < 2; ++j)
            EXPECT_DOUBLE_EQ(vantor::triodeInputCapacitance(j, stage, triode, vantor::preampStageSpecs[t], 0.4),
                             triode.cathodeGridCapacitance + triode.gridPlateCapacitance);
    }
}

TEST(TriodeInputCapacitance, IsTheMillerCapacitanceOfTheStageGain)
{
    const vantor::TriodeSpec& triode = vantor::triodeSpecs[0];
    const vantor::PreampStageSpec& stages = vantor::preampStageSpecs[0];
    vantor::PreampStageState s;
    s.transconductance = 1.6e-3;
    s.plateConductance = 1.5e-5;
    // Gain is gm over the plate node's total conductance: the 100 kΩ plate resistor, the plate
    // conductance and 680 kΩ + 150 kΩ in series; about 61.06, giving 1.6 pF + 1.7 pF·62.06 ≈ 107.1
    // pF.
    const double gain0 = 1.6e-3 / (1.0 / 100000.0 + 1.5e-5 + 1.0 / (680000.0 + 150000.0));
    EXPECT_NEAR(vantor::triodeInputCapacitance(0, s, triode, stages, 0.5), 1.6e-12 + 1.7e-12 * (1.0 + gain0), 1e-24);

    // 1 MΩ parallel 470 kΩ is 319 727.9 Ω, the lower leg the PowerPot test expects at wiper 1, so
    // rext1 ≈ 341.7 kΩ.
    const double rext1 = 22000.0 + 1.0 / (1.0 / 1e6 + 1.0 / 470000.0); // wiper 1
    const double gain1 = 1.6e-3 / (1.0 / 82000.0 + 1.5e-5 + 1.0 / rext1);
    EXPECT_NEAR(vantor::triodeInputCapacitance(1, s, triode, stages, 1.0), 1.6e-12 + 1.7e-12 * (1.0 + gain1), 1e-24);
}

// The test requires strict growth of stage 1's input capacitance at each step from wiper 1 down to
// 0, and wipers outside [0, 1] must return exactly the clamped values.
TEST(TriodeInputCapacitance, StageOneGrowsAsThePotIsTurnedDownAndClampsTheWiper)
{
    const vantor::TriodeSpec& triode = vantor::triodeSpecs[1];
    const vantor::PreampStageSpec& stages = vantor::preampStageSpecs[1];
    vantor::PreampStageState s;
    s.transconductance = 2e-3;
    s.plateConductance = 4e-5;
    double previous = 0.0;
    for (double wiper : { 1.0, 0.75, 0.5, 0.25, 0.0 })
    {
        const double c = vantor::triodeInputCapacitance(1, s, triode, stages, wiper);
        EXPECT_GT(c, previous) << "wiper " << wiper;
        previous = c;
    }
    EXPECT_EQ(vantor::triodeInputCapacitance(1, s, triode, stages, 1.3),
              vantor::triodeInputCapacitance(1, s, triode, stages, 1.0));
    EXPECT_EQ(vantor::triodeInputCapacitance(1, s, triode, stages, -0.2),
              vantor::triodeInputCapacitance(1, s, triode, stages, 0.0));
}

TEST(PowerPot, LegsFollowTheAudioTaper)
{
    // At wiper 0 the lower leg is 470000/470001 Ω, i.e. 1 Ω parallel 470 kΩ, and the upper leg 1
    // 021 999 Ω, so the legs never reach zero.
    EXPECT_DOUBLE_EQ(vantor::powerPotLowerLeg(1.0), 319727.89115646255);
    EXPECT_NEAR(vantor::powerPotLowerLeg(0.0), 0.9999978723449524, 1e-15);
    EXPECT_EQ(vantor::powerPotUpperLeg(1.0), 22000.0);
    EXPECT_NEAR(vantor::powerPotUpperLeg(0.0), 1021999.0, 1e-6);
    // Below a wiper of 0.01 the taper floor holds both legs.
    EXPECT_EQ(vantor::powerPotLowerLeg(0.005), vantor::powerPotLowerLeg(0.0));
    EXPECT_EQ(vantor::powerPotUpperLeg(0.005), vantor::powerPotUpperLeg(0.0));
    // Pins the double rounding of 1/470000 that the expected leg values depend on.
    EXPECT_EQ(1.0 / 470000.0, 2.1276595744680853e-06);
}

namespace
{
vantor::PowerPotProblem potProblem(int triode, double wiper)
{
    const vantor::AmpCircuit& c = circuit96k();
    vantor::PowerPotProblem p;
    const double zp = c.preampCompanions[triode].plateResistance[1];
    // Plate source: zp times the 335 V supply current through the stage's plate resistor, plus the
    // history weight applied to a plate resting at 170 V; the coupling state starts
    // value-initialised.
    p.plateSourceVoltage = zp * (335.0 / vantor::preampStageSpecs[triode].plateResistors[1])
                           + c.preampCompanions[triode].plateHistoryWeight[1] * 170.0;
    p.plateResistance = zp;
    p.coupling = vantor::CouplingState {};
    p.inverterTailVoltage = 1.0;
    p.masterWiper = wiper;
    p.couplingCapacitance = 22e-9;
    p.inverterInputCapacitance = 4.5e-11;
    p.gridResistance = vantor::triodeSpecs[triode].gridResistance;
    p.timeStep = timeStep;
    p.halfStep = hw;
    return p;
}
} // namespace

// The plate node falls by zp per ampere of plate current, so d(seriesCurrent)/d(plate current) =
// −zp · inputConductance, checked at 1 mA ± 0.1 µA for three wipers; a wiper above 1 must match 1
// bit for bit.
TEST(PowerPot, NetworkSlopeAgainstPlateCurrentIsMinusRthTimesInputConductance)
{
    for (double wiper : { 1.0, 0.625, 0.0 })
    {
        const vantor::PowerPotProblem p = potProblem(0, wiper);
        const double i = 1e-3, di = 1e-7;
        const double numeric = (vantor::evalPowerPotNetwork(p, i + di).seriesCurrent
                                - vantor::evalPowerPotNetwork(p, i - di).seriesCurrent)
                               / (2.0 * di);
        const double analytic = -p.plateResistance * vantor::evalPowerPotNetwork(p, i).inputConductance;
        EXPECT_NEAR(analytic, numeric, 1e-6 * std::fabs(analytic)) << "wiper " << wiper;
    }
    const vantor::GridNetworkResult high = vantor::evalPowerPotNetwork(potProblem(0, 1.3), 1e-3);
    const vantor::GridNetworkResult one = vantor::evalPowerPotNetwork(potProblem(0, 1.0), 1e-3);
    EXPECT_EQ(high.seriesCurrent, one.seriesCurrent);
    EXPECT_EQ(high.gridVoltage, one.gridVoltage);
}

// ---- Triode plate-current solve ----

namespace
{
// Stage j of triode type t at the cold operating point: plate 170 V, cathode 1.3 V, B+4 335 V.
vantor::TriodePlateProblem stageProblem(int t, int j, double gridVoltage)
{
    const vantor::AmpCircuit& c = circuit96k();
    const vantor::PreampCompanions& k = c.preampCompanions[t];
    vantor::TriodePlateProblem p;
    p.cathodeResistance = k.cathodeResistance[j];
    // History weight applied to the 1.3 V rest cathode; only stage 1 (j == 1) has the master pot
    // at wiper 0.625 as plate load.
    p.cathodeSourceVoltage = k.cathodeHistoryWeight[j] * 1.3;
    p.plateResistance = k.plateResistance[j];
    p.plateSourceVoltage = k.plateResistance[j] * (335.0 / vantor::preampStageSpecs[t].plateResistors[j])
                           + k.plateHistoryWeight[j] * 170.0;
    p.gridVoltage = gridVoltage;
    p.potLoad = j == 1;
    p.pot = potProblem(t, 0.625);
    p.triode = &vantor::triodeSpecs[t];
    return p;
}

int countedSolve(vantor::TriodePlateProblem& p, double guess, double& result)
{
    int evaluations = 0;
    // Same bracket [0, 25 mA] and tolerance as the solveTriodePlateCurrent calls. p is captured by
    // reference because triodePlateResidual writes its latest evaluation back into it.
    result = vantor::bracketedNewtonSolve(guess, 0.0, 0.025, 1e-11, [&](double i) {
        ++evaluations;
        return vantor::triodePlateResidual(p, i);
    });
    return evaluations;
}
} // namespace

TEST(TriodePlateSolve, ConvergesAtTheIdlePointOfEveryTriodeAndStage)
{
    for (int t = 0; t < 3; ++t)
        for (int j = 0; j < 2; ++j)
            for (double guess : { 0.001, 0.0, 0.02, std::numeric_limits<double>::quiet_NaN() })
            {
                vantor::TriodePlateProblem p = stageProblem(t, j, 0.0);
                // Guesses include zero, a point near the bracket top and NaN; each must still
                // reach a current between 0.1 and 10 mA with residual below 1e-11.
                const double current = vantor::solveTriodePlateCurrent(guess, 0.0, 0.025, p, 1e-11);
                EXPECT_GT(current, 1e-4) << "triode " << t << " stage " << j;
                EXPECT_LT(current, 0.01);
                const NewtonEvaluation e = vantor::triodePlateResidual(p, current);
                EXPECT_LT(std::fabs(e.residual), 1e-11) << "triode " << t << " stage " << j << " guess " << guess;

                // A fresh problem so the counted plain solve starts from the same inputs; it must
                // return the identical current in fewer evaluations than the cap.
                vantor::TriodePlateProblem q = stageProblem(t, j, 0.0);
                double counted = 0.0;
                EXPECT_LT(countedSolve(q, guess, counted), vantor::bracketedNewtonMaxEvaluations);
                EXPECT_EQ(counted, current);
            }
}

TEST(TriodePlateSolve, ConvergesAcrossTheGridSwing)
{
    for (int t = 0; t < 3; ++t)
        for (double grid : { -20.0, -3.0, -1.0, 0.5, 1.4, 3.0 })
        {
            // Only stage 1, the one loaded by the pot, is swept from −20 V to +3 V; the current
            // must stay inside the bracket.
            vantor::TriodePlateProblem p = stageProblem(t, 1, grid);
            double current = 0.0;
            const int evaluations = countedSolve(p, 0.001, current);
            EXPECT_LT(evaluations, vantor::bracketedNewtonMaxEvaluations) << "triode " << t << " grid " << grid;
            EXPECT_LT(std::fabs(vantor::triodePlateResidual(p, current).residual), 1e-11);
            EXPECT_GE(current, 0.0);
            EXPECT_LE(current, 0.025);
        }
}

TEST(TriodePlateSolve, ResidualSlopeMatchesItsDerivative)
{
    for (int j = 0; j < 2; ++j)
    {
        // Central difference with a 1 nA step at 0.8 mA and −0.5 V grid, for both stages, so the
        // pot-loaded residual's slope is checked too.
        vantor::TriodePlateProblem p = stageProblem(0, j, -0.5);
        const double i = 8e-4, di = 1e-9;
        const double numeric =
            (vantor::triodePlateResidual(p, i + di).residual - vantor::triodePlateResidual(p, i - di).residual)
            / (2.0 * di);
        EXPECT_NEAR(vantor::triodePlateResidual(p, i).slope, numeric, 1e-5 * std::fabs(numeric)) << "stage " << j;
    }
}

TEST(TriodePlateSolve, LeavesTheLatestEvaluationInTheProblem)
{
    vantor::TriodePlateProblem p = stageProblem(2, 1, -2.0);
    // The plate voltage subtracts zp times plate current plus the pot's series current, and the
    // valve sees plate and grid relative to a cathode raised by rk·i.
    vantor::triodePlateResidual(p, 2e-3);
    EXPECT_EQ(p.plateCurrent, 2e-3);
    const vantor::GridNetworkResult net = vantor::evalPowerPotNetwork(p.pot, 2e-3);
    EXPECT_EQ(p.plateVoltage, p.plateSourceVoltage - p.plateResistance * (2e-3 + net.seriesCurrent));
    const double cathode = p.cathodeSourceVoltage + p.cathodeResistance * 2e-3;
    const vantor::TriodeCurrents t = vantor::triodeCurrent(p.plateVoltage - cathode, -2.0 - cathode, *p.triode);
    EXPECT_EQ(p.currents.plateCurrent, t.plateCurrent);
    EXPECT_EQ(p.currents.transconductance, t.transconductance);
}

// ---- Input node ----

namespace
{
struct InputCase
{
    double sourceVoltage;
    double previousFlux;
    // previousFlux and fluxMemory seed the shunt's flux state; transformer sets shuntShape.
    double fluxMemory;
    double transformer;
};

vantor::InputNodeProblem inputProblem(const InputCase& k)
{
    vantor::PreampStageState stage0;
    stage0.transconductance = 1.2e-3;
    stage0.plateConductance = 1.4e-5;
    vantor::InputNodeProblem p;
    p.sourceVoltage = k.sourceVoltage;
    p.sourceResistance = 3600.0 + 0.012 / hw;
    p.previousFlux = k.previousFlux;
    p.fluxMemory = k.fluxMemory;
    // 0.2 for light iron (0) up to 5.2 for full iron (1).
    p.shuntShape = 5.0 * k.transformer + 0.2;
    p.plainHalfStep = timeStep / 2.0;
    p.halfStep = hw;
    p.stage0InputCapacitance =
        vantor::triodeInputCapacitance(0, stage0, vantor::triodeSpecs[0], vantor::preampStageSpecs[0], 0.625);
    p.stage0GridVoltage = 0.0;
    p.stage0GridCapCurrent = 0.0;
    p.stage0CathodeVoltage = 1.3;
    p.gridResistance = vantor::triodeSpecs[0].gridResistance;
    p.timeStep = timeStep;
    return p;
}

const InputCase inputCases[] = {
    { 0.0, 0.0, 0.0, 0.5 },                                     // silence at the idle point
    { 0.05, 0.0, 0.0, 0.5 },                                    // a plucked string
    { 2.0, 1e-4, 0.0, 0.0 },                                    // loud, light iron
    { 400.0, 0.0, 0.0, 0.5 },                                   // full drive: the stage-0 grid conducts hard
    { -400.0, 0.0, 0.0, 1.0 },     { 30.0, 0.12, 0.1197, 1.0 }, // shunt flux beyond saturation
    { -30.0, -0.2, -0.2003, 0.7 },
};
} // namespace

TEST(InputNodeSolve, ConvergesFromSilenceToFullDrive)
{
    for (const InputCase& k : inputCases)
    {
        const vantor::InputNodeProblem p = inputProblem(k);
        int evaluations = 0;
        // Plain solve over ±4096 V; it must converge below the evaluation cap strictly inside the
        // bracket.
        const double v = vantor::bracketedNewtonSolve(0.0, -4096.0, 4096.0, 1e-11, [&](double x) {
            ++evaluations;
            return vantor::inputNodeResidual(p, x);
        });
        // The node solve goes one Newton step past the plain solve's accepted point: never worse.
        const double polished = vantor::solveInputNode(0.0, -4096.0, 4096.0, p, 1e-11);
        EXPECT_LE(std::fabs(vantor::inputNodeResidual(p, polished).residual),
                  std::fabs(vantor::inputNodeResidual(p, v).residual) + 1e-18)
            << "source " << k.sourceVoltage;
        EXPECT_LT(evaluations, vantor::bracketedNewtonMaxEvaluations) << "source " << k.sourceVoltage;
        EXPECT_LT(std::fabs(vantor::inputNodeResidual(p, v).residual), 1e-11) << "source " << k.sourceVoltage;
        EXPECT_GT(v, -4096.0);
        EXPECT_LT(v, 4096.0);
    }
    // Silence at rest is exactly the rest point.
    EXPECT_EQ(vantor::solveInputNode(0.0, -4096.0, 4096.0, inputProblem(inputCases[0]), 1e-11), 0.0);
    // Full drive really reaches grid conduction.
    const vantor::InputNodeProblem loud = inputProblem(inputCases[3]);
    // 400 V at the source must drive the stage-0 grid past its onset so that gridCurrent is
    // positive.
    const double v = vantor::solveInputNode(0.0, -4096.0, 4096.0, loud, 1e-11);
    EXPECT_GT(vantor::inputStageGrid(loud, v).gridCurrent, 0.0);
}

// A guess that already meets the tolerance must still move to the node's solution. If it were
// kept as it is, a node a few nanovolts off rest would stay there sample after sample while the
// shunt flux integrates it, and the amplifier would idle with a residue after loud input instead
// of falling silent.
TEST(InputNodeSolve, AGuessWithinToleranceStillMovesToTheSolution)
{
    const vantor::InputNodeProblem p = inputProblem(inputCases[0]);
    const double exact = vantor::solveInputNode(0.0, -4096.0, 4096.0, p, 1e-11);
    const double slope = vantor::inputNodeResidual(p, exact).slope;
    const double offset = 0.5e-11 / slope; // residual of about half the tolerance
    const double guess = exact + offset;
    ASSERT_LT(std::fabs(vantor::inputNodeResidual(p, guess).residual), 1e-11);

    const double v = vantor::solveInputNode(guess, -4096.0, 4096.0, p, 1e-11);
    // The result must land within a thousandth of the offset from the exact point, so returning
    // the in-tolerance guess unchanged fails.
    EXPECT_LT(std::fabs(v - exact), 1e-3 * std::fabs(offset));
    EXPECT_LT(std::fabs(vantor::inputNodeResidual(p, v).residual), 1e-3 * 0.5e-11);
}

TEST(InputNodeSolve, ResidualSlopeMatchesItsDerivative)
{
    for (const InputCase& k : inputCases)
    {
        const vantor::InputNodeProblem p = inputProblem(k);
        // Probes at 70 % of the source plus 10 mV with ±10 µV steps, over every input case
        // including those the table marks as beyond shunt saturation.
        const double v = 0.7 * k.sourceVoltage + 0.01, dv = 1e-5;
        const double numeric =
            (vantor::inputNodeResidual(p, v + dv).residual - vantor::inputNodeResidual(p, v - dv).residual)
            / (2.0 * dv);
        EXPECT_NEAR(vantor::inputNodeResidual(p, v).slope, numeric, 1e-5 * std::fabs(numeric))
            << "source " << k.sourceVoltage;
    }
}

TEST(InputNodeSolve, LightIronShuntIsANearlyLinear300HenryInductance)
{
    // Remove everything but the shunt: the residual's change with the flux is the shunt alone.
    InputCase k = { 0.0, 1e-4, 1e-4, 0.0 };
    const vantor::InputNodeProblem a = inputProblem(k);
    k.previousFlux = 2e-4;
    k.fluxMemory = 2e-4;
    const vantor::InputNodeProblem b = inputProblem(k);
    // Source and node are both 0 V, so only the flux state differs between a and b.
    const double di = vantor::inputNodeResidual(b, 0.0).residual - vantor::inputNodeResidual(a, 0.0).residual;
    // Raising the flux by 1e-4 must change the residual by Δφ/L = 1e-4 / 300 ≈ 333 nA, within 1e-4
    // relative.
    EXPECT_NEAR(di, 1e-4 / 300.0, 1e-4 / 300.0 * 1e-4);
}
