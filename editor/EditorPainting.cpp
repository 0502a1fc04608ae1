// The editor's painting: the faceplate's background kept as an image, the read-outs drawn over it, and the
// timer's choice of what to draw again.
#include "editor/AmpLookAndFeel.h"
#include "editor/Faceplate.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// The needle is drawn again once its tip would move by this many pixels, and wherever the shown level
// comes to rest.
constexpr float needleStepPixels = 1.0f / 16.0f;
} // namespace

readouts::Readings VANTORAudioProcessorEditor::getDrawnReadings() const noexcept
{
    return { needleLevel, shownSupplyVoltage, shownOutputPairCurrent, lampClipping };
}

void VANTORAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The lamp shows the level the processor published last, read again for every painting.
    updateLampState();
    const auto shown = getDrawnReadings();

    // The images have the editor's own pixel size; a context that scales (a display's or a host's scale
    // factor) gets the whole faceplate drawn in place, and the timer then asks for the whole editor.
    drawsInPlace = g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f;
    if (drawsInPlace || getLocalBounds().isEmpty())
    {
        faceplate::paint (g, *lookAndFeel, getWidth(), getHeight(), detailsOpen, shown, faceplate::everything);
        return;
    }

    if (background.isNull())
    {
        background = drawBackground();
        frame = juce::Image (juce::Image::RGB, getWidth(), getHeight(), false);
    }

    // The read-outs are drawn into the frame with its origin at the editor's corner, wherever the area
    // painted now lies: the same shapes then cover the same pixels in every painting.
    const auto area = g.getClipBounds().getIntersection (getLocalBounds());
    {
        juce::Graphics f (frame);
        f.reduceClipRegion (area);
        f.drawImageAt (background, 0, 0);
        faceplate::paint (f, *lookAndFeel, getWidth(), getHeight(), detailsOpen, shown, faceplate::readouts);
    }

    g.setOpacity (1.0f);
    g.drawImageAt (frame, 0, 0);
}

juce::Image VANTORAudioProcessorEditor::drawBackground() const
{
    juce::Image image (juce::Image::RGB, getWidth(), getHeight(), false);
    juce::Graphics g (image);
    faceplate::paint (g, *lookAndFeel, getWidth(), getHeight(), detailsOpen, getDrawnReadings(), faceplate::background);
    return image;
}

void VANTORAudioProcessorEditor::repaintPixels (juce::Rectangle<int> area)
{
    if (drawsInPlace)
        repaint();
    else
        repaint (area);
}

juce::Rectangle<int> VANTORAudioProcessorEditor::toPixels (juce::Rectangle<float> designArea) const noexcept
{
    const auto scale = design::scaleFor (getWidth(), getHeight(), detailsOpen);
    return designArea.transformedBy (scale.transform()).getSmallestIntegerContainer();
}

void VANTORAudioProcessorEditor::repaintChangedReadouts()
{
    repaintNeedleIfMoved();

    if (const auto key = readouts::supplyTextKey (shownSupplyVoltage); key != supplyKey)
    {
        supplyKey = key;
        repaintPixels (toPixels (design::supplyValueArea));
    }

    if (const auto key = readouts::currentTextKey (shownOutputPairCurrent); key != currentKey)
    {
        currentKey = key;
        if (detailsOpen)
            repaintPixels (toPixels (design::currentTextArea));
    }

    updateLampState();
}

void VANTORAudioProcessorEditor::repaintNeedleIfMoved()
{
    const float shownAngle = readouts::needleAngle (shownOutputLevel);
    const float drawnAngle = readouts::needleAngle (needleLevel);
    const bool atRest = shownAngle == previousShownNeedleAngle;
    previousShownNeedleAngle = shownAngle;

    if (shownAngle == drawnAngle)
        return;

    const auto scale = design::scaleFor (getWidth(), getHeight(), detailsOpen);
    const float tipMovePixels =
        faceplate::needleLength * std::abs (shownAngle - drawnAngle) * std::max (scale.x, scale.y);

    if (tipMovePixels < needleStepPixels && ! atRest)
        return;

    const auto swept = faceplate::needleBounds (needleLevel).getUnion (faceplate::needleBounds (shownOutputLevel));
    repaintPixels (toPixels (swept).getIntersection (toPixels (design::meterArea)));
    needleLevel = shownOutputLevel;
}

// Reads the published level; when the lamp's state differs from the one last drawn, the whole lamp is
// drawn again, so that no painting leaves part of it in the other state.
void VANTORAudioProcessorEditor::updateLampState()
{
    const bool clipping = readouts::isClipping (readouts::readPublished (audioProcessor.outputLevel));
    if (clipping == lampClipping)
        return;

    lampClipping = clipping;
    repaintPixels (toPixels (design::lampArea));
}
