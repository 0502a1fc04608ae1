/*
 * Declares the look-and-feel as a class nested in the plugin editor. It is built from the embedded
 * pictures by default, or from a caller's AmpPictures. It overrides the JUCE V4 hooks for button
 * drawing, fonts and rotary sliders, and it keeps its six decoded pictures as public members.
 */
#pragma once

#include "editor/PluginEditor.h"

// The editor's look-and-feel: widget colours, fonts, the six pictures and the knob and button drawing.
class VANTORAudioProcessorEditor::AmpLookAndFeel : public juce::LookAndFeel_V4
{
public:
    AmpLookAndFeel();
    explicit AmpLookAndFeel (const AmpPictures& pictures);
    ~AmpLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // Each picture is an invalid image when its bytes were missing or failed to decode, so test
    // isValid() before drawing it.
    juce::Image fascia;
    juce::Image knob;
    juce::Image toggleOn;
    juce::Image toggleOff;
    juce::Image pilotAmber;
    juce::Image pilotRed;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpLookAndFeel)
};
