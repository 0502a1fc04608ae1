// Editor construction, the scaled layout at the design size and at the resize limits, and the details panel.
#include "EditorTestSupport.h"
#include "tests/processor/UnconnectableDisplay.h"

using namespace editortest;

namespace
{
using R = juce::Rectangle<int>;

// Design rectangles, in the order dials 0..10, selectors 0..3, details button.
const R designDials[] = {
    { 55, 258, 140, 202 },  { 209, 258, 140, 202 }, { 363, 258, 140, 202 }, { 517, 258, 140, 202 },
    { 671, 258, 140, 202 }, { 825, 258, 140, 202 }, { 51, 685, 140, 185 },  { 197, 685, 140, 185 },
    { 343, 685, 140, 185 }, { 489, 685, 140, 185 }, { 635, 685, 140, 185 },
};
// Selectors 0 to 2 sit on the closed face at y 522; selector 3 sits at y 685 with dials 6 to 10,
// inside the details area that only the open editor shows.
const R designChoices[] = { { 60, 522, 197, 66 }, { 278, 522, 197, 66 }, { 496, 522, 197, 66 }, { 790, 685, 169, 54 } };
// The details button shares the closed face's row of selectors, to the right of selector 2, at the
// 1020-wide design scale.
const R designButton { 744, 548, 215, 37 };

// Exact bounds only hold where the scale is 1, that is 1020 wide and 640 high closed or 900 high
// open; both toggle states are checked against the same table.
void expectDesignLayout (Editor& editor)
{
    for (int i = 0; i < Editor::numDials; ++i)
        EXPECT_EQ (editor.getDial (i).getBounds(), designDials[i]) << "dial " << i;
    for (int i = 0; i < Editor::numChoices; ++i)
        EXPECT_EQ (editor.getChoice (i).getBounds(), designChoices[i]) << "selector " << i;
    EXPECT_EQ (editor.getDetailsButton().getBounds(), designButton);
}

// Dials 0 to 5 and selectors 0 to 2 must stay visible in either state; dials 6 to 10 and selector
// 3 must follow the panel.
void expectDetailsVisible (Editor& editor, bool visible)
{
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (editor.getDial (i).isVisible());
    for (int i = 6; i < Editor::numDials; ++i)
        EXPECT_EQ (editor.getDial (i).isVisible(), visible) << "dial " << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (editor.getChoice (i).isVisible());
    EXPECT_EQ (editor.getChoice (3).isVisible(), visible);
}

// The constrainer must exist, so a null one ends this helper's checks through ASSERT_NE instead of
// being dereferenced.
void expectLimits (Editor& editor, int minW, int minH, int maxW, int maxH)
{
    auto* c = editor.getConstrainer();
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getMinimumWidth(), minW);
    EXPECT_EQ (c->getMinimumHeight(), minH);
    EXPECT_EQ (c->getMaximumWidth(), maxW);
    EXPECT_EQ (c->getMaximumHeight(), maxH);
}
} // namespace

TEST (EditorLayout, OpensClosedAtTheDesignSize)
{
    EditorFixture f;
    auto& editor = *f.editor;
    EXPECT_EQ (editor.getWidth(), 1020);
    EXPECT_EQ (editor.getHeight(), 640);
    EXPECT_FALSE (editor.isDetailsOpen());
    EXPECT_TRUE (editor.isOpaque());
    EXPECT_TRUE (editor.isResizable());
    EXPECT_EQ (editor.getDetailsButton().getButtonText(), "CIRCUIT DETAILS");
    EXPECT_EQ (editor.getDetailsButton().getName(), "CIRCUIT DETAILS");
    EXPECT_EQ (editor.getDetailsButton().getTooltip(),
               "Open bias, feedback, iron, capacitor and oversampling controls.");
    EXPECT_TRUE (editor.getDetailsButton().getClickingTogglesState());
    EXPECT_EQ (&editor.getLookAndFeel(), &editor.getAmpLookAndFeel());
    EXPECT_EQ (&editor.getDial (3).getSlider().getLookAndFeel(), &editor.getAmpLookAndFeel());
    // The closed limits are the design size scaled between 5/6 and 1.5 in width (850 to 1530); the
    // heights checked are 534 and 960.
    expectLimits (editor, 850, 534, 1530, 960);
    expectDesignLayout (editor);
    expectDetailsVisible (editor, false);

    // Children in order: eleven dials, four selectors, the button; the tooltip window and the resizer corner
    // stay on top of them.
    juce::Array<juce::Component*> ordered;
    bool hasTooltipWindow = false;
    // A tooltip window is only required to be present, and always-on-top children such as the
    // resizer corner are left out, so the remaining list holds just the sixteen controls in
    // creation order.
    for (auto* child : editor.getChildren())
    {
        if (dynamic_cast<juce::TooltipWindow*> (child) != nullptr)
            hasTooltipWindow = true;
        else if (! child->isAlwaysOnTop())
            ordered.add (child);
    }
    EXPECT_TRUE (hasTooltipWindow);
    // Sixteen is eleven dials, four selectors and one button; the ASSERT stops the test before the
    // indexed checks below could read past the end.
    ASSERT_EQ (ordered.size(), 16);
    for (int i = 0; i < Editor::numDials; ++i)
        EXPECT_EQ (ordered[i], &editor.getDial (i));
    for (int i = 0; i < Editor::numChoices; ++i)
        EXPECT_EQ (ordered[11 + i], &editor.getChoice (i));
    EXPECT_EQ (ordered[15], &editor.getDetailsButton());
}

TEST (EditorLayout, OpenPanelAtTheDesignSize)
{
    EditorFixture f;
    auto& editor = *f.editor;
    f.clickDetailsButton();
    EXPECT_TRUE (editor.isDetailsOpen());
    EXPECT_EQ (editor.getBounds().getWidth(), 1020);
    // Opening keeps the width and grows the height from 640 to 900, so the open limits become 750
    // to 1350 high, which is 900 scaled by 5/6 and 1.5.
    EXPECT_EQ (editor.getHeight(), 900);
    EXPECT_EQ (editor.getDetailsButton().getButtonText(), "CLOSE DETAILS");
    expectLimits (editor, 850, 750, 1530, 1350);
    expectDesignLayout (editor);
    expectDetailsVisible (editor, true);

    // Closing must restore the closed height, text, limits and layout exactly, so a second toggle
    // undoes the first with nothing left over.
    f.clickDetailsButton();
    EXPECT_FALSE (editor.isDetailsOpen());
    EXPECT_EQ (editor.getHeight(), 640);
    EXPECT_EQ (editor.getDetailsButton().getButtonText(), "CIRCUIT DETAILS");
    expectLimits (editor, 850, 534, 1530, 960);
    expectDesignLayout (editor);
    expectDetailsVisible (editor, false);
}

TEST (EditorLayout, MouseClickOnTheButtonOpensAndClosesThePanel)
{
    EditorFixture f;
    auto& editor = *f.editor;
    auto& button = editor.getDetailsButton();
    // The mouse events are built by hand and the callbacks called directly, because the editor is
    // never put on a desktop and no real mouse reaches it.
    auto click = [&button] {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        // The point (10, 10) lies inside the 215 by 37 button, so both the press and the release
        // land on it.
        const juce::Point<float> pos (10.0f, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent down (source, pos, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &button, &button, now, pos, now, 1, false);
        const juce::MouseEvent up (source, pos, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button, now, pos, now, 1,
                                   false);
        juce::Component& target = button; // the mouse callbacks are public on the component
        target.mouseEnter (up);
        target.mouseDown (down);
        target.mouseUp (up);
    };
    click();
    EXPECT_TRUE (button.getToggleState());
    EXPECT_TRUE (editor.isDetailsOpen());
    EXPECT_EQ (editor.getHeight(), 900);
    EXPECT_EQ (button.getButtonText(), "CLOSE DETAILS");
    click();
    EXPECT_FALSE (editor.isDetailsOpen());
    EXPECT_EQ (editor.getHeight(), 640);
    EXPECT_EQ (button.getButtonText(), "CIRCUIT DETAILS");
}

TEST (EditorLayout, LargestClosedSizeRoundsTiesToEven)
{
    EditorFixture f;
    auto& editor = *f.editor;
    // Each coordinate is scaled by 1.5 and rounded with ties to even: dial 0 at x 55 gives 82.5,
    // rounded to 82, and dial 2 at x 363 gives 544.5, rounded to 544.
    editor.setSize (1530, 960);
    EXPECT_EQ (editor.getDial (0).getBounds(), R (82, 387, 210, 303));
    EXPECT_EQ (editor.getDial (2).getX(), 544);
    EXPECT_EQ (editor.getDial (4).getX(), 1006);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (editor.getChoice (i).getY(), 783);
        // A selector width of 197 times 1.5 is 295.5, which rounds to 296, the even neighbour.
        EXPECT_EQ (editor.getChoice (i).getWidth(), 296);
        EXPECT_EQ (editor.getChoice (i).getHeight(), 99);
    }
    // The button's 215 by 37 at 1.5 gives 322.5 and 55.5, which round to 322 and 56.
    EXPECT_EQ (editor.getDetailsButton().getBounds(), R (1116, 822, 322, 56));
}

TEST (EditorLayout, SmallestClosedSize)
{
    EditorFixture f;
    auto& editor = *f.editor;
    // The scales here are 850/1020 and 534/640; dial 0's height of 202 times 0.834 is about 168.5
    // and rounds to 169.
    editor.setSize (850, 534);
    EXPECT_EQ (editor.getDial (0).getBounds(), R (46, 215, 117, 169));
    EXPECT_EQ (editor.getDial (5).getX(), 688);
    EXPECT_EQ (editor.getChoice (0).getBounds(), R (50, 436, 164, 55));
    EXPECT_EQ (editor.getDetailsButton().getBounds(), R (620, 457, 179, 31));
    // Hidden details children still get bounds, below the closed design space.
    EXPECT_FALSE (editor.getDial (6).isVisible());
    // Dial 6 at design y 685 scales to about 571.5, which is beyond the 534-pixel height.
    EXPECT_GT (editor.getDial (6).getY(), editor.getHeight());
}

TEST (EditorLayout, OpenPanelAtTheLimits)
{
    EditorFixture f;
    auto& editor = *f.editor;
    f.clickDetailsButton();

    struct Case
    {
        int w, h;
    };
    for (const auto& c : { Case { 850, 750 }, Case { 1530, 1350 } })
    {
        editor.setSize (c.w, c.h);
        // Open, the vertical scale is taken against the 900-high open design rather than 640.
        const float sx = (float)c.w / 1020.0f, sy = (float)c.h / 900.0f;
        // The helper mirrors the layout rule: each of x, y, width and height is scaled on its own
        // axis and rounded with std::nearbyint, whose default rounding mode sends ties to even.
        auto scaled = [&] (R r) {
            return R ((int)std::nearbyint ((float)r.getX() * sx), (int)std::nearbyint ((float)r.getY() * sy),
                      (int)std::nearbyint ((float)r.getWidth() * sx), (int)std::nearbyint ((float)r.getHeight() * sy));
        };
        for (int i = 0; i < Editor::numDials; ++i)
            EXPECT_EQ (editor.getDial (i).getBounds(), scaled (designDials[i])) << c.w << " dial " << i;
        for (int i = 0; i < Editor::numChoices; ++i)
            EXPECT_EQ (editor.getChoice (i).getBounds(), scaled (designChoices[i])) << c.w << " selector " << i;
        EXPECT_EQ (editor.getDetailsButton().getBounds(), scaled (designButton));
        EXPECT_TRUE (editor.getDial (10).isVisible());
    }
    // At 1530 x 1350 the details dials sit inside the editor.
    EXPECT_EQ (editor.getDial (6).getBounds(), R (76, 1028, 210, 278));
    // Dial 10's design bottom, 685 plus 185, is 870, and 870 times 1.5 is 1305, which fits inside
    // 1350.
    EXPECT_LE (editor.getDial (10).getBottom(), 1350);
}

TEST (EditorLayout, TogglingKeepsTheWidthAndScalesTheHeight)
{
    struct Case
    {
        int width, openHeight, closedHeight;
    };
    // Each open height is the width times 900/1020 and each closed height the width times
    // 640/1020, rounded: 1275 gives 1125 and 800, and 850 gives 750 and 533.33, rounded to 533.
    for (const auto& c : { Case { 1020, 900, 640 }, Case { 1275, 1125, 800 }, Case { 850, 750, 533 } })
    {
        EditorFixture f;
        auto& editor = *f.editor;
        // The fixture starts each case at the closed height that matches the width, so the toggle
        // is tested from a proportional size.
        editor.setSize (c.width, juce::roundToInt (c.width * 640.0 / 1020.0));
        f.clickDetailsButton();
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.openHeight) << c.width;
        f.clickDetailsButton();
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.closedHeight) << c.width;
    }
}

TEST (EditorLayout, AspectRatioIsFree)
{
    EditorFixture f;
    auto& editor = *f.editor;
    // The width and height scale independently: at 850 by 640 only x and width shrink (209 becomes
    // 174), and at 1020 by 960 only y and height grow (258 becomes 387).
    editor.setSize (850, 640);
    EXPECT_EQ (editor.getDial (1).getBounds(), R (174, 258, 117, 202));
    editor.setSize (1020, 960);
    EXPECT_EQ (editor.getDial (1).getBounds(), R (209, 387, 140, 303));
}

// The test programs name an X display that no server answers to (tests/processor/UnconnectableDisplay.h):
// an editor is made, shown and laid out on no screen whatever display the program was started with,
// and goes on working when that display's server goes away (tests/display/display_goes_away.sh
// takes it away at the hold).
TEST (EditorLayout, MadeAndShownWithNoScreenReachable)
{
    EditorFixture f;
    f.editor->setVisible (true);
    // setVisible alone never adds the editor to the desktop, so no native window or screen is
    // needed.
    EXPECT_FALSE (f.editor->isOnDesktop());
    EXPECT_TRUE (juce::Desktop::getInstance().getDisplays().displays.isEmpty());
    vantortest::holdForDisplayLoss();

    // After the hold the layout and the panel toggle must still work with no display server left.
    expectDesignLayout (*f.editor);
    f.clickDetailsButton();
    expectDetailsVisible (*f.editor, true);
}
