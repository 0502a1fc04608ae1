#include "circuit/AmpCircuit.h"

#include "circuit/ComponentTables.h"
#include "circuit/SignalPathSupport.h"

#include <cmath>

namespace vantor
{

namespace
{
// Input guard of one channel: a non-finite sample becomes 0, others are clamped to -16..16.
inline double sanitiseInput(double x)
{
    if (!std::isfinite(x))
        return 0.0;
    return x > 16.0 ? 16.0 : (x < -16.0 ? -16.0 : x);
}

inline void addChannelLoads(SupplyLoads& loads, const ChannelCircuitState& s, const SupplyState& supply,
                            const PreampStageSpec& preamp)
{
    const double b3 = supply.bPlus[2];
    const double b4 = supply.bPlus[3];
    loads.plate += s.powerPlateCurrent[0] + s.powerPlateCurrent[1];
    loads.screen += s.powerScreenCurrent[0] + s.powerScreenCurrent[1];
    loads.inverter += (b3 - s.inverterPlateVoltage[0]) / inverterLoadResistors[0]
                      + (b3 - s.inverterPlateVoltage[1]) / inverterLoadResistors[1];
    loads.preamp += (b4 - s.stages[1].plateVoltage) / preamp.plateResistors[1]
                    + (b4 - s.stages[0].plateVoltage) / preamp.plateResistors[0];
}
} // namespace

void AmpCircuit::processSample(double& left, double& right)
{
    if (!warmingUp)
        smoothSettings();

    if (numChannels == 2)
    {
        left = sanitiseInput(left);
        right = sanitiseInput(right);
        if (mirrorChannels && signal_path::sameBits(left, right))
        {
            // Same record, same input: channel 1 would take exactly channel 0's step.
            left = stepChannel(channelStates[0], left);
            channelStates[1] = channelStates[0];
            right = left;
        }
        else
        {
            // Both channels at once: each exactly as stepChannel steps it.
            mirrorChannels = false;
            stepChannelPair(channelStates[0], channelStates[1], left, right);
        }
    }
    else
    {
        left = stepChannel(channelStates[0], sanitiseInput(left));
        right = left;
    }

    // Loads from the channels just advanced, against the supply of the previous sample.
    const PreampStageSpec& preamp = preampStageSpec(currentSettings.triode);
    SupplyLoads loads;
    addChannelLoads(loads, channelStates[0], supply, preamp);
    if (numChannels == 2)
        addChannelLoads(loads, channelStates[1], supply, preamp);

    solvePowerSupply(supply, numChannels, timeStep, currentSettings, loads);

    powerSubStep = (powerSubStep + 1) % activePowerStepDivisor();
}

void AmpCircuit::getTelemetry(CircuitTelemetry& telemetry) const
{
    const ChannelCircuitState& s = channelStates[0];
    telemetry.supplyVoltage = supply.bPlus[0];
    telemetry.outputPairScreenCurrent = s.powerScreenCurrent[0] + s.powerScreenCurrent[1];
    telemetry.outputPairPlateCurrent = s.powerPlateCurrent[0] + s.powerPlateCurrent[1];
}

} // namespace vantor
