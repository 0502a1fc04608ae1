#pragma once

#include <type_traits>

namespace vantor
{
// What a model instance reports on request: channel 0's supply and output-pair
// currents, as they stand after the last internal sample.
struct CircuitTelemetry
{
    double supplyVoltage = 0.0;           // B+1, the reservoir node, in volts
    double outputPairScreenCurrent = 0.0; // screen currents of power valves A + B, in amperes
    double outputPairPlateCurrent = 0.0;  // plate currents of power valves A + B, in amperes
};

static_assert(std::is_trivially_copyable<CircuitTelemetry>::value, "CircuitTelemetry is plain data");
} // namespace vantor
