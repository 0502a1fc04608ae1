/*
 * Checks the valve, transformer, preamp and rectifier tables against literal values, and checks
 * how the accessors treat out-of-range indices. Each fieldsOf overload flattens a spec into a
 * vector in record order. This lets one template, expectTable, check the row count, each row's
 * width and every field exactly. Other tests pin down relations between rows: the shared KT88/EL34
 * transformer, unequal half primaries, and which preamp row has unequal stages.
 */
#include "circuit/ComponentTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantor;

namespace
{
// label names the row in failure messages; values must list the fields in the order the matching
// fieldsOf returns them.
struct ExpectedRow
{
    const char* label;
    std::vector<double> values; // fields in record order
};

// Field order here must match the order of the expected literals, since fields are compared by
// position.
std::vector<double> fieldsOf(const TriodeSpec& t)
{
    return { t.mu, t.ex, t.kg1, t.kp, t.kvb, t.gridResistance, t.cathodeGridCapacitance, t.gridPlateCapacitance };
}

std::vector<double> fieldsOf(const PentodeSpec& p)
{
    return { p.mu,
             p.ex,
             p.kg1,
             p.kg2,
             p.kp,
             p.kneeVoltage,
             p.nominalBiasVoltage,
             p.nominalSupplyVoltage,
             p.plateLoad,
             p.screenResistor,
             p.plateSlope,
             p.screenShare,
             p.gridResistance,
             p.screenCurvature };
}

std::vector<double> fieldsOf(const OutputTransformerSpec& o)
{
    return { o.primaryInductance,   o.leakageInductance,  o.primaryResistanceA,   o.primaryResistanceB,
             o.secondaryResistance, o.windingCapacitance, o.saturationFluxLinkage };
}

std::vector<double> fieldsOf(const PreampStageSpec& s)
{
    return { s.plateResistors[0],   s.plateResistors[1],        s.cathodeResistors[0],
             s.cathodeResistors[1], s.interstageSeriesResistor, s.interstageLeakResistor };
}

std::vector<double> fieldsOf(const RectifierSpec& r)
{
    return { r.forwardDrop, r.sourceResistance };
}

// N is deduced from the array reference, so the table's real length is compared with the expected
// row count before any row is read.
template <typename Row, int N>
void expectTable(const Row (&table)[N], const std::vector<ExpectedRow>& expected)
{
    ASSERT_EQ(static_cast<size_t>(N), expected.size());
    for (int i = 0; i < N; ++i)
    {
        const std::vector<double> actual = fieldsOf(table[i]);
        // A width mismatch stops the test before the field loop could index past the shorter
        // vector.
        ASSERT_EQ(actual.size(), expected[i].values.size()) << expected[i].label;
        for (size_t f = 0; f < actual.size(); ++f)
            EXPECT_EQ(actual[f], expected[i].values[f]) << expected[i].label << " field " << f;
    }
}
} // namespace

// The literals below were transcribed independently of the header, so a mistyped digit on
// either side shows up as an exact mismatch.
TEST(ComponentTables, TriodeRowsMatchTheirDataSheetValues)
{
    expectTable(
        triodeSpecs,
        {
            { "12AX7", { 110.038175, 1.05, 836.221953, 653.951384, 8891.631905, 2000.0, 1.6e-12, 1.7e-12 } },
            { "12AT7", { 71.271247, 1.069789049, 345.920705, 285.761246, 4148.762339, 1800.0, 2.2e-12, 1.5e-12 } },
            { "12AU7", { 19.044877, 1.150578043, 1223.490377, 99.167204, 510.030863, 2000.0, 1.9e-12, 1.63e-12 } },
        });
    // Rows are identified by position, so the names pin which valve each index means.
    EXPECT_EQ(std::string(triodeSpecs[0].name), "12AX7");
    EXPECT_EQ(std::string(triodeSpecs[1].name), "12AT7");
    EXPECT_EQ(std::string(triodeSpecs[2].name), "12AU7");
}

TEST(ComponentTables, PentodeRowsMatchTheirDataSheetValues)
{
    expectTable(pentodeSpecs, {
                                  // clang-format off
        { "EL34", { 14.853848, 1.05, 189.023409, 1222.578629, 57.94789, 19.055054, -35.0, 430.0, 4200.0, 1000.0, 0.001665060454, 0.16, 1000.0, 0.0 } },
        { "6L6GC", { 11.428569, 1.050803144, 291.620192, 8694.461309, 40.1078, 39.793988, -44.0, 450.0, 5600.0, 470.0, 0.000461004538, 0.108020416, 850.0, 4.20006152e-05 } },
        { "EL84", { 20.19695, 1.372645188, 500.279901, 2387.043712, 128.784451, 12.693805, -12.5, 320.0, 8000.0, 1000.0, 0.001145474542, 0.18, 1200.0, 0.0 } },
        { "KT88", { 6.714941, 1.621800297, 3180.40512, 16654535.107366, 400.0, 11.0569, -59.0, 470.0, 4200.0, 470.0, 0.001465848879, 0.931322378, 1000.0, 1.0 } },
                                  // clang-format on
                              });
    // Row names, checked over pentodeTypeCount rows.
    const char* names[] = { "EL34", "6L6GC", "EL84", "KT88" };
    for (int i = 0; i < pentodeTypeCount; ++i)
        EXPECT_EQ(std::string(pentodeSpecs[i].name), names[i]);
}

TEST(ComponentTables, TransformerPreampAndRectifierRowsMatch)
{
    expectTable(outputTransformerSpecs,
                {
                    { "EL34", { 24.01875, 0.017600625, 54.78375, 56.62125, 0.4, 1.59565579e-09, 1.4734884528 } },
                    { "6L6GC", { 32.025, 0.0234675, 73.045, 75.495, 0.4, 1.1967418425e-09, 1.70143791 } },
                    { "EL84",
                      { 66.95238095238095, 0.06302857142857143, 284.7047619047619, 319.4761904761905, 0.9899494937,
                        4.5e-10, 1.220164 } },
                    { "KT88", { 24.01875, 0.017600625, 54.78375, 56.62125, 0.4, 1.59565579e-09, 1.4734884528 } },
                });
    expectTable(preampStageSpecs, {
                                      { "12AX7", { 100000.0, 82000.0, 1500.0, 2200.0, 680000.0, 150000.0 } },
                                      { "12AT7", { 100000.0, 100000.0, 3300.0, 3300.0, 470000.0, 330000.0 } },
                                      { "12AU7", { 100000.0, 100000.0, 4300.0, 4300.0, 330000.0, 470000.0 } },
                                  });
    expectTable(rectifierSpecs, {
                                    { "Silicon", { 1.6, 35.0 } },
                                    { "GZ34", { 12.0, 105.0 } },
                                    { "5U4G", { 32.0, 230.0 } },
                                });
    // Both entries hold the same value.
    EXPECT_EQ(cathodeBypassCapacitance[0], 2.2e-05);
    EXPECT_EQ(cathodeBypassCapacitance[1], 2.2e-05);
}

// Triode and preamp indices clamp to 0..2, pentode and transformer indices to 0..3. A negative
// rectifier index reads row 2, not row 0: -1 maps to 2, as does -100.
TEST(ComponentTables, OutOfRangeIndicesReadTheEdgeRows)
{
    struct Case
    {
        std::int32_t index;
        int triodeRow;
        int pentodeRow;
        int rectifierRow;
    };
    const Case cases[] = {
        { -100, 0, 0, 2 }, { -1, 0, 0, 2 }, { 0, 0, 0, 0 }, { 1, 1, 1, 1 },
        { 2, 2, 2, 2 },    { 3, 2, 3, 2 },  { 4, 2, 3, 2 }, { 1000, 2, 3, 2 },
    };
    for (const Case& c : cases)
    {
        // Comparing addresses requires each accessor to return a reference into the table itself.
        EXPECT_EQ(&triodeSpec(c.index), &triodeSpecs[c.triodeRow]) << c.index;
        EXPECT_EQ(&preampStageSpec(c.index), &preampStageSpecs[c.triodeRow]) << c.index;
        EXPECT_EQ(&pentodeSpec(c.index), &pentodeSpecs[c.pentodeRow]) << c.index;
        EXPECT_EQ(&outputTransformerSpec(c.index), &outputTransformerSpecs[c.pentodeRow]) << c.index;
        EXPECT_EQ(&rectifierSpec(c.index), &rectifierSpecs[c.rectifierRow]) << c.index;
    }
}

// The KT88 uses a transformer row identical to the EL34's, while its valve row differs in mu,
// bias, supply and screen resistor; plate load matches.
TEST(ComponentTables, Kt88SharesTheEl34TransformerButNotItsValve)
{
    EXPECT_EQ(fieldsOf(outputTransformerSpecs[3]), fieldsOf(outputTransformerSpecs[0]));
    const PentodeSpec& el34 = pentodeSpecs[0];
    const PentodeSpec& kt88 = pentodeSpecs[3];
    EXPECT_NE(kt88.mu, el34.mu);
    EXPECT_NE(kt88.nominalBiasVoltage, el34.nominalBiasVoltage);
    EXPECT_NE(kt88.nominalSupplyVoltage, el34.nominalSupplyVoltage);
    EXPECT_NE(kt88.screenResistor, el34.screenResistor);
    EXPECT_EQ(kt88.plateLoad, el34.plateLoad);
}

// primaryResistanceA and primaryResistanceB must differ in every transformer row.
TEST(ComponentTables, HalfPrimariesAreUnequalInEveryRow)
{
    for (const OutputTransformerSpec& o : outputTransformerSpecs)
        EXPECT_NE(o.primaryResistanceA, o.primaryResistanceB);
}

// Only row 0 may have different plate or cathode resistors for its two stages (100000 vs 82000,
// 1500 vs 2200).
TEST(ComponentTables, OnlyThe12AX7HasDifferentStages)
{
    for (int i = 0; i < triodeTypeCount; ++i)
    {
        const PreampStageSpec& s = preampStageSpecs[i];
        const bool differ =
            s.plateResistors[0] != s.plateResistors[1] || s.cathodeResistors[0] != s.cathodeResistors[1];
        EXPECT_EQ(differ, i == 0) << triodeSpecs[i].name;
    }
}
