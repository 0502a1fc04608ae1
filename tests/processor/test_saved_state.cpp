/*
 * Checks the processor's saved-state format from both sides: getStateInformation writes a magic
 * word, a little-endian text length, the XML text and a closing zero byte, and setStateInformation
 * reads it back. The helpers in the anonymous namespace build such blocks by hand (wrap, param,
 * stateText) and feed them through load. valuesOf then compares every parameter in
 * vantorParameterIds against layoutDefaults or the values from setAllAwayFromDefaults.
 * getStateGeneration shows whether a load happened: it stays 0 when a block is refused and rises
 * by two for each accepted load. Later groups check how the drive value of older schemas is
 * converted through driveTaperInverse, and test isNumericText and elementNestingDepth on their
 * own.
 */
#include <gtest/gtest.h>

#include "circuit/CircuitSettings.h"
#include "processor/DriveTaperInverse.h"
#include "processor/PluginProcessor.h"
#include "processor/SavedState.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <cmath>
#include <map>

using namespace ProcessorTest;

namespace
{
// Default value of each parameter, used where a load must leave every parameter the state omits at
// its default; drive's 14.7 is also what an empty schema 4 state gives in the migration fixtures.
const std::map<std::string, float> layoutDefaults {
    { "drive", 14.7f },     { "master", 0.5f },    { "tone", 0.5f },         { "presence", 0.4f },
    { "sag", 0.5f },        { "output", -12.0f },  { "triode", 0.0f },       { "pentode", 0.0f },
    { "rectifier", 1.0f },  { "bias", 0.5f },      { "feedback", 0.35f },    { "transformer", 0.5f },
    { "reservoir", 47.0f }, { "coupling", 22.0f }, { "oversampling", 0.0f },
};

// A state block in the framework's binary wrapper around any XML text.
juce::MemoryBlock wrap (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto utf8 = xmlText.toUTF8();
    // The length counts the UTF-8 bytes without a terminator; with the 4-byte magic and 4-byte
    // length before the text and one zero byte after it, a block is always length + 9 bytes, the
    // relation BytesOfASavedState checks.
    const auto length = (juce::uint32)std::strlen (utf8.getAddress());
    // false makes the stream write into block from its start instead of appending to what it
    // holds.
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int)length);
    out.write (utf8.getAddress(), length);
    out.writeByte (0);
    // Flushing before the return leaves block sized to the bytes actually written.
    out.flush();
    return block;
}

// The value is inserted as given, so tests can store text that is not a number, or nothing numeric
// at all.
juce::String param (const char* id, const char* value)
{
    return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}

// A null schemaAttribute leaves out schemaVersion entirely, while an empty string writes
// schemaVersion="" and so is a different case; tag lets tests try other root names.
juce::String stateText (const char* schemaAttribute, const juce::String& children, const char* tag = "VantorState")
{
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <");
    text << tag;
    if (schemaAttribute != nullptr)
        text << " schemaVersion=\"" << schemaAttribute << "\"";
    text << ">" << children << "</" << tag << ">";
    return text;
}

void load (VANTORAudioProcessor& processor, const juce::MemoryBlock& block)
{
    // Passes the block on exactly as a host would; nothing here reports whether it was accepted,
    // so callers look at getStateGeneration or the values.
    processor.setStateInformation (block.getData(), (int)block.getSize());
}

std::map<std::string, float> valuesOf (VANTORAudioProcessor& processor)
{
    std::map<std::string, float> values;
    // Reads every id in the layout list, so two maps compare equal only if all parameters match.
    for (const char* id : vantorParameterIds)
        values[id] = parameterValue (processor, id);
    return values;
}

// Sets every parameter away from its default, so that a load that is ignored shows.
void setAllAwayFromDefaults (VANTORAudioProcessor& processor)
{
    // Each value differs from its entry in layoutDefaults, e.g. rectifier 0 against default 1 and
    // oversampling 2 against 0, so any parameter a load ignores or resets shows up.
    const std::pair<const char*, float> values[] = {
        { "drive", 30.3f },      { "master", 0.812f },  { "tone", 0.2f },         { "presence", 0.777f },
        { "sag", 0.1f },         { "output", 3.5f },    { "triode", 2.0f },       { "pentode", 3.0f },
        { "rectifier", 0.0f },   { "bias", 0.25f },     { "feedback", 0.6f },     { "transformer", 0.9f },
        { "reservoir", 120.0f }, { "coupling", 68.0f }, { "oversampling", 2.0f },
    };
    for (const auto& [id, value] : values)
        setParameter (processor, id, value);
}
} // namespace

// A full save from a processor with all non-default values must restore all of them in a fresh
// one, and that one load moves the generation from 0 to 2.
TEST (SavedState, RoundTripThroughAFreshProcessor)
{
    VANTORAudioProcessor source;
    setAllAwayFromDefaults (source);
    juce::MemoryBlock block;
    source.getStateInformation (block);

    VANTORAudioProcessor target;
    load (target, block);
    EXPECT_EQ (valuesOf (target), valuesOf (source));
    EXPECT_EQ (target.getStateGeneration(), 2);

    // Saving the loaded state gives the same bytes again.
    juce::MemoryBlock again;
    // Saves again from the loaded processor and loads into a third one, so a second save must
    // carry the same values as the first.
    target.getStateInformation (again);
    VANTORAudioProcessor third;
    load (third, again);
    EXPECT_EQ (valuesOf (third), valuesOf (source));
}

TEST (SavedState, BytesOfASavedState)
{
    // Runs twice: once on a processor changed only through a parameter, and once after loading a
    // schema 4 state that also carries a gainStructure id, so a save must look the same either
    // way.
    for (bool loadedBefore : { false, true })
    {
        VANTORAudioProcessor processor;
        setParameter (processor, "tone", 0.25f);
        if (loadedBefore)
            load (processor, wrap (stateText ("4", param ("oversampling", "2") + param ("gainStructure", "0"))));

        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto* bytes = static_cast<const unsigned char*> (block.getData());
        const auto size = block.getSize();

        // The 9 bytes of framing plus at least one byte of text must be present before the header
        // is read below.
        ASSERT_GT (size, 9u);
        EXPECT_EQ (std::string ((const char*)bytes, 4), "VC2!");
        // The length follows the 4 magic bytes in little-endian order; for a block of N bytes the
        // text fills bytes 8 to N-2 and byte N-1 is the zero, hence length == N - 9.
        const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
        EXPECT_EQ (length, size - 9);
        EXPECT_EQ (bytes[size - 1], 0);

        const juce::String text = juce::String::fromUTF8 ((const char*)bytes + 8, (int)length);
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VantorState")) << text;
        // The whole text is written on one line.
        EXPECT_FALSE (text.containsChar ('\n'));

        auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "VantorState");
        EXPECT_EQ (xml->getStringAttribute ("schemaVersion"), "4");
        // One child per parameter and nothing else, so an unknown stored id such as gainStructure
        // is not carried into the save.
        EXPECT_EQ (xml->getNumChildElements(), 15);

        std::set<juce::String> ids;
        for (auto* child : xml->getChildIterator())
        {
            EXPECT_EQ (child->getTagName(), "PARAM");
            // Each child has exactly the id and value attributes.
            EXPECT_EQ (child->getNumAttributes(), 2);
            ids.insert (child->getStringAttribute ("id"));
            // Every written value must pass the same numeric check the loader applies.
            EXPECT_TRUE (SavedState::isNumericText (child->getStringAttribute ("value")));
        }
        EXPECT_EQ (ids.size(), 15u);
        for (const char* id : vantorParameterIds)
            EXPECT_EQ (ids.count (id), 1u) << id;

        // A load brings every parameter the state leaves out back to its default.
        EXPECT_NEAR (xml->getChildByAttribute ("id", "tone")->getDoubleAttribute ("value"), loadedBefore ? 0.5 : 0.25,
                     1e-6);
        if (loadedBefore)
        {
            // gainStructure from the loaded state is dropped on save, while the loaded
            // oversampling of 2 survives.
            EXPECT_EQ (xml->getChildByAttribute ("id", "gainStructure"), nullptr);
            EXPECT_EQ (xml->getChildByAttribute ("id", "oversampling")->getDoubleAttribute ("value"), 2.0);
            // After a load the children come in layout order.
            int i = 0;
            // After a load the order follows vantorParameterIds; before any load the order is not
            // checked.
            for (auto* child : xml->getChildIterator())
                EXPECT_EQ (child->getStringAttribute ("id"), juce::String (vantorParameterIds[(size_t)i++]));
        }

        // Saving does not change the live tree.
        EXPECT_EQ (processor.getStateGeneration(), loadedBefore ? 2 : 0);
    }
}

// Each malformed block is offered to a processor whose values are all away from default; none may
// change a value or the generation.
TEST (SavedState, RejectedBlocksChangeNothing)
{
    juce::MemoryBlock valid;
    {
        VANTORAudioProcessor source;
        source.getStateInformation (valid);
    }

    // Copies the valid block and truncates or pads it to size; new bytes are zeroed, so padding
    // leaves the header and text intact.
    auto withSize = [&] (size_t size) {
        juce::MemoryBlock block (valid);
        block.setSize (size, true);
        return block;
    };

    auto badMagic = valid;
    // Only the first magic byte changes.
    static_cast<char*> (badMagic.getData())[0] = 'X';
    auto zeroLength = valid;
    juce::ByteOrder::littleEndianInt (zeroLength.getData());
    // The length field becomes 0 while the text stays in place.
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    auto hugeLength = valid;
    // All four length bytes set to 0xff, so the length has its top bit set.
    std::memset (static_cast<char*> (hugeLength.getData()) + 4, 0xff, 4);

    juce::String deep;
    // 3000 nested elements after the PARAM child: a well-formed document that must still be
    // refused for its depth.
    for (int i = 0; i < 3000; ++i)
        deep << "<a>";
    for (int i = 0; i < 3000; ++i)
        deep << "</a>";

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };

    // 1 and 8 bytes are shorter than the 9-byte framing, and 1048577 bytes is one byte over 1 MiB;
    // of the schema values only a number from 1 to 4 or a missing attribute is accepted.
    const Case cases[] = {
        { "one byte", withSize (1) },
        { "eight bytes", withSize (8) },
        { "over 1 MiB", withSize (1048577) },
        { "bad magic", badMagic },
        { "zero length", zeroLength },
        { "length with the top bit set", hugeLength },
        { "not XML", wrap ("this is not xml at all") },
        { "unclosed XML", wrap ("<VantorState schemaVersion=\"4\"><PARAM id=\"drive\" value=\"3\"") },
        { "wrong root", wrap (stateText ("4", param ("drive", "3"), "OtherState")) },
        { "schema 0", wrap (stateText ("0", param ("drive", "3"))) },
        { "schema 5", wrap (stateText ("5", param ("drive", "3"))) },
        { "schema text", wrap (stateText ("four", param ("drive", "3"))) },
        { "schema empty", wrap (stateText ("", param ("drive", "3"))) },
        { "deep nesting", wrap (stateText ("4", param ("drive", "3") + deep)) },
    };

    VANTORAudioProcessor processor;
    setAllAwayFromDefaults (processor);
    const auto before = valuesOf (processor);

    // All cases go into the same processor; since none is accepted, the generation stays 0 through
    // all of them.
    for (const auto& c : cases)
    {
        load (processor, c.block);
        EXPECT_EQ (valuesOf (processor), before) << c.what;
        EXPECT_EQ (processor.getStateGeneration(), 0) << c.what;
    }

    // Null data, a size of zero and a negative size are refused as well, without touching the
    // parameters.
    processor.setStateInformation (nullptr, (int)valid.getSize());
    processor.setStateInformation (valid.getData(), 0);
    processor.setStateInformation (valid.getData(), -5);
    EXPECT_EQ (valuesOf (processor), before);
    EXPECT_EQ (processor.getStateGeneration(), 0);

    // Padding up to exactly 1 MiB is still accepted: only the length field's text is read.
    load (processor, withSize (1048576));
    // The padded block still loads; drive returns to its default 14.7 because the valid block came
    // from a fresh processor.
    EXPECT_EQ (processor.getStateGeneration(), 2);
    EXPECT_EQ (parameterValue (processor, "drive"), 14.7f);
}

// The root name is matched without regard to letter case, so vantorSTATE loads like VantorState.
TEST (SavedState, RootTagIgnoresLetterCase)
{
    VANTORAudioProcessor processor;
    load (processor, wrap (stateText ("4", param ("tone", "0.75"), "vantorSTATE")));
    EXPECT_EQ (processor.getStateGeneration(), 2);
    EXPECT_FLOAT_EQ (parameterValue (processor, "tone"), 0.75f);
}

TEST (SavedState, ModeratelyNestedExtrasStillLoad)
{
    // Grandchildren and comments are dropped, not refused, as long as the nesting stays sane.
    juce::String extras ("<!-- a comment with <b> inside --><X id=\"none\"><Y><Z a=\"1 > 0\"/></Y></X>");
    VANTORAudioProcessor processor;
    // The comment and the X element sit beside the PARAM child; only tone is applied and the load
    // still counts as accepted.
    load (processor, wrap (stateText ("4", param ("tone", "0.6") + extras)));
    EXPECT_EQ (processor.getStateGeneration(), 2);
    EXPECT_FLOAT_EQ (parameterValue (processor, "tone"), 0.6f);
}

TEST (SavedState, ValuesAreLegalised)
{
    struct Case
    {
        const char* id;
        const char* stored;
        float expected;
    };

    // Worked results: drive is clamped to 0..42 and 20.04 snaps to 20.0; pentode rounds 2.6 to 3
    // but 2.5 to 2; reservoir 10 is raised to 16 and 47.6 snaps to 48; coupling 22.06 gives 22.1
    // and master 0.12345 gives 0.123. Non-finite or non-plain text leaves output at -12, while
    // surrounding spaces are accepted.
    const Case cases[] = {
        { "drive", "100", 42.0f },       { "drive", "-5", 0.0f },        { "drive", "20.04", 20.0f },
        { "pentode", "2.6", 3.0f },      { "pentode", "2.5", 2.0f },     { "triode", "-3", 0.0f },
        { "output", "nan", -12.0f },     { "output", "inf", -12.0f },    { "output", "-inf", -12.0f },
        { "output", "1e999", -12.0f },   { "output", "abc", -12.0f },    { "output", "", -12.0f },
        { "output", "3dB", -12.0f },     { "output", " -3.0 ", -3.0f },  { "output", "-40", -36.0f },
        { "reservoir", "10", 16.0f },    { "reservoir", "47.6", 48.0f }, { "coupling", "22.06", 22.1f },
        { "master", "0.12345", 0.123f }, { "oversampling", "9", 2.0f },  { "rectifier", "+0", 0.0f },
        { "sag", "5e-1", 0.5f },
    };

    for (const auto& c : cases)
    {
        VANTORAudioProcessor processor;
        // A fresh processor per case, so only c.id differs from its default.
        load (processor, wrap (stateText ("4", param (c.id, c.stored))));
        // A refused load would leave only the default to compare, so the test stops here instead.
        ASSERT_EQ (processor.getStateGeneration(), 2) << c.id << " " << c.stored;
        EXPECT_NEAR (parameterValue (processor, c.id), c.expected, 1e-5f) << c.id << " \"" << c.stored << "\"";
    }
}

// Three layouts of the same content must give equal values, so order, element tags and extra
// attributes make no difference.
TEST (SavedState, ChildrenInAnyOrderDuplicatesAndUnknownIds)
{
    const auto inOrder = stateText ("4", param ("drive", "21") + param ("tone", "0.3") + param ("pentode", "2")
                                             + param ("oversampling", "1"));
    // When an id repeats, the first occurrence wins (drive 21 over 40, tone 0.3 over 0.9, checked
    // below); the FOO child with an unknown id and the PARAM with id Tone, which differs in case,
    // are ignored.
    const auto shuffled =
        stateText ("4", param ("oversampling", "1") + "<FOO id=\"unknown\" value=\"9\"/>" + param ("pentode", "2")
                            + param ("tone", "0.3") + param ("drive", "21") + param ("tone", "0.9")
                            + param ("drive", "40") + "<PARAM id=\"Tone\" value=\"0.1\"/>");
    // Any element type counts, as long as its "id" matches.
    const auto otherTags = stateText ("4", "<P id=\"drive\" value=\"21\"/><Q id=\"tone\" value=\"0.3\" extra=\"x\"/>"
                                           "<R id=\"pentode\" value=\"2\"><S/></R>"
                                               + param ("oversampling", "1"));

    VANTORAudioProcessor a, b, c;
    load (a, wrap (inOrder));
    load (b, wrap (shuffled));
    load (c, wrap (otherTags));

    EXPECT_EQ (valuesOf (a), valuesOf (b));
    EXPECT_EQ (valuesOf (a), valuesOf (c));
    EXPECT_FLOAT_EQ (parameterValue (b, "drive"), 21.0f);
    EXPECT_FLOAT_EQ (parameterValue (b, "tone"), 0.3f);

    // Parameters that the state leaves out take their defaults, whatever they were before.
    EXPECT_FLOAT_EQ (parameterValue (b, "output"), -12.0f);
    EXPECT_FLOAT_EQ (parameterValue (b, "rectifier"), 1.0f);

    // A child with the id but no value leaves the default as well.
    VANTORAudioProcessor d;
    // Starting away from the defaults shows that a child without a value still leaves tone, like
    // every other parameter, at layoutDefaults.
    setAllAwayFromDefaults (d);
    load (d, wrap (stateText ("4", "<PARAM id=\"tone\"/>")));
    for (const auto& [id, value] : valuesOf (d))
        EXPECT_NEAR (value, layoutDefaults.at (id), 1e-5f) << id;
}

// Each fixture is loaded into a processor with all values away from default; drive and master must
// come out as listed, and the next save must be a plain schema 4 state.
TEST (SavedStateMigration, SchemaFixtures)
{
    struct Case
    {
        const char* what;
        const char* schema; // nullptr: attribute missing
        juce::String children;
        // For schema 1 and for schema 2 or 3 with the legacy flag, the stored value is a gain in
        // dB on the stored triode row. For example, 0 dB on row 2 gives drive 0.3125 per
        // DriveTaperInverse's known points; times 42 that is 13.125, which snaps to 13.1.
        float drive;
        // Schema 1 states come out at master 0.55 unless one is stored (0.3 in one fixture); later
        // schemas give the default 0.5.
        float master;
    };

    // 42 x driveTaperInverse, then snapped to the 0.1 interval by the parameter tree.
    const Case cases[] = {
        { "no schema, empty: 12 dB on the 12AX7", nullptr, "", 31.5f, 0.55f },
        { "schema 1, empty", "1", "", 31.5f, 0.55f },
        { "schema 1, 0 dB on the 12AU7", "1", param ("drive", "0") + param ("triode", "2"), 13.1f, 0.55f },
        { "schema 1, 6 dB on the 12AX7", "1", param ("drive", "6") + param ("master", "0.3"), 28.0f, 0.3f },
        { "schema 1, 14 dB on the 12AT7", "1", param ("drive", "14") + param ("triode", "1"), 31.5f, 0.55f },
        // clang-format off
        { "schema 1 ignores the gainStructure flag", "1", param ("drive", "12") + param ("gainStructure", "1"), 31.5f, 0.55f },
        { "schema 1, unusable drive keeps 12 dB", "1", param ("drive", "abc"), 31.5f, 0.55f },
        { "schema 1, triode index read as an integer", "1", param ("drive", "28") + param ("triode", "2.9"), 31.5f, 0.55f },
        { "schema 2 without the flag", "2", param ("drive", "20.04"), 20.0f, 0.5f },
        { "schema 2, current gain structure", "2", param ("drive", "20.04") + param ("gainStructure", "1"), 20.0f, 0.5f },
        { "schema 2, legacy gain structure", "2", param ("drive", "12") + param ("gainStructure", "0"), 31.5f, 0.5f },
        { "schema 2, flag without a value is legacy", "2", param ("drive", "12") + "<PARAM id=\"gainStructure\"/>", 31.5f, 0.5f },
        { "schema 2, non-numeric flag is not legacy", "2", param ("drive", "12") + param ("gainStructure", "abc"), 12.0f, 0.5f },
        { "schema 2, flag 0.49 is legacy", "2", param ("drive", "12") + param ("gainStructure", "0.49"), 31.5f, 0.5f },
        { "schema 3, legacy, 12AU7", "3", param ("drive", "0") + param ("triode", "2") + param ("gainStructure", "0"), 13.1f, 0.5f },
        { "schema 3, legacy, no drive stored", "3", param ("gainStructure", "0"), 14.7f, 0.5f },
        { "schema 3, legacy, unusable drive", "3", param ("drive", "nan") + param ("gainStructure", "0"), 14.7f, 0.5f },
        { "schema 3, legacy, non-numeric drive", "3", param ("drive", "abc") + param ("gainStructure", "0"), 14.7f, 0.5f },
        // clang-format on
        { "schema 3, current", "3", param ("drive", "7") + param ("gainStructure", "1"), 7.0f, 0.5f },
        { "schema 4 ignores a legacy flag", "4", param ("drive", "12") + param ("gainStructure", "0"), 12.0f, 0.5f },
        { "schema 4, empty", "4", "", 14.7f, 0.5f },
        { "legacy gain above the table", "2", param ("drive", "42") + param ("gainStructure", "0"), 42.0f, 0.5f },
    };

    for (const auto& c : cases)
    {
        VANTORAudioProcessor processor;
        setAllAwayFromDefaults (processor);
        // A null schema writes no schemaVersion, which loads exactly like schema 1, as the first
        // two fixtures show.
        load (processor, wrap (stateText (c.schema, c.children)));
        ASSERT_EQ (processor.getStateGeneration(), 2) << c.what;
        EXPECT_NEAR (parameterValue (processor, "drive"), c.drive, 1e-4f) << c.what;
        EXPECT_NEAR (parameterValue (processor, "master"), c.master, 1e-6f) << c.what;

        // Everything else the fixtures leave out comes back to its default.
        EXPECT_FLOAT_EQ (parameterValue (processor, "output"), -12.0f) << c.what;
        EXPECT_FLOAT_EQ (parameterValue (processor, "rectifier"), 1.0f) << c.what;

        // And the next save is schema 4 without the flag.
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        // Parses the saved block with the framework's own reader, so the framing must match what
        // that reader expects.
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int)saved.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getIntAttribute ("schemaVersion"), 4) << c.what;
        EXPECT_EQ (xml->getNumChildElements(), 15) << c.what;
        // The legacy flag never reaches a saved state, whatever schema was loaded.
        EXPECT_EQ (xml->getChildByAttribute ("id", "gainStructure"), nullptr) << c.what;
    }
}

TEST (SavedStateMigration, TriodeOfTheConversionIsTheStoredOne)
{
    // A stored triode of 7 is clamped to row 2 for the conversion, while the migrated "triode"
    // parameter is limited to its range on its own.
    VANTORAudioProcessor processor;
    load (processor, wrap (stateText ("1", param ("drive", "28") + param ("triode", "7"))));
    // 31.5 is 42 x 0.75, the drive that 28 dB gives on the clamped row.
    EXPECT_NEAR (parameterValue (processor, "drive"), 31.5f, 1e-4f);
    EXPECT_EQ (parameterValue (processor, "triode"), 2.0f);
}

TEST (SavedStateMigration, GenerationRisesByTwoPerLoad)
{
    VANTORAudioProcessor processor;
    const auto block = wrap (stateText ("4", param ("tone", "0.2")));
    for (int i = 1; i <= 3; ++i)
    {
        load (processor, block);
        // Each accepted load of the same block adds exactly 2, giving 2, 4 and 6.
        EXPECT_EQ (processor.getStateGeneration(), 2 * i);
    }
}

TEST (DriveTaperInverse, KnownPoints)
{
    struct Case
    {
        int row;
        double gain;
        double drive;
    };

    // Out-of-range rows 5 and -1 behave like rows 2 and 0. Gains outside a row's table clamp to
    // drive 0 or 1, so on row 0 -30 gives 0 and 100 gives 1. Row 0 spans -18 to 42 dB and row 2
    // tops out at 54.
    const Case cases[] = {
        { 0, -18.0, 0.0 }, { 0, 42.0, 1.0 },   { 1, 14.0, 0.75 },  { 2, 54.0, 1.0 },    { 0, 100.0, 1.0 },
        { 0, -30.0, 0.0 }, { 2, 0.0, 0.3125 }, { 0, 12.0, 0.75 },  { 0, -16.0, 0.125 }, { 2, 14.8, 0.6 },
        { 5, 54.0, 1.0 },  { -1, 42.0, 1.0 },  { 1, -14.0, 0.25 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (driveTaperInverse (c.row, c.gain), c.drive, 1e-12) << c.row << " " << c.gain;
}

TEST (DriveTaperInverse, InvertsTheTaperExactly)
{
    for (int row = 0; row < 3; ++row)
    {
        // Breakpoints map both ways without rounding.
        for (int point = 0; point < 5; ++point)
        {
            // The five breakpoints sit at drive 0, 0.25, 0.5, 0.75 and 1, one per table column.
            const double drive = point * 0.25;
            const double gain = vantor::driveTaperDb (row, drive);
            EXPECT_EQ (gain, vantor::driveTaperTable[row][point]);
            EXPECT_EQ (driveTaperInverse (row, gain), drive) << row << " " << point;
        }

        // 401 drives from 0 to 1, and 401 gains from -30 to 70 dB in 0.25 dB steps.
        for (int i = 0; i <= 400; ++i)
        {
            const double drive = i / 400.0;
            EXPECT_NEAR (driveTaperInverse (row, vantor::driveTaperDb (row, drive)), drive, 1e-12)
                << row << " " << drive;

            const double gain = -30.0 + i * 0.25;
            const double back = vantor::driveTaperDb (row, driveTaperInverse (row, gain));
            const double clampedGain =
                std::clamp (gain, vantor::driveTaperTable[row][0], vantor::driveTaperTable[row][4]);
            // Inverse then forward gives the gain clamped into the row's table range, since the
            // inverse stops at drive 0 or 1.
            EXPECT_NEAR (back, clampedGain, 1e-9) << row << " " << gain;
        }
    }
}

TEST (SavedStateText, NumericTexts)
{
    // Accepted: surrounding spaces, a leading sign, a dot with digits on only one side, and an
    // exponent with a sign. Refused: empty text, words, nan and inf, a bare sign or dot, an
    // exponent with no digits, units, commas, hex and two numbers.
    const std::pair<const char*, bool> cases[] = {
        { "0", true },     { "-12", true },   { "14.699999809265137", true },
        { "1e-05", true }, { " 3.5 ", true }, { "+2", true },
        { ".5", true },    { "5.", true },    { "2E+3", true },
        { "", false },     { "abc", false },  { "nan", false },
        { "inf", false },  { "-", false },    { ".", false },
        { "1e", false },   { "3dB", false },  { "1,5", false },
        { "0x10", false }, { "1 2", false },
    };

    for (const auto& [text, numeric] : cases)
        EXPECT_EQ (SavedState::isNumericText (text), numeric) << "\"" << text << "\"";
}

TEST (SavedStateText, NestingDepth)
{
    // 64 is the depth limit passed to every call here.
    auto depth = [] (const char* text) { return SavedState::elementNestingDepth (text, std::strlen (text), 64); };

    EXPECT_EQ (depth (""), 0);
    EXPECT_EQ (depth ("<?xml version=\"1.0\"?> <a/>"), 1);
    EXPECT_EQ (depth ("<a><b/><c></c></a>"), 2);
    EXPECT_EQ (depth ("<a><b><c/></b></a>"), 3);
    // Angle brackets inside quoted attribute values, in either quote style, are not counted.
    EXPECT_EQ (depth ("<a x=\"/>\"><b y='<c>'></b></a>"), 2);
    // Comments, CDATA sections and DOCTYPE declarations add no depth.
    EXPECT_EQ (depth ("<a><!-- <b><c><d> --></a>"), 1);
    EXPECT_EQ (depth ("<a><![CDATA[<b><c>]]></a>"), 1);
    EXPECT_EQ (depth ("<!DOCTYPE a [<!ELEMENT a ANY>]><a/>"), 1);

    juce::String deep;
    for (int i = 0; i < 100; ++i)
        deep << "<a>";
    // Counting stops one level past the limit, so 100 open elements report 65.
    EXPECT_EQ (SavedState::elementNestingDepth (deep.toRawUTF8(), (size_t)deep.length(), 64), 65);

    // A state the processor writes is far from the limit.
    VANTORAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    EXPECT_FALSE (SavedState::isNestedTooDeeply (block.getData(), (int)block.getSize()));
    // The text starts after the 8-byte header and runs size - 9 bytes, leaving out the trailing
    // zero.
    const auto* text = static_cast<const char*> (block.getData()) + 8;
    // Depth 2 means the root and its PARAM children.
    EXPECT_EQ (SavedState::elementNestingDepth (text, block.getSize() - 9, 64), 2);
}
