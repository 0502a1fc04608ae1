#pragma once

// The two nonlinear solves of the output stage, once per power step and channel: each
// pentode's screen node, then the plate-to-plate primary voltage of the output transformer.

#include "circuit/BracketedNewton.h"
#include "circuit/ComponentTables.h"
#include "circuit/TransformerCore.h"
#include "circuit/ValveEquations.h"

namespace vantor
{

inline constexpr double screenCapacitance = 1e-9; // F, backward Euler over the power step
inline constexpr int screenMaxSteps = 6;
inline constexpr double screenTolerance = 1e-12; // A

inline constexpr double pushPullMinimumHalfWidth = 1.0;     // V
inline constexpr double pushPullMaximumHalfWidth = 20000.0; // V

// One screen-grid node: B+2 through the screen resistor, 1 nF to ground.
struct ScreenProblem
{
    const PentodeSpec* pentode = nullptr;
    double powerStep = 0.0;    // Tp
    double screenSupply = 0.0; // B+2
};

// Screen voltage for control-grid voltage vg1, previous screen voltage vs0 and plate voltage vp.
// Returns the currents at the solved screen voltage, which is their screenVoltage field.
PentodeCurrents solveScreenNode(const ScreenProblem& problem, double vg1, double vs0, double vp);

// The screens of both output valves at once, each exactly as solveScreenNode solves it.
void solveScreenNodePair(const ScreenProblem& problem, double vg1A, double vs0A, double vpA, double vg1B, double vs0B,
                         double vpB, PentodeCurrents& a, PentodeCurrents& b);

// The primary node of the output transformer; the residual reads it and writes the core outputs.
struct PushPullProblem
{
    const PentodeSpec* pentode = nullptr;
    double supplyVoltage = 0.0;             // B+1 at the centre tap
    double primaryResistanceA = 0.0;        // RA
    double primaryResistanceB = 0.0;        // RB
    double previousPlateCurrentA = 0.0;     // IA0
    double previousPlateCurrentB = 0.0;     // IB0
    double previousWindingCapCurrent = 0.0; // iW0
    PentodeCurrents valveA = {};            // from this step's screen solves
    PentodeCurrents valveB = {};
    TransformerPrimaryContext core = {};
    double fluxSlope = 0.0;              // aF: flux = aF V + bF
    double fluxOffset = 0.0;             // bF
    double windingCapacitance = 0.0;     // Cw
    double windingHalfStep = 0.0;        // hw (pre-warped half power step)
    double previousPrimaryVoltage = 0.0; // V1
    double loadConductance = 0.0;        // G: the secondary loop draws G V + Ix
    double loadHistoryCurrent = 0.0;     // Ix

    // Core evaluation of the latest residual (the caller seeds it with its prediction).
    CoreStepResult coreResult = {};
    double coreResultFlux = 0.0;
};

// Net current leaving the primary node at primary voltage v, and its slope.
NewtonEvaluation pushPullResidual(PushPullProblem& problem, double v);

// Half-width of the primary-voltage bracket: |F(0)| / (Cw/hw + G) + 1, kept within 1..20000 V.
double pushPullBracketHalfWidth(PushPullProblem& problem);

// The same from an evaluation at 0 V made elsewhere.
double pushPullHalfWidthFrom(const PushPullProblem& problem, const NewtonEvaluation& atZero);

// Two channels' residuals at once, each exactly as pushPullResidual gives it (outputs included).
void pushPullResidualPair(PushPullProblem& first, double v1, PushPullProblem& second, double v2, NewtonEvaluation& e1,
                          NewtonEvaluation& e2);

double solvePushPullOutput(double guess, double lo, double hi, PushPullProblem& problem, double tolerance);

} // namespace vantor
