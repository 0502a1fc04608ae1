/*
 * Exercises the power-supply model: the rectifier open-circuit voltage and resistance helpers, and
 * solvePowerSupply, which steps four filter nodes and a bias voltage. run applies solvePowerSupply
 * repeatedly at 8 kHz from a fixed starting state, so that tests can compare the settled values
 * with closed-form DC answers. Those answers cover a 220 kΩ bleeder per channel, series resistors
 * of 470, 8200 and 10000 Ω, rectifier sag, stereo scaling, node clamps, diode conduction, the bias
 * target and its 0.16 s lag.
 */
#include "circuit/PowerSupply.h"

#include "circuit/ComponentTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantor;

namespace
{
constexpr double sampleRate = 8000.0; // the supply's own time constants are far slower
constexpr double timeStep = 1.0 / sampleRate;

using Loads = SupplyLoads;

SupplyState startingSupply()
{
    SupplyState s;
    // Start near an operating point with node 0 the highest, so runs begin close to settling.
    s.bPlus[0] = 410.0;
    s.bPlus[1] = 400.0;
    s.bPlus[2] = 320.0;
    s.bPlus[3] = 290.0;
    s.biasVoltage = -36.0;
    return s;
}

SupplyState run(SupplyState s, const CircuitSettings& settings, const Loads& loads, double seconds, int channels = 1)
{
    // Steps are truncated to a whole count: 20 s gives 160000 calls.
    const int n = static_cast<int>(seconds * sampleRate);
    for (int i = 0; i < n; ++i)
        solvePowerSupply(s, channels, timeStep, settings, loads);
    return s;
}

CircuitSettings withRectifier(std::int32_t rectifier, std::int32_t pentode = 0)
{
    // Other fields keep their defaults, which the expectations below treat as rectifier 1, sag 0.5
    // and bias control 0.5.
    CircuitSettings s;
    s.rectifier = rectifier;
    s.pentode = pentode;
    return s;
}

// Field order is plate, screen, inverter and preamp, in amperes.
const Loads typicalLoads { 0.12, 0.012, 0.004, 0.0025 };
} // namespace

TEST(PowerSupply, OpenCircuitVoltagePerRectifier)
{
    for (std::int32_t p = 0; p < pentodeTypeCount; ++p)
    {
        const double nominal = pentodeSpecs[p].nominalSupplyVoltage;
        // Rectifier 0 adds 10.4 V and rectifier 1 gives the nominal voltage. Index 2, and any
        // out-of-range index such as 7 or -1, gives nominal minus 20 V.
        EXPECT_DOUBLE_EQ(rectifierOpenCircuitVoltage(p, 0), nominal + 10.4);
        EXPECT_EQ(rectifierOpenCircuitVoltage(p, 1), nominal);
        EXPECT_EQ(rectifierOpenCircuitVoltage(p, 2), nominal - 20.0);
        EXPECT_EQ(rectifierOpenCircuitVoltage(p, 7), nominal - 20.0);
        EXPECT_EQ(rectifierOpenCircuitVoltage(p, -1), nominal - 20.0);
    }
    // Valve index 9 gives the same result as the last valve type, 3.
    EXPECT_EQ(rectifierOpenCircuitVoltage(9, 1), pentodeSpecs[3].nominalSupplyVoltage);
}

TEST(PowerSupply, RectifierResistanceFollowsSag)
{
    for (std::int32_t r = 0; r < rectifierTypeCount; ++r)
    {
        const double r0 = rectifierSpecs[r].sourceResistance;
        // Resistance is (0.3 + 1.4 * sag) * r0, divided by the channel count: a sag of 0.5 gives
        // exactly r0, and two channels halve it.
        EXPECT_DOUBLE_EQ(rectifierResistance(r, 0.0, 1), 0.3 * r0);
        EXPECT_DOUBLE_EQ(rectifierResistance(r, 1.0, 1), 1.7 * r0);
        EXPECT_DOUBLE_EQ(rectifierResistance(r, 0.5, 1), r0);
        EXPECT_DOUBLE_EQ(rectifierResistance(r, 0.5, 2), r0 / 2.0);
    }
}

TEST(PowerSupply, UnloadedNodesSettleJustBelowTheSourceVoltage)
{
    for (std::int32_t p = 0; p < pentodeTypeCount; ++p)
        for (std::int32_t r = 0; r < rectifierTypeCount; ++r)
            for (int channels : { 1, 2 })
            {
                const CircuitSettings settings = withRectifier(r, p);
                const SupplyState s = run(startingSupply(), settings, Loads {}, 20.0, channels);
                const double vr = rectifierOpenCircuitVoltage(p, r);
                const double gr = 1.0 / rectifierResistance(r, settings.sag, channels);
                // With no load, only a 220 kΩ bleeder per channel draws current, so node 0 divides
                // the source between rectifier and bleeder. For example, a 100 Ω rectifier with
                // one channel gives about 0.99955 * vr. No current flows in the series resistors,
                // so every node matches.
                const double expected = vr * gr / (gr + channels / 220000.0);
                EXPECT_LT(expected, vr);
                for (int node = 0; node < 4; ++node)
                    EXPECT_NEAR(s.bPlus[node], expected, 1e-6) << p << " " << r << " " << channels << " node " << node;
            }
}

TEST(PowerSupply, SettledDropsMatchTheLoadsThroughTheFilterChain)
{
    const CircuitSettings settings;
    const SupplyState s = run(startingSupply(), settings, typicalLoads, 20.0);
    EXPECT_GT(s.bPlus[0], s.bPlus[1]);
    EXPECT_GT(s.bPlus[1], s.bPlus[2]);
    EXPECT_GT(s.bPlus[2], s.bPlus[3]);
    // DC: each series resistor carries the loads behind it.
    EXPECT_NEAR(s.bPlus[0] - s.bPlus[1], 470.0 * (typicalLoads.screen + typicalLoads.inverter + typicalLoads.preamp),
                1e-6);
    EXPECT_NEAR(s.bPlus[1] - s.bPlus[2], 8200.0 * (typicalLoads.inverter + typicalLoads.preamp), 1e-6);
    EXPECT_NEAR(s.bPlus[2] - s.bPlus[3], 10000.0 * typicalLoads.preamp, 1e-6);
    // And the rectifier supplies all of them plus the bleeder.
    const double total =
        typicalLoads.plate + typicalLoads.screen + typicalLoads.inverter + typicalLoads.preamp + s.bPlus[0] / 220000.0;
    const double vr = rectifierOpenCircuitVoltage(0, 1);
    // Default settings are valve 0, rectifier 1 and sag 0.5; the bleeder is on node 0.
    EXPECT_NEAR(s.bPlus[0], vr - total * rectifierResistance(1, 0.5, 1), 1e-6);
}

TEST(PowerSupply, MoreLoadMoreSagAndValveRectifiersSagMost)
{
    double drop[3] = { 0.0, 0.0, 0.0 };
    for (std::int32_t r = 0; r < rectifierTypeCount; ++r)
    {
        const CircuitSettings settings = withRectifier(r);
        // Runs of 5 s; the drop recorded per rectifier runs from no load to a 0.3 A plate load.
        double previous = run(startingSupply(), settings, Loads {}, 5.0).bPlus[0];
        const double unloaded = previous;
        for (double plate : { 0.05, 0.1, 0.2, 0.3 })
        {
            Loads loads = typicalLoads;
            loads.plate = plate;
            const double b1 = run(startingSupply(), settings, loads, 5.0).bPlus[0];
            EXPECT_LT(b1, previous) << r << " at " << plate << " A";
            previous = b1;
        }
        drop[r] = unloaded - previous;
    }
    // Rectifier 0 must sag least and rectifier 2 most.
    EXPECT_GT(drop[1], drop[0]);
    EXPECT_GT(drop[2], drop[1]);

    // The sag control scales the drop.
    CircuitSettings soft = withRectifier(1);
    soft.sag = 1.0;
    CircuitSettings stiff = withRectifier(1);
    stiff.sag = 0.0;
    EXPECT_LT(run(startingSupply(), soft, typicalLoads, 5.0).bPlus[0],
              run(startingSupply(), stiff, typicalLoads, 5.0).bPlus[0]);
}

TEST(PowerSupply, StereoWithDoubleLoadsMovesLikeMono)
{
    CircuitSettings settings;
    // With two channels and every load doubled, every node and the bias must match mono to double
    // precision over 4000 steps of varying plate and screen loads.
    settings.reservoirUf = 100.0;
    SupplyState mono = startingSupply();
    SupplyState stereo = startingSupply();
    for (int i = 0; i < 4000; ++i)
    {
        const double plate = 0.1 + 0.08 * std::sin(i * 0.05);
        const double screen = 0.01 + 0.004 * std::sin(i * 0.11);
        solvePowerSupply(mono, 1, timeStep, settings, { plate, screen, 0.004, 0.002 });
        solvePowerSupply(stereo, 2, timeStep, settings, { 2.0 * plate, 2.0 * screen, 0.008, 0.004 });
    }
    for (int node = 0; node < 4; ++node)
        EXPECT_DOUBLE_EQ(stereo.bPlus[node], mono.bPlus[node]) << node;
    EXPECT_DOUBLE_EQ(stereo.biasVoltage, mono.biasVoltage);
}

TEST(PowerSupply, NodesStayInTheirRanges)
{
    const CircuitSettings settings;
    SupplyState s = startingSupply();
    // Absurd loads pin the nodes to floors of 40, 20, 10 and 10 V; negative loads pin every node
    // to 550 V; a NaN load propagates.
    solvePowerSupply(s, 1, timeStep, settings, { 1e4, 1e4, 1e4, 1e4 });
    EXPECT_EQ(s.bPlus[0], 40.0);
    EXPECT_EQ(s.bPlus[1], 20.0);
    EXPECT_EQ(s.bPlus[2], 10.0);
    EXPECT_EQ(s.bPlus[3], 10.0);

    s = startingSupply();
    solvePowerSupply(s, 1, timeStep, settings, { -1e4, -1e4, -1e4, -1e4 });
    for (double v : s.bPlus)
        EXPECT_EQ(v, 550.0);

    s = startingSupply();
    solvePowerSupply(s, 1, timeStep, settings, { std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, 0.0 });
    EXPECT_TRUE(std::isnan(s.bPlus[0]));
}

TEST(PowerSupply, RectifierIsAnIdealDiode)
{
    // Above the source voltage the rectifier does not conduct, so its resistance does not matter.
    SupplyState high = startingSupply();
    high.bPlus[0] = 500.0;
    CircuitSettings a = withRectifier(0);
    // Same rectifier, with sag at its minimum (a) and maximum (b), so the two differ only in
    // rectifier resistance.
    a.sag = 0.0;
    CircuitSettings b = withRectifier(0);
    b.sag = 1.0;
    SupplyState sa = high;
    SupplyState sb = high;
    solvePowerSupply(sa, 1, timeStep, a, { 0.1, 0.01, 0.0, 0.0 });
    solvePowerSupply(sb, 1, timeStep, b, { 0.1, 0.01, 0.0, 0.0 });
    EXPECT_LT(sa.bPlus[0], 500.0);
    for (int node = 0; node < 4; ++node)
        EXPECT_EQ(sa.bPlus[node], sb.bPlus[node]);

    // Below it the rectifier charges the reservoir, faster with less resistance.
    SupplyState low = startingSupply();
    low.bPlus[0] = 300.0;
    sa = low;
    sb = low;
    solvePowerSupply(sa, 1, timeStep, a, { 0.0, 0.0, 0.0, 0.0 });
    solvePowerSupply(sb, 1, timeStep, b, { 0.0, 0.0, 0.0, 0.0 });
    EXPECT_GT(sb.bPlus[0], 300.0);
    EXPECT_GT(sa.bPlus[0], sb.bPlus[0]);

    // Starting a hair above the source voltage and drawing a large current: the first pass assumes no
    // conduction, the solved node falls below the source voltage, and the second pass conducts.
    const double vr = rectifierOpenCircuitVoltage(0, 0);
    SupplyState edge = startingSupply();
    edge.bPlus[0] = vr;
    solvePowerSupply(edge, 1, timeStep, a, { 2.0, 0.0, 0.0, 0.0 });
    SupplyState noDiode = startingSupply();
    noDiode.bPlus[0] = vr;
    SupplyState stiffer = noDiode;
    // This comparison run uses sag 1, the higher rectifier resistance.
    solvePowerSupply(stiffer, 1, timeStep, b, { 2.0, 0.0, 0.0, 0.0 });
    EXPECT_LT(edge.bPlus[0], vr);
    EXPECT_GT(edge.bPlus[0], stiffer.bPlus[0]); // the lower resistance held the node up: it conducted
}

TEST(PowerSupply, BiasFollowsTheReservoir)
{
    for (std::int32_t p = 0; p < pentodeTypeCount; ++p)
    {
        const PentodeSpec& valve = pentodeSpecs[p];
        CircuitSettings settings = withRectifier(1, p);
        const SupplyState rest = run(startingSupply(), settings, Loads {}, 20.0);
        const double b1 = rest.bPlus[0];
        const double expected =
            valve.nominalBiasVoltage * (0.85 + 0.15 * b1 / valve.nominalSupplyVoltage) * (1.18 - 0.36 * 0.5);
        EXPECT_NEAR(rest.biasVoltage, expected, 1e-9) << valve.name;

        // At nominal B+ the target is the nominal bias (bias control centred).
        EXPECT_NEAR((1.18 - 0.36 * 0.5) * valve.nominalBiasVoltage * (0.85 + 0.15), valve.nominalBiasVoltage, 1e-12);

        // Under load the reservoir sags and the bias shrinks with it.
        Loads heavy = typicalLoads;
        heavy.plate = 0.3;
        const SupplyState loaded = run(startingSupply(), settings, heavy, 20.0);
        EXPECT_LT(loaded.bPlus[0], b1);
        EXPECT_GT(loaded.biasVoltage, rest.biasVoltage) << valve.name;
        EXPECT_LT(loaded.biasVoltage, 0.0);

        // Turning the bias control up makes it less negative (hotter).
        settings.bias = 1.0;
        EXPECT_GT(run(startingSupply(), settings, Loads {}, 20.0).biasVoltage, rest.biasVoltage) << valve.name;
    }
}

TEST(PowerSupply, BiasLagsWithItsTimeConstant)
{
    CircuitSettings settings;
    SupplyState s = run(startingSupply(), settings, Loads {}, 20.0);

    // One call moves the bias by T/(T + 0.16) of its distance to the target.
    settings.bias = 1.0;
    SupplyState next = s;
    solvePowerSupply(next, 1, timeStep, settings, { 0.0, 0.0, 0.0, 0.0 });
    const PentodeSpec& valve = pentodeSpecs[0];
    const double target =
        (1.18 - 0.36) * valve.nominalBiasVoltage * (0.85 + 0.15 * next.bPlus[0] / valve.nominalSupplyVoltage);
    EXPECT_NEAR(next.biasVoltage - s.biasVoltage, timeStep / (timeStep + 0.16) * (target - s.biasVoltage), 1e-12);

    // After 0.16 s about 63 % of the step is covered.
    const double start = s.biasVoltage;
    // 0.16 s is 1280 calls, and (1 - 0.00078)^1280 is about e^-1, leaving about 37 % of the gap.
    // Without loads, node 0 barely moves, so the target stays fixed.
    const SupplyState later = run(s, settings, Loads {}, 0.16);
    const double covered = (later.biasVoltage - start) / (target - start);
    EXPECT_GT(covered, 0.62);
    EXPECT_LT(covered, 0.64);
}
