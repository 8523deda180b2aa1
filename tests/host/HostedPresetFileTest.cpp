#include "plugin/ProcessorHarness.h"
#include "support/MessagePump.h"
#include "support/PluginHosting.h"

#include "plugin/UserPresets.h"
#include "presets/PresetIdentity.h"

#include <gtest/gtest.h>

// The preset files we write against the VST3 definition as the framework's own VST3 hosting
// (with the SDK's preset-file code) reads and writes them, on the built plug-in.

namespace squalion::test
{
namespace
{
    constexpr double fs = 48000.0;
    constexpr int blockSize = 256;

    const juce::File vst3Bundle { SQUALION_TEST_VST3_BUNDLE };

    presets::Bytes toBytes (const juce::MemoryBlock& block)
    {
        const auto* data = static_cast<const std::uint8_t*> (block.getData());
        return presets::Bytes (data, data + block.getSize());
    }

    /** The component state the hosted plug-in hands its host now (the framework's host keeps
        it as base64 in its own state). */
    presets::Bytes hostedComponentState (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
        juce::MemoryBlock component;
        if (xml != nullptr)
            if (const auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());
        return toBytes (component);
    }

    /** Loads a preset file into the hosted plug-in as a host does: the framework's VST3 hosting
        hands it to the SDK's preset reader (class ID, component state, controller state). This
        is what VST3PluginFormat::setStateFromVSTPresetFile does, which the framework deprecates
        for this route. */
    bool loadPresetFile (juce::AudioPluginInstance& instance, const presets::Bytes& file)
    {
        struct Loader : juce::ExtensionsVisitor
        {
            juce::MemoryBlock bytes;
            bool loaded = false;
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (bytes); }
        } loader;
        loader.bytes = juce::MemoryBlock (file.data(), file.size());
        instance.getExtensions (loader);
        return loader.loaded;
    }

    /** The preset file the SDK's own writer makes from the hosted plug-in. */
    juce::MemoryBlock presetWrittenByTheHost (juce::AudioPluginInstance& instance)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            juce::MemoryBlock preset;
            void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        } visitor;
        instance.getExtensions (visitor);
        return visitor.preset;
    }
} // namespace

TEST (HostedPresetFile, AFileThePluginWritesGivesTheHostedPluginTheSameParametersAndState)
{
    PluginProcessor processor;
    dialInASound (processor);
    const auto file = plugin::presetFileOf (processor, "Slow Octave");

    juce::String error;
    auto hosted = loadVst3 (vst3Bundle, fs, blockSize, error);
    ASSERT_NE (hosted, nullptr) << error;
    ASSERT_TRUE (loadPresetFile (*hosted, file)) << "the framework's VST3 hosting loads the file";
    pumpMessages (100);

    const auto& ours = processor.getParameters();
    const auto& theirs = hosted->getParameters();
    for (auto* parameter : ours)
    {
        const auto name = parameter->getName (100);
        const auto match = std::find_if (theirs.begin(), theirs.end(), [&name] (juce::AudioProcessorParameter* p)
                                         { return p->getName (100) == name; });
        ASSERT_NE (match, theirs.end()) << name;
        EXPECT_NEAR ((*match)->getValue(), parameter->getValue(), 1.0e-6f) << name << " after loading the preset";
    }

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    EXPECT_EQ (hostedComponentState (*hosted), presets::componentStateFromPluginState (toBytes (state)))
        << "the hosted plug-in hands back the file's state byte for byte, mix law included";
}

TEST (HostedPresetFile, AFileTheHostWritesIsOneThePluginReadsWithTheSameState)
{
    juce::String error;
    auto hosted = loadVst3 (vst3Bundle, fs, blockSize, error);
    ASSERT_NE (hosted, nullptr) << error;
    PluginProcessor reference;
    dialInASound (reference);
    const auto ours = plugin::presetFileOf (reference, "Slow Octave");
    ASSERT_TRUE (loadPresetFile (*hosted, ours));
    pumpMessages (100);

    const auto written = presetWrittenByTheHost (*hosted);
    ASSERT_GT (written.getSize(), 48u);
    const auto theirs = presets::readPresetFile (static_cast<const std::uint8_t*> (written.getData()), written.getSize(),
                                                 presets::squalionIdentity().classId);
    ASSERT_EQ (theirs.problem, "") << "the SDK's file: header, class ID and chunk list as we read them";

    const auto mine = presets::readPresetFile (ours.data(), ours.size(), presets::squalionIdentity().classId);
    EXPECT_EQ (theirs.componentState, mine.componentState) << "the same component state in the host's file and ours";
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (written.getData()) + 8, 32),
               juce::String (presets::squalionIdentity().classId))
        << "the class ID as the SDK writes it";

    PluginProcessor fresh;
    juce::String problem;
    ASSERT_TRUE (plugin::applyPreset (fresh, theirs, problem)) << problem;
    juce::MemoryBlock a, b;
    fresh.getStateInformation (a);
    reference.getStateInformation (b);
    EXPECT_EQ (a, b);
}

} // namespace squalion::test
