/*
 * Holds level-compensation values in dB for each valve combination and reads them by
 * piecewise-linear interpolation. One table gives a curve over drive for each combination. A
 * surface gives, for each combination, curves over master at five drive rows: the lookup
 * interpolates along master within the two drive rows that bracket drive, then linearly across
 * drive. Combinations are indexed pentode + 4 * triode. Every input is clamped into its point
 * range, and every interpolated value is limited to compensationMinimumDb..compensationMaximumDb.
 */
#include "circuit/LevelCompensation.h"

namespace vantor
{
// clang-format off
const double driveCompensationPoints[driveCompensationPointCount] = {0, 0.1, 0.2, 0.3, 0.35, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1};

// Drive rows of the master surface. Like every point list here it must be ascending, because
// compensationSegment returns the first point at or above x.
const double masterCompensationDrivePoints[masterCompensationDrivePointCount] = {0, 0.2, 0.5, 0.8, 1};

const double masterCompensationPoints[masterCompensationPointCount] = {0, 0.1, 0.2, 0.35, 0.5, 0.65, 0.8, 0.9, 1};

// Rows: valve pair (pentode + 4 * triode); columns at driveCompensationPoints.
const double driveCompensationTable[compensationCombinationCount][driveCompensationPointCount] = {
    {11.9980, 10.3980, 8.7981, 6.3982, 4.7985, 3.1988, -0.0001, -7.1901, -13.1728, -20.5226, -25.5180, -25.4502}, // 0: 12AX7 / EL34
    {11.9981, 10.3982, 8.7982, 6.3984, 4.7986, 3.1989, 0.0000, -7.1911, -13.3627, -20.6502, -25.9411, -25.8959}, // 1: 12AX7 / 6L6GC
    {11.9940, 10.3946, 8.7951, 6.3958, 4.7964, 3.1971, -0.0006, -7.0538, -12.2009, -19.7947, -23.2299, -23.1413}, // 2: 12AX7 / EL84
    {11.9982, 10.3982, 8.7983, 6.3985, 4.7987, 3.1990, 0.0000, -7.1919, -13.4906, -20.7441, -26.3084, -26.2910}, // 3: 12AX7 / KT88
    {11.9946, 10.3951, 8.7958, 6.3969, 4.7976, 3.1983, -0.0003, -7.9963, -15.9831, -24.6121, -29.9554, -29.5972}, // 4: 12AT7 / EL34
    {11.9973, 10.3977, 8.7980, 6.3985, 4.7989, 3.1992, -0.0001, -7.9976, -15.9864, -24.7483, -30.4170, -30.1272}, // 5: 12AT7 / 6L6GC
    {11.9946, 10.3951, 8.7956, 6.3963, 4.7969, 3.1977, -0.0003, -7.9949, -15.5176, -23.8887, -27.2049, -26.6148}, // 6: 12AT7 / EL84
    {11.9959, 10.3965, 8.7971, 6.3979, 4.7984, 3.1988, -0.0002, -7.9973, -15.9868, -24.8627, -30.8195, -30.5952}, // 7: 12AT7 / KT88
    {11.9982, 10.3984, 8.7986, 6.3989, 4.7991, 3.1994, -0.0002, -8.7998, -17.6004, -27.1936, -32.1719, -33.4098}, // 8: 12AU7 / EL34
    {11.9992, 10.3993, 8.7994, 6.3995, 4.7996, 3.1997, -0.0001, -8.8000, -17.6008, -27.1960, -32.5617, -33.8740}, // 9: 12AU7 / 6L6GC
    {11.9983, 10.3985, 8.7987, 6.3989, 4.7991, 3.1992, -0.0003, -8.7996, -17.5966, -26.4466, -29.7114, -30.6483}, // 10: 12AU7 / EL84
    {11.9985, 10.3987, 8.7989, 6.3993, 4.7994, 3.1996, -0.0001, -8.7999, -17.6005, -27.1967, -32.9237, -34.3183}, // 11: 12AU7 / KT88
};

// Indexed [combination][drive row at masterCompensationDrivePoints][master at
// masterCompensationPoints].
const double masterCompensationSurface[compensationCombinationCount][masterCompensationDrivePointCount][masterCompensationPointCount] = {
    {
        // combination 0
        {21.151, 14.629, 9.673, 4.116, -0.001, -3.491, -6.990, -9.721, -12.192}, // drive 0
        {21.151, 14.629, 9.673, 4.116, -0.001, -3.490, -6.989, -9.724, -12.196}, // drive 0.2
        {21.151, 14.629, 9.673, 4.116, 0.000, -3.488, -6.986, -9.723, -12.164}, // drive 0.5
        {18.276, 11.756, 7.581, 3.512, 0.102, -3.081, -6.503, -9.197, -11.015}, // drive 0.8
        {16.765, 11.435, 8.078, 3.649, -0.077, -3.497, -7.113, -9.901, -11.641}, // drive 1
    },
    {
        // combination 1
        {21.157, 14.634, 9.677, 4.115, 0.001, -3.514, -7.070, -9.876, -12.729}, // drive 0
        {21.157, 14.634, 9.677, 4.114, 0.001, -3.514, -7.070, -9.876, -12.731}, // drive 0.2
        {21.157, 14.634, 9.677, 4.114, 0.000, -3.515, -7.070, -9.874, -12.731}, // drive 0.5
        {18.352, 11.830, 7.501, 3.485, 0.107, -3.069, -6.518, -9.252, -11.150}, // drive 0.8
        {16.812, 11.389, 8.050, 3.649, -0.083, -3.529, -7.210, -10.074, -11.843}, // drive 1
    },
    {
        // combination 2
        {21.052, 14.531, 9.583, 4.083, -0.009, -3.354, -5.500, -5.888, -6.288}, // drive 0
        {21.051, 14.531, 9.584, 4.085, -0.006, -3.351, -5.500, -5.887, -6.289}, // drive 0.2
        {21.051, 14.532, 9.585, 4.088, 0.000, -3.345, -5.501, -5.943, -6.356}, // drive 0.5
        {17.892, 11.545, 8.012, 3.691, 0.100, -2.993, -5.085, -6.071, -6.795}, // drive 0.8
        {16.518, 11.722, 8.228, 3.683, -0.104, -3.463, -6.615, -7.236, -7.321}, // drive 1
    },
    {
        // combination 3
        {21.086, 14.565, 9.614, 4.080, 0.004, -3.338, -6.530, -9.083, -12.263}, // drive 0
        {21.086, 14.565, 9.614, 4.079, 0.002, -3.340, -6.531, -9.083, -12.270}, // drive 0.2
        {21.085, 14.565, 9.613, 4.078, 0.000, -3.343, -6.533, -9.083, -12.145}, // drive 0.5
        {18.322, 11.804, 7.358, 3.390, 0.092, -2.890, -6.062, -8.628, -10.610}, // drive 0.8
        {16.776, 11.281, 7.968, 3.596, -0.106, -3.431, -6.813, -9.424, -11.259}, // drive 1
    },
    {
        // combination 4
        {21.258, 14.721, 9.751, 4.175, -0.014, -3.472, -7.022, -9.888, -13.752}, // drive 0
        {21.259, 14.723, 9.756, 4.180, -0.011, -3.468, -7.017, -9.882, -13.750}, // drive 0.2
        {21.260, 14.728, 9.763, 4.192, 0.000, -3.460, -7.010, -9.875, -13.744}, // drive 0.5
        {19.256, 12.732, 7.772, 3.235, 0.094, -2.820, -6.172, -9.183, -13.647}, // drive 0.8
        {17.166, 10.646, 7.317, 3.387, -0.086, -3.331, -6.992, -10.206, -14.774}, // drive 1
    },
    {
        // combination 5
        {21.248, 14.720, 9.758, 4.185, -0.007, -3.466, -7.049, -9.975, -13.989}, // drive 0
        {21.249, 14.720, 9.759, 4.187, -0.005, -3.465, -7.047, -9.973, -13.988}, // drive 0.2
        {21.249, 14.722, 9.761, 4.192, 0.000, -3.460, -7.043, -9.969, -13.984}, // drive 0.5
        {19.361, 12.838, 7.879, 3.178, 0.079, -2.791, -6.134, -9.183, -13.827}, // drive 0.8
        {17.220, 10.699, 7.263, 3.345, -0.115, -3.364, -7.059, -10.351, -15.150}, // drive 1
    },
    {
        // combination 6
        {21.109, 14.566, 9.607, 4.086, -0.016, -3.406, -6.615, -7.878, -8.279}, // drive 0
        {21.116, 14.568, 9.612, 4.091, -0.012, -3.402, -6.612, -7.877, -8.278}, // drive 0.2
        {21.121, 14.573, 9.615, 4.104, 0.000, -3.395, -6.607, -7.876, -8.278}, // drive 0.5
        {18.586, 12.058, 7.490, 3.468, 0.113, -2.952, -5.902, -7.478, -8.651}, // drive 0.8
        {16.650, 10.356, 7.423, 3.418, -0.114, -3.381, -6.882, -9.164, -9.585}, // drive 1
    },
    {
        // combination 7
        {21.170, 14.644, 9.687, 4.132, -0.003, -3.422, -6.766, -9.285, -12.789}, // drive 0
        {21.169, 14.644, 9.687, 4.133, -0.003, -3.421, -6.764, -9.283, -12.787}, // drive 0.2
        {21.167, 14.644, 9.687, 4.134, 0.000, -3.418, -6.760, -9.278, -12.782}, // drive 0.5
        {19.377, 12.856, 7.904, 3.075, 0.059, -2.738, -5.848, -8.561, -12.686}, // drive 0.8
        {17.215, 10.697, 7.178, 3.291, -0.124, -3.345, -6.870, -9.771, -13.908}, // drive 1
    },
    {
        // combination 8
        {21.277, 14.745, 9.774, 4.189, -0.017, -3.581, -7.222, -10.107, -14.274}, // drive 0
        {21.278, 14.747, 9.778, 4.195, -0.011, -3.573, -7.211, -10.096, -14.264}, // drive 0.2
        {21.278, 14.750, 9.785, 4.206, 0.000, -3.563, -7.197, -10.080, -14.247}, // drive 0.5
        {21.279, 14.754, 9.792, 4.218, 0.017, -2.977, -5.759, -8.389, -13.198}, // drive 0.8
        {19.707, 13.183, 8.226, 2.686, -0.096, -2.819, -6.046, -8.975, -13.879}, // drive 1
    },
    {
        // combination 9
        {21.261, 14.733, 9.770, 4.195, -0.007, -3.570, -7.215, -10.111, -14.320}, // drive 0
        {21.261, 14.734, 9.772, 4.197, -0.005, -3.567, -7.210, -10.106, -14.314}, // drive 0.2
        {21.260, 14.735, 9.774, 4.202, 0.000, -3.563, -7.205, -10.100, -14.307}, // drive 0.5
        {21.262, 14.738, 9.777, 4.206, 0.007, -3.153, -5.904, -8.493, -13.272}, // drive 0.8
        {19.753, 13.230, 8.273, 2.713, -0.106, -2.813, -6.029, -8.963, -13.902}, // drive 1
    },
    {
        // combination 10
        {21.293, 14.743, 9.721, 4.140, -0.014, -3.452, -6.916, -9.643, -12.992}, // drive 0
        {21.294, 14.753, 9.739, 4.146, -0.010, -3.444, -6.904, -9.630, -12.985}, // drive 0.2
        {21.294, 14.764, 9.777, 4.168, 0.000, -3.437, -6.893, -9.617, -12.976}, // drive 0.5
        {20.627, 14.103, 9.143, 3.560, 0.040, -2.509, -5.460, -8.206, -12.514}, // drive 0.8
        {19.254, 12.733, 7.783, 2.731, -0.077, -2.847, -6.070, -8.967, -13.310}, // drive 1
    },
    {
        // combination 11
        {21.237, 14.712, 9.752, 4.185, -0.005, -3.543, -7.080, -9.897, -13.686}, // drive 0
        {21.237, 14.712, 9.753, 4.186, -0.003, -3.541, -7.078, -9.893, -13.680}, // drive 0.2
        {21.236, 14.712, 9.754, 4.188, 0.000, -3.538, -7.075, -9.890, -13.676}, // drive 0.5
        {21.237, 14.713, 9.755, 4.190, 0.003, -3.281, -5.975, -8.405, -12.859}, // drive 0.8
        {19.798, 13.276, 8.321, 2.766, -0.092, -2.767, -5.905, -8.770, -13.447}, // drive 1
    },
};
// clang-format on

namespace
{
// Applied to each interpolated value, including both intermediate rows of the surface lookup.
double limitCompensationDb(double db)
{
    if (db > compensationMaximumDb)
        return compensationMaximumDb;
    if (db < compensationMinimumDb)
        return compensationMinimumDb;
    return db;
}

double clampUnit(double x)
{
    if (x > 1.0)
        return 1.0;
    if (x < 0.0)
        return 0.0;
    return x;
}

int clampCombination(int combination)
{
    // Clamps an out-of-range index to the first or last row instead of reading outside the tables.
    if (combination < 0)
        return 0;
    if (combination >= compensationCombinationCount)
        return compensationCombinationCount - 1;
    return combination;
}
} // namespace

// Returns the index i of the segment's upper end, always at least 1, so i - 1 and i bracket x. An
// x at or below points[1], including points[0] itself, gives 1; an x above every point gives count
// - 1. Needs count of at least 2.
int compensationSegment(const double* points, int count, double x)
{
    for (int i = 1; i < count; ++i)
        if (points[i] >= x)
            return i;
    return count - 1;
}

int compensationCombinationIndex(int triode, int pentode)
{
    // Triode clamped to 0..2 and pentode to 0..3. For example, triode 1 with pentode 2 gives row
    // 6; the table lists twelve rows.
    const int t = triode < 0 ? 0 : (triode > 2 ? 2 : triode);
    const int p = pentode < 0 ? 0 : (pentode > 3 ? 3 : pentode);
    return p + 4 * t;
}

double compensationCurveDb(const double* positions, const double* valuesDb, double x)
{
    // The count is fixed, so positions and valuesDb must each have masterCompensationPointCount
    // entries.
    constexpr int n = masterCompensationPointCount;
    // Clamping to the end points keeps the interpolation from extrapolating.
    if (x > positions[n - 1])
        x = positions[n - 1];
    else if (x < positions[0])
        x = positions[0];
    const int i = compensationSegment(positions, n, x);
    // Linear between the bracketing points. For combination 0 at drive row 0.5 and master 0.575: i
    // = 5, giving 0.000 + (0.075 / 0.15)(-3.488 - 0.000) = -1.744.
    const double value =
        valuesDb[i - 1] + (x - positions[i - 1]) / (positions[i] - positions[i - 1]) * (valuesDb[i] - valuesDb[i - 1]);
    return limitCompensationDb(value);
}

double driveCompensationLookupDb(int combination, double drive)
{
    const double* row = driveCompensationTable[clampCombination(combination)];
    const double* p = driveCompensationPoints;
    // Drive clamped into 0..1, which is the span of driveCompensationPoints.
    const double d = clampUnit(drive);
    const int i = compensationSegment(p, driveCompensationPointCount, d);
    // For example, combination 0 at drive 0.45: i = 6, giving 3.1988 + 0.5 (-0.0001 - 3.1988),
    // about 1.5994 before limiting.
    const double value = row[i - 1] + (d - p[i - 1]) / (p[i] - p[i - 1]) * (row[i] - row[i - 1]);
    return limitCompensationDb(value);
}

double masterCompensationLookupDb(int combination, double drive, double master)
{
    const auto& surface = masterCompensationSurface[clampCombination(combination)];
    const double* q = masterCompensationDrivePoints;
    const double d = clampUnit(drive);
    // For drive 0.65, j = 3, so the rows for drive 0.5 and drive 0.8 are used.
    const int j = compensationSegment(q, masterCompensationDrivePointCount, d);
    // Each row is interpolated over master and limited separately before the two are blended.
    const double lo = compensationCurveDb(masterCompensationPoints, surface[j - 1], master);
    const double hi = compensationCurveDb(masterCompensationPoints, surface[j], master);
    // Continuing the example with master 0.575: the drive-0.8 row gives 0.102 + 0.5 (-3.081 -
    // 0.102) = -1.4895. With weight (0.65 - 0.5) / 0.3 = 0.5, the result is -1.744 + 0.5 * 0.2545,
    // about -1.617 before limiting.
    const double value = lo + (d - q[j - 1]) / (q[j] - q[j - 1]) * (hi - lo);
    return limitCompensationDb(value);
}
} // namespace vantor
