// The 24 Hz meter timer, the read-outs, and the painted faceplate (probed pixels and PNG snapshots).
#include "EditorTestSupport.h"

#include "editor/Readouts.h"

using namespace editortest;

namespace
{
void publish (VANTORAudioProcessor& p, float level, float volts, float amperes)
{
    // These are the three values the editor reads from the processor: output level, supply voltage
    // and output-pair current.
    p.outputLevel.store (level);
    p.supplyVoltage.store (volts);
    p.outputPairCurrent.store (amperes);
}

juce::Image snapshot (Editor& editor)
{
    // The snapshot renders the whole editor off screen, at its current size.
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}

// Largest red-minus-green of the pixels in an area: high for the red lamp colour, lower for amber.
int redness (const juce::Image& image, juce::Rectangle<int> area)
{
    // -255 is the lowest red-minus-green possible, so any pixel raises it.
    int best = -255;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            best = std::max (best, (int)c.getRed() - (int)c.getGreen());
        }
    return best;
}
} // namespace

TEST (Readouts, NeedleAngle)
{
    const struct
    {
        float level, angle;
    } rows[] = {
        { 0.0f, -0.94f },   { -1.0f, -0.94f },    { 1.0f, 0.86f },     { 4.0f, 0.86f },
        { 0.5f, 0.60203f }, { 0.00794f, -0.94f }, { 1.0e-6f, -0.94f }, { 0.1f, 1.8f * (22.0f / 42.0f) - 0.94f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (readouts::needleAngle (row.level), row.angle, 2e-4f) << row.level;

    // Thirteen ticks from -0.94 to 0.86; the red zone (ticks 10..12) starts at -7 dB.
    EXPECT_NEAR (readouts::meterTickAngle (0), -0.94f, 1e-6f);
    EXPECT_NEAR (readouts::meterTickAngle (12), 0.86f, 1e-6f);
    // The ticks are 0.15 apart, so tick 10 is at 0.56; -7 dB is 35/42 of the span, and times 1.8
    // that is 1.5 above -0.94, which is also 0.56.
    EXPECT_NEAR (readouts::needleAngle (std::pow (10.0f, -7.0f / 20.0f)), readouts::meterTickAngle (10), 1e-4f);
}

TEST (Readouts, SupplyAndCurrentTexts)
{
    const struct
    {
        float volts;
        const char* text;
    } supply[] = {
        { 0.0f, "STANDBY" }, { -3.0f, "STANDBY" }, { 0.3f, "0 V" },
        { 391.6f, "392 V" }, { 1.0e-45f, "0 V" },  { 452.5f, "452 V" },
    };
    for (const auto& row : supply)
        EXPECT_EQ (readouts::supplyText (row.volts), row.text) << row.volts;

    // Amperes are shown as milliamperes with one decimal.
    EXPECT_EQ (readouts::currentText (0.0953f), "95.3 mA  /  OUTPUT PAIR");
    EXPECT_EQ (readouts::currentText (0.0f), "0.0 mA  /  OUTPUT PAIR");
    EXPECT_EQ (readouts::currentText (0.12f), "120.0 mA  /  OUTPUT PAIR");
}

TEST (Readouts, ClipThreshold)
{
    EXPECT_TRUE (readouts::isClipping (1.0f));
    EXPECT_TRUE (readouts::isClipping (1.5f));
    EXPECT_FALSE (readouts::isClipping (0.999f));
    // A NaN level never counts as clipping.
    EXPECT_FALSE (readouts::isClipping (std::nanf ("")));
}

TEST (MeterTimer, ShownValuesApproachThePublishedOnes)
{
    EditorFixture f;
    auto& editor = *f.editor;
    EXPECT_EQ (editor.getShownOutputLevel(), 0.0f);
    EXPECT_EQ (editor.getShownSupplyVoltage(), 0.0f);

    publish (f.processor, 1.0f, 400.0f, 0.1f);
    // The timer callback is called directly, so the test does not wait on the real timer; each
    // call closes 30 % of the level gap and 18 % of the voltage and current gaps: 400 gives 72,
    // and 0.1 gives 0.018.
    editor.timerCallback();
    EXPECT_FLOAT_EQ (editor.getShownOutputLevel(), 0.3f);
    EXPECT_FLOAT_EQ (editor.getShownSupplyVoltage(), 72.0f);
    EXPECT_FLOAT_EQ (editor.getShownOutputPairCurrent(), 0.018f);

    for (int n = 2; n <= 10; ++n)
    {
        editor.timerCallback();
        // After n calls the level's remaining gap is 0.7 to the n, and the other two's is 0.82 to
        // the n.
        EXPECT_NEAR (1.0f - editor.getShownOutputLevel(), std::pow (0.7f, (float)n), 1e-5f) << n;
        EXPECT_NEAR (400.0f - editor.getShownSupplyVoltage(), 400.0f * std::pow (0.82f, (float)n), 1e-3f) << n;
        EXPECT_NEAR (0.1f - editor.getShownOutputPairCurrent(), 0.1f * std::pow (0.82f, (float)n), 1e-6f) << n;
    }

    // Released resources: the values glide down, never reaching exactly 0 in single precision.
    publish (f.processor, 0.0f, 0.0f, 0.0f);
    for (int n = 0; n < 2000; ++n)
        editor.timerCallback();
    EXPECT_GT (editor.getShownSupplyVoltage(), 0.0f);
    // Decay stalls at the smallest subnormals, where taking 18 % rounds to nothing, so the value
    // stays positive and must still read "0 V".
    EXPECT_LT (editor.getShownSupplyVoltage(), 1.0e-40f);
    EXPECT_EQ (readouts::supplyText (editor.getShownSupplyVoltage()), "0 V");
}

TEST (MeterTimer, NewEditorShowsTheCurrentValuesAtOnce)
{
    VANTORAudioProcessor processor;
    publish (processor, 0.25f, 391.6f, 0.0953f);
    Editor editor (processor, AmpPictures::embedded());
    // The constructor takes the published values as they are, with no smoothing step.
    EXPECT_EQ (editor.getShownOutputLevel(), 0.25f);
    EXPECT_EQ (editor.getShownSupplyVoltage(), 391.6f);
    EXPECT_EQ (editor.getShownOutputPairCurrent(), 0.0953f);
}

TEST (MeterTimer, NonFinitePublishedValuesCountAsZero)
{
    const float bad[] = { std::nanf (""), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (const float value : bad)
    {
        VANTORAudioProcessor processor;
        publish (processor, value, value, value);
        Editor editor (processor, AmpPictures::embedded());
        // A non-finite value at construction shows as 0.
        EXPECT_EQ (editor.getShownOutputLevel(), 0.0f);
        EXPECT_EQ (editor.getShownSupplyVoltage(), 0.0f);

        publish (processor, 0.5f, 400.0f, 0.1f);
        editor.timerCallback();
        publish (processor, value, value, value);
        editor.timerCallback();
        // The first callback gives 0.5 times 0.3, which is 0.15; the non-finite target then counts
        // as 0, leaving 0.15 times 0.7 and 72 times 0.82.
        EXPECT_FLOAT_EQ (editor.getShownOutputLevel(), 0.15f * 0.7f);
        EXPECT_FLOAT_EQ (editor.getShownSupplyVoltage(), 72.0f * 0.82f);
        EXPECT_TRUE (std::isfinite (editor.getShownOutputPairCurrent()));

        // Finite values afterwards are followed again.
        publish (processor, 0.5f, 400.0f, 0.1f);
        for (int n = 0; n < 200; ++n)
            editor.timerCallback();
        // 200 calls shrink the gap by 0.82 to the 200, far below the 0.01 tolerance.
        EXPECT_NEAR (editor.getShownSupplyVoltage(), 400.0f, 1e-2f);
        EXPECT_EQ (readouts::currentText (editor.getShownOutputPairCurrent()), "100.0 mA  /  OUTPUT PAIR");
    }
}

TEST (Faceplate, NeedleFollowsTheShownLevel)
{
    // A fresh processor and editor for each level show that level at once, without timer calls.
    for (const float level : { 0.0f, 1.0f, 0.5f })
    {
        VANTORAudioProcessor processor;
        publish (processor, level, 0.0f, 0.0f);
        Editor editor (processor, AmpPictures::embedded());
        const auto image = snapshot (editor);
        const juce::Colour needle (0xff803c26);

        for (const float probe : { 0.0f, 1.0f, 0.5f })
        {
            const float a = readouts::needleAngle (probe);
            // The needle pivots at (575, 151) in the 1020 by 640 design, and the probe sits 60
            // pixels out along its angle.
            const int x = (int)std::floor (575.0f + 60.0f * std::sin (a)),
                      y = (int)std::floor (151.0f - 60.0f * std::cos (a));
            const double d = nearestDistance (image, x, y, 1, needle);
            // The three probe angles (-0.94, 0.86 and about 0.60) are far enough apart that only
            // the probe at the shown level may find needle colour.
            if (probe == level)
                EXPECT_LT (d, 25.0) << "needle at level " << level;
            else
                EXPECT_GT (d, 60.0) << "no needle at " << probe << " while the level is " << level;
        }
    }
}

TEST (Faceplate, ClipLampFollowsTheRawPublishedLevel)
{
    // The lamp's text area is where the red is measured.
    const juce::Rectangle<int> lampText (920, 107, 52, 18);
    for (const auto& [level, clipping] : { std::pair<float, bool> { 1.0f, true }, { 0.999f, false }, { 3.0f, true } })
    {
        for (const bool withPictures : { true, false })
        {
            VANTORAudioProcessor processor;
            Editor editor (processor, withPictures ? AmpPictures::embedded() : undecodablePictures());
            processor.outputLevel.store (level); // published after the editor opened: only the lamp sees it at once
            // The smoothed level is still 0, so any red at the lamp comes from the raw published
            // level; 3.0 clips and 0.999 does not.
            EXPECT_EQ (editor.getShownOutputLevel(), 0.0f);
            const auto image = snapshot (editor);
            if (clipping)
                EXPECT_GT (redness (image, lampText), 110) << level;
            else
                EXPECT_LT (redness (image, lampText), 85) << level;
            // The glow is drawn with or without the lamp picture.
            EXPECT_GT (image.getPixelAt (933, 87).getRed(), 30) << level;
        }
    }
}

TEST (Faceplate, DrawnPanelWithScrewsWhenTheFasciaIsMissing)
{
    VANTORAudioProcessor processor;
    Editor editor (processor, undecodablePictures());
    const auto image = snapshot (editor);
    writePng (image, "editor_fallback_pictures_1020x640.png");

    // Panel gradient 0xff2e3530 (y 194) to 0xff1a211c (y 474), at y 300, left of the first knob.
    EXPECT_LT (rgbDistance (image.getPixelAt (40, 300), juce::Colour (0xff262d28)), 5.0);
    // Screw heads: lighter than the panel around them.
    for (const auto& [x, y] : { std::pair<int, int> { 45, 210 }, { 975, 210 }, { 45, 466 }, { 975, 466 } })
        EXPECT_GT (image.getPixelAt (x - 2, y - 3).getGreen(), 80) << x << "," << y;
    // This point is below the first screw, where the dark panel shows.
    EXPECT_LT (image.getPixelAt (45, 240).getGreen(), 60);

    // Drawn knobs in place of the picture: the cap colour at the centre of the first knob.
    auto& slider = editor.getDial (0).getSlider();
    const auto layout = editor.getAmpLookAndFeel().getSliderLayout (slider);
    // The slider's centre is mapped into editor coordinates before sampling the editor snapshot.
    const auto centre = editor.getLocalPoint (&slider, layout.sliderBounds.getCentre());
    // This is the drawn knob's radius formula, and the check guards against a knob too small to
    // have a cap.
    const float R = 0.43f * (float)std::min (layout.sliderBounds.getWidth() - 26, layout.sliderBounds.getHeight() - 26);
    ASSERT_GT (R, 10.0f);
    EXPECT_LT (rgbDistance (image.getPixelAt (centre.x, centre.y), juce::Colour (0xff272d26)), 8.0);
}

TEST (Faceplate, PictureFasciaAndPanelStates)
{
    EditorFixture f;
    auto& editor = *f.editor;
    const auto closed = snapshot (editor);
    const auto fascia = editor.getAmpLookAndFeel().fascia;
    ASSERT_TRUE (fascia.isValid());
    // A point of the panel with nothing over it shows the picture, at half its size.
    const auto expected = fascia.getPixelAt ((40 - 30) * 2, (300 - 195) * 2);
    EXPECT_LT (rgbDistance (closed.getPixelAt (40, 300), expected), 20.0);

    // Background and body.
    EXPECT_EQ (closed.getPixelAt (3, 3), juce::Colour (0xff101414));
    EXPECT_EQ (closed.getHeight(), 640);

    f.clickDetailsButton();
    const auto open = snapshot (editor);
    EXPECT_EQ (open.getHeight(), 900);
    // The details panel, left of its first knob.
    EXPECT_LT (rgbDistance (open.getPixelAt (40, 760), juce::Colour (0xff101611)), 4.0);
    // Below the panel the body shows again.
    EXPECT_GT (rgbDistance (open.getPixelAt (40, 884), juce::Colour (0xff101611)), 10.0);
}

TEST (Faceplate, SnapshotsForPeopleToLookAt)
{
    EditorFixture f;
    auto& editor = *f.editor;
    publish (f.processor, 0.35f, 391.6f, 0.0953f);
    // Sixty timer calls bring the shown meter values close to the published ones before the
    // pictures are saved.
    for (int n = 0; n < 60; ++n)
        editor.timerCallback();

    writePng (snapshot (editor), "editor_closed_1020x640.png");
    editor.setSize (1275, 800);
    writePng (snapshot (editor), "editor_closed_1275x800.png");
    editor.setSize (850, 640);
    writePng (snapshot (editor), "editor_closed_850x640.png");

    // The editor goes back to the design size before opening, so the open snapshot is 1020 by 900.
    editor.setSize (1020, 640);
    f.clickDetailsButton();
    writePng (snapshot (editor), "editor_open_1020x900.png");
    editor.setSize (1275, 1125);
    writePng (snapshot (editor), "editor_open_1275x1125.png");

    // Each written file must load back as a valid image from the working directory.
    for (const char* name : { "editor_closed_1020x640.png", "editor_closed_1275x800.png", "editor_open_1020x900.png",
                              "editor_open_1275x1125.png", "editor_closed_850x640.png" })
    {
        const auto image =
            juce::ImageFileFormat::loadFrom (juce::File::getCurrentWorkingDirectory().getChildFile (name));
        EXPECT_TRUE (image.isValid()) << name;
    }
}
