#pragma once

#include <cstdint>

// Drive position 0..1 at which the drive taper of a preamp valve (index clamped to 0..2) reaches
// a gain in dB: the exact inverse of vantor::driveTaperDb over the same table. A gain below the
// first breakpoint gives 0, one above the last gives 1.
double driveTaperInverse (std::int32_t triodeIndex, double gainDb);
