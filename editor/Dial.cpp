/*
 * Builds a rotary knob bound to one float parameter, with a title above, a caption below and an
 * editable value box. The constructor configures the slider and attaches it to the parameter. It
 * then replaces the attachment's text conversions with one of three schemes, chosen by parameter
 * ID and suffix, and sets the double-click default. Resizing scales every part from a 140-pixel
 * design width.
 */
#include "editor/Dial.h"
#include "editor/Nearest.h"
#include "editor/Palette.h"

const juce::String VANTORAudioProcessorEditor::Dial::resetHint {
    "  Double-click to reset. Shift-drag for fine adjustment."
};

VANTORAudioProcessorEditor::Dial::Dial (juce::AudioProcessorValueTreeState& parameterTree, const char* parameterId,
                                        const char* title, const char* caption, const char* tooltipText,
                                        const char* suffix)
{
    const juce::String id (parameterId);
    const juce::String tip (tooltipText);
    const juce::String suffixText (suffix);

    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, palette::cream);
    titleLabel.setInterceptsMouseClicks (false, false);

    captionLabel.setText (caption, juce::dontSendNotification);
    captionLabel.setJustificationType (juce::Justification::centred);
    captionLabel.setColour (juce::Label::textColourId, palette::warmGrey);
    captionLabel.setInterceptsMouseClicks (false, false);

    slider.setComponentID (id);
    slider.setName (title);
    slider.setTitle (title);
    slider.setDescription (tip);
    slider.setTooltip (tip + resetHint);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // Travel runs from 1.2π to 2.8π radians, a 288° sweep whose middle, 2π, is twelve o'clock. The
    // true argument stops the knob at the ends instead of wrapping.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f, true);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 96, 24);
    slider.setMouseDragSensitivity (180);
    // Holding Shift switches dragging to velocity mode for fine adjustment, with sensitivity 0.3,
    // threshold 1 and offset 0.
    slider.setVelocityModeParameters (0.3, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    slider.setWantsKeyboardFocus (true);
    slider.setScrollWheelEnabled (false);
    slider.setTextValueSuffix (suffixText);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (captionLabel);
    addAndMakeVisible (slider);

    // The attachment takes over the slider's range, value and text functions from the parameter;
    // the blocks below then overwrite those text functions.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameterTree, id, slider);

    // The attachment installed its own text conversions; these replace them.
    auto* parameter = parameterTree.getParameter (id);

    // Drive's text comes from the parameter itself, converting both ways between the slider's real
    // value and the parameter's 0–1 form.
    if (id == "drive")
    {
        if (parameter != nullptr)
        {
            slider.textFromValueFunction = [parameter] (double value) {
                return parameter->getText (parameter->convertTo0to1 (static_cast<float> (value)), 64);
            };
            slider.valueFromTextFunction = [parameter] (const juce::String& text) {
                return static_cast<double> (parameter->convertFrom0to1 (parameter->getValueForText (text)));
            };
        }
    }
    else if (suffixText.isNotEmpty())
    {
        // With a suffix, the value is shown as it is, to one decimal: 3.14 reads "3.1" followed by
        // the suffix.
        slider.textFromValueFunction = [] (double value) { return juce::String (value, 1); };
        slider.valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue(); };
    }
    else
    {
        // Without a suffix, the value is shown ten times larger: 0.47 reads "4.7", and typing
        // "4.7" sets 0.47.
        slider.textFromValueFunction = [] (double value) { return juce::String (value * 10.0, 1); };
        slider.valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue() * 0.1; };
    }

    // A missing parameter leaves the slider without a default to return to.
    if (parameter != nullptr)
    {
        const float defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        // A double-click, or an Alt-click, returns the knob to the parameter's default, converted
        // from 0–1 to the slider's range.
        slider.setDoubleClickReturnValue (true, static_cast<double> (defaultValue), juce::ModifierKeys::altModifier);
    }

    // Refreshes the value box so the new conversion shows at once rather than at the next value
    // change.
    slider.updateText();
}

VANTORAudioProcessorEditor::Dial::~Dial() = default;

void VANTORAudioProcessorEditor::Dial::resized()
{
    // Scale against a 140-pixel design width. A 210-pixel dial gives 1.5, so a 36-pixel title and
    // a 33-pixel caption.
    const float s = static_cast<float> (getWidth()) / 140.0f;
    auto area = getLocalBounds();

    titleLabel.setBounds (area.removeFromTop (nearest (24.0f * s)));
    captionLabel.setBounds (area.removeFromBottom (nearest (22.0f * s)));
    // The value box scales with the dial from 96 × 24; the slider takes what is left between the
    // two labels.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, nearest (96.0f * s), nearest (24.0f * s));
    slider.setBounds (area);
}
