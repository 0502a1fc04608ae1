#pragma once

#include "circuit/CircuitSettings.h"

namespace vantor
{
// Supply node voltages B+1..B+4 and the negative bias supply, shared by both channels.
struct SupplyState
{
    double bPlus[4] = { 0.0, 0.0, 0.0, 0.0 };
    double biasVoltage = 0.0;
};

// Fixed supply components.
inline constexpr double supplyBleederResistance = 220000.0;
inline constexpr double supplyFilterCapacitance[3] = { 4.7e-05, 2.2e-05, 2.2e-05 }; // B+2, B+3, B+4
inline constexpr double supplySeriesResistance[3] = { 470.0, 8200.0, 10000.0 };     // B+1-B+2, B+2-B+3, B+3-B+4
inline constexpr double supplyMinimumVoltage[4] = { 40.0, 20.0, 10.0, 10.0 };
inline constexpr double supplyMaximumVoltage = 550.0;
inline constexpr double biasTimeConstant = 0.16;

// Open-circuit rectifier voltage: nominal B+ of the power valve + 12 - forward drop.
double rectifierOpenCircuitVoltage(std::int32_t pentode, std::int32_t rectifier);

// Conducting rectifier resistance (0.3 + 1.4*sag) * source resistance / channels.
double rectifierResistance(std::int32_t rectifier, double sag, int channels);

// Currents drawn from the supply nodes over one internal sample, summed over the channels.
struct SupplyLoads
{
    double plate = 0.0;    // A, from B+1: the power valves' plates
    double screen = 0.0;   // A, from B+2: the power valves' screens
    double inverter = 0.0; // A, from B+3: the phase inverter's plate loads
    double preamp = 0.0;   // A, from B+4: the preamp stages' plate loads
};

// Advances the supply by one internal sample. Reads reservoirUf, sag, bias, pentode and
// rectifier of the settings.
void solvePowerSupply(SupplyState& supply, int channels, double timeStep, const CircuitSettings& settings,
                      const SupplyLoads& loads);
} // namespace vantor
