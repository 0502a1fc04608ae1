#pragma once

#include <juce_graphics/juce_graphics.h>

// Every text of the editor is set in one typeface. "Arial" is used when the system has it; otherwise the
// metric-compatible "Liberation Sans", otherwise the default sans-serif face. An unknown family name would
// silently give an empty typeface with wrong metrics, so no code names a family directly.
namespace fonts
{
// Picks the family from a list of installed family names (pure, for tests).
juce::String chooseTypefaceName (const juce::StringArray& installedFamilies);

// The family chosen for this system, looked up once.
const juce::String& typefaceName();
} // namespace fonts

// The editor's font: the resolved family at the given height, bold or plain.
juce::Font makeFont (float height, bool bold);
