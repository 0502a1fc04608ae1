#pragma once

// One channel's circuit memory: node voltages, valve currents and slopes, the current
// histories of every reactive element, the output-transformer core and the loudspeaker.
// Plain double-precision records with no pointers, always copied whole.

#include "circuit/TransformerCore.h"

#include <cstdint>
#include <type_traits>

namespace vantor
{

// One preamp triode stage.
struct PreampStageState
{
    double plateVoltage = 170.0;       // V, clamped to 0..650 after every solve
    double cathodeVoltage = 1.3;       // V
    double plateCurrent = 0.001;       // A
    double gridVoltage = 0.0;          // V, grid voltage the stage was last solved with
    double plateConductance = 0.0;     // S, d plateCurrent / d Vpk at the last evaluation
    double transconductance = 0.0;     // S, d plateCurrent / d Vgk at the last evaluation
    double plateSourceVoltage = 170.0; // V, open-circuit plate voltage of the last solve
    double cathodeSourceVoltage = 1.3; // V, cathode voltage with no plate current
    double plateCapCurrent = 0.0;      // A, 8 pF plate capacitance
    double cathodeCapCurrent = 0.0;    // A, 22 uF cathode bypass capacitor
    double gridCapCurrent = 0.0;       // A, grid input capacitance (stage 0 only)
};

// One capacitor-coupled grid network.
struct CouplingState
{
    double capacitorVoltage = 170.0; // V, driving side minus grid side
    double gridVoltage = 0.0;        // V, driven grid node
    double seriesCurrent = 0.0;      // A, from the driving plate towards the grid
    double gridCapCurrent = 0.0;     // A, driven grid's input capacitance
};

// Everything one channel remembers from one internal sample to the next.
struct ChannelCircuitState
{
    PreampStageState stages[2] = {};   // preamp stage 0 and stage 1
    CouplingState couplings[4] = {};   // 0: stage 0 -> stage 1 grid; 1: stage 1 -> power pot wiper;
                                       // 2: inverter plate A -> power grid A; 3: plate B -> power grid B
    double inputFlux = 0.0;            // V s, saturating 300 H input shunt
    double inputNodeVoltage = 0.0;     // V
    double inputInductorCurrent = 0.0; // A, source branch (3.6 kOhm + 12 mH) into the input node
    double inputFluxMemory = 0.0;      // V s, backlash memory within 0.0003 V s of inputFlux
    double inverterPlateVoltage[2] = { 180.0, 180.0 };         // V
    double inverterTailVoltage = 1.0;                          // V
    double inverterPlateCurrent[2] = { 0.001, 0.001 };         // A
    double inverterPreviousPlateCurrent[2] = { 0.001, 0.001 }; // A, one power step earlier
    double inverterInputCapacitance = 4.5e-11;                 // F, Miller capacitance of inverter grid A
    double coreFlux = 0.0;                                     // V s, output-transformer primary flux linkage
    double primaryVoltage = 0.0;                               // V, plate-to-plate primary voltage
    double secondaryCurrent = 0.0;                             // A, loudspeaker loop current referred to the primary
    double previousPrimaryVoltage = 0.0;                       // V, primaryVoltage one power step earlier
    double windingCapCurrent = 0.0;                            // A, primary winding capacitance
    double voiceCoilShuntVoltage = 0.0;                        // V, across the voice coil's L2 parallel R2
    double inputCapCurrent = 0.0;                              // A, 208 pF input node capacitance
    double inputInductorHistory = 0.0;                         // V, 12 mH source inductance history
    double inverterPlateCapCurrent[2] = { 0.0, 0.0 };          // A, 94 pF at inverter plates A and B
    double toneHistory[4] = { 0.0, 0.0, 0.0, 0.0 };            // V, last four tone-filter inputs, newest first
    CoreState core = {};                                       // core state of the last transformer solution
    double coneVelocity = 0.0;                                 // m/s
    double coneDisplacement = 0.0;                             // m
    double outputNodeVoltage = 0.0;                            // V, loudspeaker terminals
    double voiceCoilShuntInductorCurrent = 0.0;                // A, L2 current
    double powerPlateCurrent[2] = { 0.025, 0.025 };            // A, power valves A and B
    double powerPlateConductance[2] = { 0.0, 0.0 };            // S
    double powerTransconductance[2] = { 0.0, 0.0 };            // S, never negative
    double powerScreenCurrent[2] = { 0.002, 0.002 };           // A
    double powerPlateVoltage[2] = { 400.0, 400.0 };            // V
    double powerScreenVoltage[2] = { 380.0, 380.0 };           // V
    double biasDrift = 0.0;                                    // V, thermal drift added to the power-valve bias
    double toneOutput = 0.0;                                   // V, tone low-pass output
    double presenceState = 0.0;                                // V, presence low-pass state
    double dcBlockerState = 0.0;                               // V, DC estimate of outputNodeVoltage
    double heldOutput = 0.0;                                   // channel output of the last power step
};

static_assert(std::is_trivially_copyable<PreampStageState>::value, "PreampStageState must copy as plain bytes");
static_assert(std::is_trivially_copyable<CouplingState>::value, "CouplingState must copy as plain bytes");
static_assert(std::is_trivially_copyable<ChannelCircuitState>::value, "ChannelCircuitState must copy as plain bytes");

// Writes the cold defaults into `count` consecutive records starting at `first`; 0 writes nothing.
void initChannelStates(ChannelCircuitState* first, std::uint64_t count);

// Writes the cold defaults into one record (bit-identical to initChannelStates).
void resetChannelState(ChannelCircuitState& state);

} // namespace vantor
