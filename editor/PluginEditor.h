#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/Design.h"
#include "editor/Pictures.h"
#include "editor/Readouts.h"

#include <array>
#include <memory>

class VANTORAudioProcessor;

// The faceplate editor. Children are placed in a design space 1020 wide and 640 high (900 with the
// circuit-details panel open), scaled to the editor's size by separate horizontal and vertical factors.
class VANTORAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    class AmpLookAndFeel;
    class Dial;
    class Choice;

    static constexpr int designWidth = design::width;
    static constexpr int closedDesignHeight = design::closedHeight;
    static constexpr int openDesignHeight = design::openHeight;
    static constexpr int numDials = 11;
    static constexpr int numChoices = 4;

    explicit VANTORAudioProcessorEditor (VANTORAudioProcessor&);

    // Builds the editor with the given picture bytes in place of the compiled-in pictures.
    VANTORAudioProcessorEditor (VANTORAudioProcessor&, const AmpPictures& pictures);

    ~VANTORAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // Click handler of the details button: follows the button's toggle state.
    void toggleDetails();

    // Read-only views of the editor's parts.
    Dial& getDial (int index) const { return *dials[(size_t)index]; }
    Choice& getChoice (int index) const { return *choices[(size_t)index]; }
    juce::TextButton& getDetailsButton() noexcept { return detailsButton; }
    AmpLookAndFeel& getAmpLookAndFeel() const noexcept { return *lookAndFeel; }
    bool isDetailsOpen() const noexcept { return detailsOpen; }
    float getShownOutputLevel() const noexcept { return shownOutputLevel; }
    float getShownSupplyVoltage() const noexcept { return shownSupplyVoltage; }
    float getShownOutputPairCurrent() const noexcept { return shownOutputPairCurrent; }
    // The values the faceplate's read-outs are drawn with: the shown values, except that the needle keeps its
    // drawn level while the shown level moves it by less than a fraction of a pixel.
    readouts::Readings getDrawnReadings() const noexcept;
    int getDesignHeight() const noexcept { return design::heightFor (detailsOpen); }

private:
    void setSizeLimits();
    void repaintChangedReadouts();
    void repaintNeedleIfMoved();
    void updateLampState();
    void repaintPixels (juce::Rectangle<int> area);
    juce::Rectangle<int> toPixels (juce::Rectangle<float> designArea) const noexcept;
    juce::Image drawBackground() const;

    VANTORAudioProcessor& audioProcessor;
    std::unique_ptr<AmpLookAndFeel> lookAndFeel;
    std::array<std::unique_ptr<Dial>, numDials> dials;
    std::array<std::unique_ptr<Choice>, numChoices> choices;
    juce::TextButton detailsButton;
    juce::TooltipWindow tooltipWindow;
    bool detailsOpen = false;
    float shownOutputLevel = 0.0f;
    float shownSupplyVoltage = 0.0f;
    float shownOutputPairCurrent = 0.0f;

    // What the faceplate was last drawn with, so that a timer tick repaints only what changed.
    float needleLevel = 0.0f;
    float previousShownNeedleAngle = 0.0f;
    readouts::TextKey supplyKey {};
    readouts::TextKey currentKey {};
    bool lampClipping = false;

    // The faceplate without its read-outs at the editor's size and panel state, empty until drawn, and the
    // picture painting composes from it and the read-outs.
    juce::Image background;
    juce::Image frame;
    bool drawsInPlace = false; // the last painting's context scaled, so it drew without the images

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VANTORAudioProcessorEditor)
};
