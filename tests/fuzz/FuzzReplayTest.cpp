#include "FuzzHarness.h"
#include "plugin/ParameterIDs.h"
#include "plugin/PluginProcessor.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>

// Every committed fuzz input, seeds and kept crashes alike, through the same checks the
// fuzz targets make, in every run of the normal suite.
namespace squalion::fuzz
{
namespace
{
    const juce::File fuzzFolder { SQUALION_FUZZ_DIR };

    struct TargetCase
    {
        const char* target; // folder name under corpus/ and regressions/
        std::string (*run) (const std::uint8_t*, std::size_t);
    };

    const TargetCase targets[] = { { "state", restoreState }, { "session", playSession } };

    juce::Array<juce::File> inputsOf (const char* target, const char* collection)
    {
        return fuzzFolder.getChildFile (collection).getChildFile (target).findChildFiles (juce::File::findFiles, false, "*");
    }

    class FuzzInputs : public ::testing::TestWithParam<TargetCase>
    {
    };

    TEST_P (FuzzInputs, EverySeedAndKeptCrashPassesTheTargetsChecks)
    {
        const auto& c = GetParam();
        auto inputs = inputsOf (c.target, "corpus");
        const auto seeds = inputs.size();
        inputs.addArray (inputsOf (c.target, "regressions"));
        EXPECT_GE (seeds, 10) << "seed inputs for the " << c.target << " target";

        for (const auto& file : inputs)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
            const auto problem = c.run (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
            EXPECT_EQ (problem, "") << file.getRelativePathFrom (fuzzFolder);
        }
    }

    INSTANTIATE_TEST_SUITE_P (FuzzTargets, FuzzInputs, ::testing::ValuesIn (targets),
                              [] (const ::testing::TestParamInfo<TargetCase>& paramInfo)
                              { return std::string (paramInfo.param.target); });

    /** What the processor saves today: fresh, after each factory program, and with the
        cross-fade mix law. */
    std::vector<std::pair<std::string, juce::MemoryBlock>> savedStates()
    {
        std::vector<std::pair<std::string, juce::MemoryBlock>> states;
        const auto save = [&states] (plugin::PluginProcessor& processor, const std::string& name)
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            states.emplace_back (name, block);
        };

        plugin::PluginProcessor fresh;
        save (fresh, "saved-default");
        for (int program = 0; program < fresh.getNumPrograms(); ++program)
        {
            plugin::PluginProcessor processor;
            processor.setCurrentProgram (program);
            save (processor, "saved-program-" + std::to_string (program));
        }

        const auto xml = juce::AudioProcessor::getXmlFromBinary (states.front().second.getData(), static_cast<int> (states.front().second.getSize()));
        if (xml != nullptr)
        {
            xml->setAttribute (plugin::ids::additiveMix, 0);
            juce::MemoryBlock crossfade;
            juce::AudioProcessor::copyXmlToBinary (*xml, crossfade);
            plugin::PluginProcessor processor;
            processor.setStateInformation (crossfade.getData(), static_cast<int> (crossfade.getSize()));
            save (processor, "saved-crossfade");
        }
        return states;
    }
} // namespace

// The state seeds start from real saved states. After a change of the state format, run the
// replay tests once with SQUALION_WRITE_FUZZ_SEEDS=1 to write fresh ones (tests/fuzz/make-seeds
// writes the hand-made rest).
TEST (FuzzSeeds, TheProcessorsOwnSavedStatesAreAmongTheStateSeeds)
{
    const bool writeSeeds = std::getenv ("SQUALION_WRITE_FUZZ_SEEDS") != nullptr;
    const auto folder = fuzzFolder.getChildFile ("corpus").getChildFile ("state");
    const auto states = savedStates();
    EXPECT_EQ (states.size(), 7u) << "default, five programs and the cross-fade law";

    for (const auto& [name, bytes] : states)
    {
        const auto file = folder.getChildFile (name);
        if (writeSeeds)
        {
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize())) << file.getFullPathName();
        }

        juce::MemoryBlock stored;
        EXPECT_TRUE (file.loadFileAsData (stored)) << name << " is committed";
        EXPECT_EQ (stored, bytes) << name << " holds what the processor saves today";
    }
}

} // namespace squalion::fuzz
