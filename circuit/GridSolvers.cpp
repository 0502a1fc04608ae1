/*
 * Solves the nonlinear nodes at the front of a channel. The shared piece is one grid node: a
 * source through a trapezoidal coupling-capacitor companion and a series resistance, into a node
 * with a leak resistor, an input-capacitance companion and a quadratic grid-conduction law. That
 * node has a closed-form solution. The stage-1 plate with its power-pot load and the input node
 * with its saturating shunt both build on it. Each problem's source-independent part goes into a
 * GridNetworkSetup, either once by a prepare call or on every evaluation. gridNetworkAt then
 * evaluates that setup for each trial voltage. The residual functions hand a value and slope to
 * bracketedNewtonSolve, and triodePlateResidual also writes its evaluation back into the problem.
 */
#include "circuit/GridSolvers.h"

#include "circuit/Lanes.h"

#include <cmath>

namespace vantor
{

namespace
{
constexpr double potResistance = 1000000.0;     // the 1 MOhm audio-taper power pot
constexpr double potSeriesResistance = 22000.0; // between the pot's top and the coupling capacitor
constexpr double potShuntResistance = 470000.0; // across the pot's lower leg
// Keeps the lower leg's share above zero, so 1 / (q * potResistance) stays finite at wiper 0.
constexpr double potTaperFloor = 1e-6;

constexpr double inputShuntInductance = 300.0;    // H
constexpr double inputShuntSaturationFlux = 0.08; // V s
constexpr double inputShuntBacklash = 0.14;
constexpr double inputNodeCapacitance = 2.08e-10; // 208 pF
constexpr double stage0GridStopper = 33000.0;
constexpr double stage0GridLeak = 1000000.0;
// With 1 F the companion resistance is T/2 ohms, negligible next to the 33 kOhm stopper, so the
// coupling capacitor behaves as a wire.
constexpr double directConnection = 1.0; // a 1 F "capacitor" for a direct connection

// Audio taper of the pot: the lower leg's share p^3 of 1 MOhm, at least 1e-6.
double potTaper(double masterWiper)
{
    // Clamps the wiper into 0..1 before cubing. For example, wiper 0.5 gives q = 0.125, while
    // wiper 0.005 gives 1.25e-7 and so returns the floor of 1e-6.
    const double p = masterWiper > 1.0 ? 1.0 : (masterWiper < 0.0 ? 0.0 : masterWiper);
    const double q = p * p * p;
    return q > potTaperFloor ? q : potTaperFloor;
}
} // namespace

GridNetworkResult gridNetworkAt(const GridNetworkSetup& g, double sourceVoltage)
{
    double nodeConductance = g.nodeConductance;
    // Norton current into the node: the source minus the capacitor history through the series
    // total, plus the leak return, plus the trapezoidal history of the input capacitance.
    const double nortonCurrent = (sourceVoltage - g.historyVoltage) * g.inverseSeriesTotal + g.leakCurrent
                                 + g.capHistoryCurrent + g.previousInputCapCurrent;

    // Linear solution first; it is correct as long as the grid stays below the conduction onset.
    double node = nortonCurrent * g.inverseNodeConductance;
    double gridCurrent = 0.0;

    // With X = node - onset, the equation G (onset + X) = B - X (1 + aX) / Rg becomes (a/Rg) X² +
    // c X - excess = 0. The root is written as 2 excess / (c + sqrt(c² + 4 (a/Rg) excess)) so that
    // small excess does not subtract nearly equal numbers. Excess is positive whenever this branch
    // is taken.
    if (node > g.onset)
    {
        // Ctot (E + X) = B - X (1 + 0.035 X) / Rg, solved for X without cancellation.
        const double excess = nortonCurrent - g.onset * nodeConductance;
        const double c = g.conductionConductance;
        const double x = 2.0 * excess / (c + std::sqrt(c * c + g.curvatureTerm * excess));
        node = g.onset + x;
        // Adds the conduction law's derivative (1 + 2aX) / Rg, so the input conductance below
        // reflects grid conduction.
        nodeConductance += (1.0 + 2.0 * gridConductionCurvature * x) / g.gridResistance;
        const double above = node - g.conductionReference - gridConductionThreshold;
        // X should equal above up to rounding; the clamp keeps the conduction current from going
        // negative.
        const double j = above > 0.0 ? above : 0.0;
        gridCurrent = j * (1.0 + gridConductionCurvature * j) / g.gridResistance;
    }

    GridNetworkResult result;
    result.gridVoltage = node;
    // The node is fixed first and the series current follows from it, so this includes the part
    // diverted into grid conduction.
    result.seriesCurrent = (sourceVoltage - g.historyVoltage - node) * g.inverseSeriesTotal;
    result.gridCurrent = gridCurrent;
    // Trapezoidal companion: capacitor voltage = history + (T / 2C) * current.
    result.capacitorVoltage = g.historyVoltage + g.capResistance * result.seriesCurrent;
    // d node / d source = 1 / (G * seriesTotal), so d seriesCurrent / d source = (1 - 1 / (G *
    // seriesTotal)) / seriesTotal, with G including the conduction slope.
    result.inputConductance = (1.0 - 1.0 / (nodeConductance * g.seriesTotal)) * g.inverseSeriesTotal;
    // Trapezoidal capacitor update: i_new = (C / h) (v_new - v_old) - i_old.
    result.gridCapCurrent = g.inputConductance * (node - g.previousGridVoltage) - g.previousInputCapCurrent;
    return result;
}

GridNetworkResult gridNetwork(const GridNetworkProblem& problem, double sourceVoltage)
{
    return gridNetworkAt(gridNetworkSetup(problem), sourceVoltage);
}

double powerPotLowerLeg(double masterWiper)
{
    const double q = potTaper(masterWiper);
    // q * 1 MOhm in parallel with 470 kOhm. Wiper 1 gives about 319.7 kOhm; wiper 0.5 gives 125k
    // || 470k, about 98.7 kOhm.
    return 1.0 / (1.0 / (q * potResistance) + 1.0 / potShuntResistance);
}

double powerPotUpperLeg(double masterWiper)
{
    const double q = potTaper(masterWiper);
    // The rest of the track plus 22 kOhm. Wiper 0.5 gives 875k + 22k = 897 kOhm; wiper 1 gives 22
    // kOhm.
    return (1.0 - q) * potResistance + potSeriesResistance;
}

double triodeInputCapacitance(int stage, const PreampStageState& stageState, const TriodeSpec& triode,
                              const PreampStageSpec& stages, double masterWiper)
{
    // Stage 0 passes 0, which triodeInputCapacitanceWithPot never reads for index 0.
    const double pot = stage == 0 ? 0.0 : powerPotUpperLeg(masterWiper) + powerPotLowerLeg(masterWiper);
    return triodeInputCapacitanceWithPot(stage, stageState, triode, stages, pot);
}

double triodeInputCapacitanceWithPot(int stage, const PreampStageState& stageState, const TriodeSpec& triode,
                                     const PreampStageSpec& stages, double potLegs)
{
    // Every nonzero stage maps to the stage-1 plate resistor and the pot load.
    const int index = stage == 0 ? 0 : 1;
    const double externalLoad = index == 0 ? stages.interstageSeriesResistor + stages.interstageLeakResistor : potLegs;
    // Miller gain gm / (1/Rp + gp + 1/Rload), from the slopes of the previous solve. The input
    // capacitance is Cgk + Cgp (1 + gain).
    const double gain = stageState.transconductance
                        / (1.0 / stages.plateResistors[index] + stageState.plateConductance + 1.0 / externalLoad);
    return triode.cathodeGridCapacitance + triode.gridPlateCapacitance * (1.0 + gain);
}

namespace
{
GridNetworkSetup powerPotSetup(const PowerPotProblem& problem)
{
    const double upper = problem.legsGiven ? problem.upperLeg : powerPotUpperLeg(problem.masterWiper);
    const double lower = problem.legsGiven ? problem.lowerLeg : powerPotLowerLeg(problem.masterWiper);
    GridNetworkProblem wiper;
    wiper.previousCapacitorVoltage = problem.coupling.capacitorVoltage;
    wiper.previousGridVoltage = problem.coupling.gridVoltage;
    wiper.conductionReference = problem.inverterTailVoltage;
    wiper.leakReturnVoltage = 0.0;
    // The source handed in is Vth - Rth * Ip, so Rth sits in the series path. The plate voltage
    // then comes out as Vth - Rth (Ip + seriesCurrent).
    wiper.seriesResistance = upper + problem.plateResistance;
    // The lower leg acts as the leak to ground, which is why leakReturnVoltage is 0.
    wiper.leakResistance = lower;
    wiper.couplingCapacitance = problem.couplingCapacitance;
    wiper.inputCapacitance = problem.inverterInputCapacitance;
    wiper.gridResistance = problem.gridResistance;
    wiper.couplingStep = problem.timeStep;
    wiper.previousSeriesCurrent = problem.coupling.seriesCurrent;
    wiper.previousInputCapCurrent = problem.coupling.gridCapCurrent;
    wiper.inputHalfStep = problem.halfStep;
    return gridNetworkSetup(wiper);
}
} // namespace

void preparePowerPotNetwork(PowerPotProblem& problem)
{
    problem.setup = powerPotSetup(problem);
    problem.prepared = true;
}

GridNetworkResult evalPowerPotNetwork(const PowerPotProblem& problem, double plateCurrent)
{
    const double source = problem.plateSourceVoltage - problem.plateResistance * plateCurrent;
    // A prepared setup is used as it stands, so preparePowerPotNetwork has to run again after any
    // field changes.
    if (problem.prepared)
        return gridNetworkAt(problem.setup, source);
    return gridNetworkAt(powerPotSetup(problem), source);
}

namespace
{
// The part of the residual around the triode: cathode and plate voltages of a trial current.
struct TriodeTrial
{
    GridNetworkResult net;
    double cathode;
    double plate;
};

inline TriodeTrial triodeTrial(const TriodePlateProblem& problem, double plateCurrent)
{
    TriodeTrial t;
    t.cathode = problem.cathodeSourceVoltage + problem.cathodeResistance * plateCurrent;
    // Zeroed so that, without the pot load, seriesCurrent and inputConductance contribute nothing
    // to the plate voltage or the slope.
    t.net = {};
    if (problem.potLoad)
        t.net = evalPowerPotNetwork(problem.pot, plateCurrent);
    t.plate = problem.plateSourceVoltage - problem.plateResistance * (plateCurrent + t.net.seriesCurrent);
    return t;
}

inline NewtonEvaluation finishTriodeResidual(TriodePlateProblem& problem, double plateCurrent, const TriodeTrial& trial,
                                             const TriodeCurrents& t)
{
    // Stores this evaluation's values in the problem, so after a solve they hold the most recent
    // trial, which the caller can read.
    problem.currents = t;
    problem.plateCurrent = plateCurrent;
    problem.plateVoltage = trial.plate;
    problem.potNetwork = trial.net;

    NewtonEvaluation e;
    e.residual = plateCurrent - t.plateCurrent;
    // For r = I - Ip(vpk, vgk): dvpk/dI = -Rth (1 - Rth * Gin) - Rk and dvgk/dI = -Rk, since d
    // seriesCurrent / dI = -Rth * Gin. This gives dr/dI = 1 + gp (Rth (1 - Rth * Gin) + Rk) + gm *
    // Rk.
    e.slope = 1.0
              + t.plateConductance
                    * (problem.plateResistance * (1.0 - problem.plateResistance * trial.net.inputConductance)
                       + problem.cathodeResistance)
              + t.transconductance * problem.cathodeResistance;
    return e;
}

// L problems' residuals at once, each exactly as triodePlateResidual gives it; the valve laws of
// lanes with the same triode run side by side.
template <int L>
inline void triodePlateResidualLanes(TriodePlateProblem* const (&problems)[L], const double (&plateCurrent)[L],
                                     NewtonEvaluation* const (&evaluations)[L])
{
    TriodeTrial trials[L];
    double vpk[L], vgk[L];
    TriodeCurrents currents[L];
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
    {
        trials[c] = triodeTrial(*problems[c], plateCurrent[c]);
        const double v = trials[c].plate - trials[c].cathode;
        // Plate-to-cathode voltage is held at zero or above before it enters the valve law.
        vpk[c] = v > 0.0 ? v : 0.0;
        vgk[c] = problems[c]->gridVoltage - trials[c].cathode;
    }
    // The paired valve law is used only when both lanes point to the same TriodeSpec object;
    // otherwise each lane is evaluated on its own.
    if (L == 2 && problems[0]->triode == problems[L - 1]->triode)
        triodeCurrentPair(vpk[0], vgk[0], vpk[L - 1], vgk[L - 1], *problems[0]->triode, currents[0], currents[L - 1]);
    else
        for (int c = 0; c < L; ++c)
            currents[c] = triodeCurrent(vpk[c], vgk[c], *problems[c]->triode);
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
        *evaluations[c] = finishTriodeResidual(*problems[c], plateCurrent[c], trials[c], currents[c]);
}
} // namespace

NewtonEvaluation triodePlateResidual(TriodePlateProblem& problem, double plateCurrent)
{
    NewtonEvaluation e;
    triodePlateResidualLanes<1>({ &problem }, { plateCurrent }, { &e });
    return e;
}

void triodePlateResidualPair(TriodePlateProblem& a, double currentA, TriodePlateProblem& b, double currentB,
                             NewtonEvaluation& evaluationA, NewtonEvaluation& evaluationB)
{
    triodePlateResidualLanes<2>({ &a, &b }, { currentA, currentB }, { &evaluationA, &evaluationB });
}

double solveTriodePlateCurrent(double guess, double lo, double hi, TriodePlateProblem& problem, double tolerance)
{
    // Newton iteration kept inside [lo, hi]; the problem's output fields are rewritten at every
    // trial current.
    return bracketedNewtonSolve(guess, lo, hi, tolerance,
                                [&problem](double current) { return triodePlateResidual(problem, current); });
}

namespace
{
GridNetworkSetup stage0Setup(const InputNodeProblem& problem)
{
    GridNetworkProblem grid;
    // With no capacitor voltage and no series current carried over, the coupling history voltage
    // is 0.
    grid.previousCapacitorVoltage = 0.0;
    grid.previousGridVoltage = problem.stage0GridVoltage;
    grid.conductionReference = problem.stage0CathodeVoltage;
    grid.leakReturnVoltage = 0.0;
    grid.seriesResistance = stage0GridStopper;
    grid.leakResistance = stage0GridLeak;
    grid.couplingCapacitance = directConnection;
    grid.inputCapacitance = problem.stage0InputCapacitance;
    grid.gridResistance = problem.gridResistance;
    grid.couplingStep = problem.timeStep;
    grid.previousSeriesCurrent = 0.0;
    grid.previousInputCapCurrent = problem.stage0GridCapCurrent;
    grid.inputHalfStep = problem.halfStep;
    return gridNetworkSetup(grid);
}
} // namespace

void prepareInputNode(InputNodeProblem& problem)
{
    problem.stage0Setup = stage0Setup(problem);
    problem.prepared = true;
}

GridNetworkResult inputStageGrid(const InputNodeProblem& problem, double nodeVoltage)
{
    if (problem.prepared)
        return gridNetworkAt(problem.stage0Setup, nodeVoltage);
    return gridNetworkAt(stage0Setup(problem), nodeVoltage);
}

NewtonEvaluation inputNodeResidual(const InputNodeProblem& problem, double nodeVoltage, GridNetworkResult& g)
{
    const double k = problem.shuntShape;
    // Trapezoidal flux: phi = phi0 + (T/2)(v0 + v).
    const double flux = problem.previousFlux + problem.plainHalfStep * (problem.previousNodeVoltage + nodeVoltage);
    const double m = flux / inputShuntSaturationFlux;
    // Shunt current (phi (1 + k m²) + 0.14 k (phi - phim)) / 300 with m = phi / 0.08. For example,
    // k = 0.2, phi = 0.04 and phim = 0.04 give m = 0.5 and 0.04 * 1.05 / 300 = 1.4e-4 A.
    const double shuntCurrent =
        (flux * (1.0 + k * m * m) + inputShuntBacklash * k * (flux - problem.fluxMemory)) / inputShuntInductance;
    const double shuntSlope =
        problem.plainHalfStep * (1.0 + 3.0 * k * m * m + inputShuntBacklash * k) / inputShuntInductance;

    g = inputStageGrid(problem, nodeVoltage);
    const double capConductance = inputNodeCapacitance / problem.halfStep;

    NewtonEvaluation e;
    // Currents leaving the node: through the source branch, into the 208 pF companion, into the
    // shunt, and into the stage-0 grid network.
    e.residual = (nodeVoltage - problem.sourceVoltage - problem.sourceHistoryVoltage) / problem.sourceResistance
                 + capConductance * (nodeVoltage - problem.previousNodeVoltage) - problem.previousCapCurrent
                 + shuntCurrent + g.seriesCurrent;
    e.slope = 1.0 / problem.sourceResistance + capConductance + shuntSlope + g.inputConductance;
    return e;
}

NewtonEvaluation inputNodeResidual(const InputNodeProblem& problem, double nodeVoltage)
{
    GridNetworkResult g;
    return inputNodeResidual(problem, nodeVoltage, g);
}

double solveInputNode(double guess, double lo, double hi, const InputNodeProblem& problem, double tolerance)
{
    return bracketedNewtonSolve<true>(guess, lo, hi, tolerance,
                                      [&problem](double voltage) { return inputNodeResidual(problem, voltage); });
}

} // namespace vantor
