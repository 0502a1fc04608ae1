/*
 * Tests the magnetic core model of the output transformer: the Langevin function and its slope,
 * the irreversible magnetisation update, the per-sample core step that turns a flux into a primary
 * current, the re-solve of a stored state against a new core record, and the building of the core
 * records from an iron setting. Most tests run coreStep through sweep, which starts each step from
 * the state the previous one accepted, so a whole hysteresis path is traced from the demagnetised
 * default CoreState. Results are checked bit for bit, against central differences, or through the
 * flux balance residual from balanceError.
 */
#include "circuit/TransformerCore.h"

#include "circuit/ComponentTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace vantor;

namespace
{
constexpr double mu0 = vacuumPermeability;
constexpr double noEddyStep = 1e9; // a power step so long that the eddy term vanishes

// memcmp compares raw bits, so two results match only when every bit of current, slope and state
// agrees; unlike ==, this tells -0.0 from 0.0.
bool sameBits(const CoreStepResult& a, const CoreStepResult& b)
{
    return std::memcmp(&a.current, &b.current, sizeof(double)) == 0
           && std::memcmp(&a.currentSlope, &b.currentSlope, sizeof(double)) == 0
           && std::memcmp(&a.state, &b.state, sizeof(CoreState)) == 0;
}

// Residual of the flux balance B/mu0 = He + (1 - alpha) M, in tesla.
double balanceError(const CoreState& s, const TransformerCore& core)
{
    // Dividing the flux by coreFluxArea gives flux density in tesla, the same scaling the loop
    // test uses to put its peak at 1.4 T.
    const double b = s.flux / coreFluxArea(core);
    const double he = s.fieldStrength + core.interdomainCoupling * s.magnetisation;
    // Multiplying back by mu0 puts the residual in tesla, so the 1e-11 bounds used below are flux
    // density errors.
    return std::fabs(b / mu0 - he - (1.0 - core.interdomainCoupling) * s.magnetisation) * mu0;
}

// Steps the core along a list of flux values, each from the previous accepted state.
std::vector<CoreStepResult> sweep(const TransformerCore& core, const std::vector<double>& fluxes, CoreState state = {})
{
    std::vector<CoreStepResult> out;
    for (double flux : fluxes)
    {
        // With noEddyStep the eddy term is negligible, so the current shows only the static
        // hysteresis.
        const CoreStepResult r = coreStep(flux, state, core, noEddyStep);
        out.push_back(r);
        // The model depends on its path: each step starts from the previous accepted state, so the
        // order of the fluxes changes the results.
        state = r.state;
    }
    return out;
}

// Excludes the start and includes the end: ramp(0, 1, 4) gives 0.25, 0.5, 0.75, 1.0. Joined ramps
// therefore never repeat the joint point, which the index arithmetic of the loop test relies on.
std::vector<double> ramp(double from, double to, int steps)
{
    std::vector<double> v;
    for (int i = 1; i <= steps; ++i)
        v.push_back(from + (to - from) * i / steps);
    return v;
}

double staticSlope(const CoreStepResult& r, const TransformerCore& core, double step)
{
    // The slope from coreStep includes an eddy part equal to coreEddyConductance over the step;
    // removing it leaves the slope of the static current, whose reciprocal is the small-signal
    // inductance checked further down.
    return r.currentSlope - coreEddyConductance(core) / step;
}

// Records at the middle iron setting; BuildTransformerCores checks that record 3 is byte-identical
// to record 0, which is why some loops stop at three.
const std::array<TransformerCore, 4> defaultCores = buildTransformerCores(0.5);
} // namespace

TEST(Langevin, OddWithTheRightValueAtZero)
{
    const LangevinResult zero = langevin(0.0);
    EXPECT_EQ(zero.value, 0.0);
    EXPECT_EQ(zero.slope, 1.0 / 3.0);
    // The list crosses the branch edges 0.05 and 20 from both sides, and EXPECT_EQ requires odd
    // symmetry to hold exactly on every branch, not just within rounding.
    for (double x : { 1e-8, 0.01, 0.049, 0.05, 0.3, 1.0, 4.0, 19.99, 20.0, 20.01, 80.0, 1e6 })
    {
        const LangevinResult p = langevin(x);
        const LangevinResult n = langevin(-x);
        EXPECT_EQ(n.value, -p.value) << x;
        EXPECT_EQ(n.slope, p.slope) << x;
    }
}

TEST(Langevin, MatchesCothAndItsSlope)
{
    // A geometric sweep with factor 1.07 gives about 163 points between 0.001 and 60, sampling
    // small and large arguments equally.
    for (double x = 0.001; x < 60.0; x *= 1.07)
    {
        const LangevinResult r = langevin(x);
        const long double lx = x;
        // Near zero coth(x) and 1/x almost cancel, so the reference is computed in long double to
        // keep it accurate there.
        const long double exact = 1.0L / std::tanh(lx) - 1.0L / lx;
        EXPECT_LE(std::fabs(static_cast<double>(r.value - exact)), 1e-12 * static_cast<double>(exact)) << x;
        // A step proportional to x keeps the relative accuracy of the central difference about the
        // same across the sweep.
        const double h = 1e-5 * x;
        const double numeric = (langevin(x + h).value - langevin(x - h).value) / (2.0 * h);
        EXPECT_LE(std::fabs(r.slope - numeric), 1e-6 * r.slope) << x;
    }
}

TEST(Langevin, ContinuousAtTheBranchPoints)
{
    for (double edge : { 0.05, 20.0, -0.05, -20.0 })
    {
        const LangevinResult inner = langevin(std::nextafter(edge, 0.0));
        // nextafter towards 0 and towards 2·edge gives the doubles just inside and just outside
        // each edge, for both signs.
        const LangevinResult outer = langevin(std::nextafter(edge, 2.0 * edge));
        EXPECT_NEAR(inner.value, outer.value, 1e-12 * std::fabs(inner.value)) << edge;
        EXPECT_NEAR(inner.slope, outer.slope, 1e-11 * inner.slope) << edge;
    }
}

TEST(CoreMagnetisation, IrreversiblePartMovesOnlyTowardsTheAnhystereticCurve)
{
    const TransformerCore& core = defaultCores[0];
    const double ms = core.saturationMagnetisation;
    // Upper bound for the rising case: the irreversible part may approach this anhysteretic value
    // but must not reach it in one step.
    const double man = ms * langevin(100.0 / core.anhystereticShape).value;

    // No field change: held.
    const CoreMagnetisationResult held = coreMagnetisation(100.0, 100.0, 0.2 * ms, core);
    // Equal present and previous field means no movement, so the stored value comes back exactly.
    EXPECT_EQ(held.irreversibleMagnetisation, 0.2 * ms);

    // Rising field below the anhysteretic value: pulled towards it.
    const CoreMagnetisationResult rising = coreMagnetisation(100.0, 90.0, 0.0, core);
    EXPECT_GT(rising.irreversibleMagnetisation, 0.0);
    EXPECT_LT(rising.irreversibleMagnetisation, man);

    // Falling field while below the anhysteretic value: stays.
    const CoreMagnetisationResult falling = coreMagnetisation(100.0, 110.0, 0.0, core);
    // A falling field while below the anhysteretic curve would move the irreversible part away
    // from it, so the step keeps it exactly at its old value.
    EXPECT_EQ(falling.irreversibleMagnetisation, 0.0);

    // Slope against a finite difference, moving and held.
    for (const double previous : { 90.0, 110.0 })
    {
        const double h = 1e-4;
        const double numeric = (coreMagnetisation(100.0 + h, previous, 0.0, core).magnetisation
                                - coreMagnetisation(100.0 - h, previous, 0.0, core).magnetisation)
                               / (2.0 * h);
        const double analytic = coreMagnetisation(100.0, previous, 0.0, core).slope;
        EXPECT_LE(std::fabs(analytic - numeric), 1e-6 * analytic) << previous;
    }
}

TEST(CoreStep, ZeroFluxFromTheDemagnetisedStateIsExactlyZero)
{
    for (const TransformerCore& core : defaultCores)
    {
        const CoreStepResult r = coreStep(0.0, CoreState {}, core, 1e-4);
        EXPECT_EQ(r.current, 0.0);
        EXPECT_EQ(r.state.fieldStrength, 0.0);
        EXPECT_EQ(r.state.magnetisation, 0.0);
        EXPECT_EQ(r.state.irreversibleMagnetisation, 0.0);
        // The slope must stay positive even at the origin, so the small-signal inductance there is
        // finite.
        EXPECT_GT(r.currentSlope, 0.0);
    }
}

TEST(CoreStep, SameFluxFromSameStateIsBitIdentical)
{
    const TransformerCore& core = defaultCores[1];
    const CoreState state = sweep(core, ramp(0.0, 0.7, 20)).back().state;
    // The fluxes back off slightly, go further, cross zero and go far beyond, so several kinds of
    // step are covered; two calls from the same state must agree bit for bit, so the result
    // depends only on the arguments.
    for (double flux : { 0.69, 0.75, -0.2, 1.9 })
        EXPECT_TRUE(sameBits(coreStep(flux, state, core, 2e-5), coreStep(flux, state, core, 2e-5))) << flux;
}

TEST(CoreStep, UpAndDownSweepTracesAHysteresisLoop)
{
    // Only records 0 to 2; record 3 repeats record 0.
    for (int v = 0; v < 3; ++v)
    {
        const TransformerCore& core = defaultCores[v];
        const double peak = 1.4 * coreFluxArea(core); // 1.4 T
        const int n = 200;
        // Demagnetised start, up to the peak, down to -peak, up to the peak again.
        std::vector<double> path = ramp(0.0, peak, n);
        const std::vector<double> down = ramp(peak, -peak, 2 * n);
        const std::vector<double> up = ramp(-peak, peak, 2 * n);
        path.insert(path.end(), down.begin(), down.end());
        path.insert(path.end(), up.begin(), up.end());
        // The path holds n + 2n + 2n = 1000 steps: up to the peak, down to -peak, back up to the
        // peak.
        const std::vector<CoreStepResult> results = sweep(core, path);

        for (const CoreStepResult& r : results)
            EXPECT_LT(balanceError(r.state, core), 1e-11) << v << " at " << r.state.flux;

        // Same flux on the falling and the rising branch: i = n + k (falling), n + 2n + (2n - k) (rising).
        int compared = 0;
        // With n = 200 and k = 20 the falling index is 219 at flux 0.9·peak, and the rising index
        // is 3·200 + 380 − 1 = 979, also at 0.9·peak; k runs to 370, giving 36 comparisons.
        for (int k = 20; k < 2 * n - 20; k += 10)
        {
            const CoreStepResult& falling = results[static_cast<size_t>(n + k - 1)];
            const CoreStepResult& rising = results[static_cast<size_t>(3 * n + (2 * n - k) - 1)];
            ASSERT_NEAR(falling.state.flux, rising.state.flux, 1e-12);
            // For the same flux the rising branch needs more current and field than the falling
            // one: the loop opens to the right on the way up.
            EXPECT_GT(rising.current, falling.current) << v << " at " << falling.state.flux;
            EXPECT_GT(rising.state.fieldStrength, falling.state.fieldStrength);
            ++compared;
        }
        EXPECT_GT(compared, 10);

        // At zero flux the falling branch sits at a negative (coercive) current.
        const CoreStepResult& atZeroFalling = results[static_cast<size_t>(2 * n - 1)];
        ASSERT_NEAR(atZeroFalling.state.flux, 0.0, 1e-12);
        EXPECT_LT(atZeroFalling.current, 0.0);
    }
}

TEST(CoreStep, ReversalHoldsTheIrreversibleMagnetisation)
{
    const TransformerCore& core = defaultCores[0];
    // Ramp in flux units up to 0.9, then small steps back down.
    const CoreState top = sweep(core, ramp(0.0, 0.9, 40)).back().state;
    ASSERT_GT(top.irreversibleMagnetisation, 0.0);
    CoreState state = top;
    for (double flux : { 0.89, 0.85, 0.8 })
    {
        state = coreStep(flux, state, core, noEddyStep).state;
        // A reversal that stays inside the loop must leave the irreversible magnetisation exactly
        // where it was at the top.
        EXPECT_EQ(state.irreversibleMagnetisation, top.irreversibleMagnetisation) << flux;
    }
}

TEST(CoreStep, CurrentSlopeMatchesAFiniteDifference)
{
    for (int v = 0; v < 4; ++v)
    {
        const TransformerCore& core = defaultCores[v];
        const double na = coreFluxArea(core);
        // A real sample step, so the eddy part is part of the slope being checked.
        const double step = 1.0 / 48000.0;
        for (double startTesla : { 0.0, 0.5, 1.2, 1.9, 2.6 })
        {
            // Starting points from zero up to 2.6 T include deep saturation; 0 T uses the default
            // demagnetised state instead of a ramp.
            const CoreState previous =
                startTesla == 0.0 ? CoreState {} : sweep(core, ramp(0.0, startTesla * na, 60)).back().state;
            // Keeping the flux rising past the start keeps both sides of the difference on the
            // same branch, where the slope is smooth.
            const double flux = previous.flux + 0.01 * na; // still rising
            const double h = 1e-5 * na;
            const CoreStepResult r = coreStep(flux, previous, core, step);
            const double numeric =
                (coreStep(flux + h, previous, core, step).current - coreStep(flux - h, previous, core, step).current)
                / (2.0 * h);
            EXPECT_LE(std::fabs(r.currentSlope - numeric), 1e-5 * r.currentSlope)
                << v << " at " << startTesla << " T: " << r.currentSlope << " vs " << numeric;
        }
    }
}

TEST(CoreStep, FarBeyondSaturationStaysInTheBracketAndStiffens)
{
    for (const TransformerCore& core : defaultCores)
    {
        const double alpha = core.interdomainCoupling;
        // Reciprocal of the inductance with vacuum permeability in the core, the slope the current
        // approaches once the core is fully saturated.
        const double limit = (core.pathLength + core.airGap) / (mu0 * core.turns * core.turns * core.area);
        double previousSlope = 0.0;
        for (double tesla : { 2.5, 3.0, 4.0, 6.0, 10.0, 40.0 })
        {
            const double flux = tesla * coreFluxArea(core);
            // From the demagnetised state and from a state driven to the opposite flux, so the
            // step may have to cross the whole loop.
            for (const CoreState& from : { CoreState {}, sweep(core, ramp(0.0, -flux, 10)).back().state })
            {
                const CoreStepResult r = coreStep(flux, from, core, noEddyStep);
                const double u = tesla / mu0;
                const double he = r.state.fieldStrength + alpha * r.state.magnetisation;
                // From the balance B/mu0 = He + (1 − alpha)·M and |M| ≤ Ms, the effective field
                // must lie within (1 − alpha)·Ms of B/mu0; these two checks enforce that bracket.
                EXPECT_GE(he, u - (1.0 - alpha) * core.saturationMagnetisation - 1e-6) << tesla;
                EXPECT_LE(he, u + (1.0 - alpha) * core.saturationMagnetisation + 1e-6) << tesla;
                EXPECT_LT(balanceError(r.state, core), 1e-11) << tesla;
            }
            const double slope = staticSlope(coreStep(flux, CoreState {}, core, noEddyStep), core, noEddyStep);
            // The static slope must rise with every step in flux density and never exceed the
            // air-core limit.
            EXPECT_GT(slope, previousSlope) << tesla;
            EXPECT_LE(slope, limit * (1.0 + 1e-12)) << tesla;
            previousSlope = slope;
        }
        // At 40 T the slope must be within 1 % of the air-core limit.
        EXPECT_GT(previousSlope, 0.99 * limit);
    }
}

TEST(TransformerPrimary, EddyTermFollowsTheTrapezoidalVoltage)
{
    const TransformerCore& core = defaultCores[2];
    TransformerPrimaryContext context;
    context.core = core;
    context.state = sweep(core, ramp(0.0, 0.3, 30)).back().state;
    context.step = 1.0 / 44100.0;
    context.halfStep = context.step / 2.0;
    // The previous flux equals the state flux and the previous voltage is 37, so the trapezoidal
    // eddy term has a known history.
    context.previousFlux = context.state.flux;
    context.previousVoltage = 37.0;

    const double ge = coreEddyConductance(core);
    for (double flux : { 0.3, 0.3005, 0.31, 0.25 })
    {
        const CoreStepResult primary = transformerPrimary(context, flux);
        const CoreStepResult plain = coreStep(flux, context.state, core, context.step);
        // Removes the backward-Euler eddy current that coreStep adds, ge/step times the flux
        // change, leaving the static current.
        const double staticCurrent = plain.current - ge / context.step * (flux - context.state.flux);
        // Trapezoidal eddy current: ge times (twice the flux change over the step minus the
        // previous voltage); for flux 0.3005 the change is 0.0005, 0.0005·88200 = 44.1, so the
        // term is ge·7.1.
        const double expected = staticCurrent + ge * ((flux - context.previousFlux) / context.halfStep - 37.0);
        EXPECT_NEAR(primary.current, expected, 1e-12 * (std::fabs(expected) + ge * 37.0)) << flux;
        // The trapezoidal rule doubles the eddy part of the slope: ge/halfStep replaces ge/step.
        EXPECT_NEAR(primary.currentSlope, staticSlope(plain, core, context.step) + ge / context.halfStep,
                    1e-12 * primary.currentSlope)
            << flux;
        // The eddy term changes only the current; the magnetic state must be identical to the
        // plain step.
        EXPECT_EQ(std::memcmp(&primary.state, &plain.state, sizeof(CoreState)), 0);
    }
}

TEST(CoreResolve, SameRecordGivesTheSameState)
{
    for (int v = 0; v < 4; ++v)
    {
        const TransformerCore& core = defaultCores[v];
        const double na = coreFluxArea(core);
        std::vector<double> path = ramp(0.0, 1.5 * na, 50);
        const std::vector<double> back = ramp(1.5 * na, -0.7 * na, 50);
        path.insert(path.end(), back.begin(), back.end());
        const std::vector<CoreStepResult> results = sweep(core, path);
        // Every seventh of the 100 states, covering the rise into saturation and the way back past
        // zero.
        for (size_t i = 0; i < results.size(); i += 7)
        {
            const CoreState& s = results[i].state;
            const double guess = s.fieldStrength + core.interdomainCoupling * s.magnetisation;
            // A NaN guess must lead to the same state as the natural guess, the effective field of
            // the saved state.
            for (double g : { guess, std::numeric_limits<double>::quiet_NaN() })
            {
                const CoreState r = coreResolve(s.flux, s.irreversibleMagnetisation, g, core);
                EXPECT_EQ(r.flux, s.flux);
                EXPECT_EQ(r.irreversibleMagnetisation, s.irreversibleMagnetisation);
                // Re-solving from the saved flux and irreversible magnetisation must reproduce
                // magnetisation and field within 1e-9 T.
                EXPECT_LT(std::fabs(r.magnetisation - s.magnetisation) * mu0, 1e-9) << v << " " << i;
                EXPECT_LT(std::fabs(r.fieldStrength - s.fieldStrength) * mu0, 1e-9) << v << " " << i;
            }
        }
    }
}

TEST(CoreResolve, NewRecordSatisfiesItsBalanceAndClampsMirr)
{
    const std::array<TransformerCore, 4> hot = buildTransformerCores(1.0);
    const TransformerCore& oldCore = defaultCores[0];
    const TransformerCore& newCore = hot[0];
    // A state from the middle iron setting, re-solved against the record for iron setting 1.0.
    const CoreState s = sweep(oldCore, ramp(0.0, 1.1, 40)).back().state;
    const double guess = s.fieldStrength + newCore.interdomainCoupling * s.magnetisation;
    const CoreState r = coreResolve(s.flux, s.irreversibleMagnetisation, guess, newCore);
    // The irreversible part is carried over unchanged; only the reversible solution is recomputed
    // for the new record.
    EXPECT_EQ(r.irreversibleMagnetisation, s.irreversibleMagnetisation);
    EXPECT_LT(balanceError(r, newCore), 1e-11);
    // The guess only chooses the start: a wild or missing one lands on the same solution.
    for (double g : { 1e30, -1e30, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        const CoreState other = coreResolve(s.flux, s.irreversibleMagnetisation, g, newCore);
        EXPECT_LT(std::fabs(other.magnetisation - r.magnetisation) * mu0, 1e-9) << g;
    }

    const double ms = newCore.saturationMagnetisation;
    // An irreversible value beyond saturation is clamped to ±Ms, and the clamped state must still
    // satisfy the balance.
    EXPECT_EQ(coreResolve(0.5, 2.0 * ms, 0.0, newCore).irreversibleMagnetisation, ms);
    EXPECT_EQ(coreResolve(-0.5, -3.0 * ms, 0.0, newCore).irreversibleMagnetisation, -ms);
    EXPECT_LT(balanceError(coreResolve(0.5, 2.0 * ms, 0.0, newCore), newCore), 1e-11);
    // The balance must hold from −30 T to 30 T for a fixed irreversible part of 0.3·Ms.
    for (double tesla : { -30.0, -2.5, 0.0, 0.01, 2.2, 30.0 })
        EXPECT_LT(balanceError(coreResolve(tesla * coreFluxArea(newCore), 0.3 * ms, 0.0, newCore), newCore), 1e-11)
            << tesla;
}

TEST(BuildTransformerCores, IronFactorAndRecords)
{
    // The three checks fit a linear factor 0.2 + 5·tau.
    EXPECT_EQ(transformerIronFactor(0.0), 0.2);
    EXPECT_EQ(transformerIronFactor(1.0), 5.2);
    EXPECT_EQ(transformerIronFactor(0.5), 2.7);

    for (double tau : { 0.0, 0.3, 0.5, 1.0 })
    {
        const std::array<TransformerCore, 4> cores = buildTransformerCores(tau);
        // Record 3 must be byte-identical to record 0 at every setting.
        EXPECT_EQ(std::memcmp(&cores[3], &cores[0], sizeof(TransformerCore)), 0) << tau;
        TransformerCore filled[4];
        // The array-filling overload must give the same bytes as the one returning std::array.
        buildTransformerCores(tau, filled);
        EXPECT_EQ(std::memcmp(filled, cores.data(), sizeof(filled)), 0) << tau;

        for (int v = 0; v < 4; ++v)
        {
            const TransformerCore& c = cores[v];
            // Only record 2 has a smaller area and a shorter path.
            EXPECT_EQ(c.area, v == 2 ? 0.00065 : 0.001);
            EXPECT_EQ(c.pathLength, v == 2 ? 0.2 : 0.25);
            // These material parameters must be the same for every record and every iron setting;
            // only turns, air gap and the geometry of record 2 differ.
            EXPECT_EQ(c.saturationMagnetisation, 1615422.6723827375);
            EXPECT_EQ(c.anhystereticShape, 62.57820214620253);
            EXPECT_EQ(c.pinning, 230.9606946152952);
            EXPECT_EQ(c.reversibility, 0.8151151120819599);
            EXPECT_EQ(c.interdomainCoupling, 9.737645707546092e-05);
            EXPECT_EQ(c.eddyCoefficient, 0.01265625);
            EXPECT_GT(c.airGap, 0.0);
        }
    }

    // At the default setting the flux area is the table constant itself.
    const double perTesla[4] = { 0.8539486831643003, 0.9860550043465663, 0.7071364821790787, 0.8539486831643003 };
    for (int v = 0; v < 4; ++v)
    {
        EXPECT_EQ(coreFluxLinkagePerTesla[v], perTesla[v]);
        EXPECT_EQ(defaultCores[v].turns, perTesla[v] / defaultCores[v].area) << v;
        // Within a few ulp of saturation flux linkage / 1.7255 T.
        EXPECT_NEAR(perTesla[v], outputTransformerSpecs[v].saturationFluxLinkage / 1.7255, 4e-16) << v;
    }
}

TEST(BuildTransformerCores, MoreIronSaturatesEarlierWithLessInductance)
{
    for (int v = 0; v < 4; ++v)
    {
        // Infinity lets the first setting pass the decreasing check.
        double previousArea = std::numeric_limits<double>::infinity();
        for (double tau : { 0.0, 0.2, 0.5, 0.8, 1.0 })
        {
            const TransformerCore core = buildTransformerCores(tau)[static_cast<size_t>(v)];
            // More iron must lower the flux area at every step, so the core saturates at a smaller
            // flux.
            EXPECT_LT(coreFluxArea(core), previousArea);
            previousArea = coreFluxArea(core);

            // Small-signal inductance of the demagnetised core: by formula and from a core step at zero flux.
            const double target =
                outputTransformerSpecs[v].primaryInductance / (1.0 + 0.14 * transformerIronFactor(tau));
            const double byFormula =
                mu0 * core.turns * core.turns * core.area / (core.pathLength / coreInitialPermeability + core.airGap);
            EXPECT_NEAR(byFormula, target, 1e-12 * target) << v << " " << tau;
            const CoreStepResult r = coreStep(0.0, CoreState {}, core, noEddyStep);
            // The same inductance must come out of the model as the reciprocal of the static slope
            // at zero flux.
            EXPECT_NEAR(1.0 / staticSlope(r, core, noEddyStep), target, 1e-9 * target) << v << " " << tau;
        }
    }
    const double l0 = outputTransformerSpecs[0].primaryInductance;
    EXPECT_NEAR(l0 / (1.0 + 0.14 * transformerIronFactor(0.0)), l0 / 1.028, 1e-12);
    EXPECT_NEAR(l0 / (1.0 + 0.14 * transformerIronFactor(1.0)), l0 / 1.728, 1e-12);
}
