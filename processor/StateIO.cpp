/*
 * Saves the parameter tree, stamped with the current schema version, inside the binary XML
 * wrapper. A state is loaded only after it passes, in order, the size limit, the raw-text guards,
 * parsing, the root tag and the schema range. The migrated tree then replaces the parameters
 * between two increments of the generation counter.
 */
#include "processor/PluginProcessor.h"

#include "processor/SavedState.h"

void VANTORAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("schemaVersion", SavedState::currentSchemaVersion, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VANTORAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 1 || sizeInBytes > SavedState::maximumBytes)
        return;

    if (SavedState::isNestedTooDeeply (data, sizeInBytes) || SavedState::hasUnparseableText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("VantorState"))
        return;

    // A state without this attribute counts as schema 1.
    const int schemaVersion = xml->getIntAttribute ("schemaVersion", 1);

    if (schemaVersion < 1 || schemaVersion > SavedState::currentSchemaVersion)
        return;

    const auto loaded = juce::ValueTree::fromXml (*xml);

    if (! loaded.isValid())
        return;

    const auto fresh = SavedState::migrate (loaded, schemaVersion, parameters);

    // Odd while the parameters change, so the audio thread gives up a snapshot taken meanwhile.
    stateGeneration.fetch_add (1);
    parameters.replaceState (fresh);
    // The second increment makes the counter even again, which marks the replacement as finished.
    stateGeneration.fetch_add (1);
}
