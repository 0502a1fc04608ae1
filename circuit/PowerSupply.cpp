/*
 * Steps the shared supply one internal sample at a time: the rectifier as a switched Thevenin
 * source feeding four B+ nodes joined by series resistors, each node with a capacitor and a load
 * current. The nodes form a tridiagonal linear system, solved by forward elimination and back
 * substitution. Each resistor and capacitor conductance is multiplied by the channel count, while
 * the loads are sums over the channels. The bias voltage then relaxes toward a target that follows
 * the new B+1.
 */
#include "circuit/PowerSupply.h"

#include "circuit/ComponentTables.h"

namespace vantor
{
double rectifierOpenCircuitVoltage(std::int32_t pentode, std::int32_t rectifier)
{
    return pentodeSpec(pentode).nominalSupplyVoltage + 12.0 - rectifierSpec(rectifier).forwardDrop;
}

double rectifierResistance(std::int32_t rectifier, double sag, int channels)
{
    // Sag 0 gives 0.3 times the table resistance and sag 1 gives 1.7 times, divided by the channel
    // count.
    return (0.3 + 1.4 * sag) * rectifierSpec(rectifier).sourceResistance / static_cast<double>(channels);
}

namespace
{
double clampNode(double v, double minimum)
{
    // Comparisons let a NaN through unchanged.
    if (v > supplyMaximumVoltage)
        return supplyMaximumVoltage;
    if (v < minimum)
        return minimum;
    return v;
}
} // namespace

void solvePowerSupply(SupplyState& supply, int channels, double timeStep, const CircuitSettings& settings,
                      const SupplyLoads& loads)
{
    const double n = static_cast<double>(channels);
    const double t = timeStep;
    const PentodeSpec& valve = pentodeSpec(settings.pentode);

    const double sourceVoltage = rectifierOpenCircuitVoltage(settings.pentode, settings.rectifier);
    const double sourceResistance = rectifierResistance(settings.rectifier, settings.sag, channels);

    // Backward Euler capacitors: conductance C / t with history current C / t times the previous
    // voltage.
    const double gc1 = settings.reservoirUf * 1e-6 * n / t;
    const double gc2 = supplyFilterCapacitance[0] * n / t;
    const double gc3 = supplyFilterCapacitance[1] * n / t;
    const double gc4 = supplyFilterCapacitance[2] * n / t;
    const double gr12 = n / supplySeriesResistance[0];
    const double gr23 = n / supplySeriesResistance[1];
    const double gr34 = n / supplySeriesResistance[2];
    const double gb = n / supplyBleederResistance;

    const double v1 = supply.bPlus[0];
    const double v2 = supply.bPlus[1];
    const double v3 = supply.bPlus[2];
    const double v4 = supply.bPlus[3];

    const double rhs2 = gc2 * v2 - loads.screen;
    const double rhs3 = gc3 * v3 - loads.inverter;
    const double rhs4 = gc4 * v4 - loads.preamp;
    const double diag2 = gc2 + gr12 + gr23;
    const double diag3 = gc3 + gr23 + gr34;
    const double diag4 = gc4 + gr34;

    double b[4] = { 0.0, 0.0, 0.0, 0.0 };
    auto solve = [&](bool conducting) {
        const double gr = conducting ? 1.0 / sourceResistance : 0.0;
        // Forward elimination from node 1 to node 4.
        const double d1 = gc1 + gr + gr12 + gb;
        const double y1 = gr * sourceVoltage + gc1 * v1 - loads.plate;
        const double d2 = diag2 - gr12 * gr12 / d1;
        const double y2 = rhs2 + gr12 * y1 / d1;
        const double d3 = diag3 - gr23 * gr23 / d2;
        const double y3 = rhs3 + gr23 * y2 / d2;
        const double d4 = diag4 - gr34 * gr34 / d3;
        const double y4 = rhs4 + gr34 * y3 / d3;
        // Back substitution from node 4 to node 1.
        b[3] = y4 / d4;
        b[2] = (y3 + gr34 * b[3]) / d3;
        b[1] = (y2 + gr23 * b[2]) / d2;
        b[0] = (y1 + gr12 * b[1]) / d1;
    };

    // Conduction is guessed from the previous B+1 and checked against the new one; a flip
    // re-solves once and is not checked again.
    const bool conducting = sourceVoltage > v1;
    solve(conducting);
    const bool conductingAfter = sourceVoltage > b[0];
    if (conductingAfter != conducting)
        solve(conductingAfter);

    supply.bPlus[0] = clampNode(b[0], supplyMinimumVoltage[0]);
    supply.bPlus[1] = clampNode(b[1], supplyMinimumVoltage[1]);
    supply.bPlus[2] = clampNode(b[2], supplyMinimumVoltage[2]);
    supply.bPlus[3] = clampNode(b[3], supplyMinimumVoltage[3]);

    // At bias 0 and B+1 at nominal, the target is 1.18 times the valve's nominal bias voltage; a
    // higher B+1 raises it.
    const double target = (1.18 - 0.36 * settings.bias) * valve.nominalBiasVoltage
                          * (0.85 + 0.15 * supply.bPlus[0] / valve.nominalSupplyVoltage);
    // One-pole smoothing with weight t / (t + 0.16 s).
    supply.biasVoltage += t / (t + biasTimeConstant) * (target - supply.biasVoltage);
}
} // namespace vantor
