/*
 * Tests how the preset identity, writing and reading of VST3 preset files fit together. A written
 * file holds a 48-byte header ("VST3", version 1, the 32-character class ID, the chunk list
 * offset), then the component state, the Info XML, and last a "List" of 20-byte entries, which
 * readPresetFile takes back apart. The component state is the plug-in state followed by the
 * wrapper's private data, and every damaged file is refused with a reason and no state. The local
 * helpers read and patch little-endian fields of a file in place.
 */
#include "PresetTestSupport.h"

#include "presets/PresetIdentity.h"
#include "presets/VstPresetFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace squalion;
using presets::Bytes;

namespace
{
// Reads from the last byte back so the first byte ends lowest: bytes 48, 0, 0, 0 with count 4 give
// 48. at() throws on a field past the end instead of reading beyond it.
std::uint64_t readLittleEndian (const Bytes& bytes, size_t at, size_t count)
{
    std::uint64_t value = 0;
    for (size_t i = count; i-- > 0;)
        value = (value << 8) | bytes.at (at + i);
    return value;
}

std::string text (const Bytes& bytes, size_t at, size_t count) { return std::string (bytes.begin() + static_cast<std::ptrdiff_t> (at), bytes.begin() + static_cast<std::ptrdiff_t> (at + count)); }

// Writes low byte first through at(), so it can only patch fields already inside the file, never
// grow it.
void writeLittleEndian (Bytes& bytes, size_t at, std::uint64_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i, value >>= 8)
        bytes.at (at + i) = static_cast<std::uint8_t> (value & 0xffu);
}

// "VST3" (4 bytes), the version (4) and the class ID (32) come first, so the 8-byte list offset
// sits at 40 and the header ends at 48.
constexpr size_t listOffsetAt = 40;
} // namespace

TEST (PresetIdentity, ProcessorClassIdFollowsFromTheTwoFourCharacterCodes)
{
    // The class ID follows from the two four-character codes alone, and the identity the plug-in
    // carries must hold that same string.
    EXPECT_EQ (presets::processorClassId ("Krvq", "Sqln"), "ABCDEF019182FAEB4B72767153716C6E");
    EXPECT_EQ (presets::squalionIdentity().classId, "ABCDEF019182FAEB4B72767153716C6E") << "the identity the build gives the plug-in";
    EXPECT_EQ (presets::squalionIdentity().vendor, "KORVANE");
    EXPECT_EQ (presets::squalionIdentity().product, "Squalion");
}

TEST (VstPresetFile, AFileHasTheVst3HeaderThenTheStateAndMetadataThenTheChunkList)
{
    const auto state = presets::componentStateFromPluginState (test::squalionState());
    const auto file = test::presetFileOf (test::squalionState());

    EXPECT_EQ (text (file, 0, 4), "VST3");
    EXPECT_EQ (readLittleEndian (file, 4, 4), 1u) << "format version";
    EXPECT_EQ (text (file, 8, 32), test::testClassId());
    const auto listOffset = readLittleEndian (file, listOffsetAt, 8);
    // The list is "List", a 4-byte count and two 20-byte entries, 8 + 40 = 48 bytes, and nothing
    // may follow it.
    ASSERT_EQ (listOffset + 8 + 2 * 20, file.size()) << "the chunk list ends the file";
    EXPECT_EQ (text (file, listOffset, 4), "List");
    EXPECT_EQ (readLittleEndian (file, listOffset + 4, 4), 2u) << "entries";

    // Each entry is a 4-byte tag, an 8-byte offset and an 8-byte size, all little-endian.
    const auto entry = [&] (int i)
    { return listOffset + 8 + static_cast<size_t> (i) * 20; };
    EXPECT_EQ (text (file, entry (0), 4), "Comp");
    EXPECT_EQ (readLittleEndian (file, entry (0) + 4, 8), 48u) << "the state follows the 48-byte header";
    EXPECT_EQ (readLittleEndian (file, entry (0) + 12, 8), state.size());
    EXPECT_EQ (Bytes (file.begin() + 48, file.begin() + 48 + static_cast<std::ptrdiff_t> (state.size())), state);

    EXPECT_EQ (text (file, entry (1), 4), "Info");
    const auto infoOffset = readLittleEndian (file, entry (1) + 4, 8);
    const auto info = text (file, infoOffset, readLittleEndian (file, entry (1) + 12, 8));
    // The Info chunk sits right after the state and right before the list, with no gap.
    EXPECT_EQ (infoOffset + info.size(), listOffset);
    // rfind at position 0 is a starts-with test: the XML declaration and MetaInfo root must open
    // the chunk.
    EXPECT_EQ (info.rfind ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>", 0), 0u) << info;
    for (const char* attribute : { "<Attr id=\"MediaType\" value=\"VstPreset\" type=\"string\" flags=\"writeProtected\"/>",
                                   "<Attr id=\"PlugInName\" value=\"Squalion\" type=\"string\" flags=\"writeProtected\"/>",
                                   "<Attr id=\"PlugInCategory\" value=\"Fx|Distortion\" type=\"string\" flags=\"writeProtected\"/>",
                                   "<Attr id=\"Name\" value=\"Slow Octave\" type=\"string\"/>",
                                   "<Attr id=\"PlugInVersion\" value=\"1.1.0\" type=\"string\" flags=\"writeProtected\"/>" })
        EXPECT_NE (info.find (attribute), std::string::npos) << attribute << " in\n"
                                                             << info;
}

TEST (VstPresetFile, ReadingAFileBackGivesItsStateNameAndVersion)
{
    // These names carry &, quotes, < and non-ASCII text, which must survive the XML of the Info
    // chunk unchanged.
    for (const std::string name : { "Slow Octave", "Growl & \"Grit\" <2>", "Pédale d'été ♪" })
    {
        const auto file = test::presetFileOf (test::squalionState(), name);
        const auto contents = presets::readPresetFile (file.data(), file.size(), test::testClassId());
        ASSERT_EQ (contents.problem, "") << name;
        // The plug-in state read back equals the input exactly, so the wrapper's private data has
        // been taken off.
        EXPECT_EQ (contents.pluginState, test::squalionState()) << name;
        EXPECT_EQ (contents.componentState, presets::componentStateFromPluginState (test::squalionState())) << name;
        EXPECT_EQ (contents.info.name, name);
        EXPECT_EQ (contents.info.pluginVersion, "1.1.0");
    }
}

TEST (VstPresetFile, TheComponentStateIsThePluginStateFollowedByTheWrappersPrivateData)
{
    const Bytes plugin { 1, 2, 3 };
    const auto state = presets::componentStateFromPluginState (plugin);
    // A zero word, the value tree "JUCEPrivateData" { Bypass: false } in binary, its size, the marker.
    const std::string tree = std::string ("JUCEPrivateData") + '\0' + "\x01\x01" + "Bypass" + '\0' + "\x01\x01\x03" + '\0';
    // Expected layout: the plug-in bytes, eight zero bytes, the tree, its size in eight bytes,
    // then the marker; here 3 + 8 + 29 + 8 + 15 = 63 bytes.
    Bytes expected = plugin;
    expected.insert (expected.end(), 8, 0);
    expected.insert (expected.end(), tree.begin(), tree.end());
    // The tree is 15 + 1 + 2 + 6 + 1 + 3 + 1 = 29 bytes, so its size fits in the first byte of the
    // little-endian field.
    expected.insert (expected.end(), { static_cast<std::uint8_t> (tree.size()), 0, 0, 0, 0, 0, 0, 0 });
    const std::string marker = "JUCEPrivateData";
    expected.insert (expected.end(), marker.begin(), marker.end());
    EXPECT_EQ (state, expected);

    Bytes back;
    std::string problem;
    ASSERT_TRUE (presets::pluginStateFromComponentState (state, back, problem)) << problem;
    EXPECT_EQ (back, plugin);
    // A state without the trailing marker comes back unchanged, as its own plug-in state.
    ASSERT_TRUE (presets::pluginStateFromComponentState (plugin, back, problem)) << "a state without private data";
    EXPECT_EQ (back, plugin);
}

TEST (VstPresetFile, EveryDamagedForeignOrCraftedFileIsRefusedWithItsReason)
{
    const auto good = test::presetFileOf (test::squalionState());
    const auto listOffset = static_cast<size_t> (readLittleEndian (good, listOffsetAt, 8));
    // The first list entry is the Comp chunk written by presetFileOf; the Info entry is 20 bytes
    // after it.
    const auto compEntry = listOffset + 8;

    // In the private data case, end - 15 - 8 is the size field before the 15-byte marker, so
    // 100000 claims a tree longer than the whole state. The last cases write a file around a bad
    // state, so the state's own checks run during reading.
    struct Case
    {
        const char* what;
        std::function<Bytes()> make;
        const char* reason;
    };
    // These cases patch the good file. Byte 39 is the last class ID character, changed to another
    // hex digit, while byte 20 gets a non-hex one. A Comp size of listOffset from offset 48 runs
    // into the list, and offset 4 puts the chunk in the header. Renaming the Info entry to Comp
    // gives two states.
    const Case cases[] = {
        { "an empty file", []
          { return Bytes(); },
          "not a VST3 preset file" },
        { "a text file", []
          { const std::string t = "hello, this is not a preset at all, just some text"; return Bytes (t.begin(), t.end()); },
          "not a VST3 preset file" },
        { "the header alone", [&]
          { return Bytes (good.begin(), good.begin() + 48); },
          "cut short" },
        { "cut before the chunk list", [&]
          { return Bytes (good.begin(), good.begin() + static_cast<std::ptrdiff_t> (listOffset)); },
          "cut short" },
        { "cut inside the chunk list", [&]
          { return Bytes (good.begin(), good.end() - 5); },
          "cut short" },
        { "too large", [&]
          { auto b = good; b.resize (presets::maxPresetFileBytes + 1, 0); return b; },
          "too large" },
        { "another format version", [&]
          { auto b = good; b[4] = 2; return b; },
          "format version" },
        { "another plug-in's class ID", [&]
          { auto b = good; b[39] = 'F'; return b; },
          "another plug-in" },
        { "a class ID that is no hex", [&]
          { auto b = good; b[20] = 'Z'; return b; },
          "identifier is not readable" },
        { "a list offset inside the header", [&]
          { auto b = good; writeLittleEndian (b, listOffsetAt, 8, 8); return b; },
          "outside the file" },
        { "a list offset past the end", [&]
          { auto b = good; writeLittleEndian (b, listOffsetAt, b.size() + 100, 8); return b; },
          "cut short" },
        { "no list where the header says", [&]
          { auto b = good; b[listOffset] = 'X'; return b; },
          "no chunk list" },
        { "a list of no chunks", [&]
          { auto b = good; writeLittleEndian (b, listOffset + 4, 0, 4); return b; },
          "chunks listed" },
        { "a list of a billion chunks", [&]
          { auto b = good; writeLittleEndian (b, listOffset + 4, 1000000000, 4); return b; },
          "chunks listed" },
        { "a chunk past the list", [&]
          { auto b = good; writeLittleEndian (b, compEntry + 12, listOffset, 8); return b; },
          "outside the file's data" },
        { "a chunk of huge size", [&]
          { auto b = good; writeLittleEndian (b, compEntry + 12, ~0ull, 8); return b; },
          "outside the file's data" },
        { "a chunk in the header", [&]
          { auto b = good; writeLittleEndian (b, compEntry + 4, 4, 8); return b; },
          "outside the file's data" },
        { "no state chunk", [&]
          { auto b = good; std::memcpy (b.data() + compEntry, "Cont", 4); return b; },
          "no plug-in state" },
        { "two state chunks", [&]
          { auto b = good; std::memcpy (b.data() + compEntry + 20, "Comp", 4); return b; },
          "two plug-in states" },
        { "private data larger than the state", [&]
          { auto b = good; const auto end = 48 + presets::componentStateFromPluginState (test::squalionState()).size(); writeLittleEndian (b, end - 15 - 8, 100000, 8); return b; },
          "wrapper's data does not fit" },
        { "another plug-in's state", []
          { return test::presetFileOf (test::stateBlock ("<?xml version=\"1.0\"?>\n<Other a=\"1\"/>")); },
          "not a Squalion state" },
        { "a state that is no envelope", []
          { return test::presetFileOf (Bytes (40, 'x')); },
          "no Squalion state" },
        { "a state cut short", []
          { auto s = test::squalionState(); s.resize (s.size() - 20); return test::presetFileOf (s); },
          "state is cut short" },
        { "a state that is not UTF-8", []
          { return test::presetFileOf (test::stateBlock ("<Squalion a=\"\xc3\"/>")); },
          "not UTF-8" },
        { "a state with a document type", []
          { return test::presetFileOf (test::stateBlock ("<!DOCTYPE x [<!ENTITY a \"b\">]><Squalion/>")); },
          "markup" },
        { "a state of thousands of tags", []
          { std::string x = "<Squalion>"; for (int i = 0; i < 300; ++i) x += "<PARAM/>"; return test::presetFileOf (test::stateBlock (x + "</Squalion>")); },
          "far more entries" },
    };
    for (const auto& c : cases)
    {
        const auto bytes = c.make();
        const auto contents = presets::readPresetFile (bytes.data(), bytes.size(), test::testClassId());
        EXPECT_NE (contents.problem.find (c.reason), std::string::npos) << c.what << ": " << contents.problem;
        // Every refusal must leave both states empty, so a caller never gets a state that failed a
        // check.
        EXPECT_TRUE (contents.pluginState.empty() && contents.componentState.empty()) << c.what << " gives no state";
    }
}

TEST (VstPresetFile, AFileWithoutMetadataStillLoadsAndAnUnknownChunkIsIgnored)
{
    auto file = test::presetFileOf (test::squalionState());
    const auto listOffset = static_cast<size_t> (readLittleEndian (file, listOffsetAt, 8));
    // Renaming the second entry, the Info chunk, both drops the metadata and adds a chunk the
    // reader does not know.
    std::memcpy (file.data() + listOffset + 8 + 20, "Cont", 4); // what hosts write for the controller
    const auto contents = presets::readPresetFile (file.data(), file.size(), test::testClassId());
    EXPECT_EQ (contents.problem, "");
    EXPECT_EQ (contents.pluginState, test::squalionState());
    // With no Info chunk the name stays empty while the state still loads.
    EXPECT_EQ (contents.info.name, "") << "no Info chunk";
}
