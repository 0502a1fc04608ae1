/*
 * Picks the editor's typeface name once and builds every font from it.
 */
#include "editor/FontResolver.h"

namespace fonts
{
juce::String chooseTypefaceName (const juce::StringArray& installedFamilies)
{
    // Names are matched ignoring case, and the list order sets the preference.
    for (const char* family : { "Arial", "Liberation Sans" })
        if (installedFamilies.contains (family, true))
            return family;

    return juce::Font::getDefaultSansSerifFontName();
}

const juce::String& typefaceName()
{
    // The installed fonts are scanned only on the first call; the static keeps the result.
    static const juce::String name = chooseTypefaceName (juce::Font::findAllTypefaceNames());
    return name;
}
} // namespace fonts

juce::Font makeFont (float height, bool bold)
{
    return juce::Font (fonts::typefaceName(), height, bold ? juce::Font::bold : juce::Font::plain);
}
