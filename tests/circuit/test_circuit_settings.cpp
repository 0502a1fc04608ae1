/*
 * Checks the settings record and its helpers: default values, field order, how
 * sanitiseCircuitSettings and sanitisedCircuitSettings repair each field, and the drive taper
 * curve. Each repair test puts one bad value into a default record and builds the expected record
 * the same way. It then compares whole records, so a repair that disturbs any other field also
 * fails. In these cases non-finite doubles take a fallback, finite doubles outside their range are
 * clamped, and integer indices are clamped. driveTaperDb is checked at its table breakpoints,
 * between them, and with clamped or NaN inputs.
 */
#include "circuit/CircuitSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

using namespace vantor;

namespace
{
// Used to reach the fallback branch of the repair code rather than its clamp branch.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Treats the ten doubles from master onward as one block, so they must lie back to back. Bytewise
// comparison makes two NaNs match only when their bits match, and it tells +0.0 from -0.0. drive
// is compared on its own because it follows the integer fields.
bool sameBits(const CircuitSettings& a, const CircuitSettings& b)
{
    // Compare field by field (the record has padding).
    return std::memcmp(&a.master, &b.master, sizeof(double) * 10) == 0 && a.triode == b.triode && a.pentode == b.pentode
           && a.rectifier == b.rectifier && std::memcmp(&a.drive, &b.drive, sizeof(double)) == 0
           && a.compensationMode == b.compensationMode;
}

// One row of the double repair table: a field, the value written into it, and the value the repair
// must leave.
struct DoubleCase
{
    const char* name;
    // A pointer to member lets one loop set and read whichever field a row names.
    double CircuitSettings::*field;
    double input;
    double expected;
};

// Same shape as DoubleCase, but for the 32-bit index fields.
struct IntCase
{
    const char* name;
    std::int32_t CircuitSettings::*field;
    std::int32_t input;
    std::int32_t expected;
};
} // namespace

// Exact equality is intended: each default must be the very literal, or
// DefaultRecordPassesUnchanged would hide a changed default.
TEST(CircuitSettings, DefaultsAreTheFactorySettings)
{
    const CircuitSettings s;
    EXPECT_EQ(s.master, 0.5);
    EXPECT_EQ(s.tone, 0.5);
    EXPECT_EQ(s.presence, 0.4);
    EXPECT_EQ(s.sag, 0.5);
    EXPECT_EQ(s.bias, 0.5);
    EXPECT_EQ(s.feedback, 0.35);
    EXPECT_EQ(s.transformer, 0.5);
    EXPECT_EQ(s.outputDb, -12.0);
    EXPECT_EQ(s.reservoirUf, 47.0);
    EXPECT_EQ(s.couplingNf, 22.0);
    EXPECT_EQ(s.triode, 0);
    EXPECT_EQ(s.pentode, 0);
    EXPECT_EQ(s.rectifier, 1);
    EXPECT_EQ(s.drive, 0.35);
    EXPECT_EQ(s.compensationMode, 2);
}

// Only order is required, not contiguity: each offset must exceed the one before it.
TEST(CircuitSettings, FieldsAreInRecordOrder)
{
    const size_t offsets[] = {
        offsetof(CircuitSettings, master),
        offsetof(CircuitSettings, tone),
        offsetof(CircuitSettings, presence),
        offsetof(CircuitSettings, sag),
        offsetof(CircuitSettings, bias),
        offsetof(CircuitSettings, feedback),
        offsetof(CircuitSettings, transformer),
        offsetof(CircuitSettings, outputDb),
        offsetof(CircuitSettings, reservoirUf),
        offsetof(CircuitSettings, couplingNf),
        offsetof(CircuitSettings, triode),
        offsetof(CircuitSettings, pentode),
        offsetof(CircuitSettings, rectifier),
        offsetof(CircuitSettings, drive),
        offsetof(CircuitSettings, compensationMode),
    };
    for (size_t i = 1; i < sizeof(offsets) / sizeof(offsets[0]); ++i)
        EXPECT_LT(offsets[i - 1], offsets[i]) << i;
    // The integer fields are compared and clamped as 32-bit values, as the INT32_MIN rectifier
    // case relies on.
    static_assert(sizeof(CircuitSettings::triode) == 4, "32-bit indices");
    static_assert(sizeof(CircuitSettings::compensationMode) == 4, "32-bit mode");
}

// A default record must already be in range, so sanitising it must not change a single bit.
TEST(CircuitSettings, DefaultRecordPassesUnchanged)
{
    const CircuitSettings defaults;
    CircuitSettings s;
    sanitiseCircuitSettings(s);
    EXPECT_TRUE(sameBits(s, defaults));
}

// A non-finite master becomes 0.55, not its default of 0.5, so each field's fallback is listed
// rather than taken from the defaults. Ranges shown here: outputDb -48..12, reservoirUf 16..220,
// couplingNf 4.7..100, the rest 0..1. reservoirUf 200 lies inside 16..220, so it passes unchanged.
TEST(CircuitSettings, EveryDoubleFieldFallsBackOrClamps)
{
    const DoubleCase cases[] = {
        { "master NaN", &CircuitSettings::master, kNaN, 0.55 },
        { "master +kInf", &CircuitSettings::master, kInf, 0.55 },
        { "master -kInf", &CircuitSettings::master, -kInf, 0.55 },
        { "master high", &CircuitSettings::master, 1.3, 1.0 },
        { "master low", &CircuitSettings::master, -0.2, 0.0 },
        { "master in range", &CircuitSettings::master, 0.73, 0.73 },
        { "tone NaN", &CircuitSettings::tone, kNaN, 0.5 },
        { "tone high", &CircuitSettings::tone, 2.0, 1.0 },
        { "tone low", &CircuitSettings::tone, -1e-300, 0.0 },
        { "presence -kInf", &CircuitSettings::presence, -kInf, 0.4 },
        { "presence high", &CircuitSettings::presence, 1.0000001, 1.0 },
        { "presence low", &CircuitSettings::presence, -5.0, 0.0 },
        { "sag +kInf", &CircuitSettings::sag, kInf, 0.5 },
        { "sag high", &CircuitSettings::sag, 9.0, 1.0 },
        { "sag low", &CircuitSettings::sag, -0.5, 0.0 },
        { "bias NaN", &CircuitSettings::bias, kNaN, 0.5 },
        { "bias high", &CircuitSettings::bias, 1.5, 1.0 },
        { "bias low", &CircuitSettings::bias, -0.1, 0.0 },
        { "feedback NaN", &CircuitSettings::feedback, kNaN, 0.35 },
        { "feedback high", &CircuitSettings::feedback, 3.0, 1.0 },
        { "feedback low", &CircuitSettings::feedback, -3.0, 0.0 },
        { "transformer -kInf", &CircuitSettings::transformer, -kInf, 0.5 },
        { "transformer high", &CircuitSettings::transformer, 1.01, 1.0 },
        { "transformer low", &CircuitSettings::transformer, -0.01, 0.0 },
        { "outputDb -kInf", &CircuitSettings::outputDb, -kInf, -12.0 },
        { "outputDb NaN", &CircuitSettings::outputDb, kNaN, -12.0 },
        { "outputDb low", &CircuitSettings::outputDb, -60.0, -48.0 },
        { "outputDb high", &CircuitSettings::outputDb, 20.0, 12.0 },
        { "outputDb in range", &CircuitSettings::outputDb, -47.5, -47.5 },
        { "reservoirUf +kInf", &CircuitSettings::reservoirUf, kInf, 47.0 },
        { "reservoirUf high", &CircuitSettings::reservoirUf, 300.0, 220.0 },
        { "reservoirUf above the parameter range", &CircuitSettings::reservoirUf, 200.0, 200.0 },
        { "reservoirUf low", &CircuitSettings::reservoirUf, 10.0, 16.0 },
        { "couplingNf low", &CircuitSettings::couplingNf, 4.0, 4.7 },
        { "couplingNf NaN", &CircuitSettings::couplingNf, kNaN, 22.0 },
        { "couplingNf high", &CircuitSettings::couplingNf, 150.0, 100.0 },
        { "drive NaN", &CircuitSettings::drive, kNaN, 0.35 },
        { "drive high", &CircuitSettings::drive, 1.5, 1.0 },
        { "drive low", &CircuitSettings::drive, -0.25, 0.0 },
        { "drive +kInf", &CircuitSettings::drive, kInf, 0.35 },
    };
    for (const DoubleCase& c : cases)
    {
        CircuitSettings input;
        // Only the named field differs from the defaults. Building expected the same way means
        // every other field must survive the repair untouched.
        input.*(c.field) = c.input;
        const CircuitSettings inputCopy = input;

        CircuitSettings expected;
        expected.*(c.field) = c.expected;

        // The copying variant is checked first, on the untouched input, and the caller's record
        // must not change.
        const CircuitSettings copy = sanitisedCircuitSettings(input);
        EXPECT_TRUE(sameBits(copy, expected)) << c.name << ": got " << copy.*(c.field);
        EXPECT_TRUE(sameBits(input, inputCopy)) << c.name << ": caller's record modified";

        // The in-place variant must give the same record as the copy.
        sanitiseCircuitSettings(input);
        EXPECT_TRUE(sameBits(input, expected)) << c.name;
    }
}

// Clamp ranges from these rows: triode 0..2, pentode 0..3, rectifier 0..2, compensationMode 0..2.
// INT32_MIN checks that the low clamp handles the extreme value.
TEST(CircuitSettings, EveryIntegerFieldClamps)
{
    const IntCase cases[] = {
        { "triode high", &CircuitSettings::triode, 7, 2 },
        { "triode negative", &CircuitSettings::triode, -3, 0 },
        { "triode in range", &CircuitSettings::triode, 2, 2 },
        { "pentode negative", &CircuitSettings::pentode, -1, 0 },
        { "pentode max", &CircuitSettings::pentode, 3, 3 },
        { "pentode high", &CircuitSettings::pentode, 4, 3 },
        { "rectifier high", &CircuitSettings::rectifier, 3, 2 },
        { "rectifier negative", &CircuitSettings::rectifier, std::numeric_limits<std::int32_t>::min(), 0 },
        { "rectifier zero", &CircuitSettings::rectifier, 0, 0 },
        { "compensationMode high", &CircuitSettings::compensationMode, 9, 2 },
        { "compensationMode negative", &CircuitSettings::compensationMode, -4, 0 },
        { "compensationMode one", &CircuitSettings::compensationMode, 1, 1 },
    };
    for (const IntCase& c : cases)
    {
        CircuitSettings input;
        input.*(c.field) = c.input;
        CircuitSettings expected;
        expected.*(c.field) = c.expected;
        sanitiseCircuitSettings(input);
        EXPECT_TRUE(sameBits(input, expected)) << c.name << ": got " << input.*(c.field);
    }
}

// Every field is bad at once, so no repair may depend on another field's value. couplingNf 0 is
// finite, so it clamps to 4.7. reservoirUf -inf is non-finite, so it falls back to 47 instead of
// clamping to 16.
TEST(CircuitSettings, AllFieldsBadAtOnce)
{
    CircuitSettings s;
    s.master = kNaN;
    s.tone = -kInf;
    s.presence = 7;
    s.sag = -7;
    s.bias = kInf;
    s.feedback = kNaN;
    s.transformer = 2;
    s.outputDb = 100;
    s.reservoirUf = -kInf;
    s.couplingNf = 0;
    s.triode = -9;
    s.pentode = 99;
    s.rectifier = 5;
    s.drive = -kInf;
    s.compensationMode = -1;
    sanitiseCircuitSettings(s);
    EXPECT_EQ(s.master, 0.55);
    EXPECT_EQ(s.tone, 0.5);
    EXPECT_EQ(s.presence, 1.0);
    EXPECT_EQ(s.sag, 0.0);
    EXPECT_EQ(s.bias, 0.5);
    EXPECT_EQ(s.feedback, 0.35);
    EXPECT_EQ(s.transformer, 1.0);
    EXPECT_EQ(s.outputDb, 12.0);
    EXPECT_EQ(s.reservoirUf, 47.0);
    EXPECT_EQ(s.couplingNf, 4.7);
    EXPECT_EQ(s.triode, 0);
    EXPECT_EQ(s.pentode, 3);
    EXPECT_EQ(s.rectifier, 2);
    EXPECT_EQ(s.drive, 0.35);
    EXPECT_EQ(s.compensationMode, 0);
}

// Valve 0 breakpoints are drive 0, 0.125, 0.25, 0.5, 0.75, 1 giving -18, -16, -14, -6, 12, 42 dB.
// Breakpoint results are compared exactly.
TEST(DriveTaper, GivesTheBreakpointsAndInterpolatesBetweenThem)
{
    struct Case
    {
        std::int32_t valve;
        double drive;
        double expected;
    };
    const Case exact[] = {
        { 0, 0.0, -18.0 },   { 0, 1.0, 42.0 },   { 2, 1.0, 54.0 }, { 1, 0.75, 14.0 },
        { 0, 0.125, -16.0 }, { 0, 0.25, -14.0 }, { 0, 0.5, -6.0 }, { 0, 0.75, 12.0 },
        { 1, 1.0, 48.0 },    { 2, 0.0, -6.0 },   { 2, 0.5, 6.0 },  { 1, 0.875, 31.0 },
    };
    for (const Case& c : exact)
        EXPECT_EQ(driveTaperDb(c.valve, c.drive), c.expected) << c.valve << ", " << c.drive;

    // Values between breakpoints use a tolerance. For valve 0, 0.35 lies 0.4 of the way from 0.25
    // (-14) to 0.5 (-6), giving -14 + 0.4 * 8 = -10.8.
    EXPECT_NEAR(driveTaperDb(2, 0.6), 14.8, 1e-12);
    EXPECT_NEAR(driveTaperDb(0, 0.35), -10.8, 1e-12);
}

// Drive is clamped to 0..1 and the valve index to 0..2, including both int32 extremes.
TEST(DriveTaper, ClampsDriveAndValveIndex)
{
    for (std::int32_t valve = 0; valve < 3; ++valve)
    {
        EXPECT_EQ(driveTaperDb(valve, 1.7), driveTaperDb(valve, 1.0));
        EXPECT_EQ(driveTaperDb(valve, kInf), driveTaperDb(valve, 1.0));
        EXPECT_EQ(driveTaperDb(valve, -0.3), driveTaperDb(valve, 0.0));
        EXPECT_EQ(driveTaperDb(valve, -kInf), driveTaperDb(valve, 0.0));
    }
    for (double d : { 0.0, 0.1, 0.4, 0.66, 0.9, 1.0 })
    {
        EXPECT_EQ(driveTaperDb(5, d), driveTaperDb(2, d)) << d;
        EXPECT_EQ(driveTaperDb(-1, d), driveTaperDb(0, d)) << d;
        EXPECT_EQ(driveTaperDb(std::numeric_limits<std::int32_t>::max(), d), driveTaperDb(2, d)) << d;
        EXPECT_EQ(driveTaperDb(std::numeric_limits<std::int32_t>::min(), d), driveTaperDb(0, d)) << d;
    }
}

// NaN drive, of either sign, must give the same finite gain as drive 0 for valve indices -1 to 3.
TEST(DriveTaper, NanDriveCountsAsZero)
{
    for (std::int32_t valve = -1; valve <= 3; ++valve)
    {
        const double gain = driveTaperDb(valve, kNaN);
        EXPECT_TRUE(std::isfinite(gain)) << valve;
        EXPECT_EQ(gain, driveTaperDb(valve, 0.0)) << valve;
    }
    EXPECT_EQ(driveTaperDb(0, -kNaN), -18.0);
}

// Each table row must rise strictly. Sampling each row at 4000 steps of 0.00025 drive then checks
// that the curve keeps rising and never jumps by 0.05 dB or more between samples.
TEST(DriveTaper, RowsRiseStrictlyAndTheCurveIsContinuous)
{
    for (int row = 0; row < driveTaperRows; ++row)
    {
        for (int i = 1; i < driveTaperPoints; ++i)
            EXPECT_LT(driveTaperTable[row][i - 1], driveTaperTable[row][i]) << row << ", " << i;

        double previous = driveTaperDb(row, 0.0);
        for (int step = 1; step <= 4000; ++step)
        {
            const double d = step / 4000.0;
            const double gain = driveTaperDb(row, d);
            EXPECT_GT(gain, previous) << row << ", " << d;
            EXPECT_LT(gain - previous, 0.05) << row << ", " << d; // no jump at a breakpoint
            previous = gain;
        }
    }
}
