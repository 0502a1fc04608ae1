#pragma once

#include <cmath>

// A single-precision layout value rounded to the nearest integer, ties to even.
inline int nearest (float value) noexcept
{
    return static_cast<int> (std::nearbyint (value));
}
