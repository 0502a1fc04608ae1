/*
 * Repairs settings in place or on a copy, field by field: non-finite values take a fallback and
 * everything else is clamped to its range. driveTaperDb turns a drive position into preamp gain by
 * linear interpolation along the triode's row of the taper table.
 */
#include "circuit/CircuitSettings.h"

#include <cmath>

namespace vantor
{
namespace
{
void sanitiseDouble(double& value, double fallback, double minimum, double maximum)
{
    // Finiteness is tested first, so NaN and infinities take the fallback unclamped rather than
    // slipping past both comparisons.
    if (!std::isfinite(value))
        value = fallback;
    else if (value > maximum)
        value = maximum;
    else if (value < minimum)
        value = minimum;
}

// Replaces a master setting that is not a number (the one fallback that is not the factory value).
constexpr double masterFallback = 0.55;

void sanitiseInteger(std::int32_t& value, std::int32_t maximum)
{
    if (value > maximum)
        value = maximum;
    else if (value < 0)
        value = 0;
}
} // namespace

void sanitiseCircuitSettings(CircuitSettings& s)
{
    const CircuitSettings& d = defaultCircuitSettings;
    // Master alone falls back to 0.55 instead of its 0.5 default.
    sanitiseDouble(s.master, masterFallback, 0.0, 1.0);
    sanitiseDouble(s.tone, d.tone, 0.0, 1.0);
    sanitiseDouble(s.presence, d.presence, 0.0, 1.0);
    sanitiseDouble(s.sag, d.sag, 0.0, 1.0);
    sanitiseDouble(s.bias, d.bias, 0.0, 1.0);
    sanitiseDouble(s.feedback, d.feedback, 0.0, 1.0);
    sanitiseDouble(s.transformer, d.transformer, 0.0, 1.0);
    sanitiseDouble(s.outputDb, d.outputDb, -48.0, 12.0);
    sanitiseDouble(s.reservoirUf, d.reservoirUf, 16.0, 220.0);
    sanitiseDouble(s.couplingNf, d.couplingNf, 4.7, 100.0);
    sanitiseInteger(s.triode, triodeChoiceMaximum);
    sanitiseInteger(s.pentode, pentodeChoiceMaximum);
    sanitiseInteger(s.rectifier, rectifierChoiceMaximum);
    sanitiseDouble(s.drive, d.drive, 0.0, 1.0);
    sanitiseInteger(s.compensationMode, compensationModeMaximum);
}

CircuitSettings sanitisedCircuitSettings(const CircuitSettings& settings)
{
    CircuitSettings copy = settings;
    sanitiseCircuitSettings(copy);
    return copy;
}

double driveTaperDb(std::int32_t triodeIndex, double drive)
{
    const int row =
        triodeIndex > triodeChoiceMaximum ? triodeChoiceMaximum : (triodeIndex < 0 ? 0 : static_cast<int>(triodeIndex));

    double d = drive;
    if (d > 1.0)
        d = 1.0;
    else if (!(d >= 0.0)) // below zero or NaN
        d = 0.0;

    // The position is scaled onto the four segments. Drive 0.6 gives p = 2.4 and segment 2, so for
    // a 12AX7 the result is -6 + 18 × 0.4 = 1.2 dB. Drive 1 gives p = 4, which is capped to
    // segment 3 and yields the last point, 42 dB.
    const double p = 4.0 * d;
    int segment = static_cast<int>(p);
    if (segment > 3)
        segment = 3;

    const double* t = driveTaperTable[row];
    return t[segment] + (t[segment + 1] - t[segment]) * (p - static_cast<double>(segment));
}
} // namespace vantor
