/*
 * Pure helpers behind the read-outs. They cover a sanitiser and a one-step smoother for published
 * values, the meter's angle mapping, and text builders paired with fixed-size keys whose digits
 * match the text's.
 */
#include "editor/Readouts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace
{
constexpr const char* standbyText = "STANDBY";
}

namespace readouts
{
float finiteOrZero (float value) noexcept
{
    return std::isfinite (value) ? value : 0.0f;
}

float smoothTowards (float shown, float published, float factor) noexcept
{
    return shown + (finiteOrZero (published) - shown) * factor;
}

float needleAngle (float level) noexcept
{
    // Level 0.1 is -20 dB, so n = 22/42 ≈ 0.524 and the angle ≈ 1.8 × 0.524 − 0.94 ≈ 0.003. Zero
    // or negative levels take -60 dB, which the limit then pins to the first tick.
    const float dB = level > 0.0f ? std::max (20.0f * std::log10 (level), -60.0f) : -60.0f;
    const float n = juce::jlimit (0.0f, 1.0f, (dB + 42.0f) / 42.0f);
    return 1.8f * n - 0.94f;
}

float meterTickAngle (int index) noexcept
{
    // Tick 0 sits at -0.94 and tick 12 at 1.8 − 0.94 = 0.86, the needle's two ends.
    return 0.15f * static_cast<float> (index) - 0.94f;
}

bool isClipping (float outputLevel) noexcept
{
    return outputLevel >= 1.0f;
}

juce::String supplyText (float volts)
{
    if (volts > 0.0f)
        return juce::String (juce::roundToInt (volts)) + " V";

    return standbyText;
}

juce::String currentText (float amperes)
{
    return juce::String (amperes * 1000.0f, 1) + " mA  /  OUTPUT PAIR";
}

TextKey supplyTextKey (float volts) noexcept
{
    TextKey key {};
    // The last byte is left out of the write; to_chars adds no terminator, so the zero-filled
    // array stays terminated.
    if (volts > 0.0f)
        std::to_chars (key.data(), key.data() + key.size() - 1, juce::roundToInt (volts));
    else
        std::strcpy (key.data(), standbyText);
    return key;
}

// The same digits as the text's juce::String with one decimal place: both round the exact binary value
// correctly, in the classic locale.
TextKey currentTextKey (float amperes) noexcept
{
    TextKey key {};
    const double milliamperes = static_cast<double> (amperes * 1000.0f);
    // Converted to double first so to_chars rounds the float's exact value, as the comment above
    // relies on.
    std::to_chars (key.data(), key.data() + key.size() - 1, milliamperes, std::chars_format::fixed, 1);
    return key;
}
} // namespace readouts
