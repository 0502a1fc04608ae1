// The tone control: a low-pass on the power-pot wiper voltage, as a bilinear one-pole filter or,
// in the pre-warped single-rate configuration, as an exponential integrator over the last four
// inputs (coefficients from updateTone).

#include "circuit/AmpCircuit.h"
#include "circuit/SignalPathSupport.h"

namespace vantor
{

void AmpCircuit::stepTone(ChannelCircuitState& s)
{
    const double u = s.couplings[1].gridVoltage;
    double* hist = s.toneHistory;
    double y;
    if (usesExponentialTone())
        y = toneDecay * s.toneOutput + toneWeights[0] * u + toneWeights[1] * hist[0] + toneWeights[2] * hist[1]
            + toneWeights[3] * hist[2] + toneWeights[4] * hist[3];
    else
        y = tonePole * s.toneOutput + toneGain * (u + hist[0]);
    s.toneOutput = signal_path::flushed(y);
    hist[3] = hist[2];
    hist[2] = hist[1];
    hist[1] = hist[0];
    hist[0] = u;
}

} // namespace vantor
