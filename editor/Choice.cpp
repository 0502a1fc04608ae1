/*
 * Builds a titled combo box bound to one choice parameter. The label above takes no clicks, the
 * box is filled from the parameter's choices and kept in step by an attachment, and resizing
 * splits the height between the two.
 */
#include "editor/Choice.h"
#include "editor/Nearest.h"
#include "editor/Palette.h"

VANTORAudioProcessorEditor::Choice::Choice (juce::AudioProcessorValueTreeState& parameterTree, const char* parameterId,
                                            const char* title, const char* tooltipText)
{
    const juce::String id (parameterId);

    setComponentID (id);

    label.setText (title, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, palette::warmGrey);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setInterceptsMouseClicks (false, false);

    box.setName (title);
    box.setTitle (title);
    box.setTooltip (tooltipText);
    box.setComponentID (id + "Choice");
    box.setWantsKeyboardFocus (true);

    // Item IDs start at 1 because a combo box keeps ID 0 for no selection. A parameter that is not
    // an AudioParameterChoice leaves the box empty.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameterTree.getParameter (id)))
        box.addItemList (choice->choices, 1);

    addAndMakeVisible (label);
    addAndMakeVisible (box);

    // The attachment selects items by index, so the list is filled before it is made.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (parameterTree, id, box);
}

VANTORAudioProcessorEditor::Choice::~Choice() = default;

void VANTORAudioProcessorEditor::Choice::resized()
{
    const float h = static_cast<float> (getHeight());
    auto area = getLocalBounds();

    // The label takes 24 of a 66-unit design height, so a 66-pixel control gives a 24-pixel label.
    // The box is inset 3 pixels at top and bottom.
    label.setBounds (area.removeFromTop (nearest (h / 66.0f * 24.0f)));
    box.setBounds (area.getX(), area.getY() + 3, area.getWidth(), juce::jmax (area.getHeight() - 6, 0));
}
