#pragma once

#include "editor/Design.h"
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

// The design-space box of the needle's stroke at a level, its width included.
juce::Rectangle<float> needleBounds (float level) noexcept;

// The needle tip's distance from the pivot, in design units.
inline constexpr float needleLength = 78.0f;

// Draws the chosen layers of the faceplate for an editor of the given size.
void paint (juce::Graphics&, const VANTORAudioProcessorEditor::AmpLookAndFeel&, int width, int height, bool detailsOpen,
            const readouts::Readings&, Layers);
} // namespace faceplate
