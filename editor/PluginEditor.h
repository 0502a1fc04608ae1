#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class VANTORAudioProcessor;

class VANTORAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VANTORAudioProcessorEditor (VANTORAudioProcessor&);
    ~VANTORAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    VANTORAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VANTORAudioProcessorEditor)
};
