// The loudspeaker on the output transformer's secondary (voice coil Re, Le, the L2 parallel R2
// shunt and the cone's mass, suspension and damping), folded into the primary as functions affine
// in the primary voltage; and the negative feedback from the loudspeaker terminals, with the
// presence low-pass, into the phase inverter's grid.

#include "circuit/AmpCircuit.h"
#include "circuit/SignalPathSupport.h"

namespace vantor
{

using namespace signal_path;

namespace
{
constexpr double presenceAngularFrequency = 5654.8667764616275; // rad/s, presence corner 2 pi x 900 Hz
constexpr double feedbackScale = 0.22;                          // feedback division at full feedback setting
constexpr double presenceDepth = 0.85; // share of the feedback the presence low-pass removes at full setting
} // namespace

void AmpCircuit::foldLoudspeaker(const ChannelCircuitState& s, PowerStep& w)
{
    const OutputTransformerSpec& ot = outputTransformerSpecs[clampPentodeIndex(currentSettings.pentode)];
    const double n = w.turnsRatio;
    const double n2 = n * n;
    const double bl = speakerForceFactor;
    const double re = speakerVoiceCoilResistance;
    const double rsec = ot.secondaryResistance;
    const double lsum = n2 * speakerVoiceCoilInductance + ot.leakageInductance;
    const double beta = n2 * speakerVoiceCoilInductance / lsum;
    const double hp = w.halfStep;
    const double cv0 = w.startConeVelocity;
    const double i0 = s.secondaryCurrent;
    const double u0 = s.voiceCoilShuntVoltage;

    w.coneVelocityOffset =
        speakerMechanicalAdmittance
        * (speakerMovingMass / hp * cv0 - 2.0 * speakerSuspensionStiffness * w.startConeDisplacement + n * bl * i0
           - speakerMechanicalResistance * cv0 - speakerSuspensionStiffness * hp * cv0);
    w.shuntCurrentOffset = hp / speakerShuntInductance * u0 + s.voiceCoilShuntInductorCurrent;
    w.loopCurrentOffset =
        w.loopConductance
        * (w.startPrimaryVoltage - (rsec + re) * n2 * i0 - n * u0 - n * bl * cv0 + lsum / w.warpedHalfStep * i0
           + w.shuntResistance * n * w.shuntCurrentOffset - n * bl * w.coneVelocityOffset);
    const double jj =
        ((1.0 - beta) * re - rsec * beta) * n + (w.coneVelocityGain * bl + w.shuntResistance * n) * (1.0 - beta);
    w.outputNodeSlope = jj * w.loopConductance + beta / n;
    w.outputNodeOffset = (1.0 - beta) * (bl * w.coneVelocityOffset - w.shuntResistance * w.shuntCurrentOffset)
                         + jj * w.loopCurrentOffset;
}

void AmpCircuit::setUpFeedback(const ChannelCircuitState& s, PowerStep& w)
{
    const double pc = presenceAngularFrequency * w.powerStep;
    w.presenceInputWeight = pc / (1.0 + pc);
    w.presenceStateWeight = (1.0 - pc) / (1.0 + pc);

    const double f = feedbackScale * currentSettings.feedback;
    const double q = presenceDepth * currentSettings.presence;
    w.feedbackGain = f * (1.0 - q * (1.0 - w.presenceInputWeight));
    w.feedbackOffset =
        f * q * (w.presenceStateWeight * s.presenceState + w.presenceInputWeight * w.previousOutputNodeVoltage);
    w.inverterGridDrive = s.toneOutput * driveCompensationGain;
}

double AmpCircuit::finishLoudspeaker(ChannelCircuitState& s, const PowerStep& w, double v)
{
    const double i = w.loopConductance * v + w.loopCurrentOffset;
    s.secondaryCurrent = i;
    s.coneVelocity = flushed(w.coneVelocityGain * i + w.coneVelocityOffset);
    s.coneDisplacement = flushed((w.startConeVelocity + s.coneVelocity) * w.halfStep + w.startConeDisplacement);
    s.voiceCoilShuntVoltage = (w.turnsRatio * i - w.shuntCurrentOffset) * w.shuntResistance;
    s.voiceCoilShuntInductorCurrent =
        flushed(w.halfStep / speakerShuntInductance * s.voiceCoilShuntVoltage + w.shuntCurrentOffset);
    const double vt = w.outputNodeSlope * v + w.outputNodeOffset;
    s.outputNodeVoltage = vt;
    s.presenceState =
        flushed(w.presenceInputWeight * (vt + w.previousOutputNodeVoltage) + w.presenceStateWeight * s.presenceState);
    return vt;
}

} // namespace vantor
