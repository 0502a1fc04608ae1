#pragma once

#include <juce_graphics/juce_graphics.h>

// Geometry of a drawn knob in the slider's own pixels. Angles are radians clockwise from twelve o'clock.
struct KnobGeometry
{
    static constexpr float margin = 13.0f; // room for the scale and the focus ring on every side
    static constexpr int numTicks = 11;

    float radius = 0.0f; // R
    float centreX = 0.0f, centreY = 0.0f;
    float pointerAngle = 0.0f; // theta

    float diameter() const noexcept { return 2.0f * radius; }
    float left() const noexcept { return centreX - radius; }
    float top() const noexcept { return centreY - radius; }

    juce::Rectangle<float> knobBounds() const;      // (left, top, D, D)
    juce::Rectangle<float> shadowBounds() const;    // knob bounds moved down 5, grown by 4
    juce::Rectangle<float> pictureBounds() const;   // knob bounds grown by 0.2 R
    juce::Rectangle<float> focusRingBounds() const; // knob bounds grown by 16

    static KnobGeometry compute (int x, int y, int width, int height, float sliderPosProportional,
                                 float rotaryStartAngle, float rotaryEndAngle);
};

struct KnobTick
{
    float angle = 0.0f;
    float innerRadius = 0.0f;
    float outerRadius = 0.0f;
    bool lit = false;
};

// Tick i (0..10) of the knob's scale.
KnobTick knobTick (const KnobGeometry& knob, int index, float sliderPosProportional, float rotaryStartAngle,
                   float rotaryEndAngle);

// The point at radius r and angle a (clockwise from twelve o'clock) around (cx, cy).
juce::Point<float> pointAtAngle (float cx, float cy, float radius, float angle);

// The accent of a knob: sage for the slider whose component ID is "output", amber for all others.
juce::Colour knobAccentColour (const juce::String& sliderComponentId);
