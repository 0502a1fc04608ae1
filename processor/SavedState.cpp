/*
 * Checks a saved state before it is parsed and rebuilds it afterwards. wrappedText finds the XML
 * text inside the binary wrapper. elementNestingDepth scans that text with the skip helpers to
 * measure element depth, and hasUnparseableText rejects invalid UTF-8 and late processing
 * instructions. After parsing, readNumericValue and isNumericText accept only numeric values.
 * migrate then builds a fresh tree with one PARAM per parameter, clamps each value into its range
 * and converts legacy drive gains.
 */
#include "processor/SavedState.h"

#include "circuit/CircuitSettings.h"
#include "processor/DriveTaperInverse.h"
#include "processor/ParameterLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SavedState
{
namespace
{
// The length test comes first, so memcmp never reads past the text when the prefix would run over
// its end.
bool startsWith (const char* text, std::size_t length, std::size_t position, const char* prefix)
{
    const std::size_t prefixLength = std::strlen (prefix);
    return position + prefixLength <= length && std::memcmp (text + position, prefix, prefixLength) == 0;
}

// Position just behind the first occurrence of terminator at or after position, or length.
std::size_t skipPast (const char* text, std::size_t length, std::size_t position, const char* terminator)
{
    const std::size_t terminatorLength = std::strlen (terminator);

    // The bound keeps every comparison inside the text; with no terminator the result is length,
    // which ends the caller's scan.
    for (std::size_t i = position; i + terminatorLength <= length; ++i)
        if (std::memcmp (text + i, terminator, terminatorLength) == 0)
            return i + terminatorLength;

    return length;
}

// Position just behind the '>' that ends a tag starting at position, skipping quoted texts.
// selfClosing tells whether the tag ended with "/>".
std::size_t skipTag (const char* text, std::size_t length, std::size_t position, bool& selfClosing)
{
    // A '>' inside a quoted attribute value does not end the tag: for <a b="x>y"> the scan stops
    // only at the last '>'.
    char quote = 0;
    selfClosing = false;

    for (std::size_t i = position; i < length; ++i)
    {
        const char c = text[i];

        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '>')
        {
            // For "<a/>" the '>' follows '/', so the tag is self-closing; the i > position test
            // keeps text[i - 1] from reaching in front of the tag.
            selfClosing = i > position && text[i - 1] == '/';
            return i + 1;
        }
    }

    return length;
}

// Position just behind a declaration such as <!DOCTYPE ...>, which may hold an internal subset
// in square brackets.
std::size_t skipDeclaration (const char* text, std::size_t length, std::size_t position)
{
    // A '>' inside the brackets does not end the declaration, as in <!DOCTYPE a [<!ENTITY b
    // "c">]>; clamping at zero keeps a stray ']' from driving the count negative.
    int brackets = 0;
    char quote = 0;

    for (std::size_t i = position; i < length; ++i)
    {
        const char c = text[i];

        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[')
            ++brackets;
        else if (c == ']')
            brackets = std::max (0, brackets - 1);
        else if (c == '>' && brackets == 0)
            return i + 1;
    }

    return length;
}
} // namespace

int elementNestingDepth (const char* text, std::size_t length, int limit)
{
    int depth = 0;
    int deepest = 0;
    std::size_t i = 0;

    while (i < length)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        // "<!--" and "<![CDATA[" are tested before the plain "<!" they share a prefix with;
        // otherwise they would be read as declarations.
        if (startsWith (text, length, i, "<!--"))
            i = skipPast (text, length, i + 4, "-->");
        else if (startsWith (text, length, i, "<![CDATA["))
            i = skipPast (text, length, i + 9, "]]>");
        else if (startsWith (text, length, i, "<?"))
            i = skipPast (text, length, i + 2, "?>");
        else if (startsWith (text, length, i, "<!"))
            i = skipDeclaration (text, length, i + 2);
        else if (startsWith (text, length, i, "</"))
        {
            bool selfClosing = false;
            i = skipTag (text, length, i + 2, selfClosing);
            // Clamped at zero, so stray closing tags cannot push the depth negative and hide later
            // nesting.
            depth = std::max (0, depth - 1);
        }
        else
        {
            bool selfClosing = false;
            i = skipTag (text, length, i + 1, selfClosing);

            if (! selfClosing)
            {
                ++depth;
                deepest = std::max (deepest, depth);

                // Returns as soon as the limit is passed, so a huge text is not scanned to its
                // end.
                if (deepest > limit)
                    return limit + 1;
            }
            else
            {
                // A self-closing element sits one level below the current depth but opens nothing:
                // "<a><b/></a>" gives 2.
                deepest = std::max (deepest, depth + 1);
            }
        }
    }

    return std::min (deepest, limit + 1);
}

namespace
{
// The XML text inside the framework's binary wrapper (magic, 32-bit length, text): the same bytes
// that AudioProcessor::getXmlFromBinary hands to the parser. Null when the data is no such wrapper.
const char* wrappedText (const void* data, int sizeInBytes, std::size_t& length)
{
    // The 8-byte header is the magic and the length field, so the text needs at least one byte
    // more.
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return nullptr;

    // The length field is read as a signed int, so a value of zero or one that wraps negative is
    // rejected.
    const auto textLength = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (textLength <= 0)
        return nullptr;

    // Capped at the bytes actually present: a 20-byte block claiming 100 yields 12.
    length = static_cast<std::size_t> (std::min (sizeInBytes - 8, textLength));
    return bytes + 8;
}
} // namespace

bool isNestedTooDeeply (const void* data, int sizeInBytes)
{
    std::size_t length = 0;
    const char* text = wrappedText (data, sizeInBytes, length);
    return text != nullptr && elementNestingDepth (text, length, maximumNesting) > maximumNesting;
}

bool hasUnparseableText (const void* data, int sizeInBytes)
{
    std::size_t length = 0;
    const char* text = wrappedText (data, sizeInBytes, length);

    // No wrapper means getXmlFromBinary would parse nothing, so there is nothing to refuse.
    if (text == nullptr)
        return false;

    // The parser stops at the first zero byte.
    std::size_t end = 0;
    while (end < length && text[end] != 0)
        ++end;

    if (! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (end)))
        return true;

    // Starting at 1 lets a declaration at position 0 pass; i + 1 < end keeps text[i + 1] inside
    // the text.
    for (std::size_t i = 1; i + 1 < end; ++i)
        if (text[i] == '<' && text[i + 1] == '?')
            return true;

    return false;
}

bool isNumericText (const juce::String& text)
{
    const auto trimmed = text.trim();
    // The trimmed string ends in a zero character, so every loop below stops at the end.
    auto p = trimmed.getCharPointer();

    if (*p == '+' || *p == '-')
        ++p;

    int digits = 0;

    while (juce::CharacterFunctions::isDigit (*p))
    {
        ++p;
        ++digits;
    }

    if (*p == '.')
    {
        ++p;

        while (juce::CharacterFunctions::isDigit (*p))
        {
            ++p;
            ++digits;
        }
    }

    // At least one digit is required on either side of the point: ".5" and "5." pass, "." and "-"
    // fail.
    if (digits == 0)
        return false;

    // An exponent needs a digit after its optional sign, so "1e" and "1e+" fail while "1e+3"
    // passes.
    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        if (! juce::CharacterFunctions::isDigit (*p))
            return false;

        while (juce::CharacterFunctions::isDigit (*p))
            ++p;
    }

    // Anything left after the number, such as the "x" in "1.5x", makes the text non-numeric.
    return p.isEmpty();
}

bool readNumericValue (const juce::ValueTree& child, float& value)
{
    static const juce::Identifier valueId ("value");

    if (! child.isValid() || ! child.hasProperty (valueId))
        return false;

    const auto& property = child.getProperty (valueId);

    // Text is accepted only when it is fully numeric rather than being left to the variant's own
    // conversion; value is written only on success.
    if (property.isString())
    {
        if (! isNumericText (property.toString()))
            return false;
    }
    else if (! (property.isInt() || property.isInt64() || property.isDouble() || property.isBool()))
    {
        return false;
    }

    value = static_cast<float> (property);
    return true;
}

juce::ValueTree migrate (const juce::ValueTree& loaded, int schemaVersion,
                         juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier idKey ("id");
    static const juce::Identifier valueKey ("value");

    // A fresh tree is built rather than the loaded one edited, so only the known parameters
    // survive and unknown children are dropped.
    juce::ValueTree fresh ("VantorState");
    fresh.setProperty ("schemaVersion", currentSchemaVersion, nullptr);

    // Schema 1 always uses the legacy drive, while schemas 2 and 3 decide by their gainStructure
    // child.
    bool legacyGainStructure = schemaVersion == 1;

    if (schemaVersion > 1 && schemaVersion < currentSchemaVersion)
    {
        const auto gainStructure = loaded.getChildWithProperty (idKey, "gainStructure");

        // With no gainStructure child the flag stays false; a child whose value cannot be read
        // also gives false.
        if (gainStructure.isValid())
        {
            if (! gainStructure.hasProperty (valueKey))
            {
                legacyGainStructure = true; // a missing value reads as 0
            }
            else
            {
                float flag = 0.0f;
                legacyGainStructure = readNumericValue (gainStructure, flag) && flag < 0.5f;
            }
        }
    }

    for (const char* identifier : vantorParameterIds)
    {
        const juce::String id (identifier);
        auto* parameter = parameters.getParameter (id);

        float value = parameter->convertFrom0to1 (parameter->getDefaultValue());

        // Schema 1 starts drive and master from these values instead of the current defaults.
        if (schemaVersion == 1 && id == "drive")
            value = 12.0f;
        else if (schemaVersion == 1 && id == "master")
            value = 0.55f;

        bool valueRead = false;
        float stored = 0.0f;

        // A missing, non-numeric or non-finite stored value keeps the start value.
        if (readNumericValue (loaded.getChildWithProperty (idKey, id), stored) && std::isfinite (stored))
        {
            // The value is clamped through the normalised range, so a stored drive far above the
            // range comes out as the range's top.
            const float normalised = std::clamp (parameter->convertTo0to1 (stored), 0.0f, 1.0f);
            value = parameter->convertFrom0to1 (normalised);
            valueRead = true;
        }

        // Legacy drive values are preamp gains in dB. Schema 1 converts its start value too
        // (12 dB); schemas 2 and 3 convert only a value that was actually stored.
        if (id == "drive" && schemaVersion < currentSchemaVersion && legacyGainStructure
            && (valueRead || schemaVersion == 1))
        {
            const auto triode = loaded.getChildWithProperty (idKey, "triode");
            // A missing triode child counts as index 0; the clamp keeps the index within the
            // triode choices before it selects the taper.
            const int storedIndex = triode.isValid() ? static_cast<int> (triode.getProperty (valueKey, 0)) : 0;
            const int triodeIndex = std::clamp (storedIndex, 0, static_cast<int> (vantor::triodeChoiceMaximum));
            // The value in range is passed through driveTaperInverse for that triode, and the
            // result scaled by driveMaximumDb replaces it.
            value = static_cast<float> (vantor::driveMaximumDb
                                        * driveTaperInverse (triodeIndex, static_cast<double> (value)));
        }

        // Children are appended in layout order, each value stored as a double under the current
        // id.
        juce::ValueTree child ("PARAM");
        child.setProperty (idKey, id, nullptr);
        child.setProperty (valueKey, static_cast<double> (value), nullptr);
        fresh.appendChild (child, nullptr);
    }

    return fresh;
}
} // namespace SavedState
