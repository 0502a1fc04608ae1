/*
 * Solves the two nonlinear nodes of the output stage: each pentode's screen voltage, then the
 * transformer primary voltage. The screen solve runs Newton steps per lane, clamped to 0..B+2;
 * lanes stop independently, and while two are running their valve laws are evaluated as a pair.
 * The push-pull residual gives the primary node's current and slope at a trial voltage and writes
 * the core result it used back into the problem. solvePushPullOutput hands that residual to the
 * bracketed Newton solver. Each single and pair entry point calls one template, instantiated for
 * one and two lanes, so both paths run the same arithmetic.
 */
#include "circuit/PowerStageSolvers.h"

#include "circuit/Lanes.h"

#include <cmath>

namespace vantor
{

namespace
{
// Returns false only once every lane has converged or stopped.
template <int L>
bool anyLane(const bool (&active)[L])
{
    bool any = false;
    for (int c = 0; c < L; ++c)
        any = any || active[c];
    return any;
}

// Pentode currents of the active lanes: the two-valve form while both run, the single one otherwise.
template <int L>
void pentodeCurrentsOfActive(const double (&vg1)[L], const double (&vg2)[L], const bool (&active)[L],
                             const PentodeSpec& row, PentodeCurrents (&currents)[L])
{
    // Subscripting with L - 1 keeps every index inside the array when L is 1, where this branch is
    // never taken.
    if (L == 2 && active[0] && active[L - 1])
    {
        pentodeCurrentPair(vg1[0], vg2[0], vg1[L - 1], vg2[L - 1], row, currents[0], currents[L - 1]);
        return;
    }
    for (int c = 0; c < L; ++c)
        if (active[c])
            currents[c] = pentodeCurrent(vg1[c], vg2[c], row);
}
} // namespace

namespace
{
// The screens of L output valves at once, each exactly as solveScreenNode solves it: every lane
// iterates until its own residual is small, and while all of them run their valve laws are
// evaluated side by side.
template <int L>
inline void solveScreenNodeLanes(const ScreenProblem& problem, const double (&vg1)[L], const double (&vs0)[L],
                                 const double (&vp)[L], PentodeCurrents* const (&result)[L])
{
    const PentodeSpec& row = *problem.pentode;
    const double supply = problem.screenSupply;
    // Backward Euler turns the 1 nF capacitor into conductance C / Tp with history current C / Tp
    // times the previous voltage.
    const double capConductance = screenCapacitance / problem.powerStep;
    // Node law: (B+2 - vs) / Rs + Gc (vs0 - vs) equals the screen current, giving residual G vs +
    // Is - source.
    const double conductance = 1.0 / row.screenResistor + capConductance;
    const double share = row.screenShare;
    auto clampScreen = [supply](double v) { return v > supply ? supply : (v < 0.0 ? 0.0 : v); };

    double source[L], vpp[L], vs[L];
    bool active[L];
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
    {
        source[c] = supply / row.screenResistor + capConductance * vs0[c];
        // A negative plate voltage counts as 0 in the knee term below.
        vpp[c] = vp[c] > 0.0 ? vp[c] : 0.0;
        // The previous screen voltage, clamped to 0..B+2, is the starting point.
        vs[c] = clampScreen(vs0[c]);
        active[c] = true;
    }

    for (int step = 0; step < screenMaxSteps && anyLane(active); ++step)
    {
        PentodeCurrents currents[L];
        pentodeCurrentsOfActive(vg1, vs, active, row, currents);
        VANTOR_UNROLL_LANES
        for (int c = 0; c < L; ++c)
        {
            if (!active[c])
                continue;
            const PentodeCurrents& v = currents[c];
            // q = (vp / 2 knee)^2; at vp = 2 knee, q = 1 and half of share times the space current
            // goes to the screen.
            const double ratio = vpp[c] / (2.0 * v.kneeVoltage);
            const double q = ratio * ratio;
            const double screenCurrent = v.screenCurrent + share * v.spaceCurrent / (1.0 + q);
            const double residual = conductance * vs[c] + screenCurrent - source[c];
            // A converged lane keeps the currents at the voltage just tested, not at a further
            // Newton step.
            if (std::fabs(residual) < screenTolerance)
            {
                *result[c] = v;
                active[c] = false;
                continue;
            }
            const double onePlusQ = 1.0 + q;
            // Derivative of the screen current with respect to vs; the knee voltage also moves
            // with vs, which gives the second term.
            const double screenSlope =
                share
                    * (v.spaceCurrentPerScreenVolt / onePlusQ
                       + 2.0 * v.spaceCurrent * q * v.kneePerScreenVolt / (onePlusQ * onePlusQ * v.kneeVoltage))
                + v.screenCurrentPerScreenVolt;
            // A negative slope counts as 0, so the divisor is never below the node conductance and
            // the step cannot change sign. The new voltage is clamped back to 0..B+2.
            vs[c] = clampScreen(vs[c] - residual / (conductance + (screenSlope > 0.0 ? screenSlope : 0.0)));
        }
    }

    // Lanes still running after the last step: the currents at their last screen voltage.
    PentodeCurrents currents[L];
    // Only lanes that ran out of steps are evaluated and written here.
    pentodeCurrentsOfActive(vg1, vs, active, row, currents);
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
        if (active[c])
            *result[c] = currents[c];
}
} // namespace

PentodeCurrents solveScreenNode(const ScreenProblem& problem, double vg1, double vs0, double vp)
{
    PentodeCurrents result;
    // The braced lists bind to one-element array references.
    solveScreenNodeLanes<1>(problem, { vg1 }, { vs0 }, { vp }, { &result });
    return result;
}

void solveScreenNodePair(const ScreenProblem& problem, double vg1A, double vs0A, double vpA, double vg1B, double vs0B,
                         double vpB, PentodeCurrents& a, PentodeCurrents& b)
{
    solveScreenNodeLanes<2>(problem, { vg1A, vg1B }, { vs0A, vs0B }, { vpA, vpB }, { &a, &b });
}

namespace
{
struct PushPullPlates
{
    PentodePlateSplit a, b;
    double flux;
};

// Each half of the primary sits v / 2 above or below the centre-tap supply, less the drop of the
// previous step's plate current through its winding resistance.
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

// Writes the core result and flux into the problem, so after a solve they belong to the most
// recently evaluated voltage.
inline NewtonEvaluation pushPullFinish(PushPullProblem& problem, double v, const PushPullPlates& p,
                                       const CoreStepResult& core)
{
    problem.coreResult = core;
    problem.coreResultFlux = p.flux;
    const PentodePlateSplit& a = p.a;
    const PentodePlateSplit& b = p.b;

    const double windingConductance = problem.windingCapacitance / problem.windingHalfStep;

    NewtonEvaluation e;
    // The winding capacitor current, core magnetising current and load current leave the node;
    // half the B-minus-A plate current enters it.
    e.residual = windingConductance * (v - problem.previousPrimaryVoltage) - problem.previousWindingCapCurrent
                 + core.current + problem.loadHistoryCurrent + problem.loadConductance * v
                 - (b.plateCurrent - a.plateCurrent) / 2.0;
    // Each plate moves by v / 2 and its current enters the node halved, so the plate conductances
    // enter divided by 4.
    e.slope = problem.fluxSlope * core.currentSlope + windingConductance + problem.loadConductance
              + (a.plateConductance + b.plateConductance) / 4.0;
    return e;
}
} // namespace

namespace
{
// L channels' residuals at once, each exactly as pushPullResidual gives it (outputs included).
template <int L>
inline void pushPullResidualLanes(PushPullProblem* const (&problems)[L], const double (&v)[L],
                                  NewtonEvaluation* const (&evaluations)[L])
{
    PushPullPlates plates[L];
    CoreStepResult cores[L];
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
        plates[c] = pushPullPlates(*problems[c], v[c]);
    // With two lanes both cores are evaluated together; with one only lane 0 is evaluated.
    if (L == 2)
        transformerPrimaryPair(problems[0]->core, plates[0].flux, problems[L - 1]->core, plates[L - 1].flux, cores[0],
                               cores[L - 1]);
    else
        cores[0] = transformerPrimary(problems[0]->core, plates[0].flux);
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
        *evaluations[c] = pushPullFinish(*problems[c], v[c], plates[c], cores[c]);
}
} // namespace

NewtonEvaluation pushPullResidual(PushPullProblem& problem, double v)
{
    NewtonEvaluation e;
    pushPullResidualLanes<1>({ &problem }, { v }, { &e });
    return e;
}

void pushPullResidualPair(PushPullProblem& first, double v1, PushPullProblem& second, double v2, NewtonEvaluation& e1,
                          NewtonEvaluation& e2)
{
    pushPullResidualLanes<2>({ &first, &second }, { v1, v2 }, { &e1, &e2 });
}

double pushPullHalfWidthFrom(const PushPullProblem& problem, const NewtonEvaluation& atZero)
{
    // |F(0)| divided by the linear part of the slope, plus 1: for example 0.02 A over 0.001 S
    // gives 21 V. A NaN fails both comparisons below and is returned unchanged.
    const double width =
        std::fabs(atZero.residual) / (problem.windingCapacitance / problem.windingHalfStep + problem.loadConductance)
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
    // The lambda captures the problem by reference, so each evaluation updates its stored core
    // result.
    return bracketedNewtonSolve(guess, lo, hi, tolerance,
                                [&problem](double v) { return pushPullResidual(problem, v); });
}

} // namespace vantor
