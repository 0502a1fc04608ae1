/*
 * Sets up the amplifier model's fixed circuit values for the current time step. The constructor
 * fills in the channel states, supply and transformer cores, then runs computeFixedCompanions.
 * That routine turns each capacitor, inductor and speaker element into a trapezoidal companion: a
 * resistance plus a weight for the element's history. Those values depend on timeStep,
 * powerStepDivisor and prewarp, so it has to run again whenever any of the three changes.
 * runningHalfSteps caches the two warped half steps under the same three keys, and updateTone
 * derives the tone filter's coefficients from currentSettings.tone and timeStep.
 */
#include "circuit/AmpCircuit.h"

#include "circuit/ComponentTables.h"

#include <algorithm>
#include <cmath>

namespace vantor
{

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
} // namespace

AmpCircuit::AmpCircuit()
{
    // The live and the settled channel states start identical.
    for (ChannelCircuitState& state : channelStates)
        resetChannelState(state);
    for (ChannelCircuitState& state : settledChannelStates)
        resetChannelState(state);

    // The supply starts at fixed node voltages, and the settled copy is made after them so that it
    // matches.
    supply.bPlus[0] = 410.0;
    supply.bPlus[1] = 400.0;
    supply.bPlus[2] = 320.0;
    supply.bPlus[3] = 290.0;
    supply.biasVoltage = -36.0;
    settledSupply = supply;

    for (TransformerCore& core : cores)
        core = TransformerCore {};

    // A fresh instance must be runnable before prepare: give it the companions of its
    // default rate instead of zeros, which would turn the first sample into NaN.
    computeFixedCompanions();
}

int AmpCircuit::activePowerStepDivisor() const
{
    // Clamps the divisor to 1 or 2, so 4 gives 2 and 0 gives 1.
    return powerStepDivisor > 2 ? 2 : (powerStepDivisor < 1 ? 1 : static_cast<int>(powerStepDivisor));
}

double AmpCircuit::prewarpedHalfStep(double step, double frequency) const
{
    const double half = step * 0.5;
    if (!prewarp)
        return half;
    // With a divisor of 2, only the longer power step is warped; a plain preamp step of one
    // timeStep keeps its half step.
    if (activePowerStepDivisor() != 1 && !(step > 1.5 * timeStep))
        return half;
    // The warp factor tends to 1 as the step or the frequency goes to 0.
    if (!(step > 0.0) || !(frequency > 0.0))
        return half;

    // The frequency is capped at 0.35/step, so theta never passes 0.35 pi. For example, step
    // 1/96000 and 20 kHz give theta about 0.654 and a factor of about 1.13.
    const double theta = std::min(0.35 / step, frequency) * pi * step;
    return half * std::tan(theta) / (2.0 * std::tan(theta / 2.0));
}

void AmpCircuit::computeFixedCompanions()
{
    const double t = timeStep;
    const double d = static_cast<double>(activePowerStepDivisor());

    // Phase-inverter plate loads with 94 pF across each.
    const double inverterHalfStep = prewarpedHalfStep(d * t, companionWarpFrequency);
    for (int i = 0; i < 2; ++i)
    {
        // The capacitor's companion conductance C/(h/2) sits in parallel with the load resistor;
        // the history weight scales the capacitor's past state into that parallel resistance.
        const double capConductance = inverterLoadCapacitance / inverterHalfStep;
        piLoadResistance[i] = 1.0 / (capConductance + 1.0 / inverterLoadResistors[i]);
        piLoadHistoryWeight[i] = piLoadResistance[i] * capConductance;
    }

    // Preamp stages: cathode bypass with the plain half step, plate capacitance pre-warped.
    const double cathodeHalfStep = t * 0.5;
    const double plateHalfStep = prewarpedHalfStep(t, companionWarpFrequency);
    for (int type = 0; type < triodeTypeCount; ++type)
    {
        const PreampStageSpec& spec = preampStageSpecs[type];
        PreampCompanions& companions = preampCompanions[type];
        for (int stage = 0; stage < preampStageCount; ++stage)
        {
            // The cathode bypass uses the unwarped half step, unlike the plate capacitance below.
            const double cathodeConductance = cathodeBypassCapacitance[stage] / cathodeHalfStep;
            companions.cathodeResistance[stage] = 1.0 / (1.0 / spec.cathodeResistors[stage] + cathodeConductance);
            companions.cathodeHistoryWeight[stage] = companions.cathodeResistance[stage] * cathodeConductance;

            const double plateConductance = preampPlateCapacitance / plateHalfStep;
            companions.plateResistance[stage] = 1.0 / (1.0 / spec.plateResistors[stage] + plateConductance);
            companions.plateHistoryWeight[stage] = companions.plateResistance[stage] * plateConductance;
        }
    }

    // Loudspeaker mechanics and the voice coil's L2 parallel R2, plain power half step.
    const double powerHalfStep = d * t * 0.5;
    // Moving mass, damping and stiffness combine as m/(h/2) + r + k(h/2) into a single admittance.
    speakerMechanicalAdmittance = 1.0
                                  / (speakerMovingMass / powerHalfStep + speakerMechanicalResistance
                                     + speakerSuspensionStiffness * powerHalfStep);
    speakerL2R2Resistance = 1.0 / (powerHalfStep / speakerShuntInductance + speakerShuntConductance);

    // Secondary loop referred to the primary, per power valve type.
    const double loopHalfStep = prewarpedHalfStep(d * t, companionWarpFrequency);
    for (int k = 0; k < pentodeTypeCount; ++k)
    {
        const PentodeSpec& valve = pentodeSpecs[k];
        const OutputTransformerSpec& transformer = outputTransformerSpecs[k];
        // The turns ratio is the square root of plateLoad/8, so a plateLoad of 4000 gives about
        // 22.4.
        const double n = std::sqrt(valve.plateLoad * 0.125);
        turnsRatio[k] = n;
        coneVelocityGain[k] = n * speakerForceFactor * speakerMechanicalAdmittance;
        const double n2 = n * n;
        const double motional = n * speakerForceFactor;
        // Secondary impedances are scaled by n squared to refer them to the primary, and the
        // speaker's motional impedance adds as (n x force factor) squared x admittance.
        outputLoopConductance[k] =
            1.0
            / (n2 * (transformer.secondaryResistance + speakerVoiceCoilResistance + speakerL2R2Resistance)
               + (transformer.leakageInductance + n2 * speakerVoiceCoilInductance) / loopHalfStep
               + motional * motional * speakerMechanicalAdmittance);
    }
}

const AmpCircuit::HalfSteps& AmpCircuit::runningHalfSteps()
{
    // The cache is recomputed only when one of its three keys differs from the stored copy.
    if (halfSteps.timeStep != timeStep || halfSteps.powerStepDivisor != powerStepDivisor
        || halfSteps.prewarp != prewarp)
    {
        halfSteps.timeStep = timeStep;
        halfSteps.powerStepDivisor = powerStepDivisor;
        halfSteps.prewarp = prewarp;
        halfSteps.preamp = prewarpedHalfStep(timeStep, companionWarpFrequency);
        halfSteps.power =
            prewarpedHalfStep(static_cast<double>(activePowerStepDivisor()) * timeStep, companionWarpFrequency);
    }
    return halfSteps;
}

bool AmpCircuit::usesExponentialTone() const
{
    return prewarp && activePowerStepDivisor() == 1;
}

void AmpCircuit::updateTone()
{
    // The cutoff grows exponentially with tone: tone 0 gives 650 Hz and tone 0.5 about 41 kHz.
    const double fc = std::pow(4000.0, currentSettings.tone) * 650.0;
    const double t = timeStep;

    // These are one-pole bilinear coefficients. At 650 Hz and 96 kHz, g is about 0.0213, the gain
    // 0.0208 and the pole 0.958.
    const double g = pi * fc * t;
    toneGain = g / (1.0 + g);
    tonePole = (1.0 - g) / (1.0 + g);

    // The exponential weights are computed only for prewarped runs that step the power section on
    // every sample.
    if (!usesExponentialTone())
        return;

    const double c = twoPi * fc * t;
    toneDecay = std::exp(-c);

    // p_m = integral moments of the decaying exponential over one step; the recurrence loses
    // precision for small c, where the power series converges fast instead.
    double p[5];
    // The downward recurrence subtracts close values, so it is used only once c reaches 0.5; below
    // that, 20 series terms are summed for each moment.
    if (c >= 0.5)
    {
        p[0] = -std::expm1(-c);
        for (int k = 1; k < 5; ++k)
            p[k] = 1.0 - static_cast<double>(k) * p[k - 1] / c;
    }
    else
    {
        for (int m = 1; m <= 5; ++m)
        {
            double term = c / static_cast<double>(m);
            double sum = term;
            for (int j = 1; j < 20; ++j)
            {
                term = term * (-c) / static_cast<double>(m + j);
                sum += term;
            }
            p[m - 1] = sum;
        }
    }

    const double p1 = p[0], p2 = p[1], p3 = p[2], p4 = p[3], p5 = p[4];
    toneWeights[0] = (6.0 * p2 + 11.0 * p3 + 6.0 * p4 + p5) / 24.0;
    toneWeights[1] = p1 + (5.0 * p2 - 5.0 * p3 - 5.0 * p4 - p5) / 6.0;
    toneWeights[2] = (-6.0 * p2 + p3 + 4.0 * p4 + p5) / 4.0;
    toneWeights[3] = (3.0 * p2 + p3 - 3.0 * p4 - p5) / 6.0;
    toneWeights[4] = (-2.0 * p2 - p3 + 2.0 * p4 + p5) / 24.0;
}

void AmpCircuit::setTargetSettings(const CircuitSettings& settings)
{
    // The sanitising works on the stored copy, which leaves the caller's settings unchanged.
    targetSettings = settings;
    sanitiseCircuitSettings(targetSettings);
}

} // namespace vantor
