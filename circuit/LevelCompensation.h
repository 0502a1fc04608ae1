#pragma once

// Level-compensation calibration: the drive compensation curves and the
// power (master) compensation surface, one set per preamp/power valve pair,
// and the lookups the settings smoothing uses to turn drive and master into
// compensation levels in dB.

namespace vantor
{
inline constexpr int compensationCombinationCount = 12;
inline constexpr int driveCompensationPointCount = 12;
inline constexpr int masterCompensationDrivePointCount = 5;
inline constexpr int masterCompensationPointCount = 9;

// Lower and upper limit of every compensation level in dB.
inline constexpr double compensationMinimumDb = -40.0;
inline constexpr double compensationMaximumDb = 24.0;

extern const double driveCompensationPoints[driveCompensationPointCount];
extern const double driveCompensationTable[compensationCombinationCount][driveCompensationPointCount];
extern const double masterCompensationDrivePoints[masterCompensationDrivePointCount];
extern const double masterCompensationPoints[masterCompensationPointCount];
extern const double masterCompensationSurface[compensationCombinationCount][masterCompensationDrivePointCount]
                                             [masterCompensationPointCount];

// Segment search shared by the lookups: the first i in 1..count-1 with
// points[i] >= x, or count-1 when there is none (x above the last point or
// not a number), so the index never leaves the table.
int compensationSegment(const double* points, int count, double x);

// Valve pair index: pentode + 4 * triode, each clamped into its table range.
int compensationCombinationIndex(int triode, int pentode);

// Piecewise-linear curve over nine ascending positions, x clamped to the
// positions' range, result limited to the compensation limits. A NaN position
// falls into the last segment.
double compensationCurveDb(const double* positions, const double* valuesDb, double x);

// Drive compensation target in dB for a valve pair at a drive position
// (clamped to 0..1), limited to the compensation limits.
double driveCompensationLookupDb(int combination, double drive);

// Power compensation target in dB for a valve pair at a drive position
// (clamped to 0..1) and a master position, limited to the compensation limits.
double masterCompensationLookupDb(int combination, double drive, double master);
} // namespace vantor
