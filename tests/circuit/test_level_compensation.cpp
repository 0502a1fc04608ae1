/*
 * Checks the level-compensation calibration tables and the lookups that read them. The drive table
 * holds one row per valve combination over twelve drive positions. The master surface holds, for
 * each combination, five drive rows sampled at nine master positions. compensationCombinationIndex
 * turns two clamped valve choices into a row number, and compensationSegment picks the
 * interpolation segment for a position. compensationCurveDb interpolates one curve and limits the
 * result. The drive and master lookups build on these, and the master lookup also blends between
 * drive rows.
 */
#include "circuit/LevelCompensation.h"

#include "circuit/CircuitSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantor;

namespace
{
// A quiet NaN shows that compensationSegment falls back to the last segment when no comparison
// with a position holds.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Returns the smallest of the first n values. n must be at least 1 because v[0] is read
// unconditionally. std::fmin skips a NaN operand when the other one is a number.
double minOf(const double* v, int n)
{
    double m = v[0];
    for (int i = 1; i < n; ++i)
        m = std::fmin(m, v[i]);
    return m;
}

// The largest-value counterpart of minOf, with the same n >= 1 precondition.
double maxOf(const double* v, int n)
{
    double m = v[0];
    for (int i = 1; i < n; ++i)
        m = std::fmax(m, v[i]);
    return m;
}
} // namespace

TEST(LevelCompensationTables, PositionsAreStrictlyAscending)
{
    // One position axis, with the first and last entries it is expected to have; every axis runs
    // from 0.0 to 1.0.
    struct Axis
    {
        const double* p;
        int n;
        double first, last;
    };
    const Axis axes[] = { { driveCompensationPoints, driveCompensationPointCount, 0.0, 1.0 },
                          { masterCompensationDrivePoints, masterCompensationDrivePointCount, 0.0, 1.0 },
                          { masterCompensationPoints, masterCompensationPointCount, 0.0, 1.0 } };
    for (const auto& a : axes)
    {
        EXPECT_EQ(a.p[0], a.first);
        EXPECT_EQ(a.p[a.n - 1], a.last);
        // Each position must exceed the one before it, which the segment search and interpolation
        // tests below rely on.
        for (int i = 1; i < a.n; ++i)
            EXPECT_LT(a.p[i - 1], a.p[i]);
    }
    // These anchors are used by later tests: drive point 4 and master point 3 are 0.35, and master
    // drive row 3 is 0.8.
    EXPECT_EQ(driveCompensationPoints[4], 0.35);
    EXPECT_EQ(masterCompensationPoints[3], 0.35);
    EXPECT_EQ(masterCompensationDrivePoints[3], 0.8);
}

// Spot values from all corners of both tables, as printed in the calibration.
TEST(LevelCompensationTables, SpotValues)
{
    struct Cell
    {
        double actual, expected;
    };
    // Exact comparisons work because each expected literal is the same decimal the table stores.
    // The indices cover first, last and inner rows and columns of both tables.
    const Cell cells[] = {
        { driveCompensationTable[0][0], 11.9980 },       { driveCompensationTable[0][11], -25.4502 },
        { driveCompensationTable[2][6], -0.0006 },       { driveCompensationTable[5][10], -30.4170 },
        { driveCompensationTable[11][11], -34.3183 },    { driveCompensationTable[9][7], -8.8000 },
        { masterCompensationSurface[0][0][0], 21.151 },  { masterCompensationSurface[0][4][8], -11.641 },
        { masterCompensationSurface[5][4][8], -15.150 }, { masterCompensationSurface[10][2][0], 21.294 },
        { masterCompensationSurface[11][4][3], 2.766 },  { masterCompensationSurface[6][3][6], -5.902 },
    };
    for (const auto& c : cells)
        EXPECT_EQ(c.actual, c.expected);
}

// Global properties of the calibration: ranges, the zero at the reference
// point of each table and the drive-0.5 row of the power surface.
TEST(LevelCompensationTables, RangesAndReferencePoints)
{
    // The sentinels start outside every table value, so the first fmin or fmax replaces them.
    double driveMin = 1e9, driveMax = -1e9, surfaceMin = 1e9, surfaceMax = -1e9;
    for (int c = 0; c < compensationCombinationCount; ++c)
    {
        const double* row = driveCompensationTable[c];
        // Column 6 is the drive table's reference point and must be within 0.0006 of zero for
        // every combination.
        EXPECT_LE(std::fabs(row[6]), 0.0006) << c;
        // The last column (drive 1.0) must stay between -34.3183 and -23.1413 dB.
        EXPECT_GE(row[11], -34.3183) << c;
        EXPECT_LE(row[11], -23.1413) << c;
        driveMin = std::fmin(driveMin, minOf(row, driveCompensationPointCount));
        driveMax = std::fmax(driveMax, maxOf(row, driveCompensationPointCount));
        // The reference cell of the power surface, at drive row 2 and master point 4, holds
        // exactly 0.0.
        EXPECT_EQ(masterCompensationSurface[c][2][4], 0.0) << c;
        for (int d = 0; d < masterCompensationDrivePointCount; ++d)
        {
            const double* curve = masterCompensationSurface[c][d];
            // Master point 4 must stay within 0.124 of zero on every drive row, not only on the
            // reference row.
            EXPECT_LE(std::fabs(curve[4]), 0.124) << c << " " << d;
            surfaceMin = std::fmin(surfaceMin, minOf(curve, masterCompensationPointCount));
            surfaceMax = std::fmax(surfaceMax, maxOf(curve, masterCompensationPointCount));
        }
    }
    // The extremes are exact table entries; for example, -34.3183 is
    // driveCompensationTable[11][11] from the spot values.
    EXPECT_EQ(driveMin, -34.3183);
    EXPECT_EQ(driveMax, 11.9992);
    EXPECT_EQ(surfaceMin, -15.150);
    EXPECT_EQ(surfaceMax, 21.294);
}

TEST(LevelCompensation, CombinationIndexClampsBothValves)
{
    // The index is first * 4 + second, so (2, 3) gives 11 and (1, 2) gives 6. Each argument is
    // clamped first, so (-3, -1) gives 0 and (7, 9) gives 11.
    EXPECT_EQ(compensationCombinationIndex(0, 0), 0);
    EXPECT_EQ(compensationCombinationIndex(2, 3), 11);
    EXPECT_EQ(compensationCombinationIndex(1, 2), 6);
    EXPECT_EQ(compensationCombinationIndex(-3, -1), 0);
    EXPECT_EQ(compensationCombinationIndex(7, 9), 11);
}

TEST(LevelCompensation, SegmentSearch)
{
    const double* p = masterCompensationPoints;
    const int n = masterCompensationPointCount;
    // The segment is the index of the first point >= x, kept within 1..n-1. At or below 0.0, and
    // at 0.1, it is 1. Just above 0.1 it is 2. At or beyond 1.0 it is 8.
    EXPECT_EQ(compensationSegment(p, n, -1.0), 1);
    EXPECT_EQ(compensationSegment(p, n, 0.0), 1);
    EXPECT_EQ(compensationSegment(p, n, 0.1), 1); // first point >= x
    EXPECT_EQ(compensationSegment(p, n, 0.10001), 2);
    EXPECT_EQ(compensationSegment(p, n, 1.0), 8);
    EXPECT_EQ(compensationSegment(p, n, 2.0), 8);
    // Not a number: no point compares >= it, the last segment is used.
    EXPECT_EQ(compensationSegment(p, n, notANumber), 8);
    EXPECT_EQ(compensationSegment(driveCompensationPoints, driveCompensationPointCount, notANumber), 11);
}

TEST(LevelCompensation, CurveClampsInterpolatesAndLimits)
{
    const double* p = masterCompensationPoints;
    const double* v = masterCompensationSurface[3][1];
    // Outside the positions, the curve holds its end values.
    EXPECT_EQ(compensationCurveDb(p, v, -0.5), v[0]);
    EXPECT_EQ(compensationCurveDb(p, v, 7.0), v[8]);
    for (int i = 0; i < masterCompensationPointCount; ++i)
        EXPECT_NEAR(compensationCurveDb(p, v, p[i]), v[i], 1e-12) << i;
    // Half-way between 0.2 and 0.35.
    EXPECT_NEAR(compensationCurveDb(p, v, 0.275), 0.5 * (v[2] + v[3]), 1e-12);

    // Values of +30 and -50 lie beyond the limits, so the result is clamped to the range [-40, 24]
    // dB.
    const double big[9] = { 30, 30, 30, 30, 30, -50, -50, -50, -50 };
    EXPECT_EQ(compensationCurveDb(p, big, 0.0), 24.0);
    EXPECT_EQ(compensationCurveDb(p, big, 1.0), -40.0);
    // 0.5 -> 0.65 crosses from +30 to -50: the zero crossing at 0.55625 is inside the limits.
    EXPECT_NEAR(compensationCurveDb(p, big, 0.55625), 0.0, 1e-9);
}

TEST(LevelCompensation, DriveLookup)
{
    for (int c = 0; c < compensationCombinationCount; ++c)
    {
        const double* row = driveCompensationTable[c];
        for (int i = 0; i < driveCompensationPointCount; ++i)
            EXPECT_NEAR(driveCompensationLookupDb(c, driveCompensationPoints[i]), row[i], 1e-12);
        // Drive 0.5 lands on the reference column, so the lookup is near zero.
        EXPECT_NEAR(driveCompensationLookupDb(c, 0.5), 0.0, 0.0006);
        EXPECT_EQ(driveCompensationLookupDb(c, -0.3), row[0]);
        EXPECT_EQ(driveCompensationLookupDb(c, 1.7), row[11]);
        // 0.65 lies halfway between drive points 7 and 8, so linear interpolation gives their
        // mean.
        EXPECT_NEAR(driveCompensationLookupDb(c, 0.65), 0.5 * (row[7] + row[8]), 1e-12);
    }
}

TEST(LevelCompensation, MasterLookupInterpolatesBetweenDriveRows)
{
    for (int c = 0; c < compensationCombinationCount; ++c)
    {
        const auto& s = masterCompensationSurface[c];
        // Both coordinates hit grid points whose cell is exactly 0.0, and the result must be
        // bit-exact zero.
        EXPECT_EQ(masterCompensationLookupDb(c, 0.5, 0.5), 0.0) << c;
        // On a drive row the lookup is that row's curve.
        EXPECT_NEAR(masterCompensationLookupDb(c, 0.8, 0.9), s[3][7], 1e-12);
        // EXPECT_DOUBLE_EQ allows a few ulps of rounding at the origin corner.
        EXPECT_DOUBLE_EQ(masterCompensationLookupDb(c, 0.0, 0.0), s[0][0]);
        EXPECT_NEAR(masterCompensationLookupDb(c, 1.0, 1.0), s[4][8], 1e-12);
        // Drive 0.35 is half-way between the 0.2 and 0.5 rows; master 0.65 is a point.
        EXPECT_NEAR(masterCompensationLookupDb(c, 0.35, 0.65), 0.5 * (s[1][5] + s[2][5]), 1e-12);
        // Drive beyond its range uses the end rows; master beyond its range the end points.
        EXPECT_NEAR(masterCompensationLookupDb(c, 3.0, -2.0), s[4][0], 1e-12);
    }
}

// Up to drive 0.5 every drive row undoes the drive taper's gain change relative to drive 0.5.
TEST(LevelCompensationTables, DriveRowsCancelTheTaperUpToHalfDrive)
{
    for (int c = 0; c < compensationCombinationCount; ++c)
    {
        // The triode is the first valve of the combination, since c = triode * 4 + second.
        const int triode = c / 4;
        for (int i = 0; i < driveCompensationPointCount && driveCompensationPoints[i] <= 0.5; ++i)
        {
            // taperChange is the taper gain at this drive relative to drive 0.5. Adding the table
            // entry must cancel it to within 0.006 dB.
            const double taperChange = driveTaperDb(triode, driveCompensationPoints[i]) - driveTaperDb(triode, 0.5);
            EXPECT_NEAR(driveCompensationTable[c][i] + taperChange, 0.0, 0.006 + 1e-12) << c << " " << i;
        }
    }
}
