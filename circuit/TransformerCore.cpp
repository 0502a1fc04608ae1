/*
 * Models a hysteretic transformer core: the magnetisation comes from a Langevin anhysteretic curve
 * mixed with an irreversible part that moves towards it through a pinning step, and each core step
 * turns a flux into a primary current and its slope with respect to flux. A step solves for the
 * effective field by Newton iteration with a bisection fallback, and lanes that share a core
 * record are evaluated side by side. prepareTransformerPrimary caches a start magnetisation and
 * per-core constants that transformerPrimary and transformerPrimaryPair reuse while startReady
 * stays set. coreResolve rebuilds a state at a given flux with the irreversible part held, and
 * buildTransformerCores derives four core records from one transformer setting.
 */
#include "circuit/TransformerCore.h"

#include "circuit/ComponentTables.h"
#include "circuit/Lanes.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vantor
{
namespace
{
// True where langevin needs e = exp(-2|x|).
inline bool langevinNeedsExp(double x)
{
    // The exponential is skipped where langevinWith answers from its series (|x| < 0.05) or its
    // asymptote (|x| > 20).
    const double s = std::fabs(x);
    return !(s < 0.05) && !(s > 20.0);
}

// langevin(x) given e = exp(-2|x|) where langevinNeedsExp(x).
inline LangevinResult langevinWith(double x, double e)
{
    const double s = std::fabs(x);
    if (s < 0.05)
    {
        // Taylor series of coth x - 1/x up to x^7 (1/3, -1/45, 2/945, -1/4725), with its
        // term-by-term derivative as the slope.
        const double x2 = x * x;
        const double value =
            x * (0.3333333333333333 + x2 * (-0.022222222222222223 + x2 * (0.0021164021164021165 - x2 / 4725.0)));
        const double slope =
            0.3333333333333333 + x2 * (-0.06666666666666667 + x2 * (0.010582010582010581 - x2 / 675.0));
        return { value, slope };
    }
    // Beyond |x| = 20, coth x equals sign(x) to double precision, so only the -1/x term remains
    // and the slope reduces to 1/x^2.
    if (s > 20.0)
        return { std::copysign(1.0, x) - 1.0 / x, 1.0 / (x * x) };

    // Two reciprocals serve the four quotients of coth x - 1/x and its slope.
    const double inverseOneMinusE = 1.0 / (1.0 - e);
    // With e = exp(-2|x|), coth|x| = (1 + e)/(1 - e) and csch^2|x| = 4e/(1 - e)^2; the value is
    // odd in x, so copysign restores the sign.
    const double inverseS = 1.0 / s;
    const double value = std::copysign((1.0 + e) * inverseOneMinusE - inverseS, x);
    const double slope = inverseS * inverseS - 4.0 * e * inverseOneMinusE * inverseOneMinusE;
    return { value, slope };
}

// Everything of coreMagnetisation after the Langevin function.
CoreMagnetisationResult magnetisationWith(double he, double hePrevious, double irreversiblePrevious,
                                          const TransformerCore& core, double inverseA, const LangevinResult& l)
{
    const double ms = core.saturationMagnetisation;
    const double k = core.pinning;
    const double c = core.reversibility;

    // The anhysteretic slope is taken with respect to the effective field, hence the extra 1/a
    // from x = he/a.
    const double anhysteretic = ms * l.value;
    const double anhystereticSlope = ms * inverseA * l.slope;

    // The irreversible part moves only when the field step points towards the anhysteretic curve;
    // otherwise it and its slope stay at the previous value and 0.
    const double d = he - hePrevious;
    const double gap = anhysteretic - irreversiblePrevious;
    double irreversible = irreversiblePrevious;
    double irreversibleSlope = 0.0;
    if (gap * d > 0.0)
    {
        // The field moves towards the anhysteretic curve: implicit pinning step.
        const double ad = std::fabs(d);
        const double inverseKAd = 1.0 / (k + ad);
        // Implicit form of the pinning law: w = |d|/(k + |d|) lies in [0, 1), so the irreversible
        // part never overshoots the anhysteretic value. For example k = 100 and |d| = 100 close
        // half the gap.
        const double w = ad * inverseKAd;
        irreversible = irreversiblePrevious + w * gap;
        // Derivative of w·gap with respect to he: d|d|/dhe = sign(d) gives the copysign term, and
        // gap changes with he through the anhysteretic slope.
        irreversibleSlope = std::copysign(k * inverseKAd * inverseKAd, d) * gap + w * anhystereticSlope;
    }

    CoreMagnetisationResult result;
    // The reversibility c blends the two parts; c = 0 gives a purely irreversible core and c = 1 a
    // purely anhysteretic one.
    result.magnetisation = (1.0 - c) * irreversible + c * anhysteretic;
    result.irreversibleMagnetisation = irreversible;
    result.slope = (1.0 - c) * irreversibleSlope + c * anhystereticSlope;
    return result;
}

// The magnetisations of the active lanes at once, each exactly as coreMagnetisation gives it.
template <int L>
inline void magnetisationLanes(const double (&he)[L], const double (&hePrevious)[L],
                               const double (&irreversiblePrevious)[L], const bool (&active)[L],
                               const TransformerCore& core, CoreMagnetisationResult (&m)[L])
{
    // Two passes: the first computes every needed exponential in a row, so the lanes can be
    // vectorised, and the second evaluates the rest. Inactive lanes get e = 0 and leave their m
    // untouched.
    const double inverseA = 1.0 / core.anhystereticShape;
    double x[L], e[L];
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
    {
        x[c] = he[c] * inverseA;
        e[c] = active[c] && langevinNeedsExp(x[c]) ? std::exp(-2.0 * std::fabs(x[c])) : 0.0;
    }
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
        if (active[c])
            m[c] = magnetisationWith(he[c], hePrevious[c], irreversiblePrevious[c], core, inverseA,
                                     langevinWith(x[c], e[c]));
}
} // namespace

LangevinResult langevin(double x)
{
    // Public single-value form; it gives the same result as a lane of magnetisationLanes.
    return langevinWith(x, langevinNeedsExp(x) ? std::exp(-2.0 * std::fabs(x)) : 0.0);
}

CoreMagnetisationResult coreMagnetisation(double he, double hePrevious, double irreversiblePrevious,
                                          const TransformerCore& core)
{
    const double inverseA = 1.0 / core.anhystereticShape;
    return magnetisationWith(he, hePrevious, irreversiblePrevious, core, inverseA, langevin(he * inverseA));
}

namespace
{
// Magnetisation at the previous effective field with no field change (the irreversible part held).
CoreMagnetisationResult coreStart(const CoreState& previous, const TransformerCore& core)
{
    // The effective field is H + alpha·M; evaluating with he equal to hePrevious makes d = 0, so
    // the irreversible part is held and its slope is 0.
    const double hePrevious = previous.fieldStrength + core.interdomainCoupling * previous.magnetisation;
    return coreMagnetisation(hePrevious, hePrevious, previous.irreversibleMagnetisation, core);
}

constexpr double inverseMu0 = 1.0 / vacuumPermeability;

// One update of a lane's field iteration after its evaluation m at w; false once converged.
inline bool coreFieldStep(double u, double oneMinusAlpha, const CoreMagnetisationResult& m, double& w, double& lo,
                          double& hi, double& previousResidual)
{
    // The unknown w is the effective field; B/mu0 = H + M = w + (1 - alpha)M(w), so the residual
    // is zero when the solved state reproduces u.
    const double residual = oneMinusAlpha * m.magnetisation + w - u;
    const double size = std::fabs(residual);
    // The tolerance is scaled by mu0, so it is a flux density of 1e-12 T. A converged lane returns
    // before w changes, so its last m still belongs to its w.
    if (size * vacuumPermeability < 1e-12)
        return false;
    // The bracket treats the residual as rising with w: a positive residual moves the upper bound
    // down to w.
    if (residual > 0.0)
        hi = w;
    else
        lo = w;
    // Newton step, using the magnetisation slope as dM/dw.
    const double next = w - residual / (oneMinusAlpha * m.slope + 1.0);
    // The Newton point is kept only when the residual fell below 0.9 of the last one and the point
    // lies strictly inside the bracket; otherwise the lane bisects.
    if (size < 0.9 * previousResidual && std::isfinite(next) && next > lo && next < hi)
        w = next;
    else
        w = 0.5 * (lo + hi);
    previousResidual = size;
    return true;
}

// The Newton iteration with bisection fallback of one core step per lane (every lane's core
// record the same): each lane runs its own iteration and stops on its own test, exactly as it
// would alone; while several run, their magnetisations are evaluated side by side.
template <int L>
inline void coreFieldLanes(const double (&u)[L], const double (&hePrevious)[L], const double (&irreversiblePrevious)[L],
                           const CoreMagnetisationResult* const (&start)[L], const TransformerCore& core,
                           double (&w)[L], CoreMagnetisationResult (&m)[L])
{
    const double oneMinusAlpha = 1.0 - core.interdomainCoupling;
    double lo[L], hi[L], previousResidual[L];
    bool active[L];
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
    {
        // One Newton step from the previous state, with the irreversible part held.
        w[c] = hePrevious[c]
               + (u[c] - hePrevious[c] - oneMinusAlpha * start[c]->magnetisation)
                     / (oneMinusAlpha * start[c]->slope + 1.0);
        // The bracket u ± (1 - alpha)·Ms covers every magnetisation up to saturation in magnitude;
        // the starting guess is clamped into it.
        lo[c] = u[c] - oneMinusAlpha * core.saturationMagnetisation;
        hi[c] = u[c] + oneMinusAlpha * core.saturationMagnetisation;
        w[c] = w[c] > hi[c] ? hi[c] : (w[c] < lo[c] ? lo[c] : w[c]);
        previousResidual[c] = std::numeric_limits<double>::infinity();
        active[c] = true;
    }

    // Each pass evaluates the running lanes; a lane that runs out of evaluations ends at the
    // magnetisation of its last point.
    bool last = false;
    // The break on last comes after the evaluation, so once the evaluation budget is spent the
    // loop evaluates once more at the final w. The returned m and w therefore always agree.
    for (int evaluations = 1;; ++evaluations)
    {
        magnetisationLanes<L>(w, hePrevious, irreversiblePrevious, active, core, m);
        if (last)
            break;
        bool any = false;
        VANTOR_UNROLL_LANES
        for (int c = 0; c < L; ++c)
        {
            if (active[c])
                active[c] = coreFieldStep(u[c], oneMinusAlpha, m[c], w[c], lo[c], hi[c], previousResidual[c]);
            any = any || active[c];
        }
        if (!any)
            break;
        // A lane that converged earlier keeps the w and m from its converging evaluation, whatever
        // the other lanes still do.
        last = evaluations >= coreMaxEvaluations;
    }
}

// L core steps at once (same core record), each exactly as a step of its own.
template <int L>
inline void coreStepFromLanes(const double (&flux)[L], const CoreState* const (&previous)[L],
                              const TransformerCore& core, const CoreStepConstants* const (&k)[L],
                              const CoreMagnetisationResult* const (&start)[L], CoreStepResult* const (&out)[L])
{
    const double alpha = core.interdomainCoupling;
    const double oneMinusAlpha = 1.0 - alpha;
    double b[L], u[L], hePrevious[L], irreversiblePrevious[L], w[L];
    // Zeroed so that no lane's m is read uninitialised, although every lane is active on the first
    // evaluation.
    CoreMagnetisationResult m[L] = {};
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
    {
        b[c] = flux[c] * k[c]->inverseFluxArea;
        u[c] = b[c] * inverseMu0;
        hePrevious[c] = previous[c]->fieldStrength + alpha * previous[c]->magnetisation;
        irreversiblePrevious[c] = previous[c]->irreversibleMagnetisation;
    }
    coreFieldLanes<L>(u, hePrevious, irreversiblePrevious, start, core, w, m);

    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
    {
        CoreStepResult& result = *out[c];
        result.state.flux = flux[c];
        // H is recovered from the effective field as w - alpha·M.
        result.state.fieldStrength = w[c] - alpha * m[c].magnetisation;
        result.state.magnetisation = m[c].magnetisation;
        result.state.irreversibleMagnetisation = m[c].irreversibleMagnetisation;

        // dH/dB by the chain rule: dH/dw = 1 - alpha·M' and dB/dw = mu0·(1 + (1 - alpha)·M').
        const double fieldPerTesla = (1.0 - alpha * m[c].slope) * inverseMu0 / (1.0 + oneMinusAlpha * m[c].slope);
        const double staticSlope = (core.pathLength * fieldPerTesla + k[c]->gapOverMu0) * k[c]->staticScale;
        // Ampere's law over iron path and air gap (l·H + g·B/mu0) divided by the turns, plus an
        // eddy current proportional to the backward-difference flux change of this step.
        result.current = (core.pathLength * result.state.fieldStrength + k[c]->gapOverMu0 * b[c]) * k[c]->inverseTurns
                         + k[c]->eddyPerStep * (flux[c] - previous[c]->flux);
        // staticScale applies the flux-to-B and per-turn factors, so this is the derivative of the
        // current with respect to flux.
        result.currentSlope = staticSlope + k[c]->eddyPerStep;
    }
}

// The trapezoidal eddy term of transformerPrimary added to a core step.
inline void addPrimaryEddy(const TransformerPrimaryContext& context, const CoreStepConstants& k, double flux,
                           CoreStepResult& r)
{
    const double ge = k.eddyConductance;
    // Subtracting ge·(flux - state.flux)/step cancels the backward-difference eddy term added in
    // coreStepFromLanes, and the trapezoidal voltage estimate (flux - previousFlux)/halfStep -
    // previousVoltage takes its place.
    r.current += ge
                 * ((flux - context.previousFlux) * k.inverseHalfStep - context.previousVoltage
                    - (flux - context.state.flux) * k.inverseStep);
    // The slope likewise swaps ge/step for ge/halfStep.
    r.currentSlope += ge * (k.inverseHalfStep - k.inverseStep);
}
} // namespace

CoreStepConstants coreStepConstants(const TransformerCore& core, double step, double halfStep)
{
    CoreStepConstants k;
    k.inverseFluxArea = 1.0 / coreFluxArea(core);
    k.inverseTurns = 1.0 / core.turns;
    k.gapOverMu0 = core.airGap * inverseMu0;
    k.staticScale = 1.0 / (core.turns * core.turns * core.area);
    k.eddyConductance = coreEddyConductance(core);
    // coreStep passes step as halfStep as well, so there inverseHalfStep equals inverseStep.
    k.eddyPerStep = k.eddyConductance / step;
    k.inverseHalfStep = 1.0 / halfStep;
    k.inverseStep = 1.0 / step;
    return k;
}

namespace
{
// L primaries at once, each exactly as transformerPrimary gives it; lanes with the same core record
// share their field iterations.
template <int L>
inline void transformerPrimaryLanes(const TransformerPrimaryContext* const (&contexts)[L], const double (&flux)[L],
                                    CoreStepResult* const (&results)[L])
{
    CoreStepConstants constants[L];
    CoreMagnetisationResult starts[L];
    const CoreStepConstants* k[L];
    const CoreMagnetisationResult* start[L];
    const CoreState* previous[L];
    bool sameCore = true;
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
    {
        const TransformerPrimaryContext& context = *contexts[c];
        if (!context.startReady)
        {
            constants[c] = coreStepConstants(context.core, context.step, context.halfStep);
            starts[c] = coreStart(context.state, context.core);
        }
        // Cached values from prepareTransformerPrimary are used as they stand while startReady is
        // set. After a change to state, core, step or halfStep, prepareTransformerPrimary must be
        // called again or the step runs from stale values.
        k[c] = context.startReady ? &context.constants : &constants[c];
        start[c] = context.startReady ? &context.start : &starts[c];
        previous[c] = &context.state;
        // Core records are compared byte for byte; any difference sends every lane through its own
        // single-lane iteration.
        if (c > 0)
            sameCore = sameCore && std::memcmp(&context.core, &contexts[0]->core, sizeof(TransformerCore)) == 0;
    }
    // Either branch gives each lane the same result, because coreFieldLanes runs and stops every
    // lane on its own test.
    if (sameCore)
        coreStepFromLanes<L>(flux, previous, contexts[0]->core, k, start, results);
    else
        for (int c = 0; c < L; ++c)
            coreStepFromLanes<1>({ flux[c] }, { previous[c] }, contexts[c]->core, { k[c] }, { start[c] },
                                 { results[c] });
    // Replace the backward difference by the trapezoidal estimate of the primary voltage.
    VANTOR_UNROLL_LANES
    for (int c = 0; c < L; ++c)
        addPrimaryEddy(*contexts[c], *k[c], flux[c], *results[c]);
}
} // namespace

CoreStepResult coreStep(double flux, const CoreState& previous, const TransformerCore& core, double step)
{
    // Standalone step: its constants and start are computed afresh and it keeps the
    // backward-difference eddy term.
    const CoreStepConstants k = coreStepConstants(core, step, step);
    const CoreMagnetisationResult start = coreStart(previous, core);
    CoreStepResult result;
    coreStepFromLanes<1>({ flux }, { &previous }, core, { &k }, { &start }, { &result });
    return result;
}

void prepareTransformerPrimary(TransformerPrimaryContext& context)
{
    // Must run before transformerPrimary relies on startReady; it fills both cached values for the
    // context's current state.
    context.start = coreStart(context.state, context.core);
    context.constants = coreStepConstants(context.core, context.step, context.halfStep);
    context.startReady = true;
}

CoreStepResult transformerPrimary(const TransformerPrimaryContext& context, double flux)
{
    CoreStepResult result;
    transformerPrimaryLanes<1>({ &context }, { flux }, { &result });
    return result;
}

void transformerPrimaryPair(const TransformerPrimaryContext& a, double fluxA, const TransformerPrimaryContext& b,
                            double fluxB, CoreStepResult& resultA, CoreStepResult& resultB)
{
    transformerPrimaryLanes<2>({ &a, &b }, { fluxA, fluxB }, { &resultA, &resultB });
}

CoreState coreResolve(double flux, double irreversibleMagnetisation, double effectiveFieldGuess,
                      const TransformerCore& core)
{
    constexpr double mu0 = vacuumPermeability;
    const double ms = core.saturationMagnetisation;
    const double a = core.anhystereticShape;
    const double c = core.reversibility;
    const double alpha = core.interdomainCoupling;

    double irreversible = irreversibleMagnetisation;
    // The irreversible part is limited to ±Ms before it is held.
    if (irreversible > ms)
        irreversible = ms;
    else if (irreversible < -ms)
        irreversible = -ms;

    // u is B/mu0, with B = flux/(turns·area).
    const double u = flux / (core.turns * core.area * mu0);
    // With the irreversible part fixed, u = w + (1 - alpha)·(c·Ms·L(w/a) + (1 - c)·Mirr), which
    // rearranges to w + f·L(w/a) = t.
    const double f = c * (1.0 - alpha) * ms;
    const double t = u - (1.0 - c) * (1.0 - alpha) * irreversible;

    // L(w/a) has the sign of w, so for f ≥ 0 the root lies between 0 and t.
    double lo = t < 0.0 ? t : 0.0;
    double hi = t > 0.0 ? t : 0.0;

    // Approximate inverse of w + f L(w/a) = t.
    const double absT = std::fabs(t);
    // Ratio of |t| to the largest possible Langevin contribution; below 0.9 the w term is
    // neglected and L(w/a) ≈ m is inverted.
    const double m = absT / f;
    double s;
    if (m < 0.9)
    {
        // Rational approximation of the inverse Langevin function. For example f = 1, a = 1 and
        // |t| = 0.45 give m = 0.45 and s ≈ 1.58, which the bracket then clamps to 0.45.
        s = a * m * (3.0 - m * m) / (1.0 - m * m);
    }
    else
    {
        // Near saturation L(w/a) ≈ 1 - a/w, so w^2 - d·w - f·a = 0 with d = |t| - f.
        const double d = absT - f;
        const double v = std::sqrt(4.0 * f * a + d * d);
        // Two equal forms of the positive root; the second avoids cancellation when d < 0. With d
        // = 0 both give sqrt(f·a).
        s = d >= 0.0 ? (v + d) / 2.0 : 2.0 * f * a / (v - d);
    }
    double w = std::copysign(s, t);
    if (w > hi)
        w = hi;
    else if (w < lo)
        w = lo;

    auto residual = [&](double field) { return f * langevin(field / a).value + field - t; };

    // The caller's guess replaces the estimate only when it is finite, inside the bracket and has
    // the smaller residual.
    if (std::isfinite(effectiveFieldGuess) && effectiveFieldGuess >= lo && effectiveFieldGuess <= hi
        && std::fabs(residual(w)) > std::fabs(residual(effectiveFieldGuess)))
        w = effectiveFieldGuess;

    // f/a·L'(w/a), the derivative of the Langevin term with respect to w.
    const double slopeScale = (1.0 - alpha) * c * (ms / a);
    // Unlike coreFieldStep, any in-bracket Newton point is accepted. If the budget runs out, the
    // state is built at the last w, converged or not.
    for (int evaluation = 0; evaluation < coreMaxEvaluations; ++evaluation)
    {
        const LangevinResult l = langevin(w / a);
        const double value = f * l.value + w - t;
        if (std::fabs(value) * mu0 < 1e-12)
            break;
        if (value > 0.0)
            hi = w;
        else
            lo = w;
        const double next = w - value / (slopeScale * l.slope + 1.0);
        if (std::isfinite(next) && next > lo && next < hi)
            w = next;
        else
            w = 0.5 * (lo + hi);
    }

    // The final w is evaluated once more, so the returned state matches it exactly.
    const double anhysteretic = ms * langevin(w / a).value;
    CoreState state;
    state.flux = flux;
    state.magnetisation = c * anhysteretic + (1.0 - c) * irreversible;
    // H again follows from the effective field as w - alpha·M.
    state.fieldStrength = w - alpha * state.magnetisation;
    state.irreversibleMagnetisation = irreversible;
    return state;
}

double transformerIronFactor(double transformer)
{
    // Linear map of the setting: 0 gives 0.2 and 1 gives 5.2.
    return 5.0 * transformer + 0.2;
}

void buildTransformerCores(double transformer, TransformerCore (&cores)[4])
{
    const double iron = transformerIronFactor(transformer);
    // Scales each variant's flux linkage per tesla; at transformer = 0.5, iron = 2.7 and r = 1, so
    // the table values apply unscaled.
    const double r = std::sqrt(2.7 / iron);
    for (int v = 0; v < 4; ++v)
    {
        TransformerCore core;
        const bool el84 = v == 2;
        const double fluxArea = coreFluxLinkagePerTesla[v] * r;
        // Variant 2 gets a smaller cross-section and a shorter path; the turns follow from the
        // scaled flux area over the cross-section.
        core.area = el84 ? 0.00065 : 0.001;
        core.pathLength = el84 ? 0.2 : 0.25;
        core.turns = fluxArea / core.area;
        // A larger iron factor lowers the target primary inductance.
        const double inductance = outputTransformerSpecs[v].primaryInductance / (1.0 + 0.14 * iron);
        // The gap that brings the inductance mu0·N·fluxArea/(gap + l/mu_i) to the target. It is
        // set to zero when the iron path alone already has too much reluctance.
        const double gap =
            vacuumPermeability * core.turns * fluxArea / inductance - core.pathLength / coreInitialPermeability;
        core.airGap = gap > 0.0 ? gap : 0.0;
        cores[v] = core;
    }
}

std::array<TransformerCore, 4> buildTransformerCores(double transformer)
{
    // Same records as the array-reference overload, returned by value.
    TransformerCore cores[4];
    buildTransformerCores(transformer, cores);
    return { cores[0], cores[1], cores[2], cores[3] };
}
} // namespace vantor
