#pragma once

#include <cstdint>

namespace vantor
{
// Constant component tables of the amplifier, in SI units. Rows follow the choice lists:
// triodes 0 12AX7, 1 12AT7, 2 12AU7; power valves 0 EL34, 1 6L6GC, 2 EL84, 3 KT88;
// rectifiers 0 Silicon, 1 GZ34, 2 5U4G.

inline constexpr int triodeTypeCount = 3;
inline constexpr int pentodeTypeCount = 4;
inline constexpr int rectifierTypeCount = 3;
inline constexpr int preampStageCount = 2;

// Preamp triode: Koren triode-law parameters and inter-electrode values.
struct TriodeSpec
{
    const char* name;
    double mu;
    double ex;
    double kg1;
    double kp;
    double kvb;
    double gridResistance;
    double cathodeGridCapacitance;
    double gridPlateCapacitance;
};

inline constexpr TriodeSpec triodeSpecs[triodeTypeCount] = {
    { "12AX7", 110.038175, 1.05, 836.221953, 653.951384, 8891.631905, 2000, 1.6e-12, 1.7e-12 },
    { "12AT7", 71.271247, 1.069789049, 345.920705, 285.761246, 4148.762339, 1800, 2.2e-12, 1.5e-12 },
    { "12AU7", 19.044877, 1.150578043, 1223.490377, 99.167204, 510.030863, 2000, 1.9e-12, 1.63e-12 },
};

// Output (power) pentode.
struct PentodeSpec
{
    const char* name;
    double mu;
    double ex;
    double kg1;
    double kg2;
    double kp;
    double kneeVoltage;
    double nominalBiasVoltage;
    double nominalSupplyVoltage;
    double plateLoad;
    double screenResistor;
    double plateSlope;
    double screenShare;
    double gridResistance;
    double screenCurvature;
};

inline constexpr PentodeSpec pentodeSpecs[pentodeTypeCount] = {
    // clang-format off
    { "EL34", 14.853848, 1.05, 189.023409, 1222.578629, 57.94789, 19.055054, -35, 430, 4200, 1000, 0.001665060454, 0.16, 1000, 0 },
    { "6L6GC", 11.428569, 1.050803144, 291.620192, 8694.461309, 40.1078, 39.793988, -44, 450, 5600, 470, 0.000461004538, 0.108020416, 850, 4.20006152e-05 },
    { "EL84", 20.19695, 1.372645188, 500.279901, 2387.043712, 128.784451, 12.693805, -12.5, 320, 8000, 1000, 0.001145474542, 0.18, 1200, 0 },
    { "KT88", 6.714941, 1.621800297, 3180.40512, 16654535.107366, 400, 11.0569, -59, 470, 4200, 470, 0.001465848879, 0.931322378, 1000, 1 },
    // clang-format on
};

// Resistors of the two preamp stages for one triode type.
struct PreampStageSpec
{
    double plateResistors[preampStageCount];
    double cathodeResistors[preampStageCount];
    double interstageSeriesResistor;
    double interstageLeakResistor;
};

inline constexpr PreampStageSpec preampStageSpecs[triodeTypeCount] = {
    { { 100000, 82000 }, { 1500, 2200 }, 680000, 150000 },  // 12AX7
    { { 100000, 100000 }, { 3300, 3300 }, 470000, 330000 }, // 12AT7
    { { 100000, 100000 }, { 4300, 4300 }, 330000, 470000 }, // 12AU7
};

// Cathode bypass capacitor of preamp stage 0 and 1, whatever the triode type.
inline constexpr double cathodeBypassCapacitance[preampStageCount] = { 2.2e-05, 2.2e-05 };

// Output transformer, one per power valve type.
struct OutputTransformerSpec
{
    double primaryInductance;
    double leakageInductance;
    double primaryResistanceA;
    double primaryResistanceB;
    double secondaryResistance;
    double windingCapacitance;
    double saturationFluxLinkage;
};

inline constexpr OutputTransformerSpec outputTransformerSpecs[pentodeTypeCount] = {
    // clang-format off
    { 24.01875, 0.017600625, 54.78375, 56.62125, 0.4, 1.59565579e-09, 1.4734884528 },                                       // EL34
    { 32.025, 0.0234675, 73.045, 75.495, 0.4, 1.1967418425e-09, 1.70143791 },                                               // 6L6GC
    { 66.95238095238095, 0.06302857142857143, 284.7047619047619, 319.4761904761905, 0.9899494937, 4.5e-10, 1.220164 },        // EL84
    { 24.01875, 0.017600625, 54.78375, 56.62125, 0.4, 1.59565579e-09, 1.4734884528 },                                       // KT88
    // clang-format on
};

// Rectifier: forward drop in volts and source resistance in ohms.
struct RectifierSpec
{
    double forwardDrop;
    double sourceResistance;
};

inline constexpr RectifierSpec rectifierSpecs[rectifierTypeCount] = {
    { 1.6, 35 }, // Silicon
    { 12, 105 }, // GZ34
    { 32, 230 }, // 5U4G
};

inline constexpr int clampTriodeIndex(std::int32_t index)
{
    return index > 2 ? 2 : (index < 0 ? 0 : static_cast<int>(index));
}

inline constexpr int clampPentodeIndex(std::int32_t index)
{
    return index > 3 ? 3 : (index < 0 ? 0 : static_cast<int>(index));
}

// 0 Silicon, 1 GZ34, anything else 5U4G.
inline constexpr int rectifierRowIndex(std::int32_t index)
{
    return index == 0 ? 0 : (index == 1 ? 1 : 2);
}

inline constexpr const TriodeSpec& triodeSpec(std::int32_t index)
{
    return triodeSpecs[clampTriodeIndex(index)];
}
inline constexpr const PreampStageSpec& preampStageSpec(std::int32_t index)
{
    return preampStageSpecs[clampTriodeIndex(index)];
}
inline constexpr const PentodeSpec& pentodeSpec(std::int32_t index)
{
    return pentodeSpecs[clampPentodeIndex(index)];
}
inline constexpr const OutputTransformerSpec& outputTransformerSpec(std::int32_t index)
{
    return outputTransformerSpecs[clampPentodeIndex(index)];
}
inline constexpr const RectifierSpec& rectifierSpec(std::int32_t index)
{
    return rectifierSpecs[rectifierRowIndex(index)];
}
} // namespace vantor
