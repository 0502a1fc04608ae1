#pragma once

// Nonlinear node solvers of the front half of a channel and the grid network that every valve
// grid shares: a source through a coupling capacitor and series resistance into a node with a
// leak resistor, the valve's input capacitance and grid conduction.

#include "circuit/BracketedNewton.h"
#include "circuit/ChannelCircuitState.h"
#include "circuit/ComponentTables.h"
#include "circuit/ValveEquations.h"

namespace vantor
{

// Grid conduction starts this far above the conduction reference (the cathode).
inline constexpr double gridConductionThreshold = 0.15;
// Quadratic coefficient of the grid-conduction law X * (1 + 0.035 X) / Rg.
inline constexpr double gridConductionCurvature = 0.035;

// Solution of one grid node.
struct GridNetworkResult
{
    double gridVoltage;      // V, the solved node voltage
    double seriesCurrent;    // A, from the source through the coupling capacitor into the node
    double gridCurrent;      // A, grid conduction (0 while the grid does not conduct)
    double capacitorVoltage; // V, coupling capacitor at the end of the step
    double inputConductance; // S, d seriesCurrent / d sourceVoltage, grid conduction included
    double gridCapCurrent;   // A, input-capacitance current at the end of the step
};

// The parts of one grid node that do not depend on its source voltage, so a solver that varies
// only the source evaluates the node without recomputing them (and multiplies by reciprocals
// where the closed form divides). gridNetwork is gridNetworkAt of its own setup.
struct GridNetworkSetup
{
    double capResistance;          // coupling companion resistance
    double historyVoltage;         // coupling companion history voltage
    double seriesTotal;            // companion plus series resistance
    double inverseSeriesTotal;     // its reciprocal
    double inverseNodeConductance; // reciprocal of nodeConductance
    double inputConductance;       // input-capacitance companion conductance
    double nodeConductance;        // without grid conduction
    double leakCurrent;            // leak return voltage / leak resistance
    double capHistoryCurrent;      // input conductance x previous grid voltage
    double previousInputCapCurrent;
    double previousGridVoltage;
    double conductionReference;
    double onset;                 // reference + conduction threshold
    double conductionConductance; // 1/Rg + node conductance
    double curvatureTerm;         // 4 x (0.035 / Rg)
    double gridResistance;
};

// Everything of one grid node except its source voltage.
struct GridNetworkProblem
{
    double previousCapacitorVoltage = 0.0; // V, coupling capacitor at the start of the step
    double previousGridVoltage = 0.0;      // V, grid node at the start of the step
    double conductionReference = 0.0;      // V, the valve's cathode: grid conduction is measured from it
    double leakReturnVoltage = 0.0;        // V, far end of the leak resistor (a bias supply or 0)
    double seriesResistance = 0.0;         // ohm, between the coupling capacitor and the node
    double leakResistance = 0.0;           // ohm, node to the leak return
    double couplingCapacitance = 0.0;      // F; a direct connection passes 1.0 F
    double inputCapacitance = 0.0;         // F, the valve's input capacitance at the node
    double gridResistance = 0.0;           // ohm, Rg of the grid-conduction law
    double couplingStep = 0.0;             // s, full step of the coupling capacitor's companion
    double previousSeriesCurrent = 0.0;    // A, through the coupling capacitor at the start of the step
    double previousInputCapCurrent = 0.0;  // A, input-capacitance current at the start of the step
    double inputHalfStep = 0.0;            // s, (pre-warped) half step of the input capacitance
};

inline GridNetworkSetup gridNetworkSetup(const GridNetworkProblem& p)
{
    GridNetworkSetup g;
    // Coupling capacitor as a trapezoidal companion in series with the series resistance.
    g.capResistance = p.couplingStep / (2.0 * p.couplingCapacitance);
    g.historyVoltage = p.previousCapacitorVoltage + g.capResistance * p.previousSeriesCurrent;
    g.seriesTotal = g.capResistance + p.seriesResistance;

    // Input capacitance as a companion conductance.
    g.inputConductance = p.inputCapacitance / p.inputHalfStep;

    g.inverseSeriesTotal = 1.0 / g.seriesTotal;
    g.nodeConductance = g.inverseSeriesTotal + 1.0 / p.leakResistance + g.inputConductance;
    g.inverseNodeConductance = 1.0 / g.nodeConductance;
    g.leakCurrent = p.leakReturnVoltage / p.leakResistance;
    g.capHistoryCurrent = g.inputConductance * p.previousGridVoltage;
    g.previousInputCapCurrent = p.previousInputCapCurrent;
    g.previousGridVoltage = p.previousGridVoltage;
    g.conductionReference = p.conductionReference;
    g.onset = p.conductionReference + gridConductionThreshold;
    g.conductionConductance = 1.0 / p.gridResistance + g.nodeConductance;
    g.curvatureTerm = 4.0 * (gridConductionCurvature / p.gridResistance);
    g.gridResistance = p.gridResistance;
    return g;
}

GridNetworkResult gridNetworkAt(const GridNetworkSetup& setup, double sourceVoltage);

// One grid node in closed form.
GridNetworkResult gridNetwork(const GridNetworkProblem& problem, double sourceVoltage);

// Miller input capacitance of preamp stage 0 or 1 from the stage's slopes of its previous solve
// (stage 1 sees the power-pot network set by masterWiper as its external load).
double triodeInputCapacitance(int stage, const PreampStageState& stageState, const TriodeSpec& triode,
                              const PreampStageSpec& stages, double masterWiper);

// The same with the power-pot network's total resistance (upper plus lower leg, which stage 1
// sees as its external load) already worked out.
double triodeInputCapacitanceWithPot(int stage, const PreampStageState& stageState, const TriodeSpec& triode,
                                     const PreampStageSpec& stages, double potLegs);

// Lower leg of the 1 MOhm audio-taper power pot (in parallel with 470 kOhm) and its upper leg
// plus the 22 kOhm series resistor, for a wiper position clamped into 0..1.
double powerPotLowerLeg(double masterWiper);
double powerPotUpperLeg(double masterWiper);

// The stage-1 plate load: coupling capacitor, power pot and the phase-inverter grid.
struct PowerPotProblem
{
    double plateSourceVoltage = 0.0;  // Vth, plate node with the valve removed
    double plateResistance = 0.0;     // Rth
    CouplingState coupling = {};      // stage-1-to-pot coupling history
    double inverterTailVoltage = 0.0; // conduction reference: the inverter's cathode
    double masterWiper = 0.0;
    double couplingCapacitance = 0.0;      // F
    double inverterInputCapacitance = 0.0; // F
    double gridResistance = 0.0;           // inverter grid conduction (preamp triode type)
    double timeStep = 0.0;                 // T, full step of the coupling capacitor
    double halfStep = 0.0;                 // pre-warped half step of the input capacitance

    // Optional: the pot's legs for masterWiper already worked out (powerPotUpperLeg and
    // powerPotLowerLeg), so preparing does not compute them again.
    bool legsGiven = false;
    double upperLeg = 0.0;
    double lowerLeg = 0.0;

    // Filled by preparePowerPotNetwork once the fields above are final; evalPowerPotNetwork then
    // evaluates only what depends on the plate current.
    bool prepared = false;
    GridNetworkSetup setup = {};
};

// Computes the current-independent part of the wiper node (after every change of the problem's
// fields). Optional: an unprepared problem is evaluated from its fields, with the same result.
void preparePowerPotNetwork(PowerPotProblem& problem);

// The wiper node for a trial plate current. Its seriesCurrent is drawn from the plate node;
// its slope with respect to the plate current is -plateResistance * inputConductance.
GridNetworkResult evalPowerPotNetwork(const PowerPotProblem& problem, double plateCurrent);

// One preamp stage's plate-current problem with the outputs of the latest evaluation.
struct TriodePlateProblem
{
    double cathodeSourceVoltage = 0.0; // a: Vk(I) = a + b I
    double cathodeResistance = 0.0;    // b
    double plateSourceVoltage = 0.0;   // Vth
    double plateResistance = 0.0;      // Rth
    double gridVoltage = 0.0;
    bool potLoad = false; // stage 1: the plate also feeds the power-pot network
    PowerPotProblem pot = {};
    const TriodeSpec* triode = nullptr;

    // Outputs of the latest residual evaluation.
    TriodeCurrents currents = {};
    double plateCurrent = 0.0;
    double plateVoltage = 0.0;
    GridNetworkResult potNetwork = {}; // the wiper node at that current (zeros without the pot load)
};

// Residual I - Ip(I) and its slope at a trial plate current; writes the problem's outputs.
NewtonEvaluation triodePlateResidual(TriodePlateProblem& problem, double plateCurrent);

// Two problems' residuals at once, each exactly as triodePlateResidual gives it.
void triodePlateResidualPair(TriodePlateProblem& a, double currentA, TriodePlateProblem& b, double currentB,
                             NewtonEvaluation& evaluationA, NewtonEvaluation& evaluationB);

double solveTriodePlateCurrent(double guess, double lo, double hi, TriodePlateProblem& problem, double tolerance);

// The input network node: source behind 3.6 kOhm and 12 mH, 208 pF to ground, a saturating
// 300 H shunt with flux backlash, and the stage-0 grid network.
struct InputNodeProblem
{
    double sourceVoltage = 0.0;          // Vs
    double sourceResistance = 0.0;       // Rsrc = 3600 + 0.012 / h
    double sourceHistoryVoltage = 0.0;   // Vh
    double previousNodeVoltage = 0.0;    // V0
    double previousCapCurrent = 0.0;     // iC0, 208 pF
    double previousFlux = 0.0;           // phi0
    double fluxMemory = 0.0;             // phim
    double shuntShape = 0.0;             // k' = 5 transformer + 0.2
    double plainHalfStep = 0.0;          // T/2, flux integral
    double halfStep = 0.0;               // pre-warped half step: 208 pF and stage-0 input capacitance
    double stage0InputCapacitance = 0.0; // Cin0
    double stage0GridVoltage = 0.0;      // previous stage-0 grid voltage
    double stage0GridCapCurrent = 0.0;   // previous stage-0 input-capacitance current
    double stage0CathodeVoltage = 0.0;   // conduction reference
    double gridResistance = 0.0;         // TriodeSpec.gridResistance
    double timeStep = 0.0;               // T

    // Filled by prepareInputNode once the fields above are final (optional, same results).
    bool prepared = false;
    GridNetworkSetup stage0Setup = {};
};

// Computes the node-voltage-independent part of the stage-0 grid network.
void prepareInputNode(InputNodeProblem& problem);

// The stage-0 grid network the input node drives, for a node voltage.
GridNetworkResult inputStageGrid(const InputNodeProblem& problem, double nodeVoltage);

// Sum of the currents leaving the node at a trial node voltage, and its slope.
NewtonEvaluation inputNodeResidual(const InputNodeProblem& problem, double nodeVoltage);

// The same, also handing out the stage-0 grid network it evaluated on the way.
NewtonEvaluation inputNodeResidual(const InputNodeProblem& problem, double nodeVoltage, GridNetworkResult& grid);

double solveInputNode(double guess, double lo, double hi, const InputNodeProblem& problem, double tolerance);

} // namespace vantor
