/*
 * Computes a knob's centre, radius and pointer angle from the slider's drawing box and position.
 * From these it derives the boxes for the knob's shadow, picture and focus ring, its scale ticks
 * and its accent colour.
 */
#include "editor/KnobGeometry.h"
#include "editor/Palette.h"

#include <algorithm>
#include <cmath>

juce::Rectangle<float> KnobGeometry::knobBounds() const
{
    return { left(), top(), diameter(), diameter() };
}

juce::Rectangle<float> KnobGeometry::shadowBounds() const
{
    return { left() - 4.0f, top() + 1.0f, diameter() + 8.0f, diameter() + 8.0f };
}

juce::Rectangle<float> KnobGeometry::pictureBounds() const
{
    // Grows by 0.2 R on each side, making the picture 2.4 R wide so it overlaps the knob's edge.
    const float grow = 0.2f * radius;
    return { left() - grow, top() - grow, 2.4f * radius, 2.4f * radius };
}

juce::Rectangle<float> KnobGeometry::focusRingBounds() const
{
    return { left() - 16.0f, top() - 16.0f, diameter() + 32.0f, diameter() + 32.0f };
}

KnobGeometry KnobGeometry::compute (int x, int y, int width, int height, float sliderPosProportional,
                                    float rotaryStartAngle, float rotaryEndAngle)
{
    // 26 is twice the 13-unit margin, clamped so a tiny slider gives radius 0. For example, 140 ×
    // 160 at (0, 0) gives 114 × 134 usable, radius 49.02 and centre (70, 80).
    const float usableW = static_cast<float> (std::max (width - 26, 0));
    const float usableH = static_cast<float> (std::max (height - 26, 0));

    KnobGeometry k;
    k.radius = 0.43f * std::min (usableW, usableH);
    k.centreX = static_cast<float> (x) + margin + usableW / 2.0f;
    k.centreY = static_cast<float> (y) + margin + usableH / 2.0f;
    // Linear between start and end, so position 0.5 on a 1.2π–2.8π dial points at 2π, twelve
    // o'clock.
    k.pointerAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    return k;
}

KnobTick knobTick (const KnobGeometry& knob, int index, float sliderPosProportional, float rotaryStartAngle,
                   float rotaryEndAngle)
{
    // Ticks split the sweep into tenths. Indexes 0, 5 and 10 are long, starting 5 units past the
    // rim instead of 7.5.
    const float t = static_cast<float> (index) / 10.0f;
    const bool isLong = index % 5 == 0;

    KnobTick tick;
    tick.angle = rotaryStartAngle + t * (rotaryEndAngle - rotaryStartAngle);
    tick.innerRadius = knob.radius + (isLong ? 5.0f : 7.5f);
    tick.outerRadius = knob.radius + 11.0f;
    // A tick is lit once the position reaches its fraction, so position 0 lights tick 0 alone.
    tick.lit = sliderPosProportional >= t;
    return tick;
}

juce::Point<float> pointAtAngle (float cx, float cy, float radius, float angle)
{
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

juce::Colour knobAccentColour (const juce::String& sliderComponentId)
{
    return sliderComponentId == "output" ? palette::sage : palette::amber;
}
