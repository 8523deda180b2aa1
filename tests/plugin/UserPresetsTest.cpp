/*
 * Tests user preset files from end to end: the identity written into them, a full round trip
 * through a file, refusals with a reason, and presets from a newer version. Preset bytes come from
 * plugin::presetFileOf or from presets::writePresetFile, which wraps the plugin state as component
 * state. They are written into a scratch folder with writeFileAtomically, read back with
 * plugin::readPresetFile and applied with plugin::applyPreset. applyPreset reports its verdict as
 * a bool plus a problem string. Success is judged by comparing saveState bytes or allValues
 * vectors between processors.
 */
#include "plugin/StateTestSupport.h"

#include "plugin/UserPresets.h"
#include "presets/PresetIdentity.h"

#include <gtest/gtest.h>

using namespace squalion;
using namespace squalion::test;

namespace
{
// The temp-file call only produces a unique name. The constructor makes a folder with that name,
// and the destructor removes it with everything written inside.
struct ScratchFolder
{
    juce::File folder = juce::File::createTempFile ("squalion-presets");
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }
};

// A failed write is an EXPECT, not a fatal ASSERT: it shows its reason, but the file is still
// returned, so the test goes on and later checks fail on the content.
juce::File writePreset (const juce::File& file, const presets::Bytes& bytes)
{
    const auto result = presets::writeFileAtomically (plugin::toPath (file), bytes);
    EXPECT_TRUE (result.ok) << result.problem;
    return file;
}
} // namespace

TEST (UserPresets, PresetFilesNameThePluginAsItsBuildNamesItToHosts)
{
    const auto& identity = presets::squalionIdentity();
    // The identity stamped into preset files must match the build's name, manufacturer and version
    // macros.
    EXPECT_EQ (identity.product, JucePlugin_Name);
    EXPECT_EQ (identity.vendor, JucePlugin_Manufacturer);
    EXPECT_EQ (identity.version, JucePlugin_VersionString);
    // The user folder is compared as a full path below the home directory.
    EXPECT_EQ (plugin::userPresetFolder().getFullPathName(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/presets/KORVANE/Squalion").getFullPathName());
}

TEST (UserPresets, ASavedPresetLoadedInAFreshInstanceGivesTheSameStateByteForByte)
{
    ScratchFolder scratch;
    PluginProcessor saved;
    dialInASound (saved);
    const auto file = writePreset (scratch.folder.getChildFile ("Slow Octave.vstpreset"), plugin::presetFileOf (saved, "Slow Octave"));

    const auto contents = plugin::readPresetFile (file);
    // An empty problem string means the file was read and accepted.
    ASSERT_EQ (contents.problem, "");
    EXPECT_EQ (contents.info.name, "Slow Octave");
    EXPECT_EQ (contents.info.pluginVersion, presets::squalionIdentity().version);

    PluginProcessor fresh;
    juce::String problem;
    ASSERT_TRUE (plugin::applyPreset (fresh, contents, problem)) << problem;
    // Comparing the whole saved state covers every parameter and the additiveMix attribute in one
    // check.
    EXPECT_EQ (saveState (fresh), saveState (saved)) << "state bytes after loading the preset";
    EXPECT_TRUE (fresh.isCrossfadeMix()) << "the mix law travels with the preset";
    EXPECT_FLOAT_EQ (valueOf (fresh, "growl"), 0.6f);
}

TEST (UserPresets, AFileThatCannotBeUsedIsRefusedWithAReasonAndTheSoundStaysAsItWas)
{
    ScratchFolder scratch;
    PluginProcessor source;
    dialInASound (source);
    const auto good = plugin::presetFileOf (source, "Good");
    const auto& identity = presets::squalionIdentity();
    // The lambda wraps any state in a preset with the right class id, version, product and
    // category, so only the state inside it is bad.
    const auto withState = [&] (const juce::MemoryBlock& state)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (state.getData());
        return presets::writePresetFile (identity.classId, presets::componentStateFromPluginState (presets::Bytes (bytes, bytes + state.getSize())),
                                         { "Bad", identity.version }, identity.product, identity.category);
    };

    struct Case
    {
        const char* what;
        presets::Bytes bytes;
        const char* reason;
    };
    // Each case is meant to fail at its own stage: the cut (the first 100 bytes of a good file), a
    // foreign class id, unparsable XML, and a wrong root tag.
    const Case cases[] = {
        { "a cut file", presets::Bytes (good.begin(), good.begin() + 100), "cut short" },
        { "another plug-in's preset", presets::writePresetFile ("0123456789ABCDEF0123456789ABCDEF", presets::componentStateFromPluginState ({ 1, 2, 3 }), { "x", "1" }, "Other", "Fx"), "another plug-in" },
        { "text that is not XML", withState (envelope ("<Squalion additiveMix=\"1\" <<<")), "not readable XML" },
        { "another root", withState (wrapXml ("<Other/>")), "not a Squalion state" },
    };

    PluginProcessor current;
    // A non-default growl value means a refused load that reset the processor to its defaults
    // would also show up as a change.
    setParameter (current, "growl", 0.3f);
    const auto before = saveState (current);
    for (const auto& c : cases)
    {
        // Every case reuses the same file name, and each atomic write replaces the previous case's
        // file.
        const auto file = writePreset (scratch.folder.getChildFile ("case.vstpreset"), c.bytes);
        const auto contents = plugin::readPresetFile (file);
        juce::String problem;
        EXPECT_FALSE (plugin::applyPreset (current, contents, problem)) << c.what;
        EXPECT_TRUE (problem.contains (c.reason)) << c.what << ": " << problem;
        // The whole state is compared after every refusal, so a partial apply before the error was
        // found would be caught.
        EXPECT_EQ (saveState (current), before) << c.what << " leaves the sound as it was";
    }
}

TEST (UserPresets, APresetFromANewerVersionWithUnknownParametersLoadsTheKnownOnes)
{
    PluginProcessor source;
    dialInASound (source);
    // The XML is taken from a real saved state and given a PARAM with an id the processor does not
    // have, to stand in for a later version's parameter.
    auto xml = juce::AudioProcessor::getXmlFromBinary (saveState (source).getData(), static_cast<int> (saveState (source).getSize()));
    ASSERT_NE (xml, nullptr);
    auto* extra = xml->createNewChildElement ("PARAM");
    extra->setAttribute ("id", "shimmer");
    extra->setAttribute ("value", 0.7);
    juce::MemoryBlock newer;
    juce::AudioProcessor::copyXmlToBinary (*xml, newer);
    const auto* bytes = static_cast<const std::uint8_t*> (newer.getData());
    const auto& identity = presets::squalionIdentity();
    // The file is stamped with version 9.0.0 and read straight from memory with
    // presets::readPresetFile, not through the file system.
    const auto file = presets::writePresetFile (identity.classId, presets::componentStateFromPluginState (presets::Bytes (bytes, bytes + newer.getSize())),
                                                { "Newer", "9.0.0" }, identity.product, identity.category);
    const auto contents = presets::readPresetFile (file.data(), file.size(), identity.classId);

    PluginProcessor fresh;
    juce::String problem;
    ASSERT_TRUE (plugin::applyPreset (fresh, contents, problem)) << problem;
    // Every known parameter matches the source, so the extra PARAM neither blocks the load nor
    // shifts any value.
    EXPECT_EQ (allValues (fresh), allValues (source));
    EXPECT_EQ (contents.info.pluginVersion, "9.0.0");
}
