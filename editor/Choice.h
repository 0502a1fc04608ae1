/*
 * Declares the editor's nested drop-down control, which owns its label, its combo box and the
 * attachment that ties the box to a parameter.
 */
#pragma once

#include "editor/PluginEditor.h"

// A titled drop-down selector bound to one choice parameter.
class VANTORAudioProcessorEditor::Choice : public juce::Component
{
public:
    Choice (juce::AudioProcessorValueTreeState& parameterTree, const char* parameterId, const char* title,
            const char* tooltipText);
    ~Choice() override;

    void resized() override;

    juce::Label& getLabel() noexcept { return label; }
    juce::ComboBox& getBox() noexcept { return box; }

private:
    juce::Label label;
    juce::ComboBox box;
    // Declared last so it is destroyed first, before the box it is attached to.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Choice)
};
