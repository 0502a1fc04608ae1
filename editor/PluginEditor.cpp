/*
 * Builds the faceplate editor. Eleven dials and four choices are made from the static text tables,
 * placed in design space and scaled to the editor's bounds. The later dials and the quality choice
 * stay hidden until the details button opens the panel. Opening or closing the panel changes the
 * design height, so the size limits and the height are recomputed at the current width. A 24 Hz
 * timer eases the shown output level, supply voltage and output-pair current towards the
 * processor's published values and repaints only the read-outs that changed.
 */
#include "editor/PluginEditor.h"
#include "editor/AmpLookAndFeel.h"
#include "editor/Choice.h"
#include "editor/Dial.h"
#include "editor/Nearest.h"
#include "editor/Readouts.h"
#include "processor/PluginProcessor.h"

using readouts::readPublished;

namespace
{
// One dial's fixed strings. The constructor hands them to Dial as id, title, caption, tooltip,
// suffix, which is not the field order.
struct DialText
{
    const char* parameterId;
    const char* title;
    const char* caption;
    const char* suffix;
    const char* tooltip;
};

// Front panel first (drive .. output), then the circuit-details panel (bias .. coupling).
const DialText dialTexts[VANTORAudioProcessorEditor::numDials] = {
    { "drive", "DRIVE", "Clean to saturated", "",
      "Set preamp excitation from clean to saturated. Calibrated makeup keeps the listening level broadly consistent "
      "while preserving the character of each valve. Use Output to set listening level." },
    { "master", "POWER", "Output-stage push", "",
      "Drive the phase inverter, power valves and transformer. Calibrated makeup keeps the listening level broadly "
      "consistent. Zero gives low excitation, not mute. Use Output for listening level." },
    { "tone", "TONE", "Dark to open", "", "Shape the amplifier's dark-to-open voicing." },
    { "presence", "PRESENCE", "Edge & definition", "",
      "Adjust the high-frequency response of the power-amplifier feedback network." },
    { "sag", "SAG", "Firm to yielding", "",
      "Change the shared supply impedance: more sag gives compression and a softer pick attack." },
    { "output", "OUTPUT", "Listening level", " dB", "Set the final output level independently of amplifier drive." },
    { "bias", "BIAS", "Cool to warm", "", "Shift the power-tube idle bias. Thermal bias drift remains active." },
    { "feedback", "FEEDBACK", "Loose to controlled", "",
      "Set the amount of global negative feedback from the loaded output transformer." },
    { "transformer", "IRON", "Core character", "",
      "Adjust magnetic core saturation and memory in the transformer models." },
    { "reservoir", "RESERVOIR", "Supply storage", " uF",
      "Change the first supply capacitor. Smaller values yield less stored energy and faster supply movement." },
    { "coupling", "COUPLING", "Preamp low end", " nF",
      "Change the preamp coupling capacitors: larger values extend bass and slow preamp bias recovery. Power-grid "
      "coupling remains 100 nF." },
};

struct ChoiceText
{
    const char* parameterId;
    const char* title;
    const char* tooltip;
};

// The order matters: resized treats the first three as front-panel choices and index 3 as the
// quality choice, shown only with the details panel open.
const ChoiceText choiceTexts[VANTORAudioProcessorEditor::numChoices] = {
    { "triode", "PREAMP VALVES",
      "Substitute the actual triode electrical model; gain, loading and operating point change." },
    { "pentode", "POWER VALVES",
      "Substitute the power-tube electrical model and its matched output-stage operating conditions." },
    { "rectifier", "RECTIFIER",
      "Select silicon, GZ34 or 5U4G rectification. Forward drop and supply resistance affect the whole circuit." },
    { "oversampling", "QUALITY",
      "Oversample the full electrical system at 1x, 2x or 4x. Higher settings reduce aliasing and use more CPU." },
};

// How many leading table entries sit on the front panel; the remaining 5 of 11 dials and 1 of 4
// choices belong to the details panel.
constexpr int numFrontDials = 6;
constexpr int numFrontChoices = 3;

// Button labels swapped by toggleDetails to match the button's toggle state.
const juce::String detailsClosedText { "CIRCUIT DETAILS" };
const juce::String detailsOpenText { "CLOSE DETAILS" };
} // namespace

VANTORAudioProcessorEditor::VANTORAudioProcessorEditor (VANTORAudioProcessor& p)
    : VANTORAudioProcessorEditor (p, AmpPictures::embedded())
{}

// The tooltip window is attached to this editor and waits 700 ms before showing a tip.
VANTORAudioProcessorEditor::VANTORAudioProcessorEditor (VANTORAudioProcessor& p, const AmpPictures& pictures)
    : juce::AudioProcessorEditor (p)
    , audioProcessor (p)
    , lookAndFeel (std::make_unique<AmpLookAndFeel> (pictures))
    , detailsButton (detailsClosedText)
    , tooltipWindow (this, 700)
{
    // The destructor detaches this look-and-feel before the unique_ptr frees it.
    setLookAndFeel (lookAndFeel.get());
    // Opaque: paint must fill every pixel, because nothing behind the editor is drawn.
    setOpaque (true);

    for (int i = 0; i < numDials; ++i)
    {
        const auto& t = dialTexts[i];
        // Table index i becomes dial index i, so getDial(i) and the placement loops in resized
        // depend on dialTexts' order.
        dials[(size_t)i] =
            std::make_unique<Dial> (audioProcessor.parameters, t.parameterId, t.title, t.caption, t.tooltip, t.suffix);
    }
    for (auto& dial : dials)
        addAndMakeVisible (*dial);

    for (int i = 0; i < numChoices; ++i)
    {
        const auto& t = choiceTexts[i];
        choices[(size_t)i] = std::make_unique<Choice> (audioProcessor.parameters, t.parameterId, t.title, t.tooltip);
    }
    for (auto& choice : choices)
        addAndMakeVisible (*choice);

    detailsButton.setClickingTogglesState (true);
    detailsButton.setTooltip ("Open bias, feedback, iron, capacitor and oversampling controls.");
    detailsButton.onClick = [this] { toggleDetails(); };
    addAndMakeVisible (detailsButton);

    // The closed panel's limits are set before the first setSize.
    setResizable (true, true);
    setSizeLimits();
    setSize (designWidth, closedDesignHeight);

    // Shown at once, with no glide from zero. A value that is not finite is taken as 0, as in the timer.
    shownOutputLevel = readouts::finiteOrZero (readPublished (audioProcessor.outputLevel));
    shownSupplyVoltage = readouts::finiteOrZero (readPublished (audioProcessor.supplyVoltage));
    shownOutputPairCurrent = readouts::finiteOrZero (readPublished (audioProcessor.outputPairCurrent));

    // Each "last drawn" record starts at the current values, so the first tick repaints only what
    // has moved since.
    needleLevel = shownOutputLevel;
    previousShownNeedleAngle = readouts::needleAngle (shownOutputLevel);
    supplyKey = readouts::supplyTextKey (shownSupplyVoltage);
    currentKey = readouts::currentTextKey (shownOutputPairCurrent);
    // Reads the raw published level; a NaN compares false against 1.0, so the lamp then starts
    // unlit.
    lampClipping = readouts::isClipping (readPublished (audioProcessor.outputLevel));

    // 24 ticks a second, the rate the readouts smoothing factors are tuned for.
    startTimerHz (24);
}

VANTORAudioProcessorEditor::~VANTORAudioProcessorEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void VANTORAudioProcessorEditor::resized()
{
    // Dropping the cached background makes the next paint redraw it at the new size and panel
    // state.
    background = {};

    // Separate x and y factors, so the faceplate stretches when the editor's aspect differs from
    // the design's.
    const auto scale = design::scaleFor (getWidth(), getHeight(), detailsOpen);

    // Each position and size is scaled and rounded on its own.
    const auto place = [scale] (juce::Component& child, juce::Rectangle<float> area) {
        child.setBounds (nearest (area.getX() * scale.x), nearest (area.getY() * scale.y),
                         nearest (area.getWidth() * scale.x), nearest (area.getHeight() * scale.y));
    };

    for (int i = 0; i < numFrontDials; ++i)
        place (*dials[(size_t)i], design::frontDials.at (i));

    for (int i = 0; i < numFrontChoices; ++i)
        place (*choices[(size_t)i], design::frontChoices.at (i));

    place (detailsButton, design::detailsButton);

    // Dial 6 onward maps to detailsDials[0] onward. Hidden dials still get bounds, and visibility
    // follows detailsOpen on every layout.
    for (int i = numFrontDials; i < numDials; ++i)
    {
        auto& dial = *dials[(size_t)i];
        dial.setVisible (detailsOpen);
        place (dial, design::detailsDials.at (i - numFrontDials));
    }

    // Index 3 is the quality choice, the only choice on the details panel.
    auto& quality = *choices[numFrontChoices];
    quality.setVisible (detailsOpen);
    place (quality, design::qualityChoice);
}

void VANTORAudioProcessorEditor::setSizeLimits()
{
    const auto limits = design::sizeLimitsFor (detailsOpen);
    setResizeLimits (limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
}

void VANTORAudioProcessorEditor::toggleDetails()
{
    // Reads the button's state rather than flipping its own flag, so the two cannot disagree.
    detailsOpen = detailsButton.getToggleState();
    detailsButton.setButtonText (detailsOpen ? detailsOpenText : detailsClosedText);

    setSizeLimits();

    const int width = getWidth();
    // The height keeps the width's scale. Width 1530 (1.5 × 1020) with the panel open gives 1530 ×
    // 900 / 1020 = 1350.
    const float height =
        static_cast<float> (width) * static_cast<float> (getDesignHeight()) / static_cast<float> (designWidth);
    setSize (width, nearest (height));
    // setSize calls resized only when the bounds change, so this explicit call makes visibility
    // follow detailsOpen in every case.
    resized();
    repaint();
}

void VANTORAudioProcessorEditor::timerCallback()
{
    // Each tick closes a fixed fraction of the gap. At factor 0.3, a shown level of 0 chasing 1
    // reads 0.3, then 0.51, then 0.657.
    shownOutputLevel = readouts::smoothTowards (shownOutputLevel, readPublished (audioProcessor.outputLevel),
                                                readouts::levelSmoothing);
    shownSupplyVoltage = readouts::smoothTowards (shownSupplyVoltage, readPublished (audioProcessor.supplyVoltage),
                                                  readouts::supplySmoothing);
    shownOutputPairCurrent = readouts::smoothTowards (
        shownOutputPairCurrent, readPublished (audioProcessor.outputPairCurrent), readouts::currentSmoothing);
    repaintChangedReadouts();
}
