#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

VANTORAudioProcessorEditor::VANTORAudioProcessorEditor (VANTORAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    setOpaque (true);
    setSize (1020, 640);
}

VANTORAudioProcessorEditor::~VANTORAudioProcessorEditor() = default;

void VANTORAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff101414));
}

void VANTORAudioProcessorEditor::resized() {}
