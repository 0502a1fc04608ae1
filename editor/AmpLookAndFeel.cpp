/*
 * Builds the editor's look-and-feel. The constructor decodes six pictures from in-memory bytes and
 * installs a fixed table of widget colours. The drawing overrides then paint knobs, toggle buttons
 * and button text with those pictures and the palette. Where a picture did not load, the knob
 * falls back to a drawn body and the button skips its picture, so painting never depends on the
 * pictures being present. Font sizes follow component heights.
 */
#include "editor/AmpLookAndFeel.h"
#include "editor/ButtonGeometry.h"
#include "editor/FontResolver.h"
#include "editor/KnobGeometry.h"
#include "editor/Palette.h"

namespace
{
// Gives a null image for absent or empty bytes (a negative size counts as empty), otherwise
// decodes through JUCE's image cache; callers test isValid() instead of handling an error.
juce::Image loadPicture (const PictureBytes& bytes)
{
    if (bytes.data == nullptr || bytes.size <= 0)
        return {};

    return juce::ImageCache::getFromMemory (bytes.data, bytes.size);
}

// One entry of the colour table: a JUCE colour identifier and the colour the constructor sets for
// it.
struct WidgetColour
{
    int colourId;
    juce::Colour colour;
};

// Installed in this order.
const WidgetColour widgetColours[] = {
    { juce::Slider::textBoxTextColourId, palette::cream },
    { juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack },
    { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
    { juce::Slider::textBoxHighlightColourId, palette::amber.withAlpha (0.3f) },
    { juce::ComboBox::backgroundColourId, palette::comboBoxBackground },
    { juce::ComboBox::outlineColourId, palette::comboBoxOutline },
    { juce::ComboBox::textColourId, palette::cream },
    { juce::ComboBox::arrowColourId, palette::amber },
    { juce::PopupMenu::backgroundColourId, palette::ink },
    { juce::PopupMenu::textColourId, palette::cream },
    { juce::PopupMenu::highlightedBackgroundColourId, palette::menuHighlight },
    { juce::PopupMenu::highlightedTextColourId, palette::cream },
    { juce::TextButton::buttonColourId, palette::buttonOff },
    { juce::TextButton::buttonOnColourId, palette::buttonOn },
    { juce::TextButton::textColourOffId, palette::cream },
    { juce::TextButton::textColourOnId, palette::cream },
    { juce::TooltipWindow::backgroundColourId, palette::cream },
    { juce::TooltipWindow::textColourId, palette::ink },
    { juce::TooltipWindow::outlineColourId, palette::amber },
};

// Strokes the part of the ray from centre (cx, cy) at the given angle that lies between the two
// radii; both the scale ticks and the pointer use it.
void drawRadialLine (juce::Graphics& g, float cx, float cy, float angle, float innerRadius, float outerRadius,
                     float thickness)
{
    const auto from = pointAtAngle (cx, cy, innerRadius, angle);
    const auto to = pointAtAngle (cx, cy, outerRadius, angle);
    g.drawLine (from.x, from.y, to.x, to.y, thickness);
}

// Drawn knob for when no knob picture loaded. The rim extends 2 px past the body on every side,
// the body is inset 1 px, and the cap is inset 0.18 R on each side. For example, R = 20 gives D =
// 40 and a cap 32.8 px across.
void drawFallbackKnob (juce::Graphics& g, const KnobGeometry& k)
{
    const float R = k.radius, D = k.diameter(), cx = k.centreX, cy = k.centreY;
    const float left = k.left(), top = k.top();

    // Metal rim.
    g.setGradientFill (juce::ColourGradient (palette::knobRimTop, cx, top, palette::knobRimBottom, cx, top + D, false));
    g.fillEllipse (left - 2.0f, top - 2.0f, D + 4.0f, D + 4.0f);

    // Body, lit from the upper left.
    g.setGradientFill (
        juce::ColourGradient (palette::knobBodyLit, left, top, palette::knobBodyShaded, left + D, top + D, false));
    g.fillEllipse (left + 1.0f, top + 1.0f, D - 2.0f, D - 2.0f);

    // Flutes around the skirt.
    g.setColour (palette::knobFlutes);
    // 48 flutes a 48th of a full turn apart, each running from R - 3 to R - 7. Sine gives x and
    // cosine y, so j = 0 points straight down, since JUCE's y grows downward.
    for (int j = 0; j < 48; ++j)
    {
        const float a = static_cast<float> (j) / 48.0f * 6.2831855f;
        const float s = std::sin (a), c = std::cos (a);
        g.drawLine (cx + (R - 3.0f) * s, cy + (R - 3.0f) * c, cx + (R - 7.0f) * s, cy + (R - 7.0f) * c, 1.1f);
    }

    // Cap.
    g.setGradientFill (juce::ColourGradient (palette::knobCapTop, cx, cy - 0.7f * R, palette::knobCapBottom, cx,
                                             cy + 0.7f * R, false));
    g.fillEllipse (left + 0.18f * R, top + 0.18f * R, D - 0.36f * R, D - 0.36f * R);
}
} // namespace

VANTORAudioProcessorEditor::AmpLookAndFeel::AmpLookAndFeel()
    : AmpLookAndFeel (AmpPictures::embedded())
{}

// A picture that fails to decode stays an invalid image. The colours then become this
// look-and-feel's defaults for every widget that uses it.
VANTORAudioProcessorEditor::AmpLookAndFeel::AmpLookAndFeel (const AmpPictures& pictures)
{
    fascia = loadPicture (pictures.fascia);
    knob = loadPicture (pictures.knob);
    toggleOn = loadPicture (pictures.toggleOn);
    toggleOff = loadPicture (pictures.toggleOff);
    pilotAmber = loadPicture (pictures.pilotAmber);
    pilotRed = loadPicture (pictures.pilotRed);

    for (const auto& entry : widgetColours)
        setColour (entry.colourId, entry.colour);
}

// Releases every picture explicitly, in the reverse of their load order.
VANTORAudioProcessorEditor::AmpLookAndFeel::~AmpLookAndFeel()
{
    pilotRed = {};
    pilotAmber = {};
    toggleOff = {};
    toggleOn = {};
    knob = {};
    fascia = {};
}

juce::Font VANTORAudioProcessorEditor::AmpLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // 0.37 of the box height, e.g. a 30 px box gives 11.1.
    return makeFont (0.37f * static_cast<float> (box.getHeight()), true);
}

juce::Font VANTORAudioProcessorEditor::AmpLookAndFeel::getLabelFont (juce::Label& label)
{
    // A label whose parent is a combo box takes the combo box's font, so both match.
    if (auto* box = dynamic_cast<juce::ComboBox*> (label.getParentComponent()))
        return getComboBoxFont (*box);

    // Other labels get 0.55 of their height, held to 10..25: a 20 px label gives 11, a 60 px label
    // gives 33, cut to 25.
    return makeFont (juce::jlimit (10.0f, 25.0f, 0.55f * static_cast<float> (label.getHeight())), false);
}

juce::Font VANTORAudioProcessorEditor::AmpLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // drawButtonText computes the same 0.3 of the height, so the two must change together.
    return makeFont (0.3f * static_cast<float> (buttonHeight), true);
}

void VANTORAudioProcessorEditor::AmpLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width,
                                                                   int height, float sliderPos, float startAngle,
                                                                   float endAngle, juce::Slider& slider)
{
    // Every position below comes from this one geometry, and the accent colour is chosen by the
    // slider's component ID. The layers are painted in order (scale, shadow, body, pointer, focus
    // ring), each covering the ones before it.
    const auto k = KnobGeometry::compute (x, y, width, height, sliderPos, startAngle, endAngle);
    const auto accent = knobAccentColour (slider.getComponentID());

    // Scale.
    for (int i = 0; i < KnobGeometry::numTicks; ++i)
    {
        // knobTick decides which ticks are lit; unlit ones are warm grey at 45% alpha.
        const auto tick = knobTick (k, i, sliderPos, startAngle, endAngle);
        g.setColour (tick.lit ? palette::cream : palette::warmGrey.withAlpha (0.45f));
        drawRadialLine (g, k.centreX, k.centreY, tick.angle, tick.innerRadius, tick.outerRadius, 1.2f);
    }

    // Drop shadow.
    g.setColour (palette::knobShadow);
    g.fillEllipse (k.shadowBounds());

    // Body: the picture, never rotated, or a drawn knob.
    if (knob.isValid())
    {
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The picture is stretched into its bounds and never turned, so only the pointer shows the
        // value.
        g.drawImage (knob, k.pictureBounds(), juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        drawFallbackKnob (g, k);
    }

    // Pointer with its glow.
    g.setColour (accent.withAlpha (0.18f));
    // The glow and the pointer share one ray: first 6 px wide at 18% alpha, then 2.5 px opaque
    // over it. Both run from 0.38 R to 0.8 R, e.g. 7.6 to 16 px when R = 20.
    drawRadialLine (g, k.centreX, k.centreY, k.pointerAngle, 0.38f * k.radius, 0.8f * k.radius, 6.0f);
    g.setColour (accent);
    drawRadialLine (g, k.centreX, k.centreY, k.pointerAngle, 0.38f * k.radius, 0.8f * k.radius, 2.5f);

    // The true argument also counts focus held by a child, such as the slider's text box.
    if (slider.hasKeyboardFocus (true))
    {
        g.setColour (accent.withAlpha (0.75f));
        g.drawEllipse (k.focusRingBounds(), 1.0f);
    }
}

void VANTORAudioProcessorEditor::AmpLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                       const juce::Colour& backgroundColour,
                                                                       bool shouldDrawButtonAsHighlighted,
                                                                       bool shouldDrawButtonAsDown)
{
    // The stock background goes down first so that the toggle picture lies on top of it.
    juce::LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted,
                                                shouldDrawButtonAsDown);

    // The toggle state picks the picture; its area depends only on the button height.
    const auto& picture = button.getToggleState() ? toggleOn : toggleOff;

    if (picture.isValid())
    {
        g.setOpacity (1.0f);
        g.drawImage (picture, togglePictureArea (button.getHeight()), juce::RectanglePlacement::stretchToFit);
    }
}

void VANTORAudioProcessorEditor::AmpLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool,
                                                                 bool)
{
    // The highlight and down flags are ignored: the text is always cream and fitted onto a single
    // centred line.
    g.setColour (palette::cream);
    g.setFont (makeFont (0.3f * static_cast<float> (button.getHeight()), true));
    g.drawFittedText (button.getButtonText(), buttonTextArea (button.getWidth(), button.getHeight()),
                      juce::Justification::centred, 1, 0.0f);
}
