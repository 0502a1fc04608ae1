// The push-pull output stage and its transformer: the power step's constants, the linear estimate
// the phase inverter's feedback is linearised around, the two screen nodes, the primary-voltage
// solve against the saturating core, then the power valves' new operating points, the thermal
// bias drift, the DC blocker and the output scaling.

#include "circuit/AmpCircuit.h"
#include "circuit/SignalPathSupport.h"

#include <algorithm>

namespace vantor
{

using namespace signal_path;

namespace
{
// Thermal drift maps the pair's plate dissipation to a bias offset: at 60 W the target is (60 -
// 18) x 0.035 = 1.47 V, at 100 W it would be 2.87 V and is clamped to 2.5 V, and at 0 W it is
// -0.63 V.
constexpr double driftReferenceDissipation = 18.0; // W, dissipation of the pair with no drift
constexpr double driftVoltsPerWatt = 0.035;        // V/W
constexpr double driftMinimum = -1.0;              // V
constexpr double driftMaximum = 2.5;               // V
// Both time constants feed one-pole smoothers whose per-step weight is powerStep / (powerStep +
// tau), so the weight stays below 1 for any step length.
constexpr double driftTimeConstant = 1.8;          // s
constexpr double dcBlockerTimeConstant = 0.08;     // s
constexpr double outputScale = 0.055;              // output units per volt at the loudspeaker
constexpr double outputLimit = 16.0;               // output units
} // namespace

// Gathers the constants of one power step for the selected power valve and snapshots the state at
// its start; every later stage of the step reads these fields, so this must run first.
void AmpCircuit::setUpPowerStep(const ChannelCircuitState& s, double previousOutputNodeVoltage, PowerStep& w)
{
    // The power stage advances once every activePowerStepDivisor() host-rate steps, so its step is
    // that multiple of timeStep.
    w.powerStep = static_cast<double>(activePowerStepDivisor()) * timeStep;
    w.halfStep = w.powerStep / 2.0;
    w.warpedHalfStep = runningHalfSteps().power;

    const int p = clampPentodeIndex(currentSettings.pentode);
    const OutputTransformerSpec& ot = outputTransformerSpecs[p];
    w.pentode = &pentodeSpecs[p];
    w.turnsRatio = turnsRatio[p];
    w.coneVelocityGain = coneVelocityGain[p];
    w.shuntResistance = speakerL2R2Resistance;
    w.loopConductance = outputLoopConductance[p];
    // The winding capacitor's companion conductance uses the warped half step rather than
    // halfStep, as the capacitor current update in finishPrimary does.
    w.windingConductance = ot.windingCapacitance / w.warpedHalfStep;
    w.windingCapacitance = ot.windingCapacitance;
    w.primaryResistanceA = ot.primaryResistanceA;
    w.primaryResistanceB = ot.primaryResistanceB;
    w.plateSupply = supply.bPlus[0];
    w.screenSupply = supply.bPlus[1];

    w.startPrimaryVoltage = s.primaryVoltage;
    w.startConeVelocity = s.coneVelocity;
    w.startConeDisplacement = s.coneDisplacement;
    w.startPlateCurrentA = s.powerPlateCurrent[0];
    w.startPlateCurrentB = s.powerPlateCurrent[1];
    w.previousOutputNodeVoltage = previousOutputNodeVoltage;
    // Trapezoidal flux integration gives flux = halfStep x (v0 + v) + flux0; fluxOffset keeps the
    // known part, so any trial voltage v maps to flux as halfStep x v + fluxOffset.
    w.fluxOffset = w.halfStep * w.startPrimaryVoltage + s.coreFlux;

    // The core problem is reset and fully refilled before prepareTransformerPrimary, which needs
    // all its inputs set.
    w.core = {};
    w.core.state = s.core;
    w.core.core = cores[p];
    w.core.step = w.powerStep;
    w.core.previousFlux = s.coreFlux;
    w.core.halfStep = w.halfStep;
    w.core.previousVoltage = w.startPrimaryVoltage;
    prepareTransformerPrimary(w.core);
}

// Predicts the output node for the phase inverter by evaluating the core as if the primary voltage
// stayed at v0.
void AmpCircuit::predictOutputStage(const ChannelCircuitState& s, PowerStep& w)
{
    const double v0 = w.startPrimaryVoltage;
    w.predictedFlux = w.fluxOffset + w.halfStep * v0;
    w.predictedCore = transformerPrimary(w.core, w.predictedFlux);

    const double gpA = s.powerPlateConductance[0];
    const double gpB = s.powerPlateConductance[1];
    const double gmA = s.powerTransconductance[0];
    const double gmB = s.powerTransconductance[1];
    const double ia0 = w.startPlateCurrentA;
    const double ib0 = w.startPlateCurrentB;

    // One Newton step of the primary node from the start of the step, with the plate currents
    // linearised; the grid couplings say how the loudspeaker terminals follow the power grids.
    const double g =
        w.predictedCore.currentSlope * w.halfStep + w.windingConductance + w.loopConductance + 0.25 * (gpA + gpB);
    // A grid volt changes plate current A by gmA, the residual by 0.5 gmA and the voltage by -0.5
    // gmA / g; scaled by the output node slope this gives coupling A, and B has the opposite sign.
    w.gridCouplingA = -0.5 * w.outputNodeSlope * gmA / g;
    w.gridCouplingB = 0.5 * w.outputNodeSlope * gmB / g;
    // Plate current moved along its conductance from the start plate voltage to the one implied by
    // v0, with the primary resistance drop taken at the start current.
    const double iaLinear =
        ia0 + gpA * (w.plateSupply + 0.5 * v0 - w.primaryResistanceA * ia0 - s.powerPlateVoltage[0]);
    const double ibLinear =
        ib0 + gpB * (w.plateSupply - 0.5 * v0 - w.primaryResistanceB * ib0 - s.powerPlateVoltage[1]);
    const double r0 = w.predictedCore.current - s.windingCapCurrent + w.loopCurrentOffset + w.loopConductance * v0
                      - 0.5 * (ibLinear - iaLinear);
    const double ve = v0 - r0 / g;
    // The current grid voltages are subtracted here so that evaluateInverter, adding the couplings
    // times its own grid voltages, reproduces the linear estimate at those grids.
    w.outputNodeEstimate = w.outputNodeSlope * ve + w.outputNodeOffset - w.gridCouplingA * s.couplings[2].gridVoltage
                           - w.gridCouplingB * s.couplings[3].gridVoltage;
}

void AmpCircuit::solveScreens(const ChannelCircuitState& s, const PowerStep& w, PentodeCurrents (&valves)[2])
{
    ScreenProblem screen;
    screen.pentode = w.pentode;
    screen.powerStep = w.powerStep;
    screen.screenSupply = w.screenSupply;
    solveScreenNodePair(screen, s.couplings[2].gridVoltage, s.powerScreenVoltage[0], s.powerPlateVoltage[0],
                        s.couplings[3].gridVoltage, s.powerScreenVoltage[1], s.powerPlateVoltage[1], valves[0],
                        valves[1]);
}

// Copies the step's constants, both valves' screen results and the predicted core evaluation into
// the push-pull problem.
void AmpCircuit::setUpPushPull(const ChannelCircuitState& s, const PowerStep& w, const PentodeCurrents (&valves)[2],
                               PushPullProblem& q, double& guess)
{
    q.pentode = w.pentode;
    q.supplyVoltage = w.plateSupply;
    q.primaryResistanceA = w.primaryResistanceA;
    q.primaryResistanceB = w.primaryResistanceB;
    q.previousPlateCurrentA = w.startPlateCurrentA;
    q.previousPlateCurrentB = w.startPlateCurrentB;
    q.previousWindingCapCurrent = s.windingCapCurrent;
    q.valveA = valves[0];
    q.valveB = valves[1];
    q.core = w.core;
    q.fluxSlope = w.halfStep;
    q.fluxOffset = w.fluxOffset;
    q.windingCapacitance = w.windingCapacitance;
    q.windingHalfStep = w.warpedHalfStep;
    q.previousPrimaryVoltage = w.startPrimaryVoltage;
    q.loadConductance = w.loopConductance;
    q.loadHistoryCurrent = w.loopCurrentOffset;
    q.coreResult = w.predictedCore;
    q.coreResultFlux = w.predictedFlux;
    // Linear extrapolation of the last two primary voltages.
    guess = 2.0 * w.startPrimaryVoltage - s.previousPrimaryVoltage;
}

// Solves one or two push-pull problems side by side; indexing with L - 1 instead of 1 keeps every
// access in range when L is 1.
template <int L>
void AmpCircuit::solvePushPullLanes(PushPullProblem (&pp)[L], const double (&guess)[L], double (&v)[L])
{
    // Bracket half-widths from the residuals at 0 V.
    NewtonEvaluation atZero[L];
    if (L == 2)
        pushPullResidualPair(pp[0], 0.0, pp[L - 1], 0.0, atZero[0], atZero[L - 1]);
    else
        atZero[0] = pushPullResidual(pp[0], 0.0);
    double lower[L], upper[L];
    for (int c = 0; c < L; ++c)
    {
        // Each lane's bracket is symmetric about 0 V, its half-width derived from that lane's
        // residual at 0 V.
        const double halfWidth = pushPullHalfWidthFrom(pp[c], atZero[c]);
        lower[c] = -halfWidth;
        upper[c] = halfWidth;
    }

    bracketedNewtonSolveLanes<L>(
        guess, lower, upper, solverTolerance,
        [&](const double* voltage, const bool* active, NewtonEvaluation* e) {
            // The paired residual is used only while both lanes are still active; otherwise only
            // the lanes still active are evaluated one by one.
            if (L == 2 && active[0] && active[L - 1])
            {
                pushPullResidualPair(pp[0], voltage[0], pp[L - 1], voltage[L - 1], e[0], e[L - 1]);
                return;
            }
            for (int c = 0; c < L; ++c)
                if (active[c])
                    e[c] = pushPullResidual(pp[c], voltage[c]);
        },
        v);
}

void AmpCircuit::finishPrimary(ChannelCircuitState& s, const PowerStep& w, const PushPullProblem& pp, double v)
{
    // Stored before primaryVoltage is overwritten so the next step's extrapolated guess has both
    // points.
    s.previousPrimaryVoltage = w.startPrimaryVoltage;
    s.primaryVoltage = v;
    s.coreFlux = flushed(w.halfStep * v + w.fluxOffset);
    // An exact flux match lets the state from the predicted core evaluation be reused instead of
    // evaluating the core again.
    if (s.coreFlux == pp.coreResultFlux)
        s.core = pp.coreResult.state;
    else
        s.core = transformerPrimary(w.core, s.coreFlux).state;
    // Trapezoidal capacitor companion: the new current is the conductance times the voltage change
    // minus the old current.
    s.windingCapCurrent = (v - w.startPrimaryVoltage) * w.windingConductance - s.windingCapCurrent;
}

void AmpCircuit::finishPowerValves(ChannelCircuitState& s, const PowerStep& w, const PentodeCurrents& valveA,
                                   const PentodeCurrents& valveB, double v)
{
    // Plate voltages use the start-of-step plate currents for the primary resistance drop and are
    // floored at 0 V; valve A takes plus half the primary voltage, valve B minus half.
    s.powerPlateVoltage[0] = std::max(w.plateSupply + 0.5 * v - w.primaryResistanceA * w.startPlateCurrentA, 0.0);
    s.powerPlateVoltage[1] = std::max(w.plateSupply - 0.5 * v - w.primaryResistanceB * w.startPlateCurrentB, 0.0);
    const PentodeCurrents* const valves[2] = { &valveA, &valveB };
    for (int k = 0; k < 2; ++k)
    {
        const PentodePlateSplit split = pentodeKneeSplit(s.powerPlateVoltage[k], *valves[k], *w.pentode);
        s.powerPlateCurrent[k] = split.plateCurrent;
        s.powerPlateConductance[k] = split.plateConductance;
        s.powerScreenCurrent[k] = split.screenCurrent;
        s.powerTransconductance[k] = split.transconductance;
        // The screen voltage comes from the screen solve, while the currents and slopes come from
        // the knee split at the new plate voltage.
        s.powerScreenVoltage[k] = valves[k]->screenVoltage;
    }
}

// Updates the thermal drift from the new operating points, removes DC and scales the loudspeaker
// voltage to the output.
double AmpCircuit::finishOutput(ChannelCircuitState& s, const PowerStep& w, double vt)
{
    const double dissipation =
        s.powerPlateCurrent[0] * s.powerPlateVoltage[0] + s.powerPlateCurrent[1] * s.powerPlateVoltage[1];
    const double driftTarget =
        clampTo((dissipation - driftReferenceDissipation) * driftVoltsPerWatt, driftMinimum, driftMaximum);
    s.biasDrift += w.powerStep / (w.powerStep + driftTimeConstant) * (driftTarget - s.biasDrift);

    // The smoother tracks the slow part of vt, and subtracting it below turns it into a high-pass
    // DC blocker.
    s.dcBlockerState += w.powerStep / (w.powerStep + dcBlockerTimeConstant) * (vt - s.dcBlockerState);

    const double y = (vt - s.dcBlockerState) * outputScale * masterCompensationGain * outputGain;
    // A non-finite result is replaced by 0, and finite ones are clamped to plus or minus 16;
    // heldOutput keeps the returned value.
    s.heldOutput = std::isfinite(y) ? clampTo(y, -outputLimit, outputLimit) : 0.0;
    return s.heldOutput;
}

// Explicit instantiations for the one- and two-lane solves.
template void AmpCircuit::solvePushPullLanes<1>(PushPullProblem (&)[1], const double (&)[1], double (&)[1]);
template void AmpCircuit::solvePushPullLanes<2>(PushPullProblem (&)[2], const double (&)[2], double (&)[2]);

} // namespace vantor
