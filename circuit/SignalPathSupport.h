#pragma once

// Helpers and limits shared by the stage files of the channel step (ChannelSignalPath.cpp,
// InputNetwork.cpp, PreampStages.cpp, ToneFilter.cpp, PhaseInverter.cpp, OutputStage.cpp,
// LoudspeakerFeedback.cpp). Not part of the library's interface.

#include "circuit/ChannelCircuitState.h"
#include "circuit/GridSolvers.h"

#include <cmath>
#include <cstring>

namespace vantor::signal_path
{

// Residual tolerance of the bracketed node solves.
inline constexpr double solverTolerance = 1e-11;
// V, every plate voltage is clamped to 0..this after its solve.
inline constexpr double plateVoltageLimit = 650.0;
// Values that decay towards zero are stored as exactly 0 below this magnitude.
inline constexpr double flushThreshold = 1e-28;

inline double flushed(double x)
{
    return std::fabs(x) < flushThreshold ? 0.0 : x;
}

inline double clampTo(double x, double lo, double hi)
{
    return x > hi ? hi : (x < lo ? lo : x);
}

// Exact equality of two doubles, bit for bit (tells +0 from -0).
inline bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline void storeCoupling(CouplingState& coupling, const GridNetworkResult& g)
{
    coupling.capacitorVoltage = g.capacitorVoltage;
    coupling.gridVoltage = g.gridVoltage;
    coupling.seriesCurrent = g.seriesCurrent;
    coupling.gridCapCurrent = g.gridCapCurrent;
}

} // namespace vantor::signal_path
