/*
 * Declares the processor's parameters in host order, each under identifier version 1. The order is
 * drive, four 0..1 front controls, output in dB, the three valve and rectifier choices, five
 * detail controls, then oversampling. Every default except oversampling comes from the circuit's
 * factory settings. Drive is stored in dB but shown and typed as 0..10 through a matching pair of
 * conversion functions.
 */
#include "processor/ParameterLayout.h"

#include "circuit/CircuitSettings.h"

#include <memory>

namespace
{
// The drive control shows its 0..driveMaximumDb range as 0..10.
constexpr double driveShownMaximum = 10.0;
// Reciprocal factors: driveMaximumDb shows as 10, and typing 10 stores driveMaximumDb.
constexpr float driveShownPerDb = static_cast<float> (driveShownMaximum / vantor::driveMaximumDb);
constexpr float driveDbPerShown = static_cast<float> (vantor::driveMaximumDb / driveShownMaximum);

// The factory value of a setting, as the parameter's default.
constexpr float factory (double value)
{
    return static_cast<float> (value);
}
} // namespace

juce::String driveValueToText (float value, int /*maximumStringLength*/)
{
    // Always two decimal places, so a shown value of 5 prints as 5.00.
    const float shown = value * driveShownPerDb;
    return juce::String (shown, 2, false);
}

float driveTextToValue (const juce::String& text)
{
    // Text that does not parse as a number reads as 0, which stores 0 dB.
    return text.getFloatValue() * driveDbPerShown;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Every default below reads from this one copy of the factory settings.
    constexpr vantor::CircuitSettings defaults = vantor::defaultCircuitSettings;

    auto addFloatParameter = [&layout] (const char* identifier, const char* name, float minimum, float maximum,
                                        float defaultValue, const char* label, float interval) {
        // Skew 1 keeps each range linear. The interval snaps values to that step, such as 0.001 on
        // the 0..1 controls.
        juce::NormalisableRange<float> range (minimum, maximum, interval, 1.0f);
        auto attributes = juce::AudioParameterFloatAttributes().withLabel (label);
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { identifier, 1 }, name, range,
                                                                 defaultValue, attributes));
    };

    auto addChoiceParameter = [&layout] (const char* identifier, const char* name, const juce::StringArray& choices,
                                         int defaultIndex) {
        layout.add (std::make_unique<juce::AudioParameterChoice> (
            juce::ParameterID { identifier, 1 }, name, choices, defaultIndex, juce::AudioParameterChoiceAttributes()));
    };

    {
        // Drive is added by hand because it needs the text conversion functions, which the helper
        // lambda does not take.
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withStringFromValueFunction (driveValueToText)
                              .withValueFromStringFunction (driveTextToValue);
        // The default is stored in dB: the factory drive fraction times driveMaximumDb, the
        // inverse of the snapshot's division.
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { "drive", 1 }, "Drive",
            juce::NormalisableRange<float> (0.0f, factory (vantor::driveMaximumDb), 0.1f, 1.0f),
            factory (defaults.drive * vantor::driveMaximumDb), attributes));
    }

    addFloatParameter ("master", "Power", 0.0f, 1.0f, factory (defaults.master), "", 0.001f);
    addFloatParameter ("tone", "Tone", 0.0f, 1.0f, factory (defaults.tone), "", 0.001f);
    addFloatParameter ("presence", "Presence", 0.0f, 1.0f, factory (defaults.presence), "", 0.001f);
    addFloatParameter ("sag", "Sag", 0.0f, 1.0f, factory (defaults.sag), "", 0.001f);
    addFloatParameter ("output", "Output", -36.0f, 6.0f, factory (defaults.outputDb), "dB", 0.1f);

    // The position of each entry is the index the snapshot rounds to, so reordering a list changes
    // which entry a stored index selects.
    addChoiceParameter ("triode", "Preamp tube", { "12AX7", "12AT7", "12AU7" }, defaults.triode);
    addChoiceParameter ("pentode", "Power tube", { "EL34", "6L6GC", "EL84", "KT88" }, defaults.pentode);
    addChoiceParameter ("rectifier", "Rectifier", { "Silicon", "GZ34", "5U4G" }, defaults.rectifier);

    addFloatParameter ("bias", "Bias", 0.0f, 1.0f, factory (defaults.bias), "", 0.001f);
    addFloatParameter ("feedback", "Negative feedback", 0.0f, 1.0f, factory (defaults.feedback), "", 0.001f);
    addFloatParameter ("transformer", "Transformer iron", 0.0f, 1.0f, factory (defaults.transformer), "", 0.001f);
    addFloatParameter ("reservoir", "Reservoir capacitance", 16.0f, 150.0f, factory (defaults.reservoirUf), "uF", 1.0f);
    addFloatParameter ("coupling", "Preamp coupling capacitance", 4.7f, 100.0f, factory (defaults.couplingNf), "nF",
                       0.1f);

    // Defaults to 1x. Its three entries match the snapshot's clamp to index 2, which gives factor
    // 4.
    addChoiceParameter ("oversampling", "Oversampling", { "1x", "2x", "4x" }, 0);

    return layout;
}
