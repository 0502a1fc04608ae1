// The long-tailed-pair phase inverter: two triodes sharing a 22 kOhm tail to -45 V, plate loads
// with their capacitance, each plate capacitor-coupled into a power valve's grid. Grid A sees the
// tone output minus the negative feedback, which depends on the power grids through the output
// stage's linear estimate. Solved for the two plate currents by a damped 2x2 Newton iteration with
// a backtracking line search.

#include "circuit/AmpCircuit.h"
#include "circuit/SignalPathSupport.h"

#include <algorithm>

namespace vantor
{

using namespace signal_path;

namespace
{
constexpr double tailResistance = 22000.0;     // ohm
constexpr double tailSupply = -45.0;           // V
constexpr double inverterCurrentLimit = 0.012; // A, per plate
constexpr double inverterStepLimit = 0.0008;   // A, largest Newton step
constexpr int inverterMaxIterations = 18;
constexpr int inverterMaxTrials = 8;                                // halvings of one line search
constexpr double inverterTolerance = 1e-11;                         // A
constexpr double inverterLineSearchThreshold = 1e-6;                // A, full steps below this residual
constexpr double inverterStrayCapacitance = 5e-12;                  // F
constexpr double inverterLoadConductanceA = 1.2195121951219513e-05; // S, 1 / 82 kOhm
constexpr double powerGridLeakConductance = 4.5454545454545455e-06; // S, 1 / 220 kOhm

// Power-valve grid networks.
constexpr double powerGridStopper = 5600.0;           // ohm
constexpr double powerGridLeak = 220000.0;            // ohm
constexpr double powerGridCoupling = 1e-07;           // F
constexpr double powerGridInputCapacitance = 3.5e-11; // F

// The inverter's circuit for one power step: plate companions and the two power-grid networks.
struct InverterCircuit
{
    double sourceA, sourceB; // V, plate nodes with the valves removed
    double loadA, loadB;     // ohm, plate companion resistances
    GridNetworkSetup gridA, gridB;
    const TriodeSpec* triode;
};

// One evaluated point of the iteration.
struct InverterPoint
{
    GridNetworkResult gridA, gridB;
    TriodeCurrents valveA, valveB;
    double rA, rB, rho; // A, residuals and the larger magnitude
};

GridNetworkSetup powerGridSetup(const CouplingState& coupling, double biasVoltage, double plateLoad,
                                double gridResistance, const AmpCircuit::PowerStep& w)
{
    GridNetworkProblem p;
    p.previousCapacitorVoltage = coupling.capacitorVoltage;
    p.previousGridVoltage = coupling.gridVoltage;
    p.conductionReference = 0.0;
    p.leakReturnVoltage = biasVoltage;
    p.seriesResistance = plateLoad + powerGridStopper;
    p.leakResistance = powerGridLeak;
    p.couplingCapacitance = powerGridCoupling;
    p.inputCapacitance = powerGridInputCapacitance;
    p.gridResistance = gridResistance;
    p.couplingStep = w.powerStep;
    p.previousSeriesCurrent = coupling.seriesCurrent;
    p.previousInputCapCurrent = coupling.gridCapCurrent;
    p.inputHalfStep = w.warpedHalfStep;
    return gridNetworkSetup(p);
}

inline void powerGrids(const InverterCircuit& k, double ia, double ib, GridNetworkResult& ga, GridNetworkResult& gb)
{
    ga = gridNetworkAt(k.gridA, k.sourceA - k.loadA * ia);
    gb = gridNetworkAt(k.gridB, k.sourceB - k.loadB * ib);
}

InverterPoint evaluateInverter(const InverterCircuit& k, const AmpCircuit::PowerStep& w, double ia, double ib)
{
    InverterPoint pt;
    const double tail = tailResistance * (ia + ib) + tailSupply;
    powerGrids(k, ia, ib, pt.gridA, pt.gridB);
    const double vgPI = w.inverterGridDrive - w.feedbackOffset
                        - w.feedbackGain
                              * (w.outputNodeEstimate + w.gridCouplingA * pt.gridA.gridVoltage
                                 + w.gridCouplingB * pt.gridB.gridVoltage);
    const double vpkA = k.sourceA - (ia + pt.gridA.seriesCurrent) * k.loadA - tail;
    const double vpkB = k.sourceB - (ib + pt.gridB.seriesCurrent) * k.loadB - tail;
    triodeCurrentPair(vpkA > 0.0 ? vpkA : 0.0, vgPI - tail, vpkB > 0.0 ? vpkB : 0.0, -tail, *k.triode, pt.valveA,
                      pt.valveB);
    pt.rA = ia - pt.valveA.plateCurrent;
    pt.rB = ib - pt.valveB.plateCurrent;
    pt.rho = std::max(std::fabs(pt.rA), std::fabs(pt.rB));
    return pt;
}

// The latest evaluated point: a trial point the line search accepted is the next iteration's
// point, and the final point is usually the last one evaluated, so neither is evaluated twice.
struct InverterEvaluations
{
    const InverterCircuit& circuit;
    const AmpCircuit::PowerStep& step;
    InverterPoint last = {};
    double lastA = 0.0, lastB = 0.0;
    bool haveLast = false;

    bool isLast(double ia, double ib) const { return haveLast && sameBits(ia, lastA) && sameBits(ib, lastB); }

    InverterPoint at(double ia, double ib)
    {
        if (isLast(ia, ib))
            return last;
        last = evaluateInverter(circuit, step, ia, ib);
        lastA = ia;
        lastB = ib;
        haveLast = true;
        return last;
    }
};

// Miller input capacitance of grid A at an evaluated point.
double inverterInputCapacitance(const InverterPoint& pt, const TriodeSpec& triode)
{
    return (1.0
            + 0.5 * pt.valveA.transconductance
                  / (pt.valveA.plateConductance + inverterLoadConductanceA + powerGridLeakConductance))
               * triode.gridPlateCapacitance
           + 0.5 * triode.cathodeGridCapacitance + inverterStrayCapacitance;
}

// The Newton direction (da, db) at a point, and the step length that keeps it within the step limit.
double newtonDirection(const InverterCircuit& k, const AmpCircuit::PowerStep& w, const InverterPoint& pt, double& da,
                       double& db)
{
    const double rc = w.halfStep / powerGridCoupling;
    const double wA = rc + k.loadA + powerGridStopper;
    const double wB = rc + k.loadB + powerGridStopper;
    const double zA = k.loadA, zB = k.loadB, kfb = w.feedbackGain;
    const double gpa = pt.valveA.plateConductance, gma = pt.valveA.transconductance;
    const double gpb = pt.valveB.plateConductance, gmb = pt.valveB.transconductance;
    const double gA = pt.gridA.inputConductance, gB = pt.gridB.inputConductance;
    const double sA = 1.0 - wA * gA;
    const double sB = 1.0 - wB * gB;
    const double j11 =
        1.0 + gpa * zA * (1.0 - gA * zA) + tailResistance * (gpa + gma) + gma * kfb * zA * (-w.gridCouplingA) * sA;
    const double j12 = tailResistance * (gpa + gma) + gma * kfb * zB * (-w.gridCouplingB) * sB;
    const double j21 = tailResistance * (gpb + gmb);
    const double j22 = 1.0 + gpb * zB * (1.0 - gB * zB) + tailResistance * (gpb + gmb);
    const double det = std::max(j11 * j22 - j12 * j21, 1e-12);
    da = (j22 * pt.rA - j12 * pt.rB) / det;
    db = (j11 * pt.rB - j21 * pt.rA) / det;
    return std::min(1.0, inverterStepLimit / std::max(std::max(std::fabs(da), std::fabs(db)), 1e-12));
}

// One iteration from an evaluated point: a full (limited) step near the solution, otherwise a
// backtracking line search on the squared residual.
void inverterIteration(InverterEvaluations& points, const InverterPoint& pt, double& ia, double& ib)
{
    double da, db;
    double step = newtonDirection(points.circuit, points.step, pt, da, db);
    if (pt.rho < inverterLineSearchThreshold)
    {
        ia = clampTo(ia - step * da, 0.0, inverterCurrentLimit);
        ib = clampTo(ib - step * db, 0.0, inverterCurrentLimit);
        return;
    }
    const double currentNorm = pt.rA * pt.rA + pt.rB * pt.rB;
    double trialA = ia;
    double trialB = ib;
    for (int trial = 0; trial < inverterMaxTrials; ++trial)
    {
        trialA = clampTo(ia - step * da, 0.0, inverterCurrentLimit);
        trialB = clampTo(ib - step * db, 0.0, inverterCurrentLimit);
        const InverterPoint trialPoint = points.at(trialA, trialB);
        if (trialPoint.rA * trialPoint.rA + trialPoint.rB * trialPoint.rB < currentNorm)
            break;
        step *= 0.5;
    }
    ia = trialA;
    ib = trialB;
}
} // namespace

void AmpCircuit::solvePhaseInverter(ChannelCircuitState& s, const PowerStep& w)
{
    const double b3 = supply.bPlus[2];
    const double startPlate[2] = { s.inverterPlateVoltage[0], s.inverterPlateVoltage[1] };
    const double startCap[2] = { s.inverterPlateCapCurrent[0], s.inverterPlateCapCurrent[1] };
    const double biasVoltage = supply.biasVoltage + s.biasDrift;

    InverterCircuit k;
    k.sourceA =
        piLoadHistoryWeight[0] * startPlate[0] + piLoadResistance[0] * (b3 / inverterLoadResistors[0] + startCap[0]);
    k.sourceB =
        piLoadHistoryWeight[1] * startPlate[1] + piLoadResistance[1] * (b3 / inverterLoadResistors[1] + startCap[1]);
    k.loadA = piLoadResistance[0];
    k.loadB = piLoadResistance[1];
    // Everything of the two power-grid networks except their sources is fixed for the power step.
    k.gridA = powerGridSetup(s.couplings[2], biasVoltage, k.loadA, w.pentode->gridResistance, w);
    k.gridB = powerGridSetup(s.couplings[3], biasVoltage, k.loadB, w.pentode->gridResistance, w);
    k.triode = &triodeSpecs[clampTriodeIndex(currentSettings.triode)];

    InverterEvaluations points { k, w };
    double ia = clampTo(2.0 * s.inverterPlateCurrent[0] - s.inverterPreviousPlateCurrent[0], 0.0, inverterCurrentLimit);
    double ib = clampTo(2.0 * s.inverterPlateCurrent[1] - s.inverterPreviousPlateCurrent[1], 0.0, inverterCurrentLimit);
    for (int iteration = 0; iteration < inverterMaxIterations; ++iteration)
    {
        const InverterPoint pt = points.at(ia, ib);
        s.inverterInputCapacitance = inverterInputCapacitance(pt, *k.triode);
        if (pt.rho < inverterTolerance)
            break;
        inverterIteration(points, pt, ia, ib);
    }

    s.inverterPreviousPlateCurrent[0] = s.inverterPlateCurrent[0];
    s.inverterPreviousPlateCurrent[1] = s.inverterPlateCurrent[1];
    s.inverterPlateCurrent[0] = ia;
    s.inverterPlateCurrent[1] = ib;
    s.inverterTailVoltage = tailResistance * (ia + ib) + tailSupply;

    GridNetworkResult ga, gb;
    if (points.isLast(ia, ib))
    {
        ga = points.last.gridA;
        gb = points.last.gridB;
    }
    else
    {
        powerGrids(k, ia, ib, ga, gb);
    }
    s.inverterPlateVoltage[0] = clampTo(k.sourceA - (ga.seriesCurrent + ia) * k.loadA, 0.0, plateVoltageLimit);
    s.inverterPlateVoltage[1] = clampTo(k.sourceB - (gb.seriesCurrent + ib) * k.loadB, 0.0, plateVoltageLimit);
    for (int i = 0; i < 2; ++i)
        s.inverterPlateCapCurrent[i] =
            (s.inverterPlateVoltage[i] - startPlate[i]) * (inverterLoadCapacitance / w.warpedHalfStep) - startCap[i];
    storeCoupling(s.couplings[2], ga);
    storeCoupling(s.couplings[3], gb);
}

} // namespace vantor
