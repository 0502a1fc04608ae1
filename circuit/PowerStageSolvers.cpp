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

void solveScreenNodePair(const ScreenProblem& problem, double vg1A, double vs0A, double vpA, double vg1B,
                         double vs0B, double vpB, PentodeCurrents& a, PentodeCurrents& b)
{
    const PentodeSpec& row = *problem.pentode;
    const double supply = problem.screenSupply;
    const double capConductance = screenCapacitance / problem.powerStep;
    const double conductance = 1.0 / row.screenResistor + capConductance;
    const double share = row.screenShare;
    auto clampScreen = [supply](double v) { return v > supply ? supply : (v < 0.0 ? 0.0 : v); };

    const double vg1[2] = { vg1A, vg1B };
    const double source[2] = { supply / row.screenResistor + capConductance * vs0A,
                                supply / row.screenResistor + capConductance * vs0B };
    const double vpp[2] = { vpA > 0.0 ? vpA : 0.0, vpB > 0.0 ? vpB : 0.0 };
    double vs[2] = { clampScreen(vs0A), clampScreen(vs0B) };
    PentodeCurrents* result[2] = { &a, &b };
    bool active[2] = { true, true };

    for (int step = 0; step < screenMaxSteps && (active[0] || active[1]); ++step)
    {
        PentodeCurrents c[2];
        if (active[0] && active[1])
        {
            pentodeCurrentPair(vg1[0], vs[0], vg1[1], vs[1], row, c[0], c[1]);
        }
        else
        {
            const int only = active[0] ? 0 : 1;
            c[only] = pentodeCurrent(vg1[only], vs[only], row);
        }
        for (int v = 0; v < 2; ++v)
        {
            if (!active[v])
                continue;
            const double ratio = vpp[v] / (2.0 * c[v].kneeVoltage);
            const double q = ratio * ratio;
            const double screenCurrent = c[v].screenCurrent + share * c[v].spaceCurrent / (1.0 + q);
            const double residual = conductance * vs[v] + screenCurrent - source[v];
            if (std::fabs(residual) < screenTolerance)
            {
                *result[v] = c[v];
                active[v] = false;
                continue;
            }
            const double onePlusQ = 1.0 + q;
            const double screenSlope = share
                                           * (c[v].spaceCurrentPerScreenVolt / onePlusQ
                                              + 2.0 * c[v].spaceCurrent * q * c[v].kneePerScreenVolt
                                                    / (onePlusQ * onePlusQ * c[v].kneeVoltage))
                                       + c[v].screenCurrentPerScreenVolt;
            vs[v] = clampScreen(vs[v] - residual / (conductance + (screenSlope > 0.0 ? screenSlope : 0.0)));
        }
    }

    if (active[0] && active[1])
        pentodeCurrentPair(vg1[0], vs[0], vg1[1], vs[1], row, a, b);
    else if (active[0])
        a = pentodeCurrent(vg1[0], vs[0], row);
    else if (active[1])
        b = pentodeCurrent(vg1[1], vs[1], row);
}

namespace
{
struct PushPullPlates
{
    PentodePlateSplit a, b;
    double flux;
};

inline PushPullPlates pushPullPlates(const PushPullProblem& problem, double v)
{
    const PentodeSpec& row = *problem.pentode;
    const double plateA = problem.supplyVoltage + v / 2.0 - problem.previousPlateCurrentA * problem.primaryResistanceA;
    const double plateB = problem.supplyVoltage - v / 2.0 - problem.previousPlateCurrentB * problem.primaryResistanceB;
    PushPullPlates p;
    p.a = pentodeKneeSplitBasic(plateA, problem.valveA, row);
    p.b = pentodeKneeSplitBasic(plateB, problem.valveB, row);
    p.flux = problem.fluxSlope * v + problem.fluxOffset;
    return p;
}

inline NewtonEvaluation pushPullFinish(PushPullProblem& problem, double v, const PushPullPlates& p,
                                       const CoreStepResult& core)
{
    problem.coreResult = core;
    problem.coreResultFlux = p.flux;
    const PentodePlateSplit& a = p.a;
    const PentodePlateSplit& b = p.b;

    const double windingConductance = problem.windingCapacitance / problem.windingHalfStep;

    NewtonEvaluation e;
    e.residual = windingConductance * (v - problem.previousPrimaryVoltage) - problem.previousWindingCapCurrent
                 + core.current + problem.loadHistoryCurrent + problem.loadConductance * v
                 - (b.plateCurrent - a.plateCurrent) / 2.0;
    e.slope = problem.fluxSlope * core.currentSlope + windingConductance + problem.loadConductance
              + (a.plateConductance + b.plateConductance) / 4.0;
    return e;
}
} // namespace

NewtonEvaluation pushPullResidual(PushPullProblem& problem, double v)
{
    const PushPullPlates p = pushPullPlates(problem, v);
    return pushPullFinish(problem, v, p, transformerPrimary(problem.core, p.flux));
}

void pushPullResidualPair(PushPullProblem& first, double v1, PushPullProblem& second, double v2,
                          NewtonEvaluation& e1, NewtonEvaluation& e2)
{
    const PushPullPlates p1 = pushPullPlates(first, v1);
    const PushPullPlates p2 = pushPullPlates(second, v2);
    CoreStepResult c1, c2;
    transformerPrimaryPair(first.core, p1.flux, second.core, p2.flux, c1, c2);
    e1 = pushPullFinish(first, v1, p1, c1);
    e2 = pushPullFinish(second, v2, p2, c2);
}

double pushPullHalfWidthFrom(const PushPullProblem& problem, const NewtonEvaluation& atZero)
{
    const double width = std::fabs(atZero.residual)
                             / (problem.windingCapacitance / problem.windingHalfStep + problem.loadConductance)
                         + 1.0;
    if (width > pushPullMaximumHalfWidth)
        return pushPullMaximumHalfWidth;
    return width < pushPullMinimumHalfWidth ? pushPullMinimumHalfWidth : width;
}

double pushPullBracketHalfWidth(PushPullProblem& problem)
{
    return pushPullHalfWidthFrom(problem, pushPullResidual(problem, 0.0));
}

double solvePushPullOutput(double guess, double lo, double hi, PushPullProblem& problem, double tolerance)
{
    return bracketedNewtonSolve(guess, lo, hi, tolerance,
                                [&problem](double v) { return pushPullResidual(problem, v); });
}

} // namespace vantor
