#include "circuit/AmpCircuit.h"

#include "circuit/ComponentTables.h"
#include "circuit/GridSolvers.h"
#include "circuit/PowerStageSolvers.h"
#include "circuit/TransformerCore.h"
#include "circuit/ValveEquations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantor
{

namespace
{
// Input network: source resistor and inductance, node capacitance, input scaling.
constexpr double inputSourceResistance = 3600.0;
constexpr double inputSourceInductance = 0.012;
constexpr double inputNodeCapacitanceValue = 2.08e-10;
constexpr double inputVoltsPerUnit = 0.18;
constexpr double inputNodeLimit = 4096.0;
constexpr double inputFluxBacklash = 0.0003;

constexpr double solverTolerance = 1e-11;
constexpr double preampCurrentLimit = 0.025;
constexpr double plateVoltageLimit = 650.0;

// Values that decay towards zero are stored as exactly 0 below this magnitude.
constexpr double flushThreshold = 1e-28;

// Phase inverter: tail resistor to -45 V, current limit and step limit of its solve.
constexpr double tailResistance = 22000.0;
constexpr double tailSupply = -45.0;
constexpr double inverterCurrentLimit = 0.012;
constexpr double inverterStepLimit = 0.0008;
constexpr int inverterMaxIterations = 18;
constexpr int inverterMaxTrials = 8;
constexpr double inverterTolerance = 1e-11;
constexpr double inverterLineSearchThreshold = 1e-6;
constexpr double inverterStrayCapacitance = 5e-12;
constexpr double inverterLoadConductanceA = 1.2195121951219513e-05; // 1 / 82 kOhm
constexpr double powerGridLeakConductance = 4.5454545454545455e-06; // 1 / 220 kOhm

// Power-valve grid networks.
constexpr double powerGridStopper = 5600.0;
constexpr double powerGridLeak = 220000.0;
constexpr double powerGridCoupling = 1e-07;
constexpr double powerGridInputCapacitance = 3.5e-11;

// Presence low-pass corner, 2 pi x 900 Hz.
constexpr double presenceAngularFrequency = 5654.8667764616275;
constexpr double feedbackScale = 0.22;
constexpr double presenceDepth = 0.85;

// Thermal bias drift and the output DC blocker.
constexpr double driftReferenceDissipation = 18.0;
constexpr double driftVoltsPerWatt = 0.035;
constexpr double driftMinimum = -1.0;
constexpr double driftMaximum = 2.5;
constexpr double driftTimeConstant = 1.8;
constexpr double dcBlockerTimeConstant = 0.08;
constexpr double outputScale = 0.055;
constexpr double outputLimit = 16.0;

inline double flushed(double x)
{
    return std::fabs(x) < flushThreshold ? 0.0 : x;
}

inline double clampTo(double x, double lo, double hi)
{
    return x > hi ? hi : (x < lo ? lo : x);
}

// Exact equality of two doubles, bit for bit (tells +0 from -0).
inline bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline void storeCoupling(CouplingState& coupling, const GridNetworkResult& g)
{
    coupling.capacitorVoltage = g.capacitorVoltage;
    coupling.gridVoltage = g.gridVoltage;
    coupling.seriesCurrent = g.seriesCurrent;
    coupling.gridCapCurrent = g.gridCapCurrent;
}
} // namespace


double AmpCircuit::stepChannel(ChannelCircuitState& s, double input)
{
    ChannelCircuitState* const states[1] = { &s };
    const double inputs[1] = { input };
    double previousOutputNodeVoltage[1];
    stepPreampLanes<1>(states, inputs, previousOutputNodeVoltage);

    // ---- Hand-over to the power section ----
    if (powerSubStep != 0)
        return s.heldOutput;
    double output[1];
    stepPowerLanes<1>(states, previousOutputNodeVoltage, output);
    return output[0];
}

void AmpCircuit::stepChannelPair(ChannelCircuitState& left, ChannelCircuitState& right, double& leftSample,
                                 double& rightSample)
{
    ChannelCircuitState* const states[2] = { &left, &right };
    const double inputs[2] = { leftSample, rightSample };
    double previousOutputNodeVoltage[2];
    stepPreampLanes<2>(states, inputs, previousOutputNodeVoltage);

    if (powerSubStep != 0)
    {
        leftSample = left.heldOutput;
        rightSample = right.heldOutput;
        return;
    }
    double outputs[2];
    stepPowerLanes<2>(states, previousOutputNodeVoltage, outputs);
    leftSample = outputs[0];
    rightSample = outputs[1];
}

template <int L>
void AmpCircuit::stepPreampLanes(ChannelCircuitState* const (&states)[L], const double (&inputs)[L],
                                 double (&previousOutputNodeVoltage)[L])
{
    // ---- Constants of the call (shared by the lanes) ----
    const double T = timeStep;
    const double h = T * 0.5;
    const double hw = runningHalfSteps().preamp;

    const int t = clampTriodeIndex(currentSettings.triode);
    const TriodeSpec& triode = triodeSpecs[t];
    const PreampStageSpec& stageSpec = preampStageSpecs[t];
    const PreampCompanions& companions = preampCompanions[t];
    const double shuntShape = 5.0 * currentSettings.transformer + 0.2;
    const double couplingCapacitance = currentSettings.couplingNf * 1e-9;
    const double b4 = supply.bPlus[3];
    const double potUpper = powerPotUpperLeg(masterWiper);
    const double potLower = powerPotLowerLeg(masterWiper);
    const double potTotal = potUpper + potLower;

    double cin0[L], cin1[L], vs[L], seriesResistance[L], historyVoltage[L];
    InputNodeProblem in[L];
    for (int c = 0; c < L; ++c)
    {
        ChannelCircuitState& s = *states[c];
        previousOutputNodeVoltage[c] = s.outputNodeVoltage;
        cin0[c] = triodeInputCapacitanceWithPot(0, s.stages[0], triode, stageSpec, potTotal);
        cin1[c] = triodeInputCapacitanceWithPot(1, s.stages[1], triode, stageSpec, potTotal);

        // ---- Input network ----
        vs[c] = inputs[c] * inputGain * inputVoltsPerUnit;
        const double inductorResistance = inputSourceInductance / hw;
        seriesResistance[c] = inputSourceResistance + inductorResistance;
        historyVoltage[c] = inductorResistance * s.inputInductorCurrent + s.inputInductorHistory;

        InputNodeProblem& p = in[c];
        p.sourceVoltage = vs[c];
        p.sourceResistance = seriesResistance[c];
        p.sourceHistoryVoltage = historyVoltage[c];
        p.previousNodeVoltage = s.inputNodeVoltage;
        p.previousCapCurrent = s.inputCapCurrent;
        p.previousFlux = s.inputFlux;
        p.fluxMemory = s.inputFluxMemory;
        p.shuntShape = shuntShape;
        p.plainHalfStep = h;
        p.halfStep = hw;
        p.stage0InputCapacitance = cin0[c];
        p.stage0GridVoltage = s.stages[0].gridVoltage;
        p.stage0GridCapCurrent = s.stages[0].gridCapCurrent;
        p.stage0CathodeVoltage = s.stages[0].cathodeVoltage;
        p.gridResistance = triode.gridResistance;
        p.timeStep = T;
        prepareInputNode(p);
    }

    // The stage-0 grid network of each lane's last evaluation, reused below when the solver
    // returns that same voltage.
    GridNetworkResult lastInputGrid[L] = {};
    double lastInputVoltage[L] = {};
    bool inputEvaluated[L] = {};
    double guess[L], v[L], lowest[L], highest[L];
    for (int c = 0; c < L; ++c)
    {
        guess[c] = states[c]->inputNodeVoltage;
        lowest[c] = -inputNodeLimit;
        highest[c] = inputNodeLimit;
    }
    bracketedNewtonSolveLanes<L, true>(guess, lowest, highest, solverTolerance,
                                 [&](const double* voltage, const bool* active, NewtonEvaluation* e) {
                                     for (int c = 0; c < L; ++c)
                                     {
                                         if (!active[c])
                                             continue;
                                         inputEvaluated[c] = true;
                                         lastInputVoltage[c] = voltage[c];
                                         e[c] = inputNodeResidual(in[c], voltage[c], lastInputGrid[c]);
                                     }
                                 },
                                 v);

    GridNetworkResult grid0[L];
    PreampStageState oldStages[L][2];
    CouplingState oldCouplings[L][2];
    double load[L], grid1Voltage[L], grid1Current[L];
    GridNetworkResult interstage[L], wiper[L];
    for (int c = 0; c < L; ++c)
    {
        ChannelCircuitState& s = *states[c];
        const double vPrevious = s.inputNodeVoltage;
        s.inputNodeVoltage = v[c];
        const double inductorCurrent = (vs[c] - v[c] + historyVoltage[c]) / seriesResistance[c];
        s.inputInductorCurrent = inductorCurrent;
        s.inputFlux = flushed((v[c] + vPrevious) * h + s.inputFlux);
        s.inputInductorHistory = vs[c] - v[c] - inputSourceResistance * inductorCurrent;
        s.inputCapCurrent = (v[c] - vPrevious) * (inputNodeCapacitanceValue / hw) - s.inputCapCurrent;
        {
            const double upper = s.inputFlux + inputFluxBacklash;
            const double lower = s.inputFlux - inputFluxBacklash;
            if (s.inputFluxMemory > upper)
                s.inputFluxMemory = upper;
            else if (s.inputFluxMemory < lower)
                s.inputFluxMemory = lower;
        }

        // ---- Stage-0 grid, with the values of the input solve ----
        grid0[c] = inputEvaluated[c] && sameBits(v[c], lastInputVoltage[c]) ? lastInputGrid[c]
                                                                             : inputStageGrid(in[c], v[c]);

        // ---- Preamp stages, two passes from the start of the sample ----
        oldStages[c][0] = s.stages[0];
        oldStages[c][1] = s.stages[1];
        oldCouplings[c][0] = s.couplings[0];
        oldCouplings[c][1] = s.couplings[1];
        load[c] = oldCouplings[c][0].seriesCurrent;
        grid1Voltage[c] = 0.0;
        grid1Current[c] = 0.0;
        interstage[c] = {};
        wiper[c] = {};
    }

    for (int pass = 0; pass < 2; ++pass)
    {
        for (int j = 0; j < 2; ++j)
        {
            const double rk = companions.cathodeResistance[j];
            const double wk = companions.cathodeHistoryWeight[j];
            const double zp = companions.plateResistance[j];
            const double wp = companions.plateHistoryWeight[j];

            double vg[L], vks[L], vps[L], stageGuess[L], ip[L];
            TriodePlateProblem problem[L];
            for (int c = 0; c < L; ++c)
            {
                ChannelCircuitState& s = *states[c];
                PreampStageState& st = s.stages[j];
                const PreampStageState& old = oldStages[c][j];
                vg[c] = j == 0 ? grid0[c].gridVoltage : grid1Voltage[c];
                const double ig = j == 0 ? grid0[c].gridCurrent : grid1Current[c];

                vks[c] = wk * old.cathodeVoltage + rk * (ig + old.cathodeCapCurrent);
                const double plateLoad = j == 0 ? load[c] : 0.0;
                vps[c] = zp * (b4 / stageSpec.plateResistors[j] - plateLoad + old.plateCapCurrent)
                         + wp * old.plateVoltage;

                const double gp = st.plateConductance;
                const double gm = st.transconductance;
                stageGuess[c] = st.plateCurrent
                                + (gm * (vg[c] - st.gridVoltage) + gp * (vps[c] - st.plateSourceVoltage)
                                   - (gp + gm) * (vks[c] - st.cathodeSourceVoltage))
                                      / (1.0 + (zp + rk) * gp + rk * gm);

                TriodePlateProblem& pr = problem[c];
                pr.cathodeSourceVoltage = vks[c];
                pr.cathodeResistance = rk;
                pr.plateSourceVoltage = vps[c];
                pr.plateResistance = zp;
                pr.gridVoltage = vg[c];
                pr.potLoad = j == 1;
                pr.triode = &triode;
                if (j == 1)
                {
                    pr.pot.plateSourceVoltage = vps[c];
                    pr.pot.plateResistance = zp;
                    pr.pot.coupling = oldCouplings[c][1];
                    pr.pot.inverterTailVoltage = s.inverterTailVoltage;
                    pr.pot.masterWiper = masterWiper;
                    pr.pot.couplingCapacitance = couplingCapacitance;
                    pr.pot.inverterInputCapacitance = s.inverterInputCapacitance;
                    pr.pot.gridResistance = triode.gridResistance;
                    pr.pot.timeStep = T;
                    pr.pot.halfStep = hw;
                    pr.pot.legsGiven = true;
                    pr.pot.upperLeg = potUpper;
                    pr.pot.lowerLeg = potLower;
                    preparePowerPotNetwork(pr.pot);
                }
            }

            double noCurrent[L], currentLimit[L];
            for (int c = 0; c < L; ++c)
            {
                noCurrent[c] = 0.0;
                currentLimit[c] = preampCurrentLimit;
            }
            bracketedNewtonSolveLanes<L>(stageGuess, noCurrent, currentLimit, solverTolerance,
                                         [&](const double* current, const bool* active, NewtonEvaluation* e) {
                                             if (L == 2 && active[0] && active[L - 1])
                                             {
                                                 triodePlateResidualPair(problem[0], current[0], problem[L - 1],
                                                                         current[L - 1], e[0], e[L - 1]);
                                                 return;
                                             }
                                             for (int c = 0; c < L; ++c)
                                                 if (active[c])
                                                     e[c] = triodePlateResidual(problem[c], current[c]);
                                         },
                                         ip);

            for (int c = 0; c < L; ++c)
            {
                ChannelCircuitState& s = *states[c];
                PreampStageState& st = s.stages[j];
                const PreampStageState& old = oldStages[c][j];
                const TriodePlateProblem& pr = problem[c];
                st.plateCurrent = ip[c];
                st.cathodeVoltage = rk * ip[c] + vks[c];

                if (j == 1)
                {
                    wiper[c] = sameBits(ip[c], pr.plateCurrent) ? pr.potNetwork : evalPowerPotNetwork(pr.pot, ip[c]);
                    st.plateVoltage = clampTo(vps[c] - (wiper[c].seriesCurrent + ip[c]) * zp, 0.0, plateVoltageLimit);
                }
                else
                {
                    st.plateVoltage = clampTo(vps[c] - zp * ip[c], 0.0, plateVoltageLimit);
                }

                if (j == 0 || (ip[c] == pr.plateCurrent && st.plateVoltage == pr.plateVoltage))
                {
                    st.plateConductance = pr.currents.plateConductance;
                    st.transconductance = pr.currents.transconductance;
                }
                else
                {
                    const double vpk = st.plateVoltage - st.cathodeVoltage;
                    const TriodeCurrents tc = triodeCurrent(vpk > 0.0 ? vpk : 0.0, vg[c] - st.cathodeVoltage, triode);
                    st.plateConductance = tc.plateConductance;
                    st.transconductance = tc.transconductance;
                }

                st.plateCapCurrent =
                    (st.plateVoltage - old.plateVoltage) * (preampPlateCapacitance / hw) - old.plateCapCurrent;
                st.cathodeCapCurrent = (st.cathodeVoltage - old.cathodeVoltage) * (cathodeBypassCapacitance[j] / h)
                                       - old.cathodeCapCurrent;
                st.plateSourceVoltage = vps[c];
                st.cathodeSourceVoltage = vks[c];
                st.gridVoltage = vg[c];

                if (j == 0)
                {
                    const CouplingState& c0 = oldCouplings[c][0];
                    interstage[c] = gridNetwork(st.plateVoltage, c0.capacitorVoltage, c0.gridVoltage,
                                                s.stages[1].cathodeVoltage, 0.0, stageSpec.interstageSeriesResistor,
                                                stageSpec.interstageLeakResistor, couplingCapacitance, cin1[c],
                                                triode.gridResistance, T, c0.seriesCurrent, c0.gridCapCurrent, hw);
                    grid1Voltage[c] = interstage[c].gridVoltage;
                    grid1Current[c] = interstage[c].gridCurrent;
                    load[c] = interstage[c].seriesCurrent;
                }
            }
        }
    }

    for (int c = 0; c < L; ++c)
    {
        ChannelCircuitState& s = *states[c];
        storeCoupling(s.couplings[0], interstage[c]);
        s.stages[0].gridCapCurrent = grid0[c].gridCapCurrent;
        storeCoupling(s.couplings[1], wiper[c]);

        // ---- Tone low-pass ----
        const double u = s.couplings[1].gridVoltage;
        double* hist = s.toneHistory;
        double y;
        if (usesExponentialTone())
            y = toneDecay * s.toneOutput + toneWeights[0] * u + toneWeights[1] * hist[0] + toneWeights[2] * hist[1]
                + toneWeights[3] * hist[2] + toneWeights[4] * hist[3];
        else
            y = tonePole * s.toneOutput + toneGain * (u + hist[0]);
        s.toneOutput = flushed(y);
        hist[3] = hist[2];
        hist[2] = hist[1];
        hist[1] = hist[0];
        hist[0] = u;
    }
}

double AmpCircuit::stepPowerSection(ChannelCircuitState& s, double previousOutputNodeVoltage)
{
    ChannelCircuitState* const states[1] = { &s };
    const double previous[1] = { previousOutputNodeVoltage };
    double output[1];
    stepPowerLanes<1>(states, previous, output);
    return output[0];
}

template <int L>
void AmpCircuit::stepPowerLanes(ChannelCircuitState* const (&states)[L], const double (&previousOutputNodeVoltage)[L],
                                double (&outputs)[L])
{
    PowerStep w[L];
    for (int c = 0; c < L; ++c)
        beginPowerStep(*states[c], previousOutputNodeVoltage[c], w[c]);

    // ---- Screens and output transformer ----
    PentodeCurrents valves[L][2];
    for (int c = 0; c < L; ++c)
    {
        const ChannelCircuitState& s = *states[c];
        ScreenProblem screen;
        screen.pentode = w[c].pentode;
        screen.powerStep = w[c].powerStep;
        screen.screenSupply = w[c].screenSupply;
        solveScreenNodePair(screen, s.couplings[2].gridVoltage, s.powerScreenVoltage[0], s.powerPlateVoltage[0],
                            s.couplings[3].gridVoltage, s.powerScreenVoltage[1], s.powerPlateVoltage[1],
                            valves[c][0], valves[c][1]);
    }

    PushPullProblem pp[L];
    double guess[L], lower[L], upper[L], v[L];
    for (int c = 0; c < L; ++c)
    {
        const ChannelCircuitState& s = *states[c];
        const PowerStep& k = w[c];
        PushPullProblem& q = pp[c];
        q.pentode = k.pentode;
        q.supplyVoltage = k.plateSupply;
        q.primaryResistanceA = k.primaryResistanceA;
        q.primaryResistanceB = k.primaryResistanceB;
        q.previousPlateCurrentA = k.startPlateCurrentA;
        q.previousPlateCurrentB = k.startPlateCurrentB;
        q.previousWindingCapCurrent = s.windingCapCurrent;
        q.valveA = valves[c][0];
        q.valveB = valves[c][1];
        q.core = k.core;
        q.fluxSlope = k.halfStep;
        q.fluxOffset = k.fluxOffset;
        q.windingCapacitance = k.windingCapacitance;
        q.windingHalfStep = k.warpedHalfStep;
        q.previousPrimaryVoltage = k.startPrimaryVoltage;
        q.loadConductance = k.loopConductance;
        q.loadHistoryCurrent = k.loopCurrentOffset;
        q.coreResult = k.predictedCore;
        q.coreResultFlux = k.predictedFlux;

        guess[c] = 2.0 * k.startPrimaryVoltage - s.previousPrimaryVoltage;
    }

    // Bracket half-widths from the residuals at 0 V.
    NewtonEvaluation atZero[L];
    if (L == 2)
        pushPullResidualPair(pp[0], 0.0, pp[L - 1], 0.0, atZero[0], atZero[L - 1]);
    else
        atZero[0] = pushPullResidual(pp[0], 0.0);
    for (int c = 0; c < L; ++c)
    {
        const double halfWidth = pushPullHalfWidthFrom(pp[c], atZero[c]);
        lower[c] = -halfWidth;
        upper[c] = halfWidth;
    }

    bracketedNewtonSolveLanes<L>(guess, lower, upper, solverTolerance,
                                 [&](const double* voltage, const bool* active, NewtonEvaluation* e) {
                                     if (L == 2 && active[0] && active[L - 1])
                                     {
                                         pushPullResidualPair(pp[0], voltage[0], pp[L - 1], voltage[L - 1], e[0],
                                                              e[L - 1]);
                                         return;
                                     }
                                     for (int c = 0; c < L; ++c)
                                         if (active[c])
                                             e[c] = pushPullResidual(pp[c], voltage[c]);
                                 },
                                 v);

    for (int c = 0; c < L; ++c)
        outputs[c] = finishPowerStep(*states[c], w[c], pp[c], valves[c][0], valves[c][1], v[c]);
}

void AmpCircuit::beginPowerStep(ChannelCircuitState& s, double previousOutputNodeVoltage, PowerStep& w)
{
    // ---- Time steps and coefficients of the power step ----
    w.powerStep = static_cast<double>(activePowerStepDivisor()) * timeStep;
    w.halfStep = w.powerStep / 2.0;
    w.warpedHalfStep = runningHalfSteps().power;

    const double pc = presenceAngularFrequency * w.powerStep;
    w.presenceInputWeight = pc / (1.0 + pc);
    w.presenceStateWeight = (1.0 - pc) / (1.0 + pc);

    const int p = clampPentodeIndex(currentSettings.pentode);
    w.pentode = &pentodeSpecs[p];
    const OutputTransformerSpec& ot = outputTransformerSpecs[p];
    const TriodeSpec& triode = triodeSpecs[clampTriodeIndex(currentSettings.triode)];

    w.turnsRatio = turnsRatio[p];
    const double n2 = w.turnsRatio * w.turnsRatio;
    const double bl = speakerForceFactor;
    const double re = speakerVoiceCoilResistance;
    const double lsum = n2 * speakerVoiceCoilInductance + ot.leakageInductance;
    const double beta = n2 * speakerVoiceCoilInductance / lsum;
    w.loopConductance = outputLoopConductance[p];
    w.coneVelocityGain = coneVelocityGain[p];
    w.shuntResistance = speakerL2R2Resistance;
    const double ym = speakerMechanicalAdmittance;
    w.windingConductance = ot.windingCapacitance / w.warpedHalfStep;
    const double rsec = ot.secondaryResistance;
    w.primaryResistanceA = ot.primaryResistanceA;
    w.primaryResistanceB = ot.primaryResistanceB;

    w.plateSupply = supply.bPlus[0];
    w.screenSupply = supply.bPlus[1];
    const double b3 = supply.bPlus[2];

    w.startPrimaryVoltage = s.primaryVoltage;
    const double f0 = s.coreFlux;
    const double i0 = s.secondaryCurrent;
    w.startConeVelocity = s.coneVelocity;
    w.startConeDisplacement = s.coneDisplacement;
    const double u0 = s.voiceCoilShuntVoltage;
    const double l0 = s.voiceCoilShuntInductorCurrent;
    const CoreState coreCopy = s.core;

    // ---- Loudspeaker folded into the primary ----
    w.coneVelocityOffset = ym
                      * (speakerMovingMass / w.halfStep * w.startConeVelocity - 2.0 * speakerSuspensionStiffness * w.startConeDisplacement + w.turnsRatio * bl * i0
                         - speakerMechanicalResistance * w.startConeVelocity - speakerSuspensionStiffness * w.halfStep * w.startConeVelocity);
    w.shuntCurrentOffset = w.halfStep / speakerShuntInductance * u0 + l0;
    w.loopCurrentOffset = w.loopConductance
                     * (w.startPrimaryVoltage - (rsec + re) * n2 * i0 - w.turnsRatio * u0 - w.turnsRatio * bl * w.startConeVelocity + lsum / w.warpedHalfStep * i0 + w.shuntResistance * w.turnsRatio * w.shuntCurrentOffset
                        - w.turnsRatio * bl * w.coneVelocityOffset);
    const double jj = ((1.0 - beta) * re - rsec * beta) * w.turnsRatio + (w.coneVelocityGain * bl + w.shuntResistance * w.turnsRatio) * (1.0 - beta);
    w.outputNodeSlope = jj * w.loopConductance + beta / w.turnsRatio;
    w.outputNodeOffset = (1.0 - beta) * (bl * w.coneVelocityOffset - w.shuntResistance * w.shuntCurrentOffset) + jj * w.loopCurrentOffset;
    w.fluxOffset = w.halfStep * w.startPrimaryVoltage + f0;

    // ---- Linear estimate of the output stage ----
    w.core = {};
    w.core.state = coreCopy;
    w.core.core = cores[p];
    w.core.step = w.powerStep;
    w.core.previousFlux = f0;
    w.core.halfStep = w.halfStep;
    w.core.previousVoltage = w.startPrimaryVoltage;
    prepareTransformerPrimary(w.core);

    w.predictedFlux = w.fluxOffset + w.halfStep * w.startPrimaryVoltage;
    w.predictedCore = transformerPrimary(w.core, w.predictedFlux);

    const double gpA = s.powerPlateConductance[0];
    const double gpB = s.powerPlateConductance[1];
    const double gmA = s.powerTransconductance[0];
    const double gmB = s.powerTransconductance[1];
    w.startPlateCurrentA = s.powerPlateCurrent[0];
    w.startPlateCurrentB = s.powerPlateCurrent[1];

    const double g = w.predictedCore.currentSlope * w.halfStep + w.windingConductance + w.loopConductance + 0.25 * (gpA + gpB);
    const double dA = -0.5 * w.outputNodeSlope * gmA / g;
    const double dB = 0.5 * w.outputNodeSlope * gmB / g;
    const double iaLinear = w.startPlateCurrentA + gpA * (w.plateSupply + 0.5 * w.startPrimaryVoltage - w.primaryResistanceA * w.startPlateCurrentA - s.powerPlateVoltage[0]);
    const double ibLinear = w.startPlateCurrentB + gpB * (w.plateSupply - 0.5 * w.startPrimaryVoltage - w.primaryResistanceB * w.startPlateCurrentB - s.powerPlateVoltage[1]);
    const double r0 = w.predictedCore.current - s.windingCapCurrent + w.loopCurrentOffset + w.loopConductance * w.startPrimaryVoltage - 0.5 * (ibLinear - iaLinear);
    const double ve = w.startPrimaryVoltage - r0 / g;
    const double vt0 = w.outputNodeSlope * ve + w.outputNodeOffset - dA * s.couplings[2].gridVoltage - dB * s.couplings[3].gridVoltage;

    // ---- Feedback and presence ----
    const double f = feedbackScale * currentSettings.feedback;
    const double q = presenceDepth * currentSettings.presence;
    const double kfb = f * (1.0 - q * (1.0 - w.presenceInputWeight));
    const double cfb = f * q * (w.presenceStateWeight * s.presenceState + w.presenceInputWeight * previousOutputNodeVoltage);
    const double drive = s.toneOutput * driveCompensationGain;

    // ---- Phase inverter ----
    const double oldInverterPlate[2] = {s.inverterPlateVoltage[0], s.inverterPlateVoltage[1]};
    const double oldInverterCap[2] = {s.inverterPlateCapCurrent[0], s.inverterPlateCapCurrent[1]};
    const double vsA =
        piLoadHistoryWeight[0] * oldInverterPlate[0]
        + piLoadResistance[0] * (b3 / inverterLoadResistors[0] + oldInverterCap[0]);
    const double vsB =
        piLoadHistoryWeight[1] * oldInverterPlate[1]
        + piLoadResistance[1] * (b3 / inverterLoadResistors[1] + oldInverterCap[1]);
    const double zA = piLoadResistance[0];
    const double zB = piLoadResistance[1];
    const double vb = supply.biasVoltage + s.biasDrift;
    const CouplingState c2 = s.couplings[2];
    const CouplingState c3 = s.couplings[3];

    struct InverterPoint
    {
        GridNetworkResult gridA, gridB;
        TriodeCurrents valveA, valveB;
        double rA, rB, rho;
    };

    // Everything of the two power-grid networks except their sources is fixed for the power step.
    const GridNetworkSetup gridSetupA =
        gridNetworkSetup(c2.capacitorVoltage, c2.gridVoltage, 0.0, vb, zA + powerGridStopper, powerGridLeak,
                         powerGridCoupling, powerGridInputCapacitance, w.pentode->gridResistance, w.powerStep, c2.seriesCurrent,
                         c2.gridCapCurrent, w.warpedHalfStep);
    const GridNetworkSetup gridSetupB =
        gridNetworkSetup(c3.capacitorVoltage, c3.gridVoltage, 0.0, vb, zB + powerGridStopper, powerGridLeak,
                         powerGridCoupling, powerGridInputCapacitance, w.pentode->gridResistance, w.powerStep, c3.seriesCurrent,
                         c3.gridCapCurrent, w.warpedHalfStep);
    const auto powerGrids = [&](double ia, double ib, GridNetworkResult& ga, GridNetworkResult& gb) {
        ga = gridNetworkAt(gridSetupA, vsA - zA * ia);
        gb = gridNetworkAt(gridSetupB, vsB - zB * ib);
    };

    // The latest evaluated point: a trial point the line search accepted is the next iteration's
    // point, and the final point is usually the last one evaluated, so neither is evaluated twice.
    InverterPoint last = {};
    double lastA = 0.0, lastB = 0.0;
    bool haveLast = false;

    const auto evaluate = [&](double ia, double ib, bool full) {
        InverterPoint pt;
        if (haveLast && sameBits(ia, lastA) && sameBits(ib, lastB))
        {
            pt = last;
        }
        else
        {
            const double tail = tailResistance * (ia + ib) + tailSupply;
            powerGrids(ia, ib, pt.gridA, pt.gridB);
            const double vgPI = drive - cfb - kfb * (vt0 + dA * pt.gridA.gridVoltage + dB * pt.gridB.gridVoltage);
            const double vpkA = vsA - (ia + pt.gridA.seriesCurrent) * zA - tail;
            const double vpkB = vsB - (ib + pt.gridB.seriesCurrent) * zB - tail;
            triodeCurrentPair(vpkA > 0.0 ? vpkA : 0.0, vgPI - tail, vpkB > 0.0 ? vpkB : 0.0, -tail, triode, pt.valveA,
                              pt.valveB);
            pt.rA = ia - pt.valveA.plateCurrent;
            pt.rB = ib - pt.valveB.plateCurrent;
            pt.rho = std::max(std::fabs(pt.rA), std::fabs(pt.rB));
            last = pt;
            lastA = ia;
            lastB = ib;
            haveLast = true;
        }
        if (full)
            s.inverterInputCapacitance =
                (1.0 + 0.5 * pt.valveA.transconductance
                           / (pt.valveA.plateConductance + inverterLoadConductanceA + powerGridLeakConductance))
                    * triode.gridPlateCapacitance
                + 0.5 * triode.cathodeGridCapacitance + inverterStrayCapacitance;
        return pt;
    };

    double ia = clampTo(2.0 * s.inverterPlateCurrent[0] - s.inverterPreviousPlateCurrent[0], 0.0,
                        inverterCurrentLimit);
    double ib = clampTo(2.0 * s.inverterPlateCurrent[1] - s.inverterPreviousPlateCurrent[1], 0.0,
                        inverterCurrentLimit);

    const double rc = w.halfStep / powerGridCoupling;
    const double wA = rc + zA + powerGridStopper;
    const double wB = rc + zB + powerGridStopper;

    for (int k = 0; k < inverterMaxIterations; ++k)
    {
        const InverterPoint pt = evaluate(ia, ib, true);
        if (pt.rho < inverterTolerance)
            break;

        const double gpa = pt.valveA.plateConductance, gma = pt.valveA.transconductance;
        const double gpb = pt.valveB.plateConductance, gmb = pt.valveB.transconductance;
        const double gA = pt.gridA.inputConductance, gB = pt.gridB.inputConductance;
        const double sA = 1.0 - wA * gA;
        const double sB = 1.0 - wB * gB;
        const double j11 = 1.0 + gpa * zA * (1.0 - gA * zA) + tailResistance * (gpa + gma)
                           + gma * kfb * zA * (-dA) * sA;
        const double j12 = tailResistance * (gpa + gma) + gma * kfb * zB * (-dB) * sB;
        const double j21 = tailResistance * (gpb + gmb);
        const double j22 = 1.0 + gpb * zB * (1.0 - gB * zB) + tailResistance * (gpb + gmb);
        const double det = std::max(j11 * j22 - j12 * j21, 1e-12);
        const double da = (j22 * pt.rA - j12 * pt.rB) / det;
        const double db = (j11 * pt.rB - j21 * pt.rA) / det;
        double step = std::min(1.0, inverterStepLimit / std::max(std::max(std::fabs(da), std::fabs(db)), 1e-12));

        if (pt.rho < inverterLineSearchThreshold)
        {
            ia = clampTo(ia - step * da, 0.0, inverterCurrentLimit);
            ib = clampTo(ib - step * db, 0.0, inverterCurrentLimit);
        }
        else
        {
            const double currentNorm = pt.rA * pt.rA + pt.rB * pt.rB;
            double trialA = ia;
            double trialB = ib;
            for (int trial = 0; trial < inverterMaxTrials; ++trial)
            {
                trialA = clampTo(ia - step * da, 0.0, inverterCurrentLimit);
                trialB = clampTo(ib - step * db, 0.0, inverterCurrentLimit);
                const InverterPoint tp2 = evaluate(trialA, trialB, false);
                if (tp2.rA * tp2.rA + tp2.rB * tp2.rB < currentNorm)
                    break;
                step *= 0.5;
            }
            ia = trialA;
            ib = trialB;
        }
    }

    s.inverterPreviousPlateCurrent[0] = s.inverterPlateCurrent[0];
    s.inverterPreviousPlateCurrent[1] = s.inverterPlateCurrent[1];
    s.inverterPlateCurrent[0] = ia;
    s.inverterPlateCurrent[1] = ib;
    s.inverterTailVoltage = tailResistance * (ia + ib) + tailSupply;

    {
        GridNetworkResult ga, gb;
        if (haveLast && sameBits(ia, lastA) && sameBits(ib, lastB))
        {
            ga = last.gridA;
            gb = last.gridB;
        }
        else
        {
            powerGrids(ia, ib, ga, gb);
        }
        s.inverterPlateVoltage[0] = clampTo(vsA - (ga.seriesCurrent + ia) * zA, 0.0, plateVoltageLimit);
        s.inverterPlateVoltage[1] = clampTo(vsB - (gb.seriesCurrent + ib) * zB, 0.0, plateVoltageLimit);
        for (int k = 0; k < 2; ++k)
            s.inverterPlateCapCurrent[k] = (s.inverterPlateVoltage[k] - oldInverterPlate[k])
                                               * (inverterLoadCapacitance / w.warpedHalfStep)
                                           - oldInverterCap[k];
        storeCoupling(s.couplings[2], ga);
        storeCoupling(s.couplings[3], gb);
    }

    w.windingCapacitance = ot.windingCapacitance;
    w.previousOutputNodeVoltage = previousOutputNodeVoltage;
}

double AmpCircuit::finishPowerStep(ChannelCircuitState& s, const PowerStep& w, const PushPullProblem& pp,
                                   const PentodeCurrents& valveA, const PentodeCurrents& valveB, double v)
{

    s.previousPrimaryVoltage = w.startPrimaryVoltage;
    s.primaryVoltage = v;
    s.coreFlux = flushed(w.halfStep * v + w.fluxOffset);
    if (s.coreFlux == pp.coreResultFlux)
        s.core = pp.coreResult.state;
    else
        s.core = transformerPrimary(w.core, s.coreFlux).state;

    // ---- Loudspeaker and feedback state ----
    const double i = w.loopConductance * v + w.loopCurrentOffset;
    s.secondaryCurrent = i;
    s.coneVelocity = flushed(w.coneVelocityGain * i + w.coneVelocityOffset);
    s.coneDisplacement = flushed((w.startConeVelocity + s.coneVelocity) * w.halfStep + w.startConeDisplacement);
    s.voiceCoilShuntVoltage = (w.turnsRatio * i - w.shuntCurrentOffset) * w.shuntResistance;
    s.voiceCoilShuntInductorCurrent = flushed(w.halfStep / speakerShuntInductance * s.voiceCoilShuntVoltage + w.shuntCurrentOffset);
    const double vt = w.outputNodeSlope * v + w.outputNodeOffset;
    s.outputNodeVoltage = vt;
    s.windingCapCurrent = (v - w.startPrimaryVoltage) * w.windingConductance - s.windingCapCurrent;
    s.presenceState = flushed(w.presenceInputWeight * (vt + w.previousOutputNodeVoltage) + w.presenceStateWeight * s.presenceState);

    // ---- Power valves, drift and output ----
    s.powerPlateVoltage[0] = std::max(w.plateSupply + 0.5 * v - w.primaryResistanceA * w.startPlateCurrentA, 0.0);
    s.powerPlateVoltage[1] = std::max(w.plateSupply - 0.5 * v - w.primaryResistanceB * w.startPlateCurrentB, 0.0);
    const PentodePlateSplit splitA = pentodeKneeSplit(s.powerPlateVoltage[0], valveA, *w.pentode);
    const PentodePlateSplit splitB = pentodeKneeSplit(s.powerPlateVoltage[1], valveB, *w.pentode);
    s.powerPlateCurrent[0] = splitA.plateCurrent;
    s.powerPlateConductance[0] = splitA.plateConductance;
    s.powerScreenCurrent[0] = splitA.screenCurrent;
    s.powerTransconductance[0] = splitA.transconductance;
    s.powerPlateCurrent[1] = splitB.plateCurrent;
    s.powerPlateConductance[1] = splitB.plateConductance;
    s.powerScreenCurrent[1] = splitB.screenCurrent;
    s.powerTransconductance[1] = splitB.transconductance;
    s.powerScreenVoltage[0] = valveA.screenVoltage;
    s.powerScreenVoltage[1] = valveB.screenVoltage;

    const double dissipation =
        s.powerPlateCurrent[0] * s.powerPlateVoltage[0] + s.powerPlateCurrent[1] * s.powerPlateVoltage[1];
    double driftTarget = (dissipation - driftReferenceDissipation) * driftVoltsPerWatt;
    if (driftTarget > driftMaximum)
        driftTarget = driftMaximum;
    else if (driftTarget < driftMinimum)
        driftTarget = driftMinimum;
    s.biasDrift += w.powerStep / (w.powerStep + driftTimeConstant) * (driftTarget - s.biasDrift);

    s.dcBlockerState += w.powerStep / (w.powerStep + dcBlockerTimeConstant) * (vt - s.dcBlockerState);

    double y = (vt - s.dcBlockerState) * outputScale * masterCompensationGain * outputGain;
    if (!std::isfinite(y))
        y = 0.0;
    else
        y = clampTo(y, -outputLimit, outputLimit);
    s.heldOutput = y;
    return y;
}

template void AmpCircuit::stepPowerLanes<1>(ChannelCircuitState* const (&)[1], const double (&)[1], double (&)[1]);
template void AmpCircuit::stepPowerLanes<2>(ChannelCircuitState* const (&)[2], const double (&)[2], double (&)[2]);

} // namespace vantor
