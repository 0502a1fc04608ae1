#pragma once

#include "circuit/ComponentTables.h"

#include <cstdint>
#include <type_traits>

namespace vantor
{
// Every user setting the circuit model consumes. Plain value record, always copied whole.
struct CircuitSettings
{
    double master = 0.5;               // power control position, 0..1
    double tone = 0.5;                 // tone control position, 0..1
    double presence = 0.4;             // presence control position, 0..1
    double sag = 0.5;                  // supply sag control position, 0..1
    double bias = 0.5;                 // bias control position, 0..1
    double feedback = 0.35;            // negative feedback control position, 0..1
    double transformer = 0.5;          // transformer iron control position, 0..1
    double outputDb = -12.0;           // output level in dB, -48..12
    double reservoirUf = 47.0;         // reservoir capacitance in microfarads, 16..220
    double couplingNf = 22.0;          // preamp coupling capacitance in nanofarads, 4.7..100
    std::int32_t triode = 0;           // 0 12AX7, 1 12AT7, 2 12AU7
    std::int32_t pentode = 0;          // 0 EL34, 1 6L6GC, 2 EL84, 3 KT88
    std::int32_t rectifier = 1;        // 0 Silicon, 1 GZ34, 2 5U4G
    double drive = 0.35;               // drive position, 0..1
    std::int32_t compensationMode = 2; // 0 none, 1 drive curve, 2 drive curve and power surface
};

static_assert(std::is_trivially_copyable<CircuitSettings>::value, "CircuitSettings is copied as plain data");

// The factory settings: the one source of every default value of the record above.
inline constexpr CircuitSettings defaultCircuitSettings {};

// Level-compensation modes.
inline constexpr std::int32_t compensationNone = 0;
inline constexpr std::int32_t compensationDrive = 1;
inline constexpr std::int32_t compensationDriveAndPower = 2;

// Largest value of each choice setting (the choices run 0..maximum).
inline constexpr std::int32_t triodeChoiceMaximum = triodeTypeCount - 1;       // 12AX7, 12AT7, 12AU7
inline constexpr std::int32_t pentodeChoiceMaximum = pentodeTypeCount - 1;     // EL34, 6L6GC, EL84, KT88
inline constexpr std::int32_t rectifierChoiceMaximum = rectifierTypeCount - 1; // Silicon, GZ34, 5U4G
inline constexpr std::int32_t compensationModeMaximum = compensationDriveAndPower;

// Full scale of the drive control, in dB: the top of the 12AX7 drive taper. The control runs
// 0..driveMaximumDb and sets the drive position control / driveMaximumDb (0..1).
inline constexpr double driveMaximumDb = 42.0;

// Replaces every field by a usable value, in record order: a non-finite double becomes the
// field's fallback (never clamped), a finite double is clamped into its range, an integer
// above its maximum becomes the maximum and a negative one becomes 0.
void sanitiseCircuitSettings(CircuitSettings& settings);

// The same, on a copy.
CircuitSettings sanitisedCircuitSettings(const CircuitSettings& settings);

// Preamp input gain in dB per preamp valve type at drive 0, 0.25, 0.5, 0.75 and 1.
inline constexpr int driveTaperRows = 3;
inline constexpr int driveTaperPoints = 5;
inline constexpr double driveTaperTable[driveTaperRows][driveTaperPoints] = {
    { -18.0, -14.0, -6.0, 12.0, driveMaximumDb }, // 12AX7
    { -18.0, -14.0, -6.0, 14.0, 48.0 },           // 12AT7
    { -6.0, -2.0, 6.0, 28.0, 54.0 },              // 12AU7
};

// Preamp input gain in dB for a preamp valve index (clamped to 0..2) and a drive position
// (clamped to 0..1; a drive that is not >= 0, NaN included, counts as 0). Linear between the
// table's breakpoints.
double driveTaperDb(std::int32_t triodeIndex, double drive);
} // namespace vantor
