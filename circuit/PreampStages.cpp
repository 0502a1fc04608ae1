// The two preamp triode stages: each a plate-current solve against its cathode and plate
// companions; stage 0 drives the interstage coupling into stage 1's grid, stage 1 drives the
// power pot and the phase-inverter grid. Both stages are solved twice per sample, every pass
// from the state at the start of the sample, so stage 0 sees stage 1's new grid load.

#include "circuit/AmpCircuit.h"
#include "circuit/SignalPathSupport.h"

namespace vantor
{

using namespace signal_path;

namespace
{
// Plate-current bracket runs from 0 to this limit.
constexpr double preampCurrentLimit = 0.025; // A, upper end of the plate-current bracket
} // namespace

// Gathers the per-sample constants shared by every lane and both passes; the triode index is
// clamped before it selects the table rows.
AmpCircuit::PreampStep AmpCircuit::preampStep()
{
    PreampStep k;
    k.timeStep = timeStep;
    k.halfStep = timeStep * 0.5;
    // The warped half step serves the plate and input capacitors; the plain half step serves the
    // cathode bypass capacitors.
    k.warpedHalfStep = runningHalfSteps().preamp;
    const int t = clampTriodeIndex(currentSettings.triode);
    k.triode = &triodeSpecs[t];
    k.stages = &preampStageSpecs[t];
    k.companions = &preampCompanions[t];
    k.shuntShape = transformerIronFactor(currentSettings.transformer);
    k.couplingCapacitance = currentSettings.couplingNf * 1e-9;
    k.preampSupply = supply.bPlus[3];
    k.potUpperLeg = powerPotUpperLeg(masterWiper);
    k.potLowerLeg = powerPotLowerLeg(masterWiper);
    k.potResistance = k.potUpperLeg + k.potLowerLeg;
    return k;
}

// Snapshots the stages and couplings at the start of the sample; both passes build their
// companions from these, so the second pass replaces the first rather than adding to it. The
// interstage load starts at the previous sample's series current.
inline void AmpCircuit::beginPreampStages(const ChannelCircuitState& s, PreampLane& lane)
{
    lane.startStages[0] = s.stages[0];
    lane.startStages[1] = s.stages[1];
    lane.startCouplings[0] = s.couplings[0];
    lane.startCouplings[1] = s.couplings[1];
    lane.interstageLoad = lane.startCouplings[0].seriesCurrent;
    lane.stage1GridVoltage = 0.0;
    lane.stage1GridCurrent = 0.0;
    lane.interstage = {};
    lane.wiper = {};
}

// Reduces stage j to a cathode source vks through rk and a plate source vps through zp, and
// predicts the plate current.
[[gnu::always_inline]] inline void AmpCircuit::setUpPreampStage(const PreampStep& k, int j,
                                                                const ChannelCircuitState& s, const PreampLane& lane,
                                                                TriodePlateProblem& pr, double& guess)
{
    const double rk = k.companions->cathodeResistance[j];
    const double wk = k.companions->cathodeHistoryWeight[j];
    const double zp = k.companions->plateResistance[j];
    const double wp = k.companions->plateHistoryWeight[j];
    const PreampStageState& st = s.stages[j];
    const PreampStageState& old = lane.startStages[j];
    const double vg = j == 0 ? lane.stage0Grid.gridVoltage : lane.stage1GridVoltage;
    const double ig = j == 0 ? lane.stage0Grid.gridCurrent : lane.stage1GridCurrent;

    // Grid current flows out through the cathode, so it is added to the cathode capacitor's
    // history current.
    const double vks = wk * old.cathodeVoltage + rk * (ig + old.cathodeCapCurrent);
    const double plateLoad = j == 0 ? lane.interstageLoad : 0.0;
    // Only stage 0's plate feeds the interstage network here; stage 1's load, the power pot, is
    // solved inside the problem.
    const double vps =
        zp * (k.preampSupply / k.stages->plateResistors[j] - plateLoad + old.plateCapCurrent) + wp * old.plateVoltage;

    // First-order prediction from the slopes of the stage's previous solve.
    const double gp = st.plateConductance;
    const double gm = st.transconductance;
    // Linearised answer: with vk = vks + rk ip and vp = vps - zp ip, a change of gm dvg + gp dvps
    // - (gm + gp) dvks is divided by 1 + (zp + rk) gp + rk gm.
    guess = st.plateCurrent
            + (gm * (vg - st.gridVoltage) + gp * (vps - st.plateSourceVoltage)
               - (gp + gm) * (vks - st.cathodeSourceVoltage))
                  / (1.0 + (zp + rk) * gp + rk * gm);

    pr.cathodeSourceVoltage = vks;
    pr.cathodeResistance = rk;
    pr.plateSourceVoltage = vps;
    pr.plateResistance = zp;
    pr.gridVoltage = vg;
    pr.potLoad = j == 1;
    pr.triode = k.triode;
    // The pot network is prepared once here and evaluated for each trial current.
    if (j == 1)
    {
        pr.pot.plateSourceVoltage = vps;
        pr.pot.plateResistance = zp;
        pr.pot.coupling = lane.startCouplings[1];
        pr.pot.inverterTailVoltage = s.inverterTailVoltage;
        pr.pot.masterWiper = masterWiper;
        pr.pot.couplingCapacitance = k.couplingCapacitance;
        pr.pot.inverterInputCapacitance = s.inverterInputCapacitance;
        pr.pot.gridResistance = k.triode->gridResistance;
        pr.pot.timeStep = k.timeStep;
        pr.pot.halfStep = k.warpedHalfStep;
        pr.pot.legsGiven = true;
        pr.pot.upperLeg = k.potUpperLeg;
        pr.pot.lowerLeg = k.potLowerLeg;
        preparePowerPotNetwork(pr.pot);
    }
}

[[gnu::always_inline]] inline void AmpCircuit::finishPreampStage(const PreampStep& k, int j, ChannelCircuitState& s,
                                                                 PreampLane& lane, const TriodePlateProblem& pr,
                                                                 double ip)
{
    const double rk = pr.cathodeResistance;
    const double zp = pr.plateResistance;
    PreampStageState& st = s.stages[j];
    const PreampStageState& old = lane.startStages[j];
    st.plateCurrent = ip;
    st.cathodeVoltage = rk * ip + pr.cathodeSourceVoltage;

    if (j == 1)
    {
        // The network from the last residual is reused only when it was evaluated at a
        // bit-identical current; otherwise it is evaluated again.
        lane.wiper = sameBits(ip, pr.plateCurrent) ? pr.potNetwork : evalPowerPotNetwork(pr.pot, ip);
        // The pot's series current also flows through zp; the plate voltage is kept within
        // 0..plateVoltageLimit.
        st.plateVoltage = clampTo(pr.plateSourceVoltage - (lane.wiper.seriesCurrent + ip) * zp, 0.0, plateVoltageLimit);
    }
    else
    {
        st.plateVoltage = clampTo(pr.plateSourceVoltage - zp * ip, 0.0, plateVoltageLimit);
    }

    // The slopes of the last evaluation when it was made at the final point; otherwise evaluated there.
    if (j == 0 || (ip == pr.plateCurrent && st.plateVoltage == pr.plateVoltage))
    {
        st.plateConductance = pr.currents.plateConductance;
        st.transconductance = pr.currents.transconductance;
    }
    else
    {
        const double vpk = st.plateVoltage - st.cathodeVoltage;
        const TriodeCurrents tc = triodeCurrent(vpk > 0.0 ? vpk : 0.0, pr.gridVoltage - st.cathodeVoltage, *k.triode);
        st.plateConductance = tc.plateConductance;
        st.transconductance = tc.transconductance;
    }

    // Companion currents for the next sample: i = (v - v0) C / h - i0, from the start-of-sample
    // values.
    st.plateCapCurrent =
        (st.plateVoltage - old.plateVoltage) * (preampPlateCapacitance / k.warpedHalfStep) - old.plateCapCurrent;
    st.cathodeCapCurrent =
        (st.cathodeVoltage - old.cathodeVoltage) * (cathodeBypassCapacitance[j] / k.halfStep) - old.cathodeCapCurrent;
    st.plateSourceVoltage = pr.plateSourceVoltage;
    st.cathodeSourceVoltage = pr.cathodeSourceVoltage;
    st.gridVoltage = pr.gridVoltage;

    // The interstage is solved right after stage 0, so stage 1 in the same pass sees the new grid
    // voltage and current.
    if (j == 0)
        finishInterstage(k, s, lane);
}

// Drives the interstage network from the start-of-sample coupling state with stage 0's new plate
// voltage; grid conduction is referenced to stage 1's cathode.
inline void AmpCircuit::finishInterstage(const PreampStep& k, const ChannelCircuitState& s, PreampLane& lane)
{
    const CouplingState& c0 = lane.startCouplings[0];
    GridNetworkProblem network;
    network.previousCapacitorVoltage = c0.capacitorVoltage;
    network.previousGridVoltage = c0.gridVoltage;
    network.conductionReference = s.stages[1].cathodeVoltage;
    network.leakReturnVoltage = 0.0;
    network.seriesResistance = k.stages->interstageSeriesResistor;
    network.leakResistance = k.stages->interstageLeakResistor;
    network.couplingCapacitance = k.couplingCapacitance;
    network.inputCapacitance = lane.stage1InputCapacitance;
    network.gridResistance = k.triode->gridResistance;
    network.couplingStep = k.timeStep;
    network.previousSeriesCurrent = c0.seriesCurrent;
    network.previousInputCapCurrent = c0.gridCapCurrent;
    network.inputHalfStep = k.warpedHalfStep;
    lane.interstage = gridNetwork(network, s.stages[0].plateVoltage);
    lane.stage1GridVoltage = lane.interstage.gridVoltage;
    lane.stage1GridCurrent = lane.interstage.gridCurrent;
    lane.interstageLoad = lane.interstage.seriesCurrent;
}

// The couplings are committed once, after both passes, from the last pass's results.
inline void AmpCircuit::finishPreampStages(ChannelCircuitState& s, const PreampLane& lane)
{
    storeCoupling(s.couplings[0], lane.interstage);
    s.stages[0].gridCapCurrent = lane.stage0Grid.gridCapCurrent;
    storeCoupling(s.couplings[1], lane.wiper);
}

template <int L>
inline void AmpCircuit::solvePreampStage(const PreampStep& k, int j, ChannelCircuitState* const (&states)[L],
                                         PreampLane (&lanes)[L])
{
    TriodePlateProblem problem[L];
    double guess[L], noCurrent[L], currentLimit[L], plateCurrent[L];
    for (int c = 0; c < L; ++c)
    {
        setUpPreampStage(k, j, *states[c], lanes[c], problem[c], guess[c]);
        noCurrent[c] = 0.0;
        currentLimit[c] = preampCurrentLimit;
    }
    bracketedNewtonSolveLanes<L>(
        guess, noCurrent, currentLimit, solverTolerance,
        [&](const double* current, const bool* active, NewtonEvaluation* e) {
            // While both lanes run their residuals are evaluated as a pair; otherwise each active
            // lane is evaluated on its own.
            if (L == 2 && active[0] && active[L - 1])
            {
                triodePlateResidualPair(problem[0], current[0], problem[L - 1], current[L - 1], e[0], e[L - 1]);
                return;
            }
            for (int c = 0; c < L; ++c)
                if (active[c])
                    e[c] = triodePlateResidual(problem[c], current[c]);
        },
        plateCurrent);
    for (int c = 0; c < L; ++c)
        finishPreampStage(k, j, *states[c], lanes[c], problem[c], plateCurrent[c]);
}

template <int L>
void AmpCircuit::stepPreampStageLanes(const PreampStep& k, ChannelCircuitState* const (&states)[L],
                                      PreampLane (&lanes)[L])
{
    for (int c = 0; c < L; ++c)
        beginPreampStages(*states[c], lanes[c]);
    // Order: stage 0 then stage 1, twice; stage 0's second solve sees the interstage load from the
    // first pass.
    for (int pass = 0; pass < 2; ++pass)
        for (int stage = 0; stage < 2; ++stage)
            solvePreampStage<L>(k, stage, states, lanes);
    for (int c = 0; c < L; ++c)
        finishPreampStages(*states[c], lanes[c]);
}

// Explicit instantiations for the single-channel and two-channel paths.
template void AmpCircuit::stepPreampStageLanes<1>(const PreampStep&, ChannelCircuitState* const (&)[1],
                                                  PreampLane (&)[1]);
template void AmpCircuit::stepPreampStageLanes<2>(const PreampStep&, ChannelCircuitState* const (&)[2],
                                                  PreampLane (&)[2]);

} // namespace vantor
