#include "circuit/PowerStageSolvers.h"

#include <cmath>

namespace vantor
{

PentodeCurrents solveScreenNode(const ScreenProblem& problem, double vg1, double vs0, double vp)
{
    const PentodeSpec& row = *problem.pentode;
    const double supply = problem.screenSupply;
    const double capConductance = screenCapacitance / problem.powerStep;
    const double conductance = 1.0 / row.screenResistor + capConductance;
    const double source = supply / row.screenResistor + capConductance * vs0;
    const double share = row.screenShare;

    auto clampScreen = [supply](double v) { return v > supply ? supply : (v < 0.0 ? 0.0 : v); };

    double vs = clampScreen(vs0);
    const double vpp = vp > 0.0 ? vp : 0.0;

    for (int step = 0; step < screenMaxSteps; ++step)
    {
        const PentodeCurrents c = pentodeCurrent(vg1, vs, row);
        const double ratio = vpp / (2.0 * c.kneeVoltage);
        const double q = ratio * ratio;
        const double screenCurrent = c.screenCurrent + share * c.spaceCurrent / (1.0 + q);
        const double residual = conductance * vs + screenCurrent - source;
        if (std::fabs(residual) < screenTolerance)
            return c;

        const double onePlusQ = 1.0 + q;
        const double screenSlope = share
                                       * (c.spaceCurrentPerScreenVolt / onePlusQ
                                          + 2.0 * c.spaceCurrent * q * c.kneePerScreenVolt
                                                / (onePlusQ * onePlusQ * c.kneeVoltage))
                                   + c.screenCurrentPerScreenVolt;
        vs = clampScreen(vs - residual / (conductance + (screenSlope > 0.0 ? screenSlope : 0.0)));
    }
    return pentodeCurrent(vg1, vs, row);
}

NewtonEvaluation pushPullResidual(PushPullProblem& problem, double v)
{
    const PentodeSpec& row = *problem.pentode;
    const double plateA = problem.supplyVoltage + v / 2.0 - problem.previousPlateCurrentA * problem.primaryResistanceA;
    const double plateB = problem.supplyVoltage - v / 2.0 - problem.previousPlateCurrentB * problem.primaryResistanceB;
    const PentodePlateSplit a = pentodeKneeSplitBasic(plateA, problem.valveA, row);
    const PentodePlateSplit b = pentodeKneeSplitBasic(plateB, problem.valveB, row);

    const double flux = problem.fluxSlope * v + problem.fluxOffset;
    const CoreStepResult core = transformerPrimary(problem.core, flux);
    problem.coreResult = core;
    problem.coreResultFlux = flux;

    const double windingConductance = problem.windingCapacitance / problem.windingHalfStep;

    NewtonEvaluation e;
    e.residual = windingConductance * (v - problem.previousPrimaryVoltage) - problem.previousWindingCapCurrent
                 + core.current + problem.loadHistoryCurrent + problem.loadConductance * v
                 - (b.plateCurrent - a.plateCurrent) / 2.0;
    e.slope = problem.fluxSlope * core.currentSlope + windingConductance + problem.loadConductance
              + (a.plateConductance + b.plateConductance) / 4.0;
    return e;
}

double pushPullBracketHalfWidth(PushPullProblem& problem)
{
    const NewtonEvaluation atZero = pushPullResidual(problem, 0.0);
    const double width = std::fabs(atZero.residual)
                             / (problem.windingCapacitance / problem.windingHalfStep + problem.loadConductance)
                         + 1.0;
    if (width > pushPullMaximumHalfWidth)
        return pushPullMaximumHalfWidth;
    return width < pushPullMinimumHalfWidth ? pushPullMinimumHalfWidth : width;
}

double solvePushPullOutput(double guess, double lo, double hi, PushPullProblem& problem, double tolerance)
{
    return bracketedNewtonSolve(guess, lo, hi, tolerance,
                                [&problem](double v) { return pushPullResidual(problem, v); });
}

} // namespace vantor
