/*
 * Draws the faceplate in design units after scaling the graphics context to the editor's size.
 * Helpers draw text, radial lines, screws, the body, the meter, the knob panel, the legends and
 * the details panel. faceplate::paint runs them in one fixed order and gates each step on whether
 * it belongs to the background or the read-out layer, so drawing the layers separately gives the
 * same picture as drawing both at once. needleBounds derives the needle's repaint box from the
 * same pivot and length used to draw it.
 */
#include "editor/AmpLookAndFeel.h"
#include "editor/Faceplate.h"
#include "editor/FontResolver.h"
#include "editor/Palette.h"
#include "editor/Readouts.h"

namespace
{
using readouts::Readings;
using LookAndFeel = VANTORAudioProcessorEditor::AmpLookAndFeel;

// The meter's pivot in design units; the needle, its bounds and the meter ticks all turn around
// this point.
constexpr float pivotX = 575.0f, pivotY = 151.0f;
constexpr float needleThickness = 1.8f;

// Each call sets colour and font on the context, so later drawing inherits them. The false
// argument adds no ellipsis when text overflows.
void drawText (juce::Graphics& g, const juce::String& text, juce::Colour colour, float size,
               juce::Rectangle<float> area, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (juce::Font (fonts::typefaceName(), size, juce::Font::plain));
    g.drawText (text, area, justification, false);
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Colour colour, float size, float x, float y, float w,
               float h, juce::Justification justification)
{
    drawText (g, text, colour, size, juce::Rectangle<float> (x, y, w, h), justification);
}

// Angles run clockwise from twelve o'clock, so y subtracts the cosine: angle 0 at radius 10 from
// (0, 0) reaches (0, -10), straight up.
void drawLineAtAngle (juce::Graphics& g, float cx, float cy, float angle, float r0, float r1, float thickness)
{
    const float s = std::sin (angle), c = std::cos (angle);
    g.drawLine (cx + r0 * s, cy - r0 * c, cx + r1 * s, cy - r1 * c, thickness);
}

// One slotted screw head centred on the point.
void drawScrew (juce::Graphics& g, float centreX, float centreY)
{
    const float cx = centreX, cy = centreY;

    g.setColour (palette::screwShadow);
    // The 12-unit shadow disc starts level with the head's top but reaches 1 unit past each side
    // and 2 units below it.
    g.fillEllipse (cx - 6.0f, cy - 5.0f, 12.0f, 12.0f);

    g.setGradientFill (
        juce::ColourGradient (palette::screwHeadTop, cx, cy - 5.0f, palette::screwHeadBottom, cx, cy + 5.0f, false));
    g.fillEllipse (cx - 5.0f, cy - 5.0f, 10.0f, 10.0f);

    g.setColour (palette::screwSlot);
    g.drawLine (cx - 2.5f, cy + 2.5f, cx + 2.5f, cy - 2.5f, 1.5f);
}

// Background, body, brushed finish, top panel, grille, title plate and title texts.
void paintBody (juce::Graphics& g, float H)
{
    using namespace palette;

    g.fillAll (faceplateBackground);
    // H is the design height, 640 or 900, so the body grows with the details panel and keeps a
    // 12-unit margin on every side.
    g.setGradientFill (juce::ColourGradient (bodyTop, 0.0f, 0.0f, bodyBottom, 0.0f, H, false));
    g.fillRoundedRectangle (12.0f, 12.0f, 996.0f, H - 24.0f, 12.0f);

    g.setColour (bodyBrushing);
    // Brushing lines are spaced 4 units apart from y 18; with H 640, the last one falls at 622.
    for (int y = 18; static_cast<float> (y) < H - 16.0f; y += 4)
        g.drawHorizontalLine (y, 18.0f, 1002.0f);

    g.setColour (topPanel);
    g.fillRoundedRectangle (30.0f, 30.0f, 960.0f, 146.0f, 8.0f);
    g.setColour (topPanelOutline);
    g.drawRoundedRectangle (30.0f, 30.0f, 960.0f, 146.0f, 8.0f, 1.0f);

    g.setColour (grilleDot);
    for (int y = 38; y <= 170; y += 6)
    {
        // Rows at y 38, 50, 62 and so on, where y % 12 == 2, shift 4 units right, which staggers
        // the grille.
        const float shift = (y % 12 == 2) ? 4.0f : 0.0f;
        for (int x = 39; x <= 975; x += 9)
            g.fillEllipse (static_cast<float> (x) + shift, static_cast<float> (y), 2.0f, 2.0f);
    }

    g.setColour (titlePlate);
    g.fillRoundedRectangle (58.0f, 48.0f, 345.0f, 108.0f, 4.0f);

    drawText (g, "VANTOR", cream, 45.0f, 78, 58, 310, 58, juce::Justification::centredLeft);
    drawText (g, "INTERACTIVE VALVE AMPLIFIER", amber, 11.0f, 81, 117, 303, 20, juce::Justification::centredLeft);
    drawText (g, "LINE K7", warmGrey, 8.5f, 82, 141, 240, 13, juce::Justification::centredLeft);
}

// The meter's housing, face, name and scale: everything of it under the needle.
void paintMeterFace (juce::Graphics& g)
{
    g.setColour (palette::meterHousing);
    g.fillRoundedRectangle (design::meterArea, 7.0f);
    g.setGradientFill (
        juce::ColourGradient (palette::meterFaceTop, 0.0f, 55.0f, palette::meterFaceBottom, 0.0f, 145.0f, false));
    g.fillRoundedRectangle (456.0f, 55.0f, 238.0f, 94.0f, 3.0f);

    drawText (g, "OUTPUT", palette::meterInk, 9.0f, 469, 129, 90, 13, juce::Justification::centredLeft);

    // Thirteen ticks, 0 to 12. Every third reaches outer radius 87 instead of 82, and ticks 10 to
    // 12 take the red-zone colour.
    for (int i = 0; i <= 12; ++i)
    {
        g.setColour (i >= 10 ? palette::meterRedZone : palette::meterInk);
        drawLineAtAngle (g, pivotX, pivotY, readouts::meterTickAngle (i), 77.0f, i % 3 == 0 ? 87.0f : 82.0f, 1.0f);
    }
}

// The needle and the pivot cap over it.
void paintNeedle (juce::Graphics& g, float level)
{
    g.setColour (palette::meterNeedle);
    drawLineAtAngle (g, pivotX, pivotY, readouts::needleAngle (level), 0.0f, faceplate::needleLength, needleThickness);

    g.setColour (palette::meterPivotCap);
    // Drawn after the needle so the cap covers the needle's base.
    g.fillEllipse (569.0f, 140.0f, 12.0f, 12.0f);
}

void paintLamp (juce::Graphics& g, const LookAndFeel& laf, bool clipping)
{
    // Two glow discs at 13% and 30% alpha, the second 6 units smaller on each side, build the halo
    // in the lamp's colour.
    const juce::Colour lamp = clipping ? palette::lampClipping : palette::amber;

    g.setColour (lamp.withAlpha (0.13f));
    g.fillEllipse (design::lampGlowArea);
    g.setColour (lamp.withAlpha (0.3f));
    g.fillEllipse (design::lampGlowArea.reduced (6.0f));

    // Opacity is reset because image drawing uses the current opacity, which the 30% glow colour
    // would otherwise leave. Without a pilot picture, only the glow and the text remain.
    if (const auto& pilot = clipping ? laf.pilotRed : laf.pilotAmber; pilot.isValid())
    {
        g.setOpacity (1.0f);
        g.drawImage (pilot, design::lampPictureArea, juce::RectanglePlacement::stretchToFit);
    }

    drawText (g, clipping ? "CLIP" : "ON", lamp, 9.0f, design::lampTextArea, juce::Justification::centred);
}

// The panel behind the knob row: the fascia picture, or a drawn panel with four screws without it.
void paintKnobPanel (juce::Graphics& g, const LookAndFeel& laf)
{
    // When the fascia image is valid, it alone is drawn, stretched over the panel. The gradient,
    // brushing and screws appear only without it.
    if (laf.fascia.isValid())
    {
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (laf.fascia, design::knobPanel, juce::RectanglePlacement::stretchToFit);
        return;
    }

    g.setGradientFill (
        juce::ColourGradient (palette::knobPanelTop, 0.0f, 194.0f, palette::knobPanelBottom, 0.0f, 474.0f, false));
    g.fillRoundedRectangle (design::knobPanel, 5.0f);
    g.setColour (palette::knobPanelOutline);
    g.drawRoundedRectangle (design::knobPanel, 5.0f, 0.8f);

    g.setColour (palette::knobPanelBrushing);
    // Brushing lines run every 3 units from y 199 to 478 and x 35 to 985, inside the panel's
    // 30–990 by 195–481 box.
    for (int y = 199; y < 479; y += 3)
        g.drawHorizontalLine (y, 35.0f, 985.0f);

    // Each screw sits 15 units in from the panel's nearest side and from its top or bottom edge.
    drawScrew (g, 45.0f, 210.0f);
    drawScrew (g, 975.0f, 210.0f);
    drawScrew (g, 45.0f, 466.0f);
    drawScrew (g, 975.0f, 466.0f);
}

void paintLegends (juce::Graphics& g)
{
    using namespace palette;

    drawText (g, "FEEL EVERY STAGE", warmGrey, 10.0f, 60, 210, 600, 20, juce::Justification::centredLeft);
    drawText (g, "CLEAN  /  BLOOM  /  CRUNCH", warmGrey, 10.0f, 639, 210, 320, 20, juce::Justification::centredRight);

    g.setColour (legendRule);
    g.drawHorizontalLine (241, 61.0f, 959.0f);
    g.drawVerticalLine (818, 258.0f, 453.0f);

    drawText (g, "THE CIRCUIT", amber, 10.0f, 59, 497, 700, 20, juce::Justification::centredLeft);
    drawText (g, "Double-click a knob to reset  /  Shift-drag for fine control", warmGrey, 11.0f, 58, 602, 700, 18,
              juce::Justification::centredLeft);
    drawText (g, "HOLLIN AUDIO", warmGrey, 10.0f, 822, 602, 137, 18, juce::Justification::centredRight);
}

void paintDetailsPanel (juce::Graphics& g)
{
    g.setColour (palette::detailsPanel);
    g.fillRoundedRectangle (design::detailsPanel, 5.0f);
    g.setColour (palette::detailsPanelOutline);
    g.drawRoundedRectangle (design::detailsPanel, 5.0f, 0.8f);

    drawText (g, "CIRCUIT DETAILS", palette::amber, 10.0f, 57, 656, 730, 20, juce::Justification::centredLeft);
}
} // namespace

namespace faceplate
{
juce::Rectangle<float> needleBounds (float level) noexcept
{
    // The box spans pivot to tip, computed as drawLineAtAngle does, and grows by the stroke
    // thickness so a repaint covers the line's width.
    const float angle = readouts::needleAngle (level);
    const juce::Point<float> pivot (pivotX, pivotY);
    const juce::Point<float> tip (pivotX + needleLength * std::sin (angle), pivotY - needleLength * std::cos (angle));
    return juce::Rectangle<float> (pivot, tip).expanded (needleThickness);
}

void paint (juce::Graphics& g, const LookAndFeel& laf, int width, int height, bool detailsOpen, const Readings& shown,
            Layers layers)
{
    // The design height, not the pixel height; pixel size enters only through the transform below.
    const float H = static_cast<float> (design::heightFor (detailsOpen));
    const bool drawBackground = (layers & background) != 0;
    const bool drawReadouts = (layers & readouts) != 0;

    // Every later step works in design units, because the context keeps this transform for the
    // rest of the call.
    g.addTransform (design::scaleFor (width, height, detailsOpen).transform());

    // Background and read-out steps interleave in one order: meter face under the needle, B+
    // caption near its value, lamp before the knob panel, current over the details panel. Keeping
    // this order lets a cached background plus read-outs match a single-pass drawing.
    if (drawBackground)
    {
        paintBody (g, H);
        paintMeterFace (g);
    }

    if (drawReadouts)
        paintNeedle (g, shown.outputLevel);

    if (drawBackground)
        drawText (g, "B+ SUPPLY", palette::warmGrey, 11.0f, 745, 63, 152, 20, juce::Justification::centredLeft);

    if (drawReadouts)
        drawText (g, readouts::supplyText (shown.supplyVoltage), palette::cream, 27.0f, design::supplyValueArea,
                  juce::Justification::centredLeft);

    if (drawBackground)
        drawText (g, "PUSH-PULL  /  CLASS AB", palette::warmGrey, 9.0f, 745, 125, 195, 18,
                  juce::Justification::centredLeft);

    if (drawReadouts)
        paintLamp (g, laf, shown.clipping);

    if (drawBackground)
    {
        paintKnobPanel (g, laf);
        paintLegends (g);

        if (detailsOpen)
            paintDetailsPanel (g);
    }

    // The current read-out appears only with the details panel open, and it is drawn after the
    // panel so it lies on top.
    if (drawReadouts && detailsOpen)
        drawText (g, readouts::currentText (shown.outputPairCurrent), palette::warmGrey, 10.0f, design::currentTextArea,
                  juce::Justification::centredRight);
}
} // namespace faceplate
