/*
 * Splits the details toggle button into a square picture at the left and a text area beside it,
 * clamping every extent at zero.
 */
#include "editor/ButtonGeometry.h"

#include <algorithm>

juce::Rectangle<float> togglePictureArea (int buttonHeight)
{
    const float side = std::max (static_cast<float> (buttonHeight) - 4.0f, 0.0f);
    return { 3.0f, 2.0f, side, side };
}

juce::Rectangle<int> buttonTextArea (int buttonWidth, int buttonHeight)
{
    const int reducedW = std::max (buttonWidth - 8, 0);
    const int reducedH = std::max (buttonHeight - 4, 0);
    // Strip is the picture's width plus its gap. For example, 215 × 37 gives strip 35 and text
    // area (39, 2, 172, 33).
    const int strip = std::max (std::min (reducedW, buttonHeight - 2), 0);
    return { 4 + strip, 2, reducedW - strip, reducedH };
}
