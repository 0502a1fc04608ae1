/*
 * Finds the valve's first breakpoint segment whose upper end reaches the gain and interpolates
 * within it. Halfway through segment 2 gives (2 + 0.5) × 0.25 = 0.625.
 */
#include "processor/DriveTaperInverse.h"

#include "circuit/CircuitSettings.h"

#include <algorithm>

double driveTaperInverse (std::int32_t triodeIndex, double gainDb)
{
    const int row = std::clamp (static_cast<int> (triodeIndex), 0, vantor::driveTaperRows - 1);
    const auto& breakpoints = vantor::driveTaperTable[row];

    for (int segment = 0; segment < vantor::driveTaperPoints - 1; ++segment)
    {
        const double lower = breakpoints[segment];
        const double upper = breakpoints[segment + 1];

        if (upper >= gainDb)
        {
            const double t = std::clamp ((gainDb - lower) / (upper - lower), 0.0, 1.0);
            return (segment + t) * 0.25;
        }
    }

    return 1.0;
}
