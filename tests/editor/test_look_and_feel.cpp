// Palette, widget colours, fonts, pictures, and the knob and button drawing of the editor's look-and-feel.
#include "EditorTestSupport.h"

#include "editor/ButtonGeometry.h"
#include "editor/FontResolver.h"
#include "editor/KnobGeometry.h"
#include "editor/Palette.h"

using namespace editortest;
using LookAndFeel = VANTORAudioProcessorEditor::AmpLookAndFeel;

namespace
{
// The midpoint of the two angles is 2π, the pointer angle checked at position 0.5 in the knob
// tests.
constexpr float startAngle = 3.7699115f;
constexpr float endAngle = 8.796459f;
} // namespace

TEST (Palette, FiveColoursHaveTheirValues)
{
    const struct
    {
        const char* name;
        juce::Colour colour;
        juce::uint32 argb;
    } rows[] = {
        { "cream", palette::cream, 0xffe5d6b8 }, { "warmGrey", palette::warmGrey, 0xffa9a292 },
        { "amber", palette::amber, 0xffeda54a }, { "sage", palette::sage, 0xff80b9ad },
        { "ink", palette::ink, 0xff171b1c },
    };
    // The comparison is on packed ARGB, so each colour must match to the bit, including full
    // alpha.
    for (const auto& row : rows)
        EXPECT_EQ (row.colour.getARGB(), row.argb) << row.name;
}

// Several rows repeat palette values: cream, amber, ink, and amber at 30 % opacity.
TEST (AmpLookAndFeelColours, NineteenWidgetColoursAreInstalled)
{
    const struct
    {
        int id;
        juce::uint32 argb;
    } rows[] = {
        { 0x1001400, 0xffe5d6b8 }, { 0x1001500, 0x00000000 },
        { 0x1001700, 0x00000000 }, { 0x1001600, juce::Colour (0xffeda54a).withAlpha (0.3f).getARGB() },
        { 0x1000b00, 0xff151919 }, { 0x1000c00, 0xff5f6259 },
        { 0x1000a00, 0xffe5d6b8 }, { 0x1000e00, 0xffeda54a },
        { 0x1000700, 0xff171b1c }, { 0x1000600, 0xffe5d6b8 },
        { 0x1000900, 0xff4c4030 }, { 0x1000800, 0xffe5d6b8 },
        { 0x1000100, 0xff262c2b }, { 0x1000101, 0xff51432d },
        { 0x1000102, 0xffe5d6b8 }, { 0x1000103, 0xffe5d6b8 },
        { 0x1001b00, 0xffe5d6b8 }, { 0x1001c00, 0xff171b1c },
        { 0x1001c10, 0xffeda54a },
    };
    LookAndFeel laf;
    for (const auto& row : rows)
    {
        // isColourSpecified requires each id to be set on this look-and-feel, not merely resolved
        // from a default, and the ASSERT stops at the first id that is missing.
        ASSERT_TRUE (laf.isColourSpecified (row.id)) << std::hex << row.id;
        EXPECT_EQ (laf.findColour (row.id).getARGB(), row.argb) << std::hex << row.id;
    }
    // The highlight is amber at 30 % opacity.
    EXPECT_NEAR (laf.findColour (juce::Slider::textBoxHighlightColourId).getFloatAlpha(), 0.3f, 0.5f / 255.0f);
}

TEST (Fonts, ResolverPrefersArialThenLiberationSansThenDefaultSans)
{
    // Arial comes last in this list yet is chosen, so the preference order decides, not the order
    // of the installed names.
    EXPECT_EQ (fonts::chooseTypefaceName ({ "DejaVu Sans", "Liberation Sans", "Arial" }), "Arial");
    EXPECT_EQ (fonts::chooseTypefaceName ({ "DejaVu Sans", "Liberation Sans" }), "Liberation Sans");
    // With neither preferred face installed, the resolver falls back to the default sans-serif
    // name.
    EXPECT_EQ (fonts::chooseTypefaceName ({ "DejaVu Sans" }), juce::Font::getDefaultSansSerifFontName());
}

TEST (Fonts, ResolvedFaceIsInstalledAndKeepsBold)
{
    const auto& name = fonts::typefaceName();
    // The resolved name must be an installed face or the default sans name, never some other
    // string.
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains (name)
                 || name == juce::Font::getDefaultSansSerifFontName())
        << name;
    // A face the system really has, with a real bold style: bold lower-case text is clearly wider.
    const auto plain = makeFont (20.0f, false), bold = makeFont (20.0f, true);
    EXPECT_FALSE (plain.isBold());
    EXPECT_TRUE (bold.isBold());
    EXPECT_EQ (plain.getTypefacePtr()->getName(), name);
    EXPECT_EQ (bold.getTypefacePtr()->getName(), name);
    // The bold font must come from a "Bold" style of the same face, which is what lets the width
    // check below detect a real bold style.
    EXPECT_EQ (bold.getTypefacePtr()->getStyle(), "Bold");
    EXPECT_GT (bold.getStringWidthFloat ("circuit details"), plain.getStringWidthFloat ("circuit details") * 1.05f);
}

TEST (Fonts, SizesOfLabelsBoxesAndButtons)
{
    LookAndFeel laf;

    struct Case
    {
        const char* what;
        int height;
        float expected;
        bool bold;
    };
    // The expected heights are consistent with 0.55 times the label height, clamped to 10..25: 24
    // gives 13.2, 30 gives 16.5, 12 gives 6.6 raised to 10, and 50 gives 27.5 cut to 25.
    const Case labelCases[] = {
        { "label 12", 12, 10.0f, false }, { "label 30", 30, 16.5f, false }, { "label 60", 60, 25.0f, false },
        { "label 18", 18, 10.0f, false }, { "label 50", 50, 25.0f, false }, { "label 24", 24, 13.2f, false },
    };
    for (const auto& c : labelCases)
    {
        juce::Label label;
        label.setSize (100, c.height);
        const auto font = laf.getLabelFont (label);
        EXPECT_NEAR (font.getHeight(), c.expected, 1e-4f) << c.what;
        EXPECT_EQ (font.isBold(), c.bold) << c.what;
        EXPECT_EQ (font.getTypefaceName(), fonts::typefaceName()) << c.what;
    }

    // A combo box 40 high: bold at 14.8, for the box and for the label that shows its text.
    juce::ComboBox box;
    box.setLookAndFeel (&laf);
    box.setSize (197, 40);
    const auto boxFont = laf.getComboBoxFont (box);
    EXPECT_NEAR (boxFont.getHeight(), 14.8f, 1e-4f);
    EXPECT_TRUE (boxFont.isBold());
    juce::Label* inner = nullptr;
    for (auto* child : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            inner = l;
    ASSERT_NE (inner, nullptr);
    EXPECT_NEAR (laf.getLabelFont (*inner).getHeight(), 14.8f, 1e-4f);
    EXPECT_TRUE (laf.getLabelFont (*inner).isBold());
    // Detaching the look-and-feel leaves the box holding no reference to laf.
    box.setLookAndFeel (nullptr);

    juce::TextButton button ("b");
    // For a 37-high button, 11.1 is 0.3 times its height.
    const auto buttonFont = laf.getTextButtonFont (button, 37);
    EXPECT_NEAR (buttonFont.getHeight(), 11.1f, 1e-4f);
    EXPECT_TRUE (buttonFont.isBold());
}

TEST (Pictures, SixPicturesDecodeWithTheirSizesAndFormat)
{
    ASSERT_TRUE (AmpPictures::areEmbedded()) << "the build carries no pictures";
    const auto pictures = AmpPictures::embedded();
    const struct
    {
        const char* name;
        PictureBytes bytes;
        int w, h;
    } rows[] = {
        { "fascia.png", pictures.fascia, 1920, 572 },         { "knob.png", pictures.knob, 384, 384 },
        { "toggle_on.png", pictures.toggleOn, 160, 160 },     { "toggle_off.png", pictures.toggleOff, 160, 160 },
        { "pilot_amber.png", pictures.pilotAmber, 128, 128 }, { "pilot_red.png", pictures.pilotRed, 128, 128 },
    };
    for (const auto& row : rows)
    {
        ASSERT_NE (row.bytes.data, nullptr) << row.name;
        // 33 bytes is the 8-byte PNG signature plus the complete IHDR chunk (4 length, 4 type, 13
        // data, 4 CRC), so the header bytes read next are in range.
        ASSERT_GT (row.bytes.size, 33) << row.name;
        const auto* b = static_cast<const unsigned char*> (row.bytes.data);
        EXPECT_EQ (std::memcmp (b, "\x89PNG\r\n\x1a\n", 8), 0) << row.name;
        // IHDR: bit depth 8, colour type 6 (RGBA), interlace 0.
        EXPECT_EQ (b[24], 8) << row.name;
        EXPECT_EQ (b[25], 6) << row.name;
        EXPECT_EQ (b[28], 0) << row.name;

        const auto image = juce::ImageFileFormat::loadFrom (row.bytes.data, (size_t)row.bytes.size);
        ASSERT_TRUE (image.isValid()) << row.name;
        EXPECT_EQ (image.getWidth(), row.w) << row.name;
        EXPECT_EQ (image.getHeight(), row.h) << row.name;
    }

    LookAndFeel laf;
    // Each of the six decoded images held by the default look-and-feel must be valid.
    for (const auto* image : { &laf.fascia, &laf.knob, &laf.toggleOn, &laf.toggleOff, &laf.pilotAmber, &laf.pilotRed })
        EXPECT_TRUE (image->isValid());

    // Transparent margins where the drawing expects them; the fascia is opaque.
    EXPECT_EQ (laf.knob.getPixelAt (2, 2).getAlpha(), 0);
    // (192, 192) is the centre of the 384-pixel knob picture, and (960, 286) below is the centre
    // of the 1920 by 572 fascia.
    EXPECT_EQ (laf.knob.getPixelAt (192, 192).getAlpha(), 255);
    EXPECT_EQ (laf.toggleOn.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_EQ (laf.pilotRed.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_EQ (laf.fascia.getPixelAt (0, 0).getAlpha(), 255);
    EXPECT_EQ (laf.fascia.getPixelAt (960, 286).getAlpha(), 255);
}

TEST (Pictures, UndecodableBytesLeaveEveryPictureInvalid)
{
    // Undecodable bytes must leave all six pictures invalid while the widget colours are still
    // installed.
    LookAndFeel laf (undecodablePictures());
    for (const auto* image : { &laf.fascia, &laf.knob, &laf.toggleOn, &laf.toggleOff, &laf.pilotAmber, &laf.pilotRed })
        EXPECT_FALSE (image->isValid());
    EXPECT_EQ (laf.findColour (juce::ComboBox::arrowColourId), palette::amber);
}

TEST (KnobGeometry, RadiusCentreAndAreas)
{
    struct Case
    {
        int x, y, w, h;
        float R, cx, cy;
    };
    // The radius is 0.43 times the smaller side minus 26: 166 gives 140 times 0.43, or 60.2; 200
    // by 120 gives 94 times 0.43, or 40.42; at 26 it is 0, and a 10 by 10 box also gives 0 with
    // its centre at (13, 13).
    const Case cases[] = {
        { 0, 0, 166, 166, 60.2f, 83.0f, 83.0f },    { 0, 0, 200, 120, 40.42f, 100.0f, 60.0f },
        { 10, 20, 166, 166, 60.2f, 93.0f, 103.0f }, { 0, 0, 26, 26, 0.0f, 13.0f, 13.0f },
        { 0, 0, 10, 10, 0.0f, 13.0f, 13.0f },
    };
    for (const auto& c : cases)
    {
        const auto k = KnobGeometry::compute (c.x, c.y, c.w, c.h, 0.0f, startAngle, endAngle);
        EXPECT_NEAR (k.radius, c.R, 1e-4f) << c.w << "x" << c.h;
        EXPECT_NEAR (k.centreX, c.cx, 1e-4f);
        EXPECT_NEAR (k.centreY, c.cy, 1e-4f);
    }

    const auto k = KnobGeometry::compute (0, 0, 166, 166, 0.5f, startAngle, endAngle);
    const auto shadow = k.shadowBounds();
    // The shadow has radius R plus 4 and is shifted 5 down: 83 minus 64.2 is 18.8 for x, and
    // adding 5 gives 23.8 for y.
    EXPECT_NEAR (shadow.getX(), 18.8f, 1e-4f);
    EXPECT_NEAR (shadow.getY(), 23.8f, 1e-4f);
    EXPECT_NEAR (shadow.getWidth(), 128.4f, 1e-4f);
    const auto picture = k.pictureBounds();
    // The picture spans 1.2 times R on each side of the centre: 83 minus 72.24 is 10.76, and 83
    // plus 72.24 is 155.24.
    EXPECT_NEAR (picture.getX(), 10.76f, 1e-4f);
    EXPECT_NEAR (picture.getBottom(), 155.24f, 1e-4f);
    // The focus ring's radius is R plus 16, which is 76.2 here and 16 for the zero-radius knob
    // below.
    EXPECT_NEAR (k.focusRingBounds().getWidth() / 2.0f, 76.2f, 1e-4f);
    EXPECT_NEAR (k.pointerAngle, 2.0f * juce::MathConstants<float>::pi, 1e-5f);

    const auto tiny = KnobGeometry::compute (0, 0, 26, 26, 0.0f, startAngle, endAngle);
    // With R at 0 the shadow keeps its 4-pixel margin, giving a width of 8 and a centre of 13 plus
    // 5, which is 18.
    EXPECT_NEAR (tiny.shadowBounds().getWidth(), 8.0f, 1e-6f);
    EXPECT_NEAR (tiny.shadowBounds().getCentreY(), 18.0f, 1e-6f);
    EXPECT_NEAR (tiny.focusRingBounds().getWidth(), 32.0f, 1e-6f);
}

TEST (KnobGeometry, TicksLightUpToTheValue)
{
    const auto k = KnobGeometry::compute (0, 0, 166, 166, 0.0f, startAngle, endAngle);
    struct Case
    {
        float pos;
        int litCount;
    };
    // Tick i lights when i tenths are at or below the position: 0.29 lights ticks 0 to 2 and 0.3
    // lights 0 to 3, so the tick at exactly 0.3 counts as reached.
    for (const auto& c : { Case { 0.0f, 1 }, Case { 0.5f, 6 }, Case { 1.0f, 11 }, Case { 0.29f, 3 }, Case { 0.3f, 4 } })
    {
        int lit = 0;
        for (int i = 0; i < KnobGeometry::numTicks; ++i)
        {
            const auto tick = knobTick (k, i, c.pos, startAngle, endAngle);
            if (tick.lit)
            {
                ++lit;
                // Lit ticks must form an unbroken run from the start angle.
                EXPECT_LT (i, c.litCount) << "ticks light from the start";
            }
        }
        EXPECT_EQ (lit, c.litCount) << c.pos;
    }

    for (int i = 0; i < KnobGeometry::numTicks; ++i)
    {
        const auto tick = knobTick (k, i, 0.0f, startAngle, endAngle);
        // Every fifth tick (0, 5, 10) starts at R plus 5, which is 65.2, and the others at R plus
        // 7.5, which is 67.7; all end at R plus 11, which is 71.2.
        EXPECT_NEAR (tick.innerRadius, i % 5 == 0 ? 65.2f : 67.7f, 1e-4f) << i;
        EXPECT_NEAR (tick.outerRadius, 71.2f, 1e-4f);
        // The ticks are spaced a tenth of the sweep apart, so tick 10 lands on the end angle.
        EXPECT_NEAR (tick.angle, startAngle + 0.1f * (float)i * (endAngle - startAngle), 1e-5f);
    }
}

TEST (KnobGeometry, AccentFollowsTheComponentId)
{
    // Only the exact, case-sensitive id "output" takes sage; "Output", other ids and the empty id
    // take amber.
    EXPECT_EQ (knobAccentColour ("output"), palette::sage);
    EXPECT_EQ (knobAccentColour ("Output"), palette::amber);
    EXPECT_EQ (knobAccentColour ("drive"), palette::amber);
    EXPECT_EQ (knobAccentColour (""), palette::amber);
}

namespace
{
juce::Image drawKnob (LookAndFeel& laf, const juce::String& id, float pos)
{
    // The black fill gives every probe a known background, so any colour found came from the knob
    // drawing.
    juce::Image image (juce::Image::ARGB, 166, 166, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    juce::Slider slider;
    // The component ID is what picks the accent colour.
    slider.setComponentID (id);
    laf.drawRotarySlider (g, 0, 0, 166, 166, pos, startAngle, endAngle, slider);
    return image;
}

juce::Point<int> pixelAt (float radius, float angle)
{
    const auto p = pointAtAngle (83.0f, 83.0f, radius, angle);
    // Flooring turns the exact point into the pixel that contains it.
    return { (int)std::floor (p.x), (int)std::floor (p.y) };
}
} // namespace

TEST (KnobDrawing, PointerTakesTheAccentColour)
{
    for (const bool withPictures : { true, false })
    {
        LookAndFeel laf (withPictures ? AmpPictures::embedded() : undecodablePictures());
        // Half way the pointer stands straight up; the pixel column at x 83 lies inside the 2.5-wide line.
        for (const auto& [id, accent] :
             { std::pair<const char*, juce::Colour> { "output", palette::sage }, { "drive", palette::amber } })
        {
            const auto image = drawKnob (laf, id, 0.5f);
            // (83, 47) is 36 pixels straight above the centre, on the upright pointer.
            EXPECT_LT (rgbDistance (image.getPixelAt (83, 47), accent), 6.0) << id << " pictures " << withPictures;
        }
    }
}

TEST (KnobDrawing, LitTicksAreCreamAndUnlitTicksDim)
{
    LookAndFeel laf;
    const auto image = drawKnob (laf, "drive", 0.5f);
    // The radius is the one computed for a 166-pixel knob.
    const float R = 60.2f;
    auto brightest = [&] (int index) {
        // R plus 9 is 69.2, which lies between every tick's inner radius (at most 67.7) and its
        // outer 71.2, so the probe falls on the tick itself.
        const auto p = pixelAt (R + 9.0f, startAngle + 0.1f * (float)index * (endAngle - startAngle));
        int best = 0;
        // The brightest red in a 3 by 3 patch absorbs anti-aliasing at the tick's edge.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                best = std::max (best, (int)image.getPixelAt (p.x + dx, p.y + dy).getRed());
        return best;
    };
    // At position 0.5, ticks 0 to 5 are lit and ticks 6 to 10 are not.
    for (int i = 0; i <= 5; ++i)
        EXPECT_GT (brightest (i), 110) << "lit tick " << i;
    for (int i = 6; i <= 10; ++i)
        EXPECT_LT (brightest (i), 80) << "unlit tick " << i;
}

TEST (KnobDrawing, DrawnKnobReplacesAMissingPicture)
{
    LookAndFeel fallback (undecodablePictures());
    const auto image = drawKnob (fallback, "drive", 0.0f);
    // The cap's gradient runs from 0xff32382f to 0xff1c211d through the centre.
    EXPECT_LT (rgbDistance (image.getPixelAt (83, 83), juce::Colour (0xff272d26)), 6.0);
    // Rim at the top edge: the light end of its gradient.
    EXPECT_GT (image.getPixelAt (83, 83 - 61).getGreen(), 90);

    LookAndFeel real;
    const auto withPicture = drawKnob (real, "drive", 0.0f);
    int differing = 0;
    // This samples a 27 by 27 grid every 4 pixels over the knob; more than 20 samples must differ
    // from the drawn knob.
    for (int y = 30; y < 136; y += 4)
        for (int x = 30; x < 136; x += 4)
            differing += rgbDistance (image.getPixelAt (x, y), withPicture.getPixelAt (x, y)) > 10.0 ? 1 : 0;
    EXPECT_GT (differing, 20) << "the picture, not the drawn knob, is used when it decodes";
}

TEST (ButtonGeometry, PictureAndTextAreas)
{
    // For a 37-high button the switch picture is a 33-pixel square at (3, 2), and the text starts
    // at 39 and takes the rest of the 215 width less 4.
    EXPECT_EQ (togglePictureArea (37), juce::Rectangle<float> (3.0f, 2.0f, 33.0f, 33.0f));
    EXPECT_EQ (buttonTextArea (215, 37), juce::Rectangle<int> (39, 2, 172, 33));
    // A width too small for the picture gives the text an empty width rather than a negative one.
    EXPECT_EQ (buttonTextArea (30, 37).getWidth(), 0);
    EXPECT_EQ (togglePictureArea (3).getWidth(), 0.0f);
    // A 3-high button gives the picture and the text zero size, and the text area sits at (4, 2).
    EXPECT_EQ (buttonTextArea (5, 3), juce::Rectangle<int> (4, 2, 0, 0));
}

namespace
{
juce::Image drawButton (LookAndFeel& laf, bool toggled, const juce::String& text)
{
    juce::TextButton button (text);
    button.setLookAndFeel (&laf);
    // The toggle state is set directly without notification; click-toggling is turned on so the
    // button is drawn as a switch.
    button.setClickingTogglesState (true);
    button.setToggleState (toggled, juce::dontSendNotification);
    button.setSize (215, 37);
    // The snapshot renders the button without putting it on a screen; the look-and-feel is
    // detached before the button goes out of scope.
    auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
    button.setLookAndFeel (nullptr);
    return image;
}

int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, double tolerance)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += rgbDistance (image.getPixelAt (x, y), colour) < tolerance ? 1 : 0;
    return n;
}
} // namespace

TEST (ButtonDrawing, SwitchPictureFollowsTheToggleAndTextIsCream)
{
    LookAndFeel laf;
    const auto on = drawButton (laf, true, "CLOSE DETAILS");
    const auto off = drawButton (laf, false, "CLOSE DETAILS");

    // This is buttonTextArea for a 215 by 37 button, as checked in ButtonGeometry.
    const juce::Rectangle<int> textArea (39, 2, 172, 33);
    // Inside the switch's plate the picture covers the button face, so on and off differ only by the lever.
    double leverDifference = 0.0;
    // The probed block, x 12..27 and y 8..29, lies inside the switch picture's 33-pixel square.
    for (int y = 8; y < 30; ++y)
        for (int x = 12; x < 28; ++x)
            leverDifference += rgbDistance (on.getPixelAt (x, y), off.getPixelAt (x, y));
    // The summed difference is averaged over the 22 by 16 pixels probed.
    EXPECT_GT (leverDifference / (22.0 * 16.0), 8.0) << "lever up and lever down differ";
    EXPECT_GT (countNear (off, textArea, palette::cream, 20.0), 15) << "cream text";
    // The strip left of x 39 covers the switch picture, where no cream text may appear.
    EXPECT_EQ (countNear (off, { 0, 0, 39, 37 }, palette::cream, 20.0), 0) << "no text over the picture";

    LookAndFeel noPictures (undecodablePictures());
    const auto plain = drawButton (noPictures, false, "CLOSE DETAILS");
    EXPECT_GT (countNear (plain, textArea, palette::cream, 20.0), 15);
    // Without a picture the left end shows only the button face.
    double spread = 0.0;
    // (19, 18) is taken as the flat face colour, and no pixel around it may stray by 12 or more.
    const auto face = plain.getPixelAt (19, 18);
    for (int y = 8; y < 30; ++y)
        for (int x = 10; x < 30; ++x)
            spread = std::max (spread, rgbDistance (plain.getPixelAt (x, y), face));
    EXPECT_LT (spread, 12.0);
}
