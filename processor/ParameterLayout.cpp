#include "processor/ParameterLayout.h"

#include <memory>

juce::String driveValueToText (float value, int /*maximumStringLength*/)
{
    // 0.23809524f is the single-precision number nearest to 1 / 4.2.
    const float shown = value * 0.23809524f;
    return juce::String (shown, 2, false);
}

float driveTextToValue (const juce::String& text)
{
    return text.getFloatValue() * 4.2f;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addFloatParameter = [&layout] (const char* identifier, const char* name, float minimum,
                                        float maximum, float defaultValue, const char* label,
                                        float interval)
    {
        juce::NormalisableRange<float> range (minimum, maximum, interval, 1.0f);
        auto attributes = juce::AudioParameterFloatAttributes().withLabel (label);
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { identifier, 1 },
                                                                 name, range, defaultValue, attributes));
    };

    auto addChoiceParameter = [&layout] (const char* identifier, const char* name,
                                         const juce::StringArray& choices, int defaultIndex)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { identifier, 1 },
                                                                  name, choices, defaultIndex,
                                                                  juce::AudioParameterChoiceAttributes()));
    };

    {
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withStringFromValueFunction (driveValueToText)
                              .withValueFromStringFunction (driveTextToValue);
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "drive", 1 }, "Drive",
                                                                 juce::NormalisableRange<float> (0.0f, 42.0f, 0.1f, 1.0f),
                                                                 14.7f, attributes));
    }

    addFloatParameter ("master", "Power", 0.0f, 1.0f, 0.5f, "", 0.001f);
    addFloatParameter ("tone", "Tone", 0.0f, 1.0f, 0.5f, "", 0.001f);
    addFloatParameter ("presence", "Presence", 0.0f, 1.0f, 0.4f, "", 0.001f);
    addFloatParameter ("sag", "Sag", 0.0f, 1.0f, 0.5f, "", 0.001f);
    addFloatParameter ("output", "Output", -36.0f, 6.0f, -12.0f, "dB", 0.1f);

    addChoiceParameter ("triode", "Preamp tube", { "12AX7", "12AT7", "12AU7" }, 0);
    addChoiceParameter ("pentode", "Power tube", { "EL34", "6L6GC", "EL84", "KT88" }, 0);
    addChoiceParameter ("rectifier", "Rectifier", { "Silicon", "GZ34", "5U4G" }, 1);

    addFloatParameter ("bias", "Bias", 0.0f, 1.0f, 0.5f, "", 0.001f);
    addFloatParameter ("feedback", "Negative feedback", 0.0f, 1.0f, 0.35f, "", 0.001f);
    addFloatParameter ("transformer", "Transformer iron", 0.0f, 1.0f, 0.5f, "", 0.001f);
    addFloatParameter ("reservoir", "Reservoir capacitance", 16.0f, 150.0f, 47.0f, "uF", 1.0f);
    addFloatParameter ("coupling", "Preamp coupling capacitance", 4.7f, 100.0f, 22.0f, "nF", 0.1f);

    addChoiceParameter ("oversampling", "Oversampling", { "1x", "2x", "4x" }, 0);

    return layout;
}
