#include "circuit/GridSolvers.h"

#include <cmath>

namespace vantor
{

namespace
{
constexpr double potResistance = 1000000.0;     // the 1 MOhm audio-taper power pot
constexpr double potSeriesResistance = 22000.0; // between the pot's top and the coupling capacitor
constexpr double potShuntResistance = 470000.0; // across the pot's lower leg
constexpr double potTaperFloor = 1e-6;

constexpr double inputShuntInductance = 300.0;    // H
constexpr double inputShuntSaturationFlux = 0.08; // V s
constexpr double inputShuntBacklash = 0.14;
constexpr double inputNodeCapacitance = 2.08e-10; // 208 pF
constexpr double stage0GridStopper = 33000.0;
constexpr double stage0GridLeak = 1000000.0;
constexpr double directConnection = 1.0;          // a 1 F "capacitor" for a direct connection

// Audio taper of the pot: the lower leg's share p^3 of 1 MOhm, at least 1e-6.
double potTaper(double masterWiper)
{
    const double p = masterWiper > 1.0 ? 1.0 : (masterWiper < 0.0 ? 0.0 : masterWiper);
    const double q = p * p * p;
    return q > potTaperFloor ? q : potTaperFloor;
}
} // namespace

GridNetworkResult gridNetwork(double sourceVoltage, double previousCapacitorVoltage, double previousGridVoltage,
                              double conductionReference, double leakReturnVoltage, double seriesResistance,
                              double leakResistance, double couplingCapacitance, double inputCapacitance,
                              double gridResistance, double couplingStep, double previousSeriesCurrent,
                              double previousInputCapCurrent, double inputHalfStep)
{
    // Coupling capacitor as a trapezoidal companion in series with the series resistance.
    const double capResistance = couplingStep / (2.0 * couplingCapacitance);
    const double historyVoltage = previousCapacitorVoltage + capResistance * previousSeriesCurrent;
    const double seriesTotal = capResistance + seriesResistance;

    // Input capacitance as a companion conductance.
    const double inputConductance = inputCapacitance / inputHalfStep;

    double nodeConductance = 1.0 / seriesTotal + 1.0 / leakResistance + inputConductance;
    const double nortonCurrent = (sourceVoltage - historyVoltage) / seriesTotal + leakReturnVoltage / leakResistance
                                 + inputConductance * previousGridVoltage + previousInputCapCurrent;

    double node = nortonCurrent / nodeConductance;
    double gridCurrent = 0.0;

    const double onset = conductionReference + gridConductionThreshold;
    if (node > onset)
    {
        // Ctot (E + X) = B - X (1 + 0.035 X) / Rg, solved for X without cancellation.
        const double excess = nortonCurrent - onset * nodeConductance;
        const double g = 1.0 / gridResistance + nodeConductance;
        const double x = 2.0 * excess
                         / (g + std::sqrt(g * g + 4.0 * (gridConductionCurvature / gridResistance) * excess));
        node = onset + x;
        nodeConductance += (1.0 + 2.0 * gridConductionCurvature * x) / gridResistance;
        const double above = node - conductionReference - gridConductionThreshold;
        const double j = above > 0.0 ? above : 0.0;
        gridCurrent = j * (1.0 + gridConductionCurvature * j) / gridResistance;
    }

    GridNetworkResult result;
    result.gridVoltage = node;
    result.seriesCurrent = (sourceVoltage - historyVoltage - node) / seriesTotal;
    result.gridCurrent = gridCurrent;
    result.capacitorVoltage = historyVoltage + capResistance * result.seriesCurrent;
    result.inputConductance = (1.0 - 1.0 / (nodeConductance * seriesTotal)) / seriesTotal;
    result.gridCapCurrent = inputConductance * (node - previousGridVoltage) - previousInputCapCurrent;
    return result;
}

double powerPotLowerLeg(double masterWiper)
{
    const double q = potTaper(masterWiper);
    return 1.0 / (1.0 / (q * potResistance) + 1.0 / potShuntResistance);
}

double powerPotUpperLeg(double masterWiper)
{
    const double q = potTaper(masterWiper);
    return (1.0 - q) * potResistance + potSeriesResistance;
}

double triodeInputCapacitance(int stage, const PreampStageState& stageState, const TriodeSpec& triode,
                              const PreampStageSpec& stages, double masterWiper)
{
    const int index = stage == 0 ? 0 : 1;
    const double externalLoad = index == 0 ? stages.interstageSeriesResistor + stages.interstageLeakResistor
                                           : powerPotUpperLeg(masterWiper) + powerPotLowerLeg(masterWiper);
    const double gain = stageState.transconductance
                        / (1.0 / stages.plateResistors[index] + stageState.plateConductance + 1.0 / externalLoad);
    return triode.cathodeGridCapacitance + triode.gridPlateCapacitance * (1.0 + gain);
}

GridNetworkResult evalPowerPotNetwork(const PowerPotProblem& problem, double plateCurrent)
{
    return gridNetwork(problem.plateSourceVoltage - problem.plateResistance * plateCurrent,
                       problem.coupling.capacitorVoltage, problem.coupling.gridVoltage, problem.inverterTailVoltage,
                       0.0, powerPotUpperLeg(problem.masterWiper) + problem.plateResistance,
                       powerPotLowerLeg(problem.masterWiper), problem.couplingCapacitance,
                       problem.inverterInputCapacitance, problem.gridResistance, problem.timeStep,
                       problem.coupling.seriesCurrent, problem.coupling.gridCapCurrent, problem.halfStep);
}

NewtonEvaluation triodePlateResidual(TriodePlateProblem& problem, double plateCurrent)
{
    const double cathode = problem.cathodeSourceVoltage + problem.cathodeResistance * plateCurrent;
    GridNetworkResult net = {};
    if (problem.potLoad)
        net = evalPowerPotNetwork(problem.pot, plateCurrent);
    const double plate = problem.plateSourceVoltage - problem.plateResistance * (plateCurrent + net.seriesCurrent);
    const double vpk = plate - cathode;
    const TriodeCurrents t = triodeCurrent(vpk > 0.0 ? vpk : 0.0, problem.gridVoltage - cathode, *problem.triode);

    problem.currents = t;
    problem.plateCurrent = plateCurrent;
    problem.plateVoltage = plate;

    NewtonEvaluation e;
    e.residual = plateCurrent - t.plateCurrent;
    e.slope = 1.0
              + t.plateConductance
                    * (problem.plateResistance * (1.0 - problem.plateResistance * net.inputConductance)
                       + problem.cathodeResistance)
              + t.transconductance * problem.cathodeResistance;
    return e;
}

double solveTriodePlateCurrent(double guess, double lo, double hi, TriodePlateProblem& problem, double tolerance)
{
    return bracketedNewtonSolve(guess, lo, hi, tolerance,
                                [&problem](double current) { return triodePlateResidual(problem, current); });
}

GridNetworkResult inputStageGrid(const InputNodeProblem& problem, double nodeVoltage)
{
    return gridNetwork(nodeVoltage, 0.0, problem.stage0GridVoltage, problem.stage0CathodeVoltage, 0.0,
                       stage0GridStopper, stage0GridLeak, directConnection, problem.stage0InputCapacitance,
                       problem.gridResistance, problem.timeStep, 0.0, problem.stage0GridCapCurrent,
                       problem.halfStep);
}

NewtonEvaluation inputNodeResidual(const InputNodeProblem& problem, double nodeVoltage)
{
    const double k = problem.shuntShape;
    const double flux = problem.previousFlux + problem.plainHalfStep * (problem.previousNodeVoltage + nodeVoltage);
    const double m = flux / inputShuntSaturationFlux;
    const double shuntCurrent =
        (flux * (1.0 + k * m * m) + inputShuntBacklash * k * (flux - problem.fluxMemory)) / inputShuntInductance;
    const double shuntSlope =
        problem.plainHalfStep * (1.0 + 3.0 * k * m * m + inputShuntBacklash * k) / inputShuntInductance;

    const GridNetworkResult g = inputStageGrid(problem, nodeVoltage);
    const double capConductance = inputNodeCapacitance / problem.halfStep;

    NewtonEvaluation e;
    e.residual = (nodeVoltage - problem.sourceVoltage - problem.sourceHistoryVoltage) / problem.sourceResistance
                 + capConductance * (nodeVoltage - problem.previousNodeVoltage) - problem.previousCapCurrent
                 + shuntCurrent + g.seriesCurrent;
    e.slope = 1.0 / problem.sourceResistance + capConductance + shuntSlope + g.inputConductance;
    return e;
}

double solveInputNode(double guess, double lo, double hi, const InputNodeProblem& problem, double tolerance)
{
    return bracketedNewtonSolve(guess, lo, hi, tolerance,
                                [&problem](double voltage) { return inputNodeResidual(problem, voltage); });
}

} // namespace vantor
