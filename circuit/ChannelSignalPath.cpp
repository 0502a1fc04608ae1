// The channel step as a sequence of circuit stages: input network, preamp stages and tone on every
// internal sample; phase inverter, output stage and loudspeaker on power steps. Each stage lives in
// a file of its own; this file only runs them in order, for one channel or two side by side.

#include "circuit/AmpCircuit.h"

namespace vantor
{

// Wraps the channel as a one-lane array so that the same lane templates serve single and paired
// stepping. The preamp half runs on every call.
double AmpCircuit::stepChannel(ChannelCircuitState& s, double input)
{
    ChannelCircuitState* const states[1] = { &s };
    const double inputs[1] = { input };
    // Receives outputNodeVoltage as it stood before this call, which the power step needs.
    double previousOutputNodeVoltage[1];
    stepPreampLanes<1>(states, inputs, previousOutputNodeVoltage);

    // Hand-over to the power section.
    if (powerSubStep != 0)
        return s.heldOutput;
    double output[1];
    stepPowerLanes<1>(states, previousOutputNodeVoltage, output);
    return output[0];
}

// Both lanes share one powerSubStep test, so the two channels always take their power steps on the
// same calls.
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
    // The PreampStep is computed once and shared by every lane.
    const PreampStep step = preampStep();
    PreampLane lanes[L];
    // The snapshot is taken before any stage runs, so it holds the previous sample's output node
    // voltage.
    for (int c = 0; c < L; ++c)
        previousOutputNodeVoltage[c] = states[c]->outputNodeVoltage;
    stepInputNetworkLanes<L>(step, states, inputs, lanes);
    stepPreampStageLanes<L>(step, states, lanes);
    for (int c = 0; c < L; ++c)
        stepTone(*states[c]);
}

template <int L>
void AmpCircuit::stepPowerLanes(ChannelCircuitState* const (&states)[L], const double (&previousOutputNodeVoltage)[L],
                                double (&outputs)[L])
{
    PowerStep w[L];
    PentodeCurrents valves[L][2];
    PushPullProblem pushPull[L];
    double guess[L], primaryVoltage[L];
    // The loops are split because solvePushPullLanes solves all lanes together. Every lane's
    // push-pull problem and starting guess must be set up before it is called.
    for (int c = 0; c < L; ++c)
        beginPowerStep(*states[c], previousOutputNodeVoltage[c], w[c]);
    for (int c = 0; c < L; ++c)
    {
        solveScreens(*states[c], w[c], valves[c]);
        setUpPushPull(*states[c], w[c], valves[c], pushPull[c], guess[c]);
    }
    solvePushPullLanes<L>(pushPull, guess, primaryVoltage);
    for (int c = 0; c < L; ++c)
        outputs[c] = finishPowerStep(*states[c], w[c], pushPull[c], valves[c][0], valves[c][1], primaryVoltage[c]);
}

void AmpCircuit::beginPowerStep(ChannelCircuitState& s, double previousOutputNodeVoltage, PowerStep& w)
{
    // Order matters: each call reads what the previous one left in w. The phase inverter is solved
    // only after the loudspeaker, output-stage prediction and feedback are set up.
    setUpPowerStep(s, previousOutputNodeVoltage, w);
    foldLoudspeaker(s, w);
    predictOutputStage(s, w);
    setUpFeedback(s, w);
    solvePhaseInverter(s, w);
}

double AmpCircuit::finishPowerStep(ChannelCircuitState& s, const PowerStep& w, const PushPullProblem& pushPull,
                                   const PentodeCurrents& valveA, const PentodeCurrents& valveB, double v)
{
    // The primary is settled first from the solved voltage v. The loudspeaker then yields the
    // output node voltage that finishOutput turns into the channel output.
    finishPrimary(s, w, pushPull, v);
    const double outputNodeVoltage = finishLoudspeaker(s, w, v);
    finishPowerValves(s, w, valveA, valveB, v);
    return finishOutput(s, w, outputNodeVoltage);
}

// Emits the one-lane and two-lane versions of stepPowerLanes, the lane counts used by stepChannel
// and stepChannelPair.
template void AmpCircuit::stepPowerLanes<1>(ChannelCircuitState* const (&)[1], const double (&)[1], double (&)[1]);
template void AmpCircuit::stepPowerLanes<2>(ChannelCircuitState* const (&)[2], const double (&)[2], double (&)[2]);

} // namespace vantor
