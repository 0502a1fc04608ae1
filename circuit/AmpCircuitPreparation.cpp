/*
 * Brings an amplifier instance to a settled state and returns it there on demand. prepare
 * sanitises the rate, rebuilds the fixed companions and smoothing coefficients, starts the
 * channels and supply from the factory settings, then settles the circuit by running 0.35 s of
 * silence through processSample. The settled channels and supply become the snapshot, keyed by
 * rate, channel count, powerStepDivisor and prewarp, so a later prepare with the same four values
 * skips the warm-up. reset copies the snapshot back and rebuilds the values that follow from the
 * settings.
 */
#include "circuit/AmpCircuit.h"

#include "circuit/ComponentTables.h"

#include <cmath>
#include <cstring>

namespace vantor
{

namespace
{
constexpr double minimumInternalRate = 8000.0;
constexpr double maximumInternalRate = 3072000.0;
constexpr double fallbackInternalRate = 48000.0;
constexpr double warmUpSeconds = 0.35;

// A non-finite rate falls back to 48 kHz; any other is clamped to 8 kHz..3.072 MHz, so 5000
// becomes 8000.
inline double sanitiseRate(double rate)
{
    if (!std::isfinite(rate))
        return fallbackInternalRate;
    if (rate > maximumInternalRate)
        return maximumInternalRate;
    if (rate < minimumInternalRate)
        return minimumInternalRate;
    return rate;
}

// Master is clamped to 0..1 and mapped onto 0.25..1; master 0.4 gives 0.25 + 0.3 = 0.55.
inline double wiperFor(double master)
{
    const double m = master > 1.0 ? 1.0 : (master < 0.0 ? 0.0 : master);
    return 0.25 + 0.75 * m;
}

// Everything that follows from the current settings alone, with the level compensation at rest:
// tone, gains, wiper and core records.
void startFromCurrentSettings(AmpCircuit& amp)
{
    // Reads currentSettings, so callers must set it before this call.
    amp.updateTone();

    amp.masterCompensationDb = 0.0;
    amp.driveCompensationDb = 0.0;
    amp.masterCompensationGain = 1.0;
    amp.driveCompensationGain = 1.0;

    const CircuitSettings& settings = amp.currentSettings;
    amp.masterWiper = wiperFor(settings.master);
    buildTransformerCores(settings.transformer, amp.cores);

    // Decibels become linear gains; outputDb -12 gives about 0.251.
    amp.inputGain = std::pow(10.0, driveTaperDb(settings.triode, settings.drive) / 20.0);
    amp.outputGain = std::pow(10.0, settings.outputDb / 20.0);
}
} // namespace

void AmpCircuit::prepare(double internalRate, int channels)
{
    sampleRate = sanitiseRate(internalRate);
    timeStep = 1.0 / sampleRate;

    // Runs before the warm-up, because processSample steps with these companions.
    computeFixedCompanions();

    numChannels = channels > 2 ? 2 : (channels < 1 ? 1 : channels);

    // One-pole coefficients with 25 ms and 50 ms time constants; at 48 kHz the first is about 1 -
    // exp(-1/1200), roughly 0.000833.
    settingsSmoothing = 1.0 - std::exp(-timeStep / 0.025);
    compensationSmoothing = 1.0 - std::exp(-timeStep / 0.05);

    currentSettings = CircuitSettings {};
    startFromCurrentSettings(*this);

    ChannelCircuitState fresh[2] = {};
    initChannelStates(fresh, 2);
    channelStates[0] = fresh[0];
    channelStates[1] = fresh[1];

    const PentodeSpec& pentode = pentodeSpec(currentSettings.pentode);
    const double b = pentode.nominalSupplyVoltage;
    // The four rails start at fixed drops below the valve's nominal supply, each lower than the
    // one before.
    supply.bPlus[0] = b - 12.0;
    supply.bPlus[1] = b - 20.0;
    supply.bPlus[2] = b - 65.0;
    supply.bPlus[3] = b - 95.0;
    supply.biasVoltage = pentode.nominalBiasVoltage;

    powerSubStep = 0;

    // Charge the power-grid coupling capacitors to the bias so the output valves start biased.
    for (ChannelCircuitState& state : channelStates)
    {
        for (int side = 0; side < 2; ++side)
        {
            CouplingState& coupling = state.couplings[2 + side];
            // The capacitor takes the plate-to-bias difference, so the grid sits exactly at the
            // bias.
            coupling.capacitorVoltage = state.inverterPlateVoltage[side] - supply.biasVoltage;
            coupling.gridVoltage = supply.biasVoltage;
        }
    }

    // Settle the circuit on silence with the factory settings. The warm-up is a pure function of
    // the rate, the channel count, powerStepDivisor and prewarp: when the snapshot was settled
    // with the same four values, running it again would reproduce the snapshot bit for bit.
    const bool alreadySettled = settledKey.valid && settledKey.sampleRate == sampleRate
                                && settledKey.numChannels == numChannels
                                && settledKey.powerStepDivisor == powerStepDivisor && settledKey.prewarp == prewarp;
    if (!alreadySettled)
    {
        // Keeps processSample from smoothing settings during the warm-up, so the result depends
        // only on the four key values.
        warmingUp = true;
        // Identical records are stepped once and copied while both inputs stay silent.
        mirrorChannels = channelsIdentical();
        const auto warmUpSamples = static_cast<long long>(sampleRate * warmUpSeconds);
        for (long long n = 0; n < warmUpSamples; ++n)
        {
            double left = 0.0;
            double right = 0.0;
            processSample(left, right);
        }
        warmingUp = false;
        // The mirror is left to reset to decide.
        mirrorChannels = false;

        settledChannelStates[0] = channelStates[0];
        settledChannelStates[1] = channelStates[1];
        settledSupply = supply;
        settledKey.valid = true;
        settledKey.sampleRate = sampleRate;
        settledKey.numChannels = numChannels;
        settledKey.powerStepDivisor = powerStepDivisor;
        settledKey.prewarp = prewarp;
    }
    // Taken on every prepare, including when the warm-up is skipped.
    settledSettings = currentSettings;

    reset();
}

void AmpCircuit::reset()
{
    powerSubStep = 0;
    compensationStale = true;

    channelStates[0] = settledChannelStates[0];
    channelStates[1] = settledChannelStates[1];
    supply = settledSupply;
    currentSettings = settledSettings;

    startFromCurrentSettings(*this);

    // Turned on only when mirroring is allowed and both records match bit for bit.
    mirrorChannels = channelMirroring && channelsIdentical();
}

bool AmpCircuit::channelsIdentical() const
{
    // Compares the whole record byte for byte; with one channel it is always false.
    return numChannels == 2 && std::memcmp(&channelStates[0], &channelStates[1], sizeof(ChannelCircuitState)) == 0;
}

void AmpCircuit::setChannelMirroring(bool enabled)
{
    channelMirroring = enabled;
    if (!enabled)
        mirrorChannels = false;
}

} // namespace vantor
