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

// Solves F(x) = 0 for x in [lo, hi] starting at `guess`. `residual` is called as
// residual(x) -> NewtonEvaluation. Returns the iterate with the smallest finite |F|; if none
// was finite, the starting point; if that is not finite, the midpoint of the final bracket.
template <bool PolishAccepted = false, typename Residual>
double bracketedNewtonSolve(double guess, double lo, double hi, double tolerance, Residual&& residual)
{
    double x;
    if (!std::isfinite(guess))
        x = (lo + hi) / 2.0;
    else
        x = guess > hi ? hi : (guess < lo ? lo : guess);

    double best = 1.7976931348623157e308;
    double bestX = x;

    for (int evaluation = 0; evaluation < bracketedNewtonMaxEvaluations; ++evaluation)
    {
        const NewtonEvaluation e = residual(x);
        const double magnitude = std::fabs(e.residual);
        if (std::isfinite(magnitude) && magnitude < best)
        {
            best = magnitude;
            bestX = x;
        }
        if (magnitude < tolerance)
        {
            if constexpr (PolishAccepted)
            {
                const double polished = x - e.residual / (e.slope < bracketedNewtonMinimumSlope ? bracketedNewtonMinimumSlope : e.slope);
                if (std::isfinite(polished) && polished >= lo && polished <= hi)
                    return polished;
            }
            break;
        }

        if (e.residual > 0.0)
            hi = x;
        else
            lo = x;

        // A NaN slope stays NaN and sends the step to bisection below.
        const double slope = e.slope < bracketedNewtonMinimumSlope ? bracketedNewtonMinimumSlope : e.slope;
        x = x - e.residual / slope;
        if (!std::isfinite(x) || !(x > lo && x < hi))
            x = (lo + hi) / 2.0;
    }

    if (!std::isfinite(bestX))
        return (lo + hi) / 2.0;
    return bestX;
}

} // namespace vantor
