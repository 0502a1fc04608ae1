// The faceplate pictures, each drawn by a file of its own, and a preview of them in place.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace assets
{
// fascia.png: the brushed panel in its frame, with four screws.
juce::Image drawFascia();

// knob.png: the fluted knob, head-on.
juce::Image drawKnob();

// toggle_on.png (lever up) and toggle_off.png (lever down): the chrome toggle on its plate.
juce::Image drawToggle(bool leverUp);

// pilot_amber.png and pilot_red.png: the lit jewel lens in its bezel.
enum class PilotColour
{
    amber,
    red
};
juce::Image drawPilotLamp(PilotColour colour);

// A rough stand-in for the editor with the pictures in place, at a scale of the editor's size.
juce::Image makePreview(const juce::Image& fascia, const juce::Image& knob, const juce::Image& on,
                        const juce::Image& off, const juce::Image& amber, const juce::Image& red, float scale);
} // namespace assets
