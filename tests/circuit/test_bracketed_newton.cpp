#include "circuit/BracketedNewton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using vantor::NewtonEvaluation;

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Runs the solve on a synthetic residual and records every point it evaluates.
struct Recorded
{
    double result;
    std::vector<double> points;
    std::vector<double> residuals;
};

Recorded solve(double guess, double lo, double hi, double tolerance,
               const std::function<NewtonEvaluation(double)>& residual)
{
    Recorded r;
    r.result = vantor::bracketedNewtonSolve(guess, lo, hi, tolerance, [&](double x) {
        r.points.push_back(x);
        const NewtonEvaluation e = residual(x);
        r.residuals.push_back(e.residual);
        return e;
    });
    return r;
}

NewtonEvaluation cubic(double x)
{
    return { x * x * x + x - 10.0, 3.0 * x * x + 1.0 };
}
} // namespace

TEST(BracketedNewton, ConvergesOnAnIncreasingResidual)
{
    const Recorded r = solve(0.0, -100.0, 100.0, 1e-12, cubic);
    EXPECT_NEAR(r.result, 2.0, 1e-12);
    EXPECT_LT(std::fabs(cubic(r.result).residual), 1e-12);
    EXPECT_LT(r.points.size(), 20u);
    EXPECT_EQ(r.result, r.points.back());
}

TEST(BracketedNewton, StartsFromTheClampedGuessOrTheMidpoint)
{
    struct Case
    {
        double guess;
        double firstPoint;
    };
    for (const Case& k : { Case { 500.0, 100.0 }, Case { -500.0, -10.0 }, Case { notANumber, 45.0 },
                           Case { std::numeric_limits<double>::infinity(), 45.0 }, Case { 3.0, 3.0 } })
    {
        const Recorded r = solve(k.guess, -10.0, 100.0, 1e-12, cubic);
        ASSERT_FALSE(r.points.empty());
        EXPECT_EQ(r.points.front(), k.firstPoint) << "guess " << k.guess;
        EXPECT_NEAR(r.result, 2.0, 1e-12);
    }
}

TEST(BracketedNewton, ReturnsTheClampedGuessWhenItIsAlreadyWithinTolerance)
{
    const Recorded inside = solve(2.0, 0.0, 5.0, 1e-9, cubic);
    EXPECT_EQ(inside.points.size(), 1u);
    EXPECT_EQ(inside.result, 2.0);

    // The root sits on the bracket's end; the guess beyond it is clamped onto it.
    const Recorded clamped = solve(7.0, 0.0, 2.0, 1e-9, cubic);
    EXPECT_EQ(clamped.points.size(), 1u);
    EXPECT_EQ(clamped.result, 2.0);
}

TEST(BracketedNewton, BisectsWhenNewtonLeavesTheBracket)
{
    // A reported slope far too small throws Newton out of the bracket every time.
    const Recorded r = solve(0.0, -1.0, 3.0, 1e-9, [](double x) { return NewtonEvaluation { x - 1.0, 1e-20 }; });
    ASSERT_GE(r.points.size(), 3u);
    // First point 0 is below the root: the bracket becomes [0, 3] and Newton's step lands far
    // outside, so the next point is its midpoint.
    EXPECT_EQ(r.points[1], 1.5);
    // 1.5 is above the root: bracket [0, 1.5], midpoint 0.75.
    EXPECT_EQ(r.points[2], 0.75);
    EXPECT_NEAR(r.result, 1.0, 1e-9);
}

TEST(BracketedNewton, BisectsWhenNewtonIsNotFinite)
{
    for (double badSlope : { notANumber, 0.0, -5.0 })
    {
        // A slope of 0 or below is raised to 1e-15 (a step far out of the bracket); a NaN slope
        // gives a NaN step. Both must fall back to the midpoint.
        const Recorded r = solve(-1.0, -2.0, 2.0, 1e-9, [badSlope](double x) {
            return NewtonEvaluation { x - 0.5, badSlope };
        });
        ASSERT_GE(r.points.size(), 2u);
        EXPECT_EQ(r.points[1], 0.5) << "slope " << badSlope; // midpoint of [-1, 2]
        EXPECT_EQ(r.result, 0.5);
    }
}

TEST(BracketedNewton, NonFiniteResidualsNeverBecomeTheBestPoint)
{
    // NaN below 0.7; a finite, growing residual above.
    const Recorded r = solve(0.0, 0.0, 1.0, 1e-30, [](double x) {
        return x < 0.7 ? NewtonEvaluation { notANumber, 1.0 } : NewtonEvaluation { 1.0 + x, 1.0 };
    });
    EXPECT_EQ(r.points.size(), static_cast<std::size_t>(vantor::bracketedNewtonMaxEvaluations));
    EXPECT_GE(r.result, 0.7);

    double best = std::numeric_limits<double>::infinity();
    double bestX = notANumber;
    for (std::size_t i = 0; i < r.points.size(); ++i)
        if (std::fabs(r.residuals[i]) < best)
        {
            best = std::fabs(r.residuals[i]);
            bestX = r.points[i];
        }
    EXPECT_EQ(r.result, bestX);
}

TEST(BracketedNewton, AllNonFiniteResidualsReturnTheClampedGuess)
{
    const Recorded r = solve(9.0, -1.0, 4.0, 1e-9, [](double) { return NewtonEvaluation { notANumber, notANumber }; });
    EXPECT_EQ(r.points.size(), static_cast<std::size_t>(vantor::bracketedNewtonMaxEvaluations));
    EXPECT_EQ(r.result, 4.0);
}

TEST(BracketedNewton, StopsAtItsCapAndReturnsItsBestPoint)
{
    // A residual with a jump at its root never gets below the tolerance: the solve must use up
    // its 40 evaluations and hand back the point with the smallest |F|.
    auto jump = [](double x) {
        const double f = x < 0.3 ? (x - 0.3) - 1e-3 : (x - 0.3) + 1e-3;
        return NewtonEvaluation { f + (x > 0.3 ? 0.5 * (x - 0.3) * (x - 0.3) : 0.0), 1.0 };
    };
    const Recorded r = solve(0.29, 0.0, 1.0, 1e-9, jump);
    ASSERT_EQ(r.points.size(), static_cast<std::size_t>(vantor::bracketedNewtonMaxEvaluations));

    std::size_t bestIndex = 0;
    for (std::size_t i = 1; i < r.points.size(); ++i)
        if (std::fabs(r.residuals[i]) < std::fabs(r.residuals[bestIndex]))
            bestIndex = i;
    EXPECT_EQ(r.result, r.points[bestIndex]);
    for (double f : r.residuals)
        EXPECT_GE(std::fabs(f), 1e-3);
}

TEST(BracketedNewton, BestPointWinsOverALaterWorseIterate)
{
    // The residual is small at the guess but the slope sends Newton away and every later point
    // is worse; the solver must come back with the guess.
    const Recorded r = solve(0.5, 0.0, 1.0, 1e-12, [](double x) {
        if (x == 0.5)
            return NewtonEvaluation { 1e-6, 1e-9 };
        return NewtonEvaluation { 1.0 + x, 1.0 }; // never below 1
    });
    EXPECT_EQ(r.points.size(), static_cast<std::size_t>(vantor::bracketedNewtonMaxEvaluations));
    EXPECT_NE(r.points.back(), 0.5);
    EXPECT_EQ(r.result, 0.5);
}
