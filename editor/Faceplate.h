#pragma once

#include "editor/PluginEditor.h"
#include "editor/Readouts.h"

// The faceplate behind the editor's controls, drawn in the design space (1020 wide, 640 or 900 high)
// scaled to the editor's size. It is drawn in two layers: the background, which changes only with the
// editor's size and the details panel, and the read-outs over it (meter needle and pivot cap, B+ value,
// clip lamp, output-pair current). Each layer draws its steps in the one drawing order, so the
// background with the read-outs drawn over it is the same picture as both drawn in one pass.
namespace faceplate
{
enum Layers : unsigned
{
    background = 1u,
    readouts = 2u,
    everything = background | readouts
};

// Design-space areas that hold everything each read-out draws.
inline const juce::Rectangle<float> meterArea { 450.0f, 49.0f, 250.0f, 106.0f };       // the meter's housing
inline const juce::Rectangle<float> supplyValueArea { 745.0f, 84.0f, 175.0f, 32.0f };  // the B+ value's text box
inline const juce::Rectangle<float> currentTextArea { 685.0f, 655.0f, 275.0f, 20.0f }; // the current's text box
inline const juce::Rectangle<float> lampGlowArea { 931.0f, 72.0f, 30.0f, 30.0f };
inline const juce::Rectangle<float> lampPictureArea { 929.0f, 70.0f, 34.0f, 34.0f };
inline const juce::Rectangle<float> lampTextArea { 920.0f, 107.0f, 52.0f, 18.0f };
inline const juce::Rectangle<float> lampArea = lampPictureArea.getUnion (lampTextArea).getUnion (lampGlowArea);

// The design-space box of the needle's stroke at a level, its width included.
juce::Rectangle<float> needleBounds (float level) noexcept;

// The needle tip's distance from the pivot, in design units.
inline constexpr float needleLength = 78.0f;

// Draws the chosen layers of the faceplate for an editor of the given size.
void paint (juce::Graphics&, const VANTORAudioProcessorEditor::AmpLookAndFeel&, int width, int height,
            bool detailsOpen, const readouts::Readings&, Layers);
} // namespace faceplate
