// Replays every saved-state file the fuzzer is seeded with (corpus/) and every input it ever failed
// on (regressions/) through setStateInformation, and checks the loader's property: afterwards every
// parameter holds a legal value, and saving and loading again changes nothing. A file the fuzzer
// reports goes into regressions/ with a name that says what it broke. The regressions cover invalid
// UTF-8, on which the framework's XML parser reads past the end of its text, and a processing
// instruction among an element's children, followed by text, on which it loops forever.
#include "tests/fuzz/StateLoaderProperty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <limits>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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
        const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int)bytes.getSize());
        ASSERT_NE (xml, nullptr) << file.getFileName();
        const int schema = xml->getIntAttribute ("schemaVersion", 1);
        ASSERT_TRUE (schema >= 1 && schema <= 4) << file.getFileName();
        schemaSeen[schema] = true;

        VANTORAudioProcessor processor;
        const int generation = processor.getStateGeneration();
        const auto problem = StateLoaderProperty::loadAndCheck (processor, bytes.getData(), (int)bytes.getSize());
        EXPECT_EQ (problem, "") << file.getFileName();
        // Accepted: the first load and the reload of the saved state each raise the generation by 2.
        EXPECT_EQ (processor.getStateGeneration(), generation + 4) << file.getFileName() << " was ignored";
    }
    for (int schema = 1; schema <= 4; ++schema)
        EXPECT_TRUE (schemaSeen[schema]) << "no seed of schema " << schema;
}

// Loads the bytes in a child process, so that a crash or a hang fails this one file instead of the
// whole test program: the child has 20 seconds. Returns an empty string when the property held.
std::string loadInChildProcess (const juce::MemoryBlock& bytes)
{
    int channel[2];
    if (pipe (channel) != 0)
        return "no pipe";

    const pid_t child = fork();
    if (child < 0)
        return "no fork";

    if (child == 0)
    {
        close (channel[0]);
        alarm (20);
        VANTORAudioProcessor processor;
        const auto problem = StateLoaderProperty::loadAndCheck (processor, bytes.getData(), (int)bytes.getSize());
        if (! problem.empty())
            (void)! write (channel[1], problem.data(), problem.size());
        _exit (problem.empty() ? 0 : 1);
    }

    close (channel[1]);
    std::string message;
    char text[256];
    for (ssize_t n; (n = read (channel[0], text, sizeof (text))) > 0;)
        message.append (text, (size_t)n);
    close (channel[0]);

    int status = 0;
    waitpid (child, &status, 0);
    if (WIFSIGNALED (status))
        return WTERMSIG (status) == SIGALRM ? std::string ("hang: the loader did not return within 20 s")
                                            : "crash: signal " + std::to_string (WTERMSIG (status));
    if (WEXITSTATUS (status) != 0)
        return message.empty() ? "exit status " + std::to_string (WEXITSTATUS (status)) + " (a sanitizer report?)"
                               : message;
    return {};
}

TEST (StateLoaderCorpus, EveryRecordedFailureNowLoadsSafely)
{
    const auto failures = filesIn ("regressions");
    ASSERT_FALSE (failures.empty());
    for (const auto& file : failures)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        EXPECT_EQ (loadInChildProcess (bytes), "") << file.getFileName();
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
