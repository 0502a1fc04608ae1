#pragma once

#include <gtest/gtest.h>

#include "editor/AmpLookAndFeel.h"
#include "editor/Choice.h"
#include "editor/Dial.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <memory>

namespace editortest
{
using Editor = VANTORAudioProcessorEditor;

// A processor with an editor on it, as the host would have them.
struct EditorFixture
{
    explicit EditorFixture (const AmpPictures& pictures = AmpPictures::embedded())
        : editor (std::make_unique<Editor> (processor, pictures))
    {}

    ~EditorFixture() { editor.reset(); }

    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.parameters.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *p;
    }

    float valueOf (const char* id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }

    void setValue (const char* id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    // Opens or closes the details panel the way a click does: the button flips its state, then its handler runs.
    void clickDetailsButton()
    {
        auto& button = editor->getDetailsButton();
        button.setToggleState (! button.getToggleState(), juce::dontSendNotification);
        ASSERT_TRUE (button.onClick != nullptr);
        button.onClick();
    }

    VANTORAudioProcessor processor;
    std::unique_ptr<Editor> editor;
};

// Pictures whose bytes do not decode.
inline AmpPictures undecodablePictures()
{
    static const char junk[] = "these bytes are no picture at all";
    const PictureBytes bytes { junk, static_cast<int> (sizeof (junk)) };
    return { bytes, bytes, bytes, bytes, bytes, bytes };
}

inline juce::Label* findValueBox (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

inline void writePng (const juce::Image& image, const juce::String& fileName)
{
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << fileName;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << fileName;
}

// Euclidean distance of two colours' RGB channels.
inline double rgbDistance (juce::Colour a, juce::Colour b)
{
    const double dr = a.getRed() - b.getRed(), dg = a.getGreen() - b.getGreen(), db = a.getBlue() - b.getBlue();
    return std::sqrt (dr * dr + dg * dg + db * db);
}

// The smallest distance to a colour over a square of pixels around (x, y).
inline double nearestDistance (const juce::Image& image, int x, int y, int halfSize, juce::Colour target)
{
    double best = 1e9;
    for (int dy = -halfSize; dy <= halfSize; ++dy)
        for (int dx = -halfSize; dx <= halfSize; ++dx)
        {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < image.getWidth() && py < image.getHeight())
                best = std::min (best, rgbDistance (image.getPixelAt (px, py), target));
        }
    return best;
}
} // namespace editortest
