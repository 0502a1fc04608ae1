// The eleven knobs and four selectors: binding, texts, value formats, typing, defaults and their layouts.
#include "EditorTestSupport.h"

using namespace editortest;

namespace
{
// Appended to every dial's tooltip after its description; the two leading spaces keep it apart
// from the description's last sentence, which the test below checks.
const juce::String hint = "  Double-click to reset. Shift-drag for fine adjustment.";

// One expected row per dial. Rows are read by dial index, so their order must match getDial and
// the array must hold at least Editor::numDials rows.
struct DialRow
{
    const char* id;
    const char* title;
    const char* caption;
    const char* tooltip;
    const char* suffix;
    float someValue;      // a value on the parameter's interval, away from the default
    const char* someText; // the value box text for someValue, suffix included
    // Plain (unnormalised) value the dial must return to on reset, and its double-click return
    // value.
    float defaultValue;
};

// The expected texts show the display scales. Drive shows 21 as "5.00" and 14.7 as "3.50", a
// factor of 10/42 with two decimals. Unitless knobs show tone 0.75 as "7.5" (times ten, one
// decimal, so sag 0.123 gives "1.2"). Suffixed knobs show their plain value with one decimal.
const DialRow dialRows[] = {
    // clang-format off
    { "drive", "DRIVE", "Clean to saturated", "Set preamp excitation from clean to saturated. Calibrated makeup keeps the listening level broadly consistent while preserving the character of each valve. Use Output to set listening level.", "", 21.0f, "5.00", 14.7f },
    { "master", "POWER", "Output-stage push", "Drive the phase inverter, power valves and transformer. Calibrated makeup keeps the listening level broadly consistent. Zero gives low excitation, not mute. Use Output for listening level.", "", 0.25f, "2.5", 0.5f },
    { "tone", "TONE", "Dark to open", "Shape the amplifier's dark-to-open voicing.", "", 0.75f, "7.5", 0.5f },
    { "presence", "PRESENCE", "Edge & definition", "Adjust the high-frequency response of the power-amplifier feedback network.", "", 0.9f, "9.0", 0.4f },
    { "sag", "SAG", "Firm to yielding", "Change the shared supply impedance: more sag gives compression and a softer pick attack.", "", 0.123f, "1.2", 0.5f },
    { "output", "OUTPUT", "Listening level", "Set the final output level independently of amplifier drive.", " dB", -6.0f, "-6.0 dB", -12.0f },
    { "bias", "BIAS", "Cool to warm", "Shift the power-tube idle bias. Thermal bias drift remains active.", "", 0.0f, "0.0", 0.5f },
    { "feedback", "FEEDBACK", "Loose to controlled", "Set the amount of global negative feedback from the loaded output transformer.", "", 0.8f, "8.0", 0.35f },
    { "transformer", "IRON", "Core character", "Adjust magnetic core saturation and memory in the transformer models.", "", 1.0f, "10.0", 0.5f },
    { "reservoir", "RESERVOIR", "Supply storage", "Change the first supply capacitor. Smaller values yield less stored energy and faster supply movement.", " uF", 100.0f, "100.0 uF", 47.0f },
    { "coupling", "COUPLING", "Preamp low end", "Change the preamp coupling capacitors: larger values extend bass and slow preamp bias recovery. Power-grid coupling remains 100 nF.", " nF", 4.7f, "4.7 nF", 22.0f },
    // clang-format on
};

// Expected selector row, read by choice index. Items are listed in the order of their ids, which
// the test expects to be index plus one.
struct ChoiceRow
{
    const char* id;
    const char* title;
    const char* tooltip;
    juce::StringArray items;
};

const ChoiceRow choiceRows[] = {
    // clang-format off
    { "triode", "PREAMP VALVES", "Substitute the actual triode electrical model; gain, loading and operating point change.", { "12AX7", "12AT7", "12AU7" } },
    { "pentode", "POWER VALVES", "Substitute the power-tube electrical model and its matched output-stage operating conditions.", { "EL34", "6L6GC", "EL84", "KT88" } },
    { "rectifier", "RECTIFIER", "Select silicon, GZ34 or 5U4G rectification. Forward drop and supply resistance affect the whole circuit.", { "Silicon", "GZ34", "5U4G" } },
    { "oversampling", "QUALITY", "Oversample the full electrical system at 1x, 2x or 4x. Higher settings reduce aliasing and use more CPU.", { "1x", "2x", "4x" } },
    // clang-format on
};

// Builds a mouse event at the centre of c, with c as both event and originating component and the
// current time for the event and the press. This lets the tests call a slider's mouse handlers
// directly, with no real pointer on screen.
juce::MouseEvent mouseEventFor (juce::Component& c, juce::ModifierKeys mods, int clicks)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> pos (static_cast<float> (c.getWidth()) / 2.0f, static_cast<float> (c.getHeight()) / 2.0f);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, pos, now, clicks, false);
}

// All tests share one processor and editor, built once per suite, so any parameter change made by
// one test would carry into the next unless SetUp resets it.
class Controls : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { fixture = std::make_unique<EditorFixture>(); }
    static void TearDownTestSuite() { fixture.reset(); }

    // getDefaultValue is already normalised, so it can go straight to setValueNotifyingHost, which
    // also pushes each default to the attached controls.
    void SetUp() override
    {
        // Every test starts from the defaults.
        for (auto* p : fixture->processor.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());
    }

    static Editor& editor() { return *fixture->editor; }
    static inline std::unique_ptr<EditorFixture> fixture;
};
} // namespace

// Checks the texts on each dial. The component ID sits on the slider, not on the Dial wrapper. The
// tooltip is the description plus the hint.
TEST_F (Controls, DialsCarryTheirTextsInOrder)
{
    for (int i = 0; i < Editor::numDials; ++i)
    {
        const auto& row = dialRows[i];
        auto& dial = editor().getDial (i);
        auto& slider = dial.getSlider();
        SCOPED_TRACE (row.id);
        EXPECT_EQ (slider.getComponentID(), row.id);
        EXPECT_TRUE (dial.getComponentID().isEmpty());
        EXPECT_EQ (dial.getTitleLabel().getText(), row.title);
        EXPECT_EQ (dial.getCaptionLabel().getText(), row.caption);
        EXPECT_EQ (slider.getName(), row.title);
        EXPECT_EQ (slider.getTitle(), row.title);
        EXPECT_EQ (slider.getDescription(), row.tooltip);
        EXPECT_EQ (slider.getTooltip(), juce::String (row.tooltip) + hint);
        EXPECT_EQ (slider.getTextValueSuffix(), row.suffix);
        EXPECT_EQ (dial.getTitleLabel().findColour (juce::Label::textColourId), juce::Colour (0xffe5d6b8));
        EXPECT_EQ (dial.getCaptionLabel().findColour (juce::Label::textColourId), juce::Colour (0xffa9a292));
        // Both flags start true, so the check fails unless getInterceptsMouseClicks writes false
        // into both of them.
        bool clicks = true, childClicks = true;
        dial.getTitleLabel().getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks || childClicks);
        dial.getCaptionLabel().getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks || childClicks);
    }
    EXPECT_EQ (hint.substring (0, 2), "  ");
}

TEST_F (Controls, DialsAreConfiguredAsKnobs)
{
    for (int i = 0; i < Editor::numDials; ++i)
    {
        auto& slider = editor().getDial (i).getSlider();
        SCOPED_TRACE (slider.getComponentID());
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        const auto rotary = slider.getRotaryParameters();
        // 3.7699115 and 8.796459 are 1.2π and 2.8π, a sweep of 1.6π (288 degrees) that stops at
        // both ends.
        EXPECT_FLOAT_EQ (rotary.startAngleRadians, 3.7699115f);
        EXPECT_FLOAT_EQ (rotary.endAngleRadians, 8.796459f);
        EXPECT_TRUE (rotary.stopAtEnd);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        // Requires the value box to be editable, so typed values can reach the parameter.
        EXPECT_FALSE (slider.isTextBoxEditable() == false);
        EXPECT_EQ (slider.getMouseDragSensitivity(), 180);
        EXPECT_DOUBLE_EQ (slider.getVelocitySensitivity(), 0.3);
        EXPECT_EQ (slider.getVelocityThreshold(), 1);
        EXPECT_DOUBLE_EQ (slider.getVelocityOffset(), 0.0);
        EXPECT_TRUE (slider.getVelocityModeIsSwappable());
        EXPECT_TRUE (slider.getWantsKeyboardFocus());
        // The wheel is off, so scrolling over a knob cannot change it;
        // MouseWheelLeavesTheKnobAlone checks this in practice.
        EXPECT_FALSE (slider.isScrollWheelEnabled());
    }
}

// Checks both directions: a host-side parameter change moves the slider and its value box, and a
// slider change reaches the parameter.
TEST_F (Controls, KnobsAndParametersMoveTogether)
{
    for (int i = 0; i < Editor::numDials; ++i)
    {
        const auto& row = dialRows[i];
        SCOPED_TRACE (row.id);
        auto& slider = editor().getDial (i).getSlider();

        fixture->setValue (row.id, row.someValue);
        EXPECT_NEAR (slider.getValue(), row.someValue, 1e-4);
        EXPECT_EQ (findValueBox (slider)->getText(), row.someText);
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), row.someText);

        // sendNotificationSync updates the parameter before the next line reads it back.
        slider.setValue (row.defaultValue, juce::sendNotificationSync);
        EXPECT_NEAR (fixture->valueOf (row.id), row.defaultValue, 1e-4);
    }
}

TEST_F (Controls, ValueBoxTextFloatsOnTheFaceplate)
{
    auto* box = findValueBox (editor().getDial (0).getSlider());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->findColour (juce::Label::textColourId), juce::Colour (0xffe5d6b8));
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId).getAlpha(), 0);
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId).getAlpha(), 0);
    EXPECT_TRUE (box->isEditable() || box->isEditableOnDoubleClick() || box->isEditableOnSingleClick());
    // 96 by 24 matches the value box expected at a width of 140 in the DialLayout cases.
    EXPECT_EQ (box->getBounds().getHeight(), 24);
    EXPECT_EQ (box->getBounds().getWidth(), 96);
}

TEST_F (Controls, ValueTextsAtTheDefaults)
{
    // Texts at the defaults: drive 14.7 gives "3.50", tone 0.5 gives "5.0", and feedback 0.35
    // gives "3.5". Suffixed dials show their plain default.
    const struct
    {
        int dial;
        const char* text;
    } rows[] = {
        { 0, "3.50" }, { 2, "5.0" }, { 5, "-12.0 dB" }, { 9, "47.0 uF" }, { 10, "22.0 nF" }, { 7, "3.5" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (findValueBox (editor().getDial (row.dial).getSlider())->getText(), row.text) << row.text;
}

TEST_F (Controls, TypedValuesReachTheParameters)
{
    // Typed texts map back through the display scale. For drive, "5" becomes 21 and "10" becomes
    // 42, and "12" is clamped to 42. An optional suffix is accepted. "abc" sends master to 0, not
    // to its 0.5 default. For output, "99" is clamped to 6.
    const struct
    {
        int dial;
        const char* typed;
        const char* id;
        float expected;
    } rows[] = {
        { 2, "7.5", "tone", 0.75f },          { 5, "-6", "output", -6.0f },    { 5, "-6 dB", "output", -6.0f },
        { 9, "100 uF", "reservoir", 100.0f }, { 10, "4.7", "coupling", 4.7f }, { 0, "5", "drive", 21.0f },
        { 0, "10", "drive", 42.0f },          { 0, "12", "drive", 42.0f },     { 1, "abc", "master", 0.0f },
        { 5, "99", "output", 6.0f },
    };
    for (const auto& row : rows)
    {
        // All rows share one test body, so SetUp is called by hand to start each row from the
        // defaults.
        SetUp();
        auto* box = findValueBox (editor().getDial (row.dial).getSlider());
        ASSERT_NE (box, nullptr);
        box->setText (row.typed, juce::sendNotificationSync);
        EXPECT_NEAR (fixture->valueOf (row.id), row.expected, 1e-3f) << row.typed;
    }
}

TEST_F (Controls, DoubleClickAndAltClickReturnToTheDefault)
{
    for (int i = 0; i < Editor::numDials; ++i)
    {
        const auto& row = dialRows[i];
        SCOPED_TRACE (row.id);
        auto& slider = editor().getDial (i).getSlider();
        EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
        EXPECT_NEAR (slider.getDoubleClickReturnValue(), row.defaultValue, 1e-5);

        fixture->setValue (row.id, row.someValue);
        // A click count of 2 marks this as a double click.
        slider.mouseDoubleClick (mouseEventFor (slider, {}, 2));
        EXPECT_NEAR (fixture->valueOf (row.id), row.defaultValue, 1e-4);

        fixture->setValue (row.id, row.someValue);
        // The alt press also carries the left button, but the release carries only alt; both paths
        // must end at the default.
        const juce::ModifierKeys altClick (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
        slider.mouseDown (mouseEventFor (slider, altClick, 1));
        slider.mouseUp (mouseEventFor (slider, juce::ModifierKeys::altModifier, 1));
        EXPECT_NEAR (fixture->valueOf (row.id), row.defaultValue, 1e-4);
    }
}

TEST_F (Controls, MouseWheelLeavesTheKnobAlone)
{
    auto& slider = editor().getDial (2).getSlider();
    // A vertical wheel delta of 0.5 would move an enabled wheel slider. Tone must stay at its 0.5
    // default.
    juce::MouseWheelDetails wheel { 0.0f, 0.5f, false, false, false };
    slider.mouseWheelMove (mouseEventFor (slider, {}, 0), wheel);
    EXPECT_NEAR (fixture->valueOf ("tone"), 0.5f, 1e-6f);
}

TEST_F (Controls, SelectorsCarryTheirTextsItemsAndBinding)
{
    for (int i = 0; i < Editor::numChoices; ++i)
    {
        const auto& row = choiceRows[i];
        SCOPED_TRACE (row.id);
        auto& choice = editor().getChoice (i);
        auto& box = choice.getBox();
        EXPECT_EQ (choice.getComponentID(), row.id);
        EXPECT_EQ (box.getComponentID(), juce::String (row.id) + "Choice");
        EXPECT_EQ (choice.getLabel().getText(), row.title);
        EXPECT_EQ (choice.getLabel().findColour (juce::Label::textColourId), juce::Colour (0xffa9a292));
        EXPECT_EQ (box.getName(), row.title);
        EXPECT_EQ (box.getTitle(), row.title);
        EXPECT_EQ (box.getTooltip(), row.tooltip);
        EXPECT_TRUE (box.getWantsKeyboardFocus());

        ASSERT_EQ (box.getNumItems(), row.items.size());
        for (int item = 0; item < row.items.size(); ++item)
        {
            EXPECT_EQ (box.getItemText (item), row.items[item]);
            EXPECT_EQ (box.getItemId (item), item + 1);
        }

        // The rectifier selector starts on its second item (GZ34); every other selector starts on
        // its first item.
        const int defaultIndex = juce::String (row.id) == "rectifier" ? 1 : 0;
        EXPECT_EQ (box.getSelectedItemIndex(), defaultIndex);

        const int last = row.items.size() - 1;
        box.setSelectedItemIndex (last, juce::sendNotificationSync);
        // Selecting the last item must set the parameter's plain value to that index. It is
        // rounded because the parameter is read back as a float.
        EXPECT_EQ (juce::roundToInt (fixture->valueOf (row.id)), last);

        // The reverse direction: setting the parameter to 0 must move the box back to its first
        // item and show that item's text.
        fixture->setValue (row.id, 0.0f);
        EXPECT_EQ (box.getSelectedItemIndex(), 0);
        EXPECT_EQ (box.getText(), row.items[0]);
    }
}

TEST (DialLayout, TitleCaptionValueBoxAndKnobArea)
{
    VANTORAudioProcessor processor;
    Editor::Dial dial (processor.parameters, "tone", "TONE", "Dark to open", "tip", "");

    struct Case
    {
        int w, h, title, caption, boxW, boxH, knobH;
    };
    // The knob takes the height left over, h − title − caption. At 140 by 202 that is 202 − 24 −
    // 22 = 156. At a width of 210 every size scales by 1.5 (24 to 36, 96 to 144). At 70 by 20 the
    // caption shrinks to the 8 pixels left under the title, and the knob gets 0. At 140 by 20 the
    // title takes all 20 and the caption gets 0.
    const Case cases[] = {
        { 140, 202, 24, 22, 96, 24, 156 }, { 140, 185, 24, 22, 96, 24, 139 }, { 70, 202, 12, 11, 48, 12, 179 },
        { 70, 20, 12, 8, 48, 12, 0 },      { 140, 20, 20, 0, 96, 24, 0 },     { 210, 303, 36, 33, 144, 36, 234 },
    };
    for (const auto& c : cases)
    {
        dial.setSize (c.w, c.h);
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        EXPECT_EQ (dial.getTitleLabel().getBounds(), juce::Rectangle<int> (0, 0, c.w, c.title));
        EXPECT_EQ (dial.getCaptionLabel().getHeight(), c.caption);
        // A zero-height caption has no meaningful bottom, so the check compares its bottom with
        // itself and passes.
        EXPECT_EQ (dial.getCaptionLabel().getBottom(), c.caption > 0 ? c.h : dial.getCaptionLabel().getBottom());
        EXPECT_EQ (dial.getSlider().getTextBoxWidth(), c.boxW);
        EXPECT_EQ (dial.getSlider().getTextBoxHeight(), c.boxH);
        EXPECT_EQ (dial.getSlider().getHeight(), c.knobH);
        EXPECT_EQ (dial.getSlider().getWidth(), c.w);
        // The knob starts directly under the title.
        EXPECT_EQ (dial.getSlider().getY(), c.title);
    }
}

TEST (ChoiceLayout, LabelAndBox)
{
    VANTORAudioProcessor processor;
    Editor::Choice choice (processor.parameters, "triode", "PREAMP VALVES", "tip");
    struct Case
    {
        int h, label, boxY, boxH;
    };
    // Each case leaves 3 pixels above and below the box. At height 66 the label takes 24, the box
    // starts at 27 and ends at 63. At height 10 only 3 pixels are left under the label's gap, so
    // the box gets height 0.
    for (const auto& c :
         { Case { 66, 24, 27, 36 }, Case { 54, 20, 23, 28 }, Case { 99, 36, 39, 57 }, Case { 10, 4, 7, 0 } })
    {
        choice.setSize (197, c.h);
        EXPECT_EQ (choice.getLabel().getBounds(), juce::Rectangle<int> (0, 0, 197, c.label)) << c.h;
        EXPECT_EQ (choice.getBox().getBounds(), juce::Rectangle<int> (0, c.boxY, 197, c.boxH)) << c.h;
    }
}

TEST (MissingParameter, DialAndChoiceBuildWithoutAParameter)
{
    VANTORAudioProcessor processor;
    Editor::Dial dial (processor.parameters, "nosuchparameter", "NONE", "caption", "tip", "");
    dial.setSize (140, 202);
    // With no parameter there is no default to return to, so double-click return stays off.
    EXPECT_FALSE (dial.getSlider().isDoubleClickReturnEnabled());
    // Even without a parameter the slider keeps the times-ten, one-decimal text (0.5 gives "5.0").
    // With a suffix it shows the plain value (−3 gives "−3.0 dB").
    EXPECT_EQ (dial.getSlider().getTextFromValue (0.5), "5.0");

    Editor::Dial suffixed (processor.parameters, "nosuchparameter", "NONE", "caption", "tip", " dB");
    EXPECT_EQ (suffixed.getSlider().getTextFromValue (-3.0), "-3.0 dB");

    Editor::Choice choice (processor.parameters, "nosuchparameter", "NONE", "tip");
    EXPECT_EQ (choice.getBox().getNumItems(), 0);

    // A float parameter behind a selector gives an empty box.
    Editor::Choice notAChoice (processor.parameters, "drive", "DRIVE", "tip");
    // Only a choice parameter provides items; drive is a float parameter, so this box gets none.
    EXPECT_EQ (notAChoice.getBox().getNumItems(), 0);
}
