// The faceplate drawn in parts: the areas the meter timer asks to draw again, and the picture that drawing
// only those areas leaves, against the faceplate drawn whole in one pass.
#include "EditorTestSupport.h"

#include "editor/Faceplate.h"
#include "editor/Readouts.h"

#include <random>
#include <vector>

using namespace editortest;

namespace
{
struct Published
{
    float level, volts, amperes;
};

void publish (VANTORAudioProcessor& p, const Published& values)
{
    p.outputLevel.store (values.level);
    p.supplyVoltage.store (values.volts);
    p.outputPairCurrent.store (values.amperes);
}

// Collects the areas a component asks to have drawn again: JUCE hands every repaint request of a visible
// component to its cached image, if it has one. Painting a top-level component does not use it.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (juce::Component& c)
        : component (c)
    {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate (component.getLocalBounds()); }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return true;
    }
    void releaseResources() override {}

    std::vector<juce::Rectangle<int>> take() { return std::exchange (areas, {}); }

private:
    juce::Component& component;
    std::vector<juce::Rectangle<int>> areas;
};

RepaintRecorder& recordRepaints (Editor& editor)
{
    auto* recorder = new RepaintRecorder (editor);
    editor.setCachedComponentImage (recorder); // the editor owns it
    editor.setVisible (true);
    recorder->take();
    return *recorder;
}

// A design-space area in the editor's pixels, rounded outwards.
juce::Rectangle<int> scaled (const Editor& editor, juce::Rectangle<float> area)
{
    const float sx = (float)editor.getWidth() / (float)Editor::designWidth;
    const float sy = (float)editor.getHeight() / (float)editor.getDesignHeight();
    return area.transformedBy (juce::AffineTransform::scale (sx, sy)).getSmallestIntegerContainer();
}

// Draws the areas into the picture as a window does: all of them in one painting clipped to their list,
// into an image the size of their bounds with the origin moved to its corner, then copied into place.
void paintAreas (Editor& editor, juce::Image& picture, const std::vector<juce::Rectangle<int>>& requested,
                 bool withChildren)
{
    juce::RectangleList<int> areas;
    for (const auto& r : requested)
        areas.add (r.getIntersection (editor.getLocalBounds()));
    const auto total = areas.getBounds();
    if (total.isEmpty())
        return;

    juce::Image part (picture.getFormat(), total.getWidth(), total.getHeight(), true);
    auto clip = areas;
    clip.offsetAll (-total.getX(), -total.getY());
    {
        juce::LowLevelGraphicsSoftwareRenderer context (part, -total.getPosition(), clip);
        juce::Graphics g (context);
        if (withChildren)
            editor.paintEntireComponent (g, true);
        else
            editor.paint (g);
    }

    const juce::Image::BitmapData from (part, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (picture, juce::Image::BitmapData::readWrite);
    for (const auto& area : areas)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                to.setPixelColour (x, y, from.getPixelColour (x - total.getX(), y - total.getY()));
}

// The faceplate of the editor's drawn state, drawn whole in one pass.
juce::Image paintedWhole (Editor& editor, juce::Image::PixelFormat format)
{
    juce::Image image (format, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    faceplate::paint (g, editor.getAmpLookAndFeel(), editor.getWidth(), editor.getHeight(), editor.isDetailsOpen(),
                      editor.getDrawnReadings(), faceplate::everything);
    return image;
}

// The number of pixels that differ, and where the first one is.
struct Difference
{
    int pixels = 0;
    juce::Point<int> first;
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    if (a.getBounds() != b.getBounds())
        return { a.getWidth() * a.getHeight() + 1, {} };

    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (pa.getPixelColour (x, y).getARGB() != pb.getPixelColour (x, y).getARGB() && d.pixels++ == 0)
                d.first = { x, y };
    return d;
}

void setDetails (EditorFixture& f, bool open)
{
    if (f.editor->isDetailsOpen() != open)
        f.clickDetailsButton();
}
} // namespace

// Every size and panel state, a table of shown values reached through timer ticks with only the requested
// areas drawn: the picture equals the faceplate drawn whole, mid-glide and settled, into either pixel format.
TEST (PartialRepaint, PictureEqualsTheWholePaintingPixelForPixel)
{
    const struct
    {
        int width, height;
        bool open;
    } sizes[] = {
        { 1020, 640, false }, { 1020, 640, true }, { 1020, 900, false }, { 1020, 900, true },
        { 850, 534, false },  { 850, 534, true },  { 1530, 960, false }, { 1530, 960, true },
    };
    const Published rows[] = {
        { 0.5f, 418.0f, 0.0953f }, { 1.0f, 418.0f, 0.0f },    { 0.0f, 0.0f, 0.0953f },
        { 1.5f, 0.0f, 0.0f },      { 0.5f, 418.0f, 0.0953f },
    };
    constexpr int ticksPerRow = 40;

    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
    {
        EditorFixture f;
        auto& editor = *f.editor;
        auto& recorder = recordRepaints (editor);

        for (const auto& size : sizes)
        {
            setDetails (f, size.open);
            editor.setSize (size.width, size.height);
            const auto where = juce::String (size.width) + "x" + juce::String (size.height)
                               + (size.open ? " open" : " closed") + (format == juce::Image::RGB ? " RGB" : " ARGB");

            juce::Image picture (format, size.width, size.height, true);
            juce::Image whole = picture.createCopy();
            recorder.take();
            paintAreas (editor, picture, { editor.getLocalBounds() }, false);
            paintAreas (editor, whole, { editor.getLocalBounds() }, true);

            auto d = compare (picture, paintedWhole (editor, format));
            EXPECT_EQ (d.pixels, 0) << where << ", first at " << d.first.toString();

            for (const auto& row : rows)
            {
                publish (f.processor, row);
                for (int tick = 1; tick <= ticksPerRow; ++tick)
                {
                    editor.timerCallback();
                    const auto areas = recorder.take();
                    paintAreas (editor, picture, areas, false);
                    paintAreas (editor, whole, areas, true);

                    if (tick != 2 && tick != ticksPerRow)
                        continue;

                    const auto what = where + ", level " + juce::String (row.level) + ", tick " + juce::String (tick);
                    d = compare (picture, paintedWhole (editor, format));
                    EXPECT_EQ (d.pixels, 0) << what << ", first at " << d.first.toString();

                    if (tick == ticksPerRow)
                    {
                        juce::Image snapshot (format, size.width, size.height, true);
                        {
                            juce::Graphics g (snapshot);
                            editor.paintEntireComponent (g, true);
                        }
                        d = compare (whole, snapshot);
                        EXPECT_EQ (d.pixels, 0) << what << " with the controls, first at " << d.first.toString();
                    }
                }
            }
        }
    }
}

// The lamp follows the published level also when a painting finds it changed before the timer does.
TEST (PartialRepaint, PaintingThatFindsTheLampChangedRedrawsAllOfIt)
{
    EditorFixture f;
    auto& editor = *f.editor;
    auto& recorder = recordRepaints (editor);
    juce::Image picture (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
    paintAreas (editor, picture, { editor.getLocalBounds() }, false);
    recorder.take();
    ASSERT_FALSE (editor.getDrawnReadings().clipping);

    // Only the meter is drawn, and the lamp's state has changed meanwhile.
    f.processor.outputLevel.store (2.0f);
    paintAreas (editor, picture, { scaled (editor, design::meterArea) }, false);
    EXPECT_TRUE (editor.getDrawnReadings().clipping);
    const auto areas = recorder.take();
    ASSERT_EQ (areas.size(), 1u);
    EXPECT_EQ (areas[0], scaled (editor, design::lampArea));

    paintAreas (editor, picture, areas, false);
    const auto d = compare (picture, paintedWhole (editor, juce::Image::RGB));
    EXPECT_EQ (d.pixels, 0) << "first at " << d.first.toString();
}

// A tick that changes one read-out asks for areas inside that read-out's own area only; a tick that changes
// nothing asks for nothing.
TEST (PartialRepaint, TimerInvalidatesOnlyWhatChanged)
{
    const Published base { 0.25f, 400.0f, 0.08f };
    const struct
    {
        const char* readout;
        Published before, after;
        juce::Rectangle<float> area;
    } cases[] = {
        { "meter", base, { 0.5f, 400.0f, 0.08f }, design::meterArea },
        { "meter, falling", base, { 0.0f, 400.0f, 0.08f }, design::meterArea },
        { "B+", base, { 0.25f, 410.0f, 0.08f }, design::supplyValueArea },
        { "B+, falling", base, { 0.25f, 0.0f, 0.08f }, design::supplyValueArea },
        { "current", base, { 0.25f, 400.0f, 0.09f }, design::currentTextArea },
        { "lamp off", { 1.0f, 400.0f, 0.08f }, { 0.9999f, 400.0f, 0.08f }, design::lampArea },
        { "lamp on", { 0.999f, 400.0f, 0.08f }, { 1.0f, 400.0f, 0.08f }, design::lampArea },
    };
    const struct
    {
        int width, height;
    } sizes[] = { { 1020, 900 }, { 850, 750 }, { 1530, 1350 }, { 1275, 900 } };

    for (const auto& c : cases)
        for (const auto& size : sizes)
        {
            const auto what =
                juce::String (c.readout) + " at " + juce::String (size.width) + "x" + juce::String (size.height);
            EditorFixture f;
            publish (f.processor, c.before);
            f.editor = std::make_unique<Editor> (f.processor, AmpPictures::embedded());
            auto& editor = *f.editor;
            setDetails (f, true);
            editor.setSize (size.width, size.height);
            auto& recorder = recordRepaints (editor);
            recorder.take();

            for (int tick = 0; tick < 3; ++tick)
            {
                editor.timerCallback();
                EXPECT_TRUE (recorder.take().empty()) << what << ": unchanged tick " << tick;
            }

            publish (f.processor, c.after);
            editor.timerCallback();
            const auto areas = recorder.take();
            EXPECT_FALSE (areas.empty()) << what;
            const auto allowed = scaled (editor, c.area);
            for (const auto& area : areas)
                EXPECT_TRUE (allowed.contains (area))
                    << what << ": " << area.toString() << " outside " << allowed.toString();
        }
}

// The needle waits while the shown level moves it by less than a sixteenth of a pixel, and is drawn where
// the shown level comes to rest; values that stop changing ask for nothing more.
TEST (PartialRepaint, NeedleCatchesUpWhenTheLevelComesToRest)
{
    EditorFixture f;
    publish (f.processor, { 0.5f, 400.0f, 0.08f });
    f.editor = std::make_unique<Editor> (f.processor, AmpPictures::embedded());
    auto& editor = *f.editor;
    auto& recorder = recordRepaints (editor);

    publish (f.processor, { 0.5003f, 400.0f, 0.08f });
    int ticksWithoutRepaint = 0;
    for (; ticksWithoutRepaint < 200; ++ticksWithoutRepaint)
    {
        const float before = editor.getShownOutputLevel();
        editor.timerCallback();
        if (! recorder.take().empty())
            break;
        EXPECT_EQ (editor.getDrawnReadings().outputLevel, 0.5f);
        EXPECT_NE (editor.getShownOutputLevel(), before) << "only a level at rest is drawn at once";
    }
    EXPECT_GT (ticksWithoutRepaint, 5);
    EXPECT_LT (ticksWithoutRepaint, 200);
    EXPECT_EQ (editor.getDrawnReadings().outputLevel, editor.getShownOutputLevel());

    for (int tick = 0; tick < 5; ++tick)
    {
        editor.timerCallback();
        EXPECT_TRUE (recorder.take().empty()) << tick;
    }

    // A move of several pixels is drawn at once.
    publish (f.processor, { 0.05f, 400.0f, 0.08f });
    editor.timerCallback();
    EXPECT_FALSE (recorder.take().empty());
    EXPECT_EQ (editor.getDrawnReadings().outputLevel, editor.getShownOutputLevel());
}

// A context that scales (a display's scale factor) gets the faceplate drawn in place, and a changed read-out
// then asks for the whole editor; an unscaled painting goes back to the areas of the read-outs.
TEST (PartialRepaint, ScaledContextsGetTheWholeFaceplateDrawnInPlace)
{
    EditorFixture f;
    auto& editor = *f.editor;
    auto& recorder = recordRepaints (editor);

    const auto paintScaled = [&editor] (bool whole) {
        juce::Image image (juce::Image::RGB, 2 * editor.getWidth(), 2 * editor.getHeight(), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        if (whole)
            faceplate::paint (g, editor.getAmpLookAndFeel(), editor.getWidth(), editor.getHeight(),
                              editor.isDetailsOpen(), editor.getDrawnReadings(), faceplate::everything);
        else
            editor.paint (g);
        return image;
    };

    const auto d = compare (paintScaled (false), paintScaled (true));
    EXPECT_EQ (d.pixels, 0) << "first at " << d.first.toString();

    publish (f.processor, { 0.5f, 418.0f, 0.0953f });
    editor.timerCallback();
    const auto areas = recorder.take();
    ASSERT_FALSE (areas.empty());
    EXPECT_EQ (areas.front(), editor.getLocalBounds());

    juce::Image picture (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
    paintAreas (editor, picture, { editor.getLocalBounds() }, false);
    editor.timerCallback();
    for (const auto& area : recorder.take())
        EXPECT_TRUE (scaled (editor, design::meterArea).contains (area)
                     || scaled (editor, design::supplyValueArea).contains (area))
            << area.toString();
}

// The keys that decide a text repaint are the varying part of the very texts drawn.
TEST (Readouts, TextKeysAreTheVaryingPartOfTheTexts)
{
    std::vector<float> values { 0.0f,   -0.0f,   1.0e-45f, 0.04999f, 0.05f,    0.05001f, 0.5f,    1.5f,     2.5f,
                                417.5f, 418.49f, -0.04f,   -3.0f,    0.09535f, 0.09525f, 1.0e30f, -1.0e30f, 3.0e38f };
    std::mt19937 random (2024);
    std::uniform_real_distribution<float> volts (-10.0f, 1000.0f), amperes (-0.01f, 0.5f);
    for (int i = 0; i < 20000; ++i)
    {
        values.push_back (volts (random));
        values.push_back (amperes (random));
    }
    for (float v = 0.0f; v < 0.2f; v += 0.0000117f)
        values.push_back (v);

    for (const float v : values)
    {
        const auto supplyKey = juce::String (readouts::supplyTextKey (v).data());
        const auto supply = readouts::supplyText (v);
        EXPECT_TRUE (supply == supplyKey + " V" || (supply == "STANDBY" && supplyKey == supply)) << v;

        const auto currentKey = juce::String (readouts::currentTextKey (v).data());
        EXPECT_EQ (readouts::currentText (v), currentKey + " mA  /  OUTPUT PAIR") << v;
    }
}
