// Replays every saved-state file the fuzzer is seeded with (corpus/) and every input it ever failed
// on (regressions/) through setStateInformation, and checks the loader's property: afterwards every
// parameter holds a legal value, and saving and loading again changes nothing. A file the fuzzer
// reports goes into regressions/ with a name that says what it broke.
#include "tests/fuzz/StateLoaderProperty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace
{
juce::File dataFolder (const char* name)
{
    return juce::File (VANTOR_FUZZ_DATA_DIR).getChildFile (name);
}

std::vector<juce::File> filesIn (const char* name)
{
    std::vector<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (dataFolder (name), false, "*", juce::File::findFiles))
        if (! entry.getFile().getFileName().startsWithChar ('.'))
            files.push_back (entry.getFile());
    std::sort (files.begin(), files.end());
    return files;
}

TEST (StateLoaderCorpus, EverySeedIsAnAcceptedStateOfSchemaOneToFour)
{
    const auto seeds = filesIn ("corpus");
    ASSERT_GE (seeds.size(), 4u);

    bool schemaSeen[5] = {};
    for (const auto& file : seeds)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
        ASSERT_NE (xml, nullptr) << file.getFileName();
        const int schema = xml->getIntAttribute ("schemaVersion", 1);
        ASSERT_TRUE (schema >= 1 && schema <= 4) << file.getFileName();
        schemaSeen[schema] = true;

        VANTORAudioProcessor processor;
        const int generation = processor.getStateGeneration();
        const auto problem = StateLoaderProperty::loadAndCheck (processor, bytes.getData(), (int) bytes.getSize());
        EXPECT_EQ (problem, "") << file.getFileName();
        // Accepted: the first load and the reload of the saved state each raise the generation by 2.
        EXPECT_EQ (processor.getStateGeneration(), generation + 4) << file.getFileName() << " was ignored";
    }
    for (int schema = 1; schema <= 4; ++schema)
        EXPECT_TRUE (schemaSeen[schema]) << "no seed of schema " << schema;
}

TEST (StateLoaderCorpus, EveryRecordedFailureNowLoadsSafely)
{
    for (const auto& file : filesIn ("regressions"))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        VANTORAudioProcessor processor;
        EXPECT_EQ (StateLoaderProperty::loadAndCheck (processor, bytes.getData(), (int) bytes.getSize()), "")
            << file.getFileName();
    }
}

// The property checker itself: it must catch an illegal value, or the fuzzer proves nothing.
TEST (StateLoaderCorpus, PropertyCheckerCatchesIllegalValues)
{
    VANTORAudioProcessor processor;
    EXPECT_EQ (StateLoaderProperty::findIllegalParameter (processor), "");

    auto* raw = processor.parameters.getRawParameterValue ("pentode");
    raw->store (2.5f);
    EXPECT_NE (StateLoaderProperty::findIllegalParameter (processor), "");
    raw->store (std::numeric_limits<float>::quiet_NaN());
    EXPECT_NE (StateLoaderProperty::findIllegalParameter (processor), "");
    raw->store (9.0f);
    EXPECT_NE (StateLoaderProperty::findIllegalParameter (processor), "");
    raw->store (1.0f);
    EXPECT_EQ (StateLoaderProperty::findIllegalParameter (processor), "");
}
} // namespace
