#pragma once

#include "editor/PluginEditor.h"

// A rotary knob bound to one float parameter, with a title above, a caption below and an editable value box.
class VANTORAudioProcessorEditor::Dial : public juce::Component
{
public:
    Dial (juce::AudioProcessorValueTreeState& parameterTree, const char* parameterId, const char* title,
          const char* caption, const char* tooltipText, const char* suffix);
    ~Dial() override;

    void resized() override;

    static const juce::String resetHint;

    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getCaptionLabel() noexcept { return captionLabel; }
    juce::Slider& getSlider() noexcept { return slider; }

private:
    juce::Label titleLabel;
    juce::Label captionLabel;
    juce::Slider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dial)
};
