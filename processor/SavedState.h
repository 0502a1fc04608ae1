#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>

// The processor's saved state: a "VantorState" tree, one "PARAM" child (id, value) per
// parameter, in JUCE's binary XML wrapper. Schemas 1 to 3 are migrated to the current one.
namespace SavedState
{
inline constexpr int currentSchemaVersion = 4;
inline constexpr int maximumBytes = 1048576;

// Deepest element nesting a state may have. The processor writes depth 2; XML nested much deeper
// could exhaust the stack of the recursive parser, so such a state is refused before parsing.
inline constexpr int maximumNesting = 64;

// Deepest element nesting in an XML text (comments, processing instructions, CDATA sections,
// declarations and quoted attribute values are skipped). Stops counting once it exceeds limit
// and returns limit + 1.
int elementNestingDepth (const char* text, std::size_t length, int limit);

// True when a block in JUCE's binary XML wrapper holds an XML text nested deeper than
// maximumNesting. Looks at exactly the text that AudioProcessor::getXmlFromBinary would parse;
// a block it would not parse at all is not too deep.
bool isNestedTooDeeply (const void* data, int sizeInBytes);

// True when a block in JUCE's binary XML wrapper holds text that JUCE's XML parser cannot be
// trusted with: bytes that are not valid UTF-8 (the parser then reads past the end of its text),
// or a processing instruction ("<?") anywhere but at the very start (one among an element's
// children, followed by text, makes the parser loop for ever). The processor writes neither.
// Looks at exactly the text that AudioProcessor::getXmlFromBinary would parse.
bool hasUnparseableText (const void* data, int sizeInBytes);

// True when a text is a plain decimal number (optional sign, digits with an optional point,
// optional exponent), with nothing else around it but white space.
bool isNumericText (const juce::String& text);

// The value of a "value" property that can be used, or false: a property that is missing, not
// a number or a text that is not fully numeric gives false.
bool readNumericValue (const juce::ValueTree& child, float& value);

// The fifteen parameter values of a loaded state with the given schema (1..4), brought to legal
// values and migrated to the current schema, as a fresh "VantorState" tree.
juce::ValueTree migrate (const juce::ValueTree& loaded, int schemaVersion,
                         juce::AudioProcessorValueTreeState& parameters);
} // namespace SavedState
