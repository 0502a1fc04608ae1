#include "circuit/TransformerCore.h"

#include "circuit/ComponentTables.h"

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
    const double s = std::fabs(x);
    return !(s < 0.05) && !(s > 20.0);
}

// langevin(x) given e = exp(-2|x|) where langevinNeedsExp(x).
inline LangevinResult langevinWith(double x, double e)
{
    const double s = std::fabs(x);
    if (s < 0.05)
    {
        const double x2 = x * x;
        const double value =
            x * (0.3333333333333333 + x2 * (-0.022222222222222223 + x2 * (0.0021164021164021165 - x2 / 4725.0)));
        const double slope =
            0.3333333333333333 + x2 * (-0.06666666666666667 + x2 * (0.010582010582010581 - x2 / 675.0));
        return { value, slope };
    }
    if (s > 20.0)
        return { std::copysign(1.0, x) - 1.0 / x, 1.0 / (x * x) };

    // Two reciprocals serve the four quotients of coth x - 1/x and its slope.
    const double inverseOneMinusE = 1.0 / (1.0 - e);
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

    const double anhysteretic = ms * l.value;
    const double anhystereticSlope = ms * inverseA * l.slope;

    const double d = he - hePrevious;
    const double gap = anhysteretic - irreversiblePrevious;
    double irreversible = irreversiblePrevious;
    double irreversibleSlope = 0.0;
    if (gap * d > 0.0)
    {
        // The field moves towards the anhysteretic curve: implicit pinning step.
        const double ad = std::fabs(d);
        const double inverseKAd = 1.0 / (k + ad);
        const double w = ad * inverseKAd;
        irreversible = irreversiblePrevious + w * gap;
        irreversibleSlope = std::copysign(k * inverseKAd * inverseKAd, d) * gap + w * anhystereticSlope;
    }

    CoreMagnetisationResult result;
    result.magnetisation = (1.0 - c) * irreversible + c * anhysteretic;
    result.irreversibleMagnetisation = irreversible;
    result.slope = (1.0 - c) * irreversibleSlope + c * anhystereticSlope;
    return result;
}

// Two magnetisations at once, each exactly as coreMagnetisation gives it.
void magnetisationPair(double heA, double hePreviousA, double irreversiblePreviousA, double heB,
                       double hePreviousB, double irreversiblePreviousB, const TransformerCore& core,
                       CoreMagnetisationResult& a, CoreMagnetisationResult& b)
{
    const double inverseA = 1.0 / core.anhystereticShape;
    const double xA = heA * inverseA;
    const double xB = heB * inverseA;
    const bool needA = langevinNeedsExp(xA);
    const bool needB = langevinNeedsExp(xB);
    const double eA = needA ? std::exp(-2.0 * std::fabs(xA)) : 0.0;
    const double eB = needB ? std::exp(-2.0 * std::fabs(xB)) : 0.0;
    const LangevinResult lA = langevinWith(xA, eA);
    const LangevinResult lB = langevinWith(xB, eB);
    a = magnetisationWith(heA, hePreviousA, irreversiblePreviousA, core, inverseA, lA);
    b = magnetisationWith(heB, hePreviousB, irreversiblePreviousB, core, inverseA, lB);
}
} // namespace

LangevinResult langevin(double x)
{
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
    const double hePrevious = previous.fieldStrength + core.interdomainCoupling * previous.magnetisation;
    return coreMagnetisation(hePrevious, hePrevious, previous.irreversibleMagnetisation, core);
}

constexpr double inverseMu0 = 1.0 / vacuumPermeability;

CoreStepResult coreStepFrom(double flux, const CoreState& previous, const TransformerCore& core,
                            const CoreStepConstants& k, const CoreMagnetisationResult& start)
{
    constexpr double mu0 = vacuumPermeability;
    const double alpha = core.interdomainCoupling;
    const double oneMinusAlpha = 1.0 - alpha;

    const double b = flux * k.inverseFluxArea;
    const double u = b * inverseMu0;
    const double hePrevious = previous.fieldStrength + alpha * previous.magnetisation;
    const double irreversiblePrevious = previous.irreversibleMagnetisation;

    // One Newton step from the previous state, with the irreversible part held.
    double w = hePrevious + (u - hePrevious - oneMinusAlpha * start.magnetisation) / (oneMinusAlpha * start.slope + 1.0);

    double lo = u - oneMinusAlpha * core.saturationMagnetisation;
    double hi = u + oneMinusAlpha * core.saturationMagnetisation;
    if (w > hi)
        w = hi;
    else if (w < lo)
        w = lo;

    double previousResidual = std::numeric_limits<double>::infinity();
    CoreMagnetisationResult m {};
    int evaluations = 0;
    for (;;)
    {
        m = coreMagnetisation(w, hePrevious, irreversiblePrevious, core);
        ++evaluations;
        const double residual = oneMinusAlpha * m.magnetisation + w - u;
        const double size = std::fabs(residual);
        if (size * mu0 < 1e-12)
            break;

        if (residual > 0.0)
            hi = w;
        else
            lo = w;

        if (size < 0.9 * previousResidual)
        {
            const double next = w - residual / (oneMinusAlpha * m.slope + 1.0);
            if (std::isfinite(next) && next > lo && next < hi)
                w = next;
            else
                w = 0.5 * (lo + hi);
        }
        else
        {
            w = 0.5 * (lo + hi);
        }
        previousResidual = size;

        if (evaluations >= coreMaxEvaluations)
        {
            m = coreMagnetisation(w, hePrevious, irreversiblePrevious, core);
            break;
        }
    }

    CoreStepResult result;
    result.state.flux = flux;
    result.state.fieldStrength = w - alpha * m.magnetisation;
    result.state.magnetisation = m.magnetisation;
    result.state.irreversibleMagnetisation = m.irreversibleMagnetisation;

    const double fieldPerTesla = (1.0 - alpha * m.slope) * inverseMu0 / (1.0 + oneMinusAlpha * m.slope);
    const double staticSlope = (core.pathLength * fieldPerTesla + k.gapOverMu0) * k.staticScale;

    result.current = (core.pathLength * result.state.fieldStrength + k.gapOverMu0 * b) * k.inverseTurns
                     + k.eddyPerStep * (flux - previous.flux);
    result.currentSlope = staticSlope + k.eddyPerStep;
    return result;
}

// Two core steps at once (two channels' cores, same core record), each exactly as coreStepFrom
// takes it: every lane runs its own iteration and stops on its own test; while both run, their
// magnetisations are evaluated side by side.
void coreStepFromPair(const double (&flux)[2], const CoreState* const (&previous)[2], const TransformerCore& core,
                      const CoreStepConstants* const (&k)[2], const CoreMagnetisationResult* const (&start)[2],
                      CoreStepResult* const (&out)[2])
{
    constexpr double mu0 = vacuumPermeability;
    const double alpha = core.interdomainCoupling;
    const double oneMinusAlpha = 1.0 - alpha;

    double b[2], u[2], hePrevious[2], irreversiblePrevious[2], w[2], lo[2], hi[2], previousResidual[2];
    CoreMagnetisationResult m[2] = {};
    bool active[2] = { true, true };
    for (int c = 0; c < 2; ++c)
    {
        b[c] = flux[c] * k[c]->inverseFluxArea;
        u[c] = b[c] * inverseMu0;
        hePrevious[c] = previous[c]->fieldStrength + alpha * previous[c]->magnetisation;
        irreversiblePrevious[c] = previous[c]->irreversibleMagnetisation;
        w[c] = hePrevious[c]
               + (u[c] - hePrevious[c] - oneMinusAlpha * start[c]->magnetisation)
                     / (oneMinusAlpha * start[c]->slope + 1.0);
        lo[c] = u[c] - oneMinusAlpha * core.saturationMagnetisation;
        hi[c] = u[c] + oneMinusAlpha * core.saturationMagnetisation;
        if (w[c] > hi[c])
            w[c] = hi[c];
        else if (w[c] < lo[c])
            w[c] = lo[c];
        previousResidual[c] = std::numeric_limits<double>::infinity();
    }

    for (int evaluations = 1; active[0] || active[1]; ++evaluations)
    {
        if (active[0] && active[1])
            magnetisationPair(w[0], hePrevious[0], irreversiblePrevious[0], w[1], hePrevious[1],
                              irreversiblePrevious[1], core, m[0], m[1]);
        else
            for (int c = 0; c < 2; ++c)
                if (active[c])
                    m[c] = coreMagnetisation(w[c], hePrevious[c], irreversiblePrevious[c], core);

        for (int c = 0; c < 2; ++c)
        {
            if (!active[c])
                continue;
            const double residual = oneMinusAlpha * m[c].magnetisation + w[c] - u[c];
            const double size = std::fabs(residual);
            if (size * mu0 < 1e-12)
            {
                active[c] = false;
                continue;
            }

            if (residual > 0.0)
                hi[c] = w[c];
            else
                lo[c] = w[c];

            if (size < 0.9 * previousResidual[c])
            {
                const double next = w[c] - residual / (oneMinusAlpha * m[c].slope + 1.0);
                if (std::isfinite(next) && next > lo[c] && next < hi[c])
                    w[c] = next;
                else
                    w[c] = 0.5 * (lo[c] + hi[c]);
            }
            else
            {
                w[c] = 0.5 * (lo[c] + hi[c]);
            }
            previousResidual[c] = size;

            if (evaluations >= coreMaxEvaluations)
            {
                m[c] = coreMagnetisation(w[c], hePrevious[c], irreversiblePrevious[c], core);
                active[c] = false;
            }
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        CoreStepResult& result = *out[c];
        result.state.flux = flux[c];
        result.state.fieldStrength = w[c] - alpha * m[c].magnetisation;
        result.state.magnetisation = m[c].magnetisation;
        result.state.irreversibleMagnetisation = m[c].irreversibleMagnetisation;

        const double fieldPerTesla = (1.0 - alpha * m[c].slope) * inverseMu0 / (1.0 + oneMinusAlpha * m[c].slope);
        const double staticSlope = (core.pathLength * fieldPerTesla + k[c]->gapOverMu0) * k[c]->staticScale;

        result.current = (core.pathLength * result.state.fieldStrength + k[c]->gapOverMu0 * b[c]) * k[c]->inverseTurns
                         + k[c]->eddyPerStep * (flux[c] - previous[c]->flux);
        result.currentSlope = staticSlope + k[c]->eddyPerStep;
    }
}

// The trapezoidal eddy term of transformerPrimary added to a core step.
inline void addPrimaryEddy(const TransformerPrimaryContext& context, const CoreStepConstants& k, double flux,
                           CoreStepResult& r)
{
    const double ge = k.eddyConductance;
    r.current += ge
                 * ((flux - context.previousFlux) * k.inverseHalfStep - context.previousVoltage
                    - (flux - context.state.flux) * k.inverseStep);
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
    k.eddyPerStep = k.eddyConductance / step;
    k.inverseHalfStep = 1.0 / halfStep;
    k.inverseStep = 1.0 / step;
    return k;
}

CoreStepResult coreStep(double flux, const CoreState& previous, const TransformerCore& core, double step)
{
    return coreStepFrom(flux, previous, core, coreStepConstants(core, step, step), coreStart(previous, core));
}

void prepareTransformerPrimary(TransformerPrimaryContext& context)
{
    context.start = coreStart(context.state, context.core);
    context.constants = coreStepConstants(context.core, context.step, context.halfStep);
    context.startReady = true;
}

CoreStepResult transformerPrimary(const TransformerPrimaryContext& context, double flux)
{
    const CoreStepConstants k = context.startReady
                                    ? context.constants
                                    : coreStepConstants(context.core, context.step, context.halfStep);
    CoreStepResult r = coreStepFrom(flux, context.state, context.core, k,
                                    context.startReady ? context.start : coreStart(context.state, context.core));
    // Replace the backward difference by the trapezoidal estimate of the primary voltage.
    addPrimaryEddy(context, k, flux, r);
    return r;
}

void transformerPrimaryPair(const TransformerPrimaryContext& a, double fluxA, const TransformerPrimaryContext& b,
                            double fluxB, CoreStepResult& resultA, CoreStepResult& resultB)
{
    const bool sameCore = std::memcmp(&a.core, &b.core, sizeof(TransformerCore)) == 0;
    if (!a.startReady || !b.startReady || !sameCore)
    {
        resultA = transformerPrimary(a, fluxA);
        resultB = transformerPrimary(b, fluxB);
        return;
    }
    const double flux[2] = { fluxA, fluxB };
    const CoreState* const previous[2] = { &a.state, &b.state };
    const CoreStepConstants* const k[2] = { &a.constants, &b.constants };
    const CoreMagnetisationResult* const start[2] = { &a.start, &b.start };
    CoreStepResult* const out[2] = { &resultA, &resultB };
    coreStepFromPair(flux, previous, a.core, k, start, out);
    addPrimaryEddy(a, a.constants, fluxA, resultA);
    addPrimaryEddy(b, b.constants, fluxB, resultB);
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
    if (irreversible > ms)
        irreversible = ms;
    else if (irreversible < -ms)
        irreversible = -ms;

    const double u = flux / (core.turns * core.area * mu0);
    const double f = c * (1.0 - alpha) * ms;
    const double t = u - (1.0 - c) * (1.0 - alpha) * irreversible;

    double lo = t < 0.0 ? t : 0.0;
    double hi = t > 0.0 ? t : 0.0;

    // Approximate inverse of w + f L(w/a) = t.
    const double absT = std::fabs(t);
    const double m = absT / f;
    double s;
    if (m < 0.9)
    {
        s = a * m * (3.0 - m * m) / (1.0 - m * m);
    }
    else
    {
        const double d = absT - f;
        const double v = std::sqrt(4.0 * f * a + d * d);
        s = d >= 0.0 ? (v + d) / 2.0 : 2.0 * f * a / (v - d);
    }
    double w = std::copysign(s, t);
    if (w > hi)
        w = hi;
    else if (w < lo)
        w = lo;

    auto residual = [&](double field) { return f * langevin(field / a).value + field - t; };

    if (std::isfinite(effectiveFieldGuess) && effectiveFieldGuess >= lo && effectiveFieldGuess <= hi
        && std::fabs(residual(w)) > std::fabs(residual(effectiveFieldGuess)))
        w = effectiveFieldGuess;

    const double slopeScale = (1.0 - alpha) * c * (ms / a);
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

    const double anhysteretic = ms * langevin(w / a).value;
    CoreState state;
    state.flux = flux;
    state.magnetisation = c * anhysteretic + (1.0 - c) * irreversible;
    state.fieldStrength = w - alpha * state.magnetisation;
    state.irreversibleMagnetisation = irreversible;
    return state;
}

double transformerIronFactor(double transformer) { return 5.0 * transformer + 0.2; }

void buildTransformerCores(double transformer, TransformerCore (&cores)[4])
{
    const double iron = transformerIronFactor(transformer);
    const double r = std::sqrt(2.7 / iron);
    for (int v = 0; v < 4; ++v)
    {
        TransformerCore core;
        const bool el84 = v == 2;
        const double fluxArea = coreFluxLinkagePerTesla[v] * r;
        core.area = el84 ? 0.00065 : 0.001;
        core.pathLength = el84 ? 0.2 : 0.25;
        core.turns = fluxArea / core.area;
        const double inductance = outputTransformerSpecs[v].primaryInductance / (1.0 + 0.14 * iron);
        const double gap = vacuumPermeability * core.turns * fluxArea / inductance - core.pathLength / coreInitialPermeability;
        core.airGap = gap > 0.0 ? gap : 0.0;
        cores[v] = core;
    }
}

std::array<TransformerCore, 4> buildTransformerCores(double transformer)
{
    TransformerCore cores[4];
    buildTransformerCores(transformer, cores);
    return { cores[0], cores[1], cores[2], cores[3] };
}
} // namespace vantor
