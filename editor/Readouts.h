#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

// The faceplate's animated read-outs as pure functions of the values they show.
namespace readouts
{
// The values the faceplate's read-outs show.
struct Readings
{
    float outputLevel = 0.0f;       // linear, for the needle
    float supplyVoltage = 0.0f;     // volts
    float outputPairCurrent = 0.0f; // amperes, shown with the details panel open
    bool clipping = false;          // the clip lamp's state
};

// A value the processor publishes for the editor, read without a lock.
inline float readPublished (const std::atomic<float>& value) noexcept
{
    return value.load (std::memory_order_relaxed);
}

// Per-tick smoothing factors of the 24 Hz meter timer.
inline constexpr float levelSmoothing = 0.3f;
inline constexpr float supplySmoothing = 0.18f;
inline constexpr float currentSmoothing = 0.18f;

// One timer step of a shown value towards a published one. A published value that is not finite is
// taken as 0, so the shown value never becomes NaN or infinite.
float smoothTowards (float shown, float published, float factor) noexcept;

// A published value as the editor takes it over: finite values as they are, anything else as 0.
float finiteOrZero (float value) noexcept;

// Needle angle of the output meter (radians clockwise from twelve o'clock) for a linear level:
// -42 dB and below on the first tick (-0.94), 0 dB and above on the last (0.86).
float needleAngle (float level) noexcept;

// Angle of tick i (0..12) of the meter scale.
float meterTickAngle (int index) noexcept;

// The lamp shows "CLIP" while the processor's output level is 1.0 or more.
bool isClipping (float outputLevel) noexcept;

// "392 V" for 391.6 V, "STANDBY" for 0 or less.
juce::String supplyText (float volts);

// "95.3 mA  /  OUTPUT PAIR" for 0.0953 A.
juce::String currentText (float amperes);

// The part of a read-out's text that varies, written without allocating: two values whose keys are
// equal have equal texts, so a read-out needs drawing again only when its key changes.
using TextKey = std::array<char, 48>;
TextKey supplyTextKey (float volts) noexcept;
TextKey currentTextKey (float amperes) noexcept;
} // namespace readouts
