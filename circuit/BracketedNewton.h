#pragma once

// Scalar Newton iteration inside a shrinking bracket, with bisection whenever a Newton step is
// not finite or leaves the bracket. Used by every scalar node solve whose residual increases
// with the unknown. Never fails: after its cap it returns the best point it found.

#include <cmath>

namespace vantor
{

// Residual F(x) and its slope F'(x) at one trial point.
struct NewtonEvaluation
{
    double residual;
    double slope;
};

inline constexpr int bracketedNewtonMaxEvaluations = 40;
inline constexpr double bracketedNewtonMinimumSlope = 1e-15;

// The solve run on L independent problems at once: every lane takes exactly the steps a solve of
// its problem alone takes (a lane that has converged stops evaluating), so each lane's result does
// not depend on the other lanes; only their evaluations are interleaved.
// residual(x, active, evaluations) evaluates the lanes whose active flag is set.
template <int L, bool PolishAccepted = false, typename Residual>
void bracketedNewtonSolveLanes(const double (&guess)[L], const double (&lower)[L], const double (&upper)[L],
                               double tolerance, Residual&& residual, double (&result)[L])
{
    double x[L], lo[L], hi[L], best[L], bestX[L];
    bool active[L];
    for (int c = 0; c < L; ++c)
    {
        lo[c] = lower[c];
        hi[c] = upper[c];
        if (!std::isfinite(guess[c]))
            x[c] = (lo[c] + hi[c]) / 2.0;
        else
            x[c] = guess[c] > hi[c] ? hi[c] : (guess[c] < lo[c] ? lo[c] : guess[c]);
        best[c] = 1.7976931348623157e308;
        bestX[c] = x[c];
        active[c] = true;
    }

    for (int evaluation = 0; evaluation < bracketedNewtonMaxEvaluations; ++evaluation)
    {
        bool any = false;
        for (int c = 0; c < L; ++c)
            any = any || active[c];
        if (!any)
            break;

        NewtonEvaluation e[L];
        residual(x, active, e);
        for (int c = 0; c < L; ++c)
        {
            if (!active[c])
                continue;
            const double magnitude = std::fabs(e[c].residual);
            if (std::isfinite(magnitude) && magnitude < best[c])
            {
                best[c] = magnitude;
                bestX[c] = x[c];
            }
            if (magnitude < tolerance)
            {
                active[c] = false;
                if constexpr (PolishAccepted)
                {
                    const double slope =
                        e[c].slope < bracketedNewtonMinimumSlope ? bracketedNewtonMinimumSlope : e[c].slope;
                    const double polished = x[c] - e[c].residual / slope;
                    if (std::isfinite(polished) && polished >= lo[c] && polished <= hi[c])
                        bestX[c] = polished;
                }
                continue;
            }
            if (e[c].residual > 0.0)
                hi[c] = x[c];
            else
                lo[c] = x[c];
            const double slope = e[c].slope < bracketedNewtonMinimumSlope ? bracketedNewtonMinimumSlope : e[c].slope;
            x[c] = x[c] - e[c].residual / slope;
            if (!std::isfinite(x[c]) || !(x[c] > lo[c] && x[c] < hi[c]))
                x[c] = (lo[c] + hi[c]) / 2.0;
        }
    }

    for (int c = 0; c < L; ++c)
        result[c] = std::isfinite(bestX[c]) ? bestX[c] : (lo[c] + hi[c]) / 2.0;
}

// Solves F(x) = 0 for x in [lo, hi] starting at `guess`. `residual` is called as
// residual(x) -> NewtonEvaluation. Returns the iterate with the smallest finite |F|; if none
// was finite, the midpoint of the final bracket. With PolishAccepted, a point accepted within the
// tolerance is returned after the Newton step its own evaluation gives (still inside the bracket),
// so a solve that starts within the tolerance does not stay at its guess.
template <bool PolishAccepted = false, typename Residual>
double bracketedNewtonSolve(double guess, double lo, double hi, double tolerance, Residual&& residual)
{
    const double guesses[1] = { guess };
    const double lower[1] = { lo };
    const double upper[1] = { hi };
    double result[1];
    bracketedNewtonSolveLanes<1, PolishAccepted>(
        guesses, lower, upper, tolerance,
        [&residual](const double* x, const bool*, NewtonEvaluation* e) { e[0] = residual(x[0]); }, result);
    return result[0];
}

} // namespace vantor
