/*
 * Checks the processor's parameter layout against a table of ids, names, kinds, ranges, intervals,
 * defaults, unit labels and choice lists, in host order. Most tests share one processor, since the
 * layout is fixed when the processor is constructed. Further tests cover snapping of requested
 * values to each interval and clamping to each range. They also cover the drive parameter's 0–10
 * display texts, both through the free text functions and through the parameter itself. A last
 * test builds two processors and confirms that they do not share parameter objects.
 */
#include <gtest/gtest.h>

#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"

#include <memory>

namespace
{
// One row per parameter, in host order. For choice parameters the minimum, maximum and default are
// indices into choices.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    bool isChoice;
    float minimum;
    float maximum;
    float interval;
    float defaultValue;
    const char* label;
    juce::StringArray choices;
};

// Built once, on the first call, and then shared by every test in the file.
const std::vector<ExpectedParameter>& expectedParameters()
{
    static const std::vector<ExpectedParameter> table {
        { "drive", "Drive", false, 0.0f, 42.0f, 0.1f, 14.7f, "", {} },
        { "master", "Power", false, 0.0f, 1.0f, 0.001f, 0.5f, "", {} },
        { "tone", "Tone", false, 0.0f, 1.0f, 0.001f, 0.5f, "", {} },
        { "presence", "Presence", false, 0.0f, 1.0f, 0.001f, 0.4f, "", {} },
        { "sag", "Sag", false, 0.0f, 1.0f, 0.001f, 0.5f, "", {} },
        { "output", "Output", false, -36.0f, 6.0f, 0.1f, -12.0f, "dB", {} },
        { "triode", "Preamp tube", true, 0.0f, 2.0f, 1.0f, 0.0f, "", { "12AX7", "12AT7", "12AU7" } },
        { "pentode", "Power tube", true, 0.0f, 3.0f, 1.0f, 0.0f, "", { "EL34", "6L6GC", "EL84", "KT88" } },
        { "rectifier", "Rectifier", true, 0.0f, 2.0f, 1.0f, 1.0f, "", { "Silicon", "GZ34", "5U4G" } },
        { "bias", "Bias", false, 0.0f, 1.0f, 0.001f, 0.5f, "", {} },
        { "feedback", "Negative feedback", false, 0.0f, 1.0f, 0.001f, 0.35f, "", {} },
        { "transformer", "Transformer iron", false, 0.0f, 1.0f, 0.001f, 0.5f, "", {} },
        { "reservoir", "Reservoir capacitance", false, 16.0f, 150.0f, 1.0f, 47.0f, "uF", {} },
        { "coupling", "Preamp coupling capacitance", false, 4.7f, 100.0f, 0.1f, 22.0f, "nF", {} },
        { "oversampling", "Oversampling", true, 0.0f, 2.0f, 1.0f, 0.0f, "", { "1x", "2x", "4x" } },
    };
    return table;
}

// One processor for the whole file: the layout is fixed at construction.
class ParameterLayoutTest : public ::testing::Test
{
protected:
    // The shared processor is created before the first test of the suite and destroyed after the
    // last.
    static void SetUpTestSuite() { processor = std::make_unique<VANTORAudioProcessor>(); }
    static void TearDownTestSuite() { processor.reset(); }

    static juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor->parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    static std::unique_ptr<VANTORAudioProcessor> processor;
};

std::unique_ptr<VANTORAudioProcessor> ParameterLayoutTest::processor;
} // namespace

// Each host position must agree with the table and with the exported id list in id, name and
// index. Each parameter must also have version hint 1, be automatable, not be a meta parameter,
// and use the generic category.
TEST_F (ParameterLayoutTest, HostSeesFifteenParametersInLayoutOrder)
{
    const auto& hostParameters = processor->getParameters();
    ASSERT_EQ (hostParameters.size(), 15);
    ASSERT_EQ (expectedParameters().size(), 15u);
    ASSERT_EQ (vantorParameterIds.size(), 15u);

    for (int i = 0; i < 15; ++i)
    {
        const auto& expected = expectedParameters()[(size_t)i];
        // The cast confirms that each host parameter carries a parameter id.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (hostParameters[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), juce::String (expected.id)) << i;
        EXPECT_EQ (juce::String (vantorParameterIds[(size_t)i]), juce::String (expected.id)) << i;
        EXPECT_EQ (withId->getName (100), juce::String (expected.name)) << i;
        EXPECT_EQ (withId->getParameterIndex(), i);
        EXPECT_EQ (withId->getVersionHint(), 1) << expected.id;
        EXPECT_TRUE (withId->isAutomatable()) << expected.id;
        EXPECT_FALSE (withId->isMetaParameter()) << expected.id;
        EXPECT_EQ (withId->getCategory(), juce::AudioProcessorParameter::genericParameter) << expected.id;
    }
}

TEST_F (ParameterLayoutTest, KindsRangesIntervalsDefaultsAndLabels)
{
    for (const auto& expected : expectedParameters())
    {
        auto& p = parameter (expected.id);
        const auto& range = p.getNormalisableRange();

        // Exact comparison works because the table holds the same float literals as the range
        // bounds.
        EXPECT_EQ (range.start, expected.minimum) << expected.id;
        EXPECT_EQ (range.end, expected.maximum) << expected.id;
        EXPECT_EQ (range.interval, expected.interval) << expected.id;
        // The default is stored normalised, so it is converted back to parameter units before the
        // comparison; FLOAT_EQ allows for round-trip error.
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), expected.defaultValue) << expected.id;
        EXPECT_EQ (p.getLabel(), juce::String (expected.label)) << expected.id;

        if (expected.isChoice)
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p);
            ASSERT_NE (choice, nullptr) << expected.id;
            EXPECT_EQ (choice->choices, expected.choices) << expected.id;
            // A choice default is an index: rectifier's 1.0 selects "GZ34".
            EXPECT_EQ (choice->getIndex(), (int)expected.defaultValue) << expected.id;
        }
        else
        {
            auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (&p);
            ASSERT_NE (floatParameter, nullptr) << expected.id;
            // A skew of 1 with no symmetric skew means every float parameter maps linearly between
            // its bounds.
            EXPECT_EQ (range.skew, 1.0f) << expected.id;
            EXPECT_FALSE (range.symmetricSkew) << expected.id;
            EXPECT_FLOAT_EQ (floatParameter->get(), expected.defaultValue) << expected.id;
        }
    }

    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (parameter ("rectifier")).getCurrentChoiceName(), "GZ34");
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (parameter ("pentode")).getCurrentChoiceName(), "EL34");
}

TEST_F (ParameterLayoutTest, ValuesSnapToTheirIntervals)
{
    struct Case
    {
        const char* id;
        float requested;
        float snapped;
    };

    // Reservoir has interval 1, so 47.4 goes to 47 and 47.6 to 48. Output and drive are clamped
    // first (7 to 6, -3 to 0). Pentode 2.6 rounds to index 3.
    const Case cases[] = {
        { "reservoir", 47.4f, 47.0f }, { "reservoir", 47.6f, 48.0f }, { "coupling", 22.04f, 22.0f },
        { "coupling", 22.06f, 22.1f }, { "output", -12.04f, -12.0f }, { "output", 7.0f, 6.0f },
        { "tone", 0.1234f, 0.123f },   { "drive", 14.73f, 14.7f },    { "drive", -3.0f, 0.0f },
        { "pentode", 2.6f, 3.0f },
    };

    for (const auto& c : cases)
    {
        auto& p = parameter (c.id);
        // A round trip through the normalised value applies the range's clamp and snap, as a host
        // write would.
        EXPECT_NEAR (p.convertFrom0to1 (p.convertTo0to1 (c.requested)), c.snapped, 1.0e-4f)
            << c.id << " " << c.requested;
    }
}

TEST (DriveText, ValueToTextShowsZeroToTen)
{
    // Text is the value divided by 4.2 with two decimals: 14.7 gives 3.5 ("3.50"), and 1 gives
    // 0.238, which rounds to "0.24".
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "0.00" }, { 14.7f, "3.50" }, { 21.0f, "5.00" }, { 42.0f, "10.00" }, { 4.2f, "1.00" }, { 1.0f, "0.24" },
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (driveValueToText (value, 2), juce::String (text)) << value;

    // The maximum length is ignored.
    EXPECT_EQ (driveValueToText (42.0f, 1), "10.00");
}

TEST (DriveText, TextToValueScalesByFourPointTwo)
{
    // Typed text is multiplied by 4.2, so "3.5" gives 14.7 and "10" gives 42.
    EXPECT_NEAR (driveTextToValue ("3.5"), 14.7f, 1.0e-5f);
    EXPECT_NEAR (driveTextToValue ("10"), 42.0f, 1.0e-5f);
    EXPECT_EQ (driveTextToValue ("0"), 0.0f);
    // Exact equality expects the same single-precision product that the text function computes.
    EXPECT_EQ (driveTextToValue ("2.5"), 2.5f * 4.2f);
}

TEST_F (ParameterLayoutTest, DriveParameterUsesTheDriveTexts)
{
    auto& drive = parameter ("drive");
    EXPECT_EQ (drive.getCurrentValueAsText(), "3.50");
    // Drive set to 21 displays as 21 / 4.2 = "5.00".
    EXPECT_EQ (drive.getText (drive.convertTo0to1 (21.0f), 8), "5.00");

    // Typed texts go through the text function, then the range limits and snaps the value.
    EXPECT_NEAR (drive.convertFrom0to1 (drive.getValueForText ("3.5")), 14.7f, 1.0e-4f);
    EXPECT_NEAR (drive.convertFrom0to1 (drive.getValueForText ("10")), 42.0f, 1.0e-4f);
    // "12" converts to 50.4, which the range clamps to its maximum of 42.
    EXPECT_NEAR (drive.convertFrom0to1 (drive.getValueForText ("12")), 42.0f, 1.0e-4f);
    // "1.234" converts to 5.1828, which the 0.1 interval snaps to 5.2.
    EXPECT_NEAR (drive.convertFrom0to1 (drive.getValueForText ("1.234")), 5.2f, 1.0e-4f);

    // Other parameters keep the framework's texts.
    auto& output = parameter ("output");
    // Output keeps the framework's one-decimal text.
    EXPECT_EQ (output.getText (output.convertTo0to1 (-12.0f), 16), "-12.0");
    auto& triode = parameter ("triode");
    // A choice parameter's text is the name of the selected choice.
    EXPECT_EQ (triode.getText (triode.convertTo0to1 (2.0f), 16), "12AU7");
}

TEST (ParameterLayoutFunction, BuildsAFreshLayoutEachCall)
{
    // Two processors own independent parameter objects with the same layout.
    VANTORAudioProcessor a, b;
    ASSERT_EQ (a.getParameters().size(), b.getParameters().size());
    // Each processor builds its own parameter objects, so the same position holds different
    // objects.
    EXPECT_NE (a.getParameters()[0], b.getParameters()[0]);
    a.parameters.getParameter ("tone")->setValueNotifyingHost (0.9f);
    // Changing tone on a leaves b at its default of 0.5.
    EXPECT_FLOAT_EQ (b.parameters.getParameter ("tone")->getValue(), 0.5f);
}
