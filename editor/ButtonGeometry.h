#pragma once

#include <juce_graphics/juce_graphics.h>

// Areas of the details toggle button in its own pixels: the switch picture sits in a square at the left end,
// the text to its right.
juce::Rectangle<float> togglePictureArea (int buttonHeight);
juce::Rectangle<int> buttonTextArea (int buttonWidth, int buttonHeight);
