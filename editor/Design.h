#pragma once

#include <juce_graphics/juce_graphics.h>

// The design space in which the editor places its controls and draws its faceplate: 1020 units wide and
// 640 high, or 900 high with the circuit-details panel open, scaled to the editor's size by separate
// horizontal and vertical factors. A rectangle here is (x, y, width, height) in design units; the layout
// and the painting both take theirs from this file.
namespace design
{
inline constexpr int width = 1020;
inline constexpr int closedHeight = 640;
inline constexpr int openHeight = 900;

constexpr int heightFor (bool detailsOpen) noexcept
{
    return detailsOpen ? openHeight : closedHeight;
}

// The sizes a user or host may give the editor, in pixels; the heights follow the widths at the ratio of
// the design space (850 x 640 / 1020 is 533.3, given as 534).
struct SizeLimits
{
    int minWidth, minHeight, maxWidth, maxHeight;
};
inline constexpr SizeLimits closedSizeLimits { 850, 534, 1530, 960 };
inline constexpr SizeLimits openSizeLimits { 850, 750, 1530, 1350 };

constexpr SizeLimits sizeLimitsFor (bool detailsOpen) noexcept
{
    return detailsOpen ? openSizeLimits : closedSizeLimits;
}

// Design units to an editor's pixels.
struct Scale
{
    float x = 1.0f, y = 1.0f;

    juce::AffineTransform transform() const noexcept { return juce::AffineTransform::scale (x, y); }
};

inline Scale scaleFor (int pixelWidth, int pixelHeight, bool detailsOpen) noexcept
{
    return { static_cast<float> (pixelWidth) / static_cast<float> (width),
             static_cast<float> (pixelHeight) / static_cast<float> (heightFor (detailsOpen)) };
}

// A row of equal controls: entry i stands pitch × i to the right of the first.
struct Row
{
    float x, pitch, y, width, height;

    juce::Rectangle<float> at (int index) const noexcept
    {
        return { x + pitch * static_cast<float> (index), y, width, height };
    }
};

// Controls.
inline constexpr Row frontDials { 55.0f, 154.0f, 258.0f, 140.0f, 202.0f };
inline constexpr Row frontChoices { 60.0f, 218.0f, 522.0f, 197.0f, 66.0f };
inline constexpr Row detailsDials { 51.0f, 146.0f, 685.0f, 140.0f, 185.0f };
inline const juce::Rectangle<float> detailsButton { 744.0f, 548.0f, 215.0f, 37.0f };
inline const juce::Rectangle<float> qualityChoice { 790.0f, 685.0f, 169.0f, 54.0f };

// Panels behind the controls.
inline const juce::Rectangle<float> knobPanel { 30.0f, 195.0f, 960.0f, 286.0f };
inline const juce::Rectangle<float> detailsPanel { 30.0f, 646.0f, 960.0f, 229.0f };

// Areas that hold everything each read-out draws.
inline const juce::Rectangle<float> meterArea { 450.0f, 49.0f, 250.0f, 106.0f };       // the meter's housing
inline const juce::Rectangle<float> supplyValueArea { 745.0f, 84.0f, 175.0f, 32.0f };  // the B+ value's text box
inline const juce::Rectangle<float> currentTextArea { 685.0f, 655.0f, 275.0f, 20.0f }; // the current's text box
inline const juce::Rectangle<float> lampGlowArea { 931.0f, 72.0f, 30.0f, 30.0f };
inline const juce::Rectangle<float> lampPictureArea { 929.0f, 70.0f, 34.0f, 34.0f };
inline const juce::Rectangle<float> lampTextArea { 920.0f, 107.0f, 52.0f, 18.0f };
inline const juce::Rectangle<float> lampArea = lampPictureArea.getUnion (lampTextArea).getUnion (lampGlowArea);
} // namespace design
