// Input network: the pickup source behind 3.6 kOhm and 12 mH into a node with 208 pF to ground,
// a saturating 300 H shunt with flux backlash, and the stage-0 grid network it drives.

#include "circuit/AmpCircuit.h"
#include "circuit/SignalPathSupport.h"

namespace vantor
{

using namespace signal_path;

namespace
{
// Source resistance and inductance of the pickup model; beginInputNetwork turns the inductance
// into a companion resistance.
constexpr double inputSourceResistance = 3600.0;       // ohm
constexpr double inputSourceInductance = 0.012;        // H
constexpr double inputNodeCapacitanceValue = 2.08e-10; // F
constexpr double inputVoltsPerUnit = 0.18;             // V per unit of input sample
// The node solve is bracketed to plus or minus 4096 V.
constexpr double inputNodeLimit = 4096.0;              // V, bracket of the node solve
// Half-width of the band the flux memory is dragged into around the flux.
constexpr double inputFluxBacklash = 0.0003;           // V s, flux memory follows within this
} // namespace

// Both stages' Miller capacitances come from the previous step's slopes. Stage 1's value is kept
// in the lane for later use.
inline void AmpCircuit::beginInputNetwork(const PreampStep& k, const ChannelCircuitState& s, double input,
                                          PreampLane& lane)
{
    const double stage0InputCapacitance =
        triodeInputCapacitanceWithPot(0, s.stages[0], *k.triode, *k.stages, k.potResistance);
    lane.stage1InputCapacitance = triodeInputCapacitanceWithPot(1, s.stages[1], *k.triode, *k.stages, k.potResistance);

    // Trapezoidal inductor companion L / h with the warped half step, in series with 3.6 kOhm.
    const double inductorResistance = inputSourceInductance / k.warpedHalfStep;
    InputNodeProblem& p = lane.input;
    p.sourceVoltage = input * inputGain * inputVoltsPerUnit;
    p.sourceResistance = inputSourceResistance + inductorResistance;
    // History = R_L * i_old + v_L_old; finishInputNetwork stores v_L_old in inputInductorHistory.
    p.sourceHistoryVoltage = inductorResistance * s.inputInductorCurrent + s.inputInductorHistory;
    p.previousNodeVoltage = s.inputNodeVoltage;
    p.previousCapCurrent = s.inputCapCurrent;
    p.previousFlux = s.inputFlux;
    p.fluxMemory = s.inputFluxMemory;
    p.shuntShape = k.shuntShape;
    p.plainHalfStep = k.halfStep;
    p.halfStep = k.warpedHalfStep;
    p.stage0InputCapacitance = stage0InputCapacitance;
    p.stage0GridVoltage = s.stages[0].gridVoltage;
    p.stage0GridCapCurrent = s.stages[0].gridCapCurrent;
    p.stage0CathodeVoltage = s.stages[0].cathodeVoltage;
    p.gridResistance = k.triode->gridResistance;
    p.timeStep = k.timeStep;
    prepareInputNode(p);

    // Cleared so a grid network from the previous step can never be reused.
    lane.lastInputGrid = {};
    lane.lastInputVoltage = 0.0;
    lane.inputEvaluated = false;
}

template <int L>
inline void AmpCircuit::solveInputNodes(ChannelCircuitState* const (&states)[L], PreampLane (&lanes)[L])
{
    double guess[L], lowest[L], highest[L], v[L];
    for (int c = 0; c < L; ++c)
    {
        // Each lane starts from last step's node voltage.
        guess[c] = states[c]->inputNodeVoltage;
        lowest[c] = -inputNodeLimit;
        highest[c] = inputNodeLimit;
    }
    // Each lane keeps the stage-0 grid network of its last evaluation, reused when the solver
    // returns that same voltage.
    bracketedNewtonSolveLanes<L, true>(
        guess, lowest, highest, solverTolerance,
        [&](const double* voltage, const bool* active, NewtonEvaluation* e) {
            for (int c = 0; c < L; ++c)
            {
                // Lanes that have already converged are not evaluated again.
                if (!active[c])
                    continue;
                PreampLane& lane = lanes[c];
                lane.inputEvaluated = true;
                // Records the voltage that lastInputGrid belongs to; the solver's final voltage
                // need not be the last one evaluated.
                lane.lastInputVoltage = voltage[c];
                e[c] = inputNodeResidual(lane.input, voltage[c], lane.lastInputGrid);
            }
        },
        v);
    for (int c = 0; c < L; ++c)
        lanes[c].inputNodeVoltage = v[c];
}

inline void AmpCircuit::finishInputNetwork(const PreampStep& k, ChannelCircuitState& s, PreampLane& lane)
{
    const InputNodeProblem& p = lane.input;
    const double v = lane.inputNodeVoltage;
    const double vPrevious = s.inputNodeVoltage;
    s.inputNodeVoltage = v;
    // The source-branch current entering the node, the negative of the residual's first term.
    const double inductorCurrent = (p.sourceVoltage - v + p.sourceHistoryVoltage) / p.sourceResistance;
    s.inputInductorCurrent = inductorCurrent;
    // Same trapezoidal flux update as in the residual, using the unwarped half step.
    s.inputFlux = flushed((v + vPrevious) * k.halfStep + s.inputFlux);
    // The inductor's own voltage at the end of the step: source minus node minus the 3.6 kOhm
    // drop.
    s.inputInductorHistory = p.sourceVoltage - v - inputSourceResistance * inductorCurrent;
    // Trapezoidal update of the 208 pF current, using the same warped half step as the residual's
    // companion.
    s.inputCapCurrent = (v - vPrevious) * (inputNodeCapacitanceValue / k.warpedHalfStep) - s.inputCapCurrent;

    // Backlash: the memory moves only when the flux pushes it beyond 0.0003 V s. For example, flux
    // 0.01 with memory 0 gives a lower bound of 0.0097, so the memory becomes 0.0097. The grid
    // reuse below requires a bit-identical voltage.
    const double upper = s.inputFlux + inputFluxBacklash;
    const double lower = s.inputFlux - inputFluxBacklash;
    if (s.inputFluxMemory > upper)
        s.inputFluxMemory = upper;
    else if (s.inputFluxMemory < lower)
        s.inputFluxMemory = lower;

    // The stage-0 grid, with the values of the input solve.
    lane.stage0Grid =
        lane.inputEvaluated && sameBits(v, lane.lastInputVoltage) ? lane.lastInputGrid : inputStageGrid(p, v);
}

// Three passes in order: set up every lane's problem, solve all lanes together, then commit every
// lane's state.
template <int L>
void AmpCircuit::stepInputNetworkLanes(const PreampStep& k, ChannelCircuitState* const (&states)[L],
                                       const double (&inputs)[L], PreampLane (&lanes)[L])
{
    for (int c = 0; c < L; ++c)
        beginInputNetwork(k, *states[c], inputs[c], lanes[c]);
    solveInputNodes<L>(states, lanes);
    for (int c = 0; c < L; ++c)
        finishInputNetwork(k, *states[c], lanes[c]);
}

// Only the one-lane and two-lane forms are instantiated.
template void AmpCircuit::stepInputNetworkLanes<1>(const PreampStep&, ChannelCircuitState* const (&)[1],
                                                   const double (&)[1], PreampLane (&)[1]);
template void AmpCircuit::stepInputNetworkLanes<2>(const PreampStep&, ChannelCircuitState* const (&)[2],
                                                   const double (&)[2], PreampLane (&)[2]);

} // namespace vantor
