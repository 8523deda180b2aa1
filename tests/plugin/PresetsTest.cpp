#include "dsp/parameters/FactoryPresets.h"
#include "plugin/ProcessorHarness.h"

namespace squalion::test
{
namespace
{
    struct PresetValues
    {
        const char* name;
        float values[11]; // layout order; harmonic_mode as its index
    };

    const PresetValues expectedPresets[] = {
        { "Natural Sustain", { 0.35f, 0.6f, 2.0f, 2.0f, 0, 0.25f, 0.0f, -40.0f, 0.5f, 0.15f, 0.25f } },
        { "Classic Rock Feedback", { 0.6f, 0.7f, 1.5f, 1.5f, 0, 0.4f, 0.0f, -40.0f, 0.45f, 0.35f, 0.35f } },
        { "Octave Squeal", { 0.7f, 0.75f, 1.0f, 1.0f, 2, 0.45f, 0.0f, -35.0f, 0.4f, 0.45f, 0.3f } },
        { "Harmonic Chaos", { 0.85f, 0.8f, 0.8f, 2.5f, 3, 0.5f, 0.0f, -45.0f, 0.3f, 0.7f, 0.7f } },
        { "Ambient Drone", { 0.5f, 0.65f, 4.0f, 5.0f, 1, 0.35f, 0.0f, -40.0f, 0.6f, 0.2f, 0.45f } },
    };

    std::vector<float> currentValues (PluginProcessor& processor)
    {
        std::vector<float> values;
        for (auto* identifier : plugin::ids::all)
        {
            values.push_back (realValue (processor, identifier));
        }
        return values;
    }
} // namespace

TEST (FactoryPresets, SelectingEachProgramSetsAllElevenValuesExactly)
{
    PluginProcessor processor;
    for (int index = 0; index < 5; ++index)
    {
        const auto& expected = expectedPresets[index];
        EXPECT_EQ (processor.getProgramName (index), expected.name);
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), index);
        const auto values = currentValues (processor);
        for (size_t p = 0; p < 11; ++p)
        {
            EXPECT_NEAR (values[p], expected.values[p], 1e-6f) << expected.name << ": " << plugin::ids::all[p];
        }
        EXPECT_FALSE (processor.isCrossfadeMix()) << "programs never change the mix law";
    }
}

TEST (FactoryPresets, EveryValueLiesOnItsParametersGrid)
{
    PluginProcessor processor;
    for (const auto& preset : params::factoryPresets)
    {
        const auto& values = preset.values;
        for (size_t p = 0; p < 11; ++p)
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.parameters.getParameter (plugin::ids::all[p]));
            const auto& range = parameter->getNormalisableRange();
            EXPECT_NEAR (range.snapToLegalValue (values[p]), values[p], 1e-6f) << preset.name << ": " << plugin::ids::all[p];
            EXPECT_GE (values[p], range.start) << preset.name << ": " << plugin::ids::all[p];
            EXPECT_LE (values[p], range.end) << preset.name << ": " << plugin::ids::all[p];
        }
    }
}

TEST (FactoryPresets, IndicesOutsideTheListChangeNothingAndNameNothing)
{
    PluginProcessor processor;
    processor.setCurrentProgram (2);
    setParameter (processor, "mix", 0.9f);
    const auto before = currentValues (processor);

    for (int index : { 5, -1, 100, std::numeric_limits<int>::min() })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 2) << "index " << index;
        EXPECT_EQ (currentValues (processor), before) << "index " << index;
        EXPECT_TRUE (processor.getProgramName (index).isEmpty()) << "index " << index;
    }
}

TEST (FactoryPresets, OctaveSquealSelectsOctaveModeAndAHigherGate)
{
    PluginProcessor processor;
    processor.setCurrentProgram (2);
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("harmonic_mode"));
    EXPECT_EQ (mode->getCurrentChoiceName(), "Octave");
    auto* gate = processor.parameters.getParameter ("gate_threshold");
    EXPECT_NEAR (realValue (gate), -35.0f, 1e-5f);
}

TEST (FactoryPresets, SelectingTheCurrentProgramAgainUndoesEdits)
{
    PluginProcessor processor;
    processor.setCurrentProgram (3);
    setParameter (processor, "growl", 0.1f);
    setParameter (processor, "harmonic_mode", 0.0f);
    processor.setCurrentProgram (3);
    const auto values = currentValues (processor);
    EXPECT_NEAR (values[9], 0.7f, 1e-6f) << "growl restored";
    EXPECT_EQ (values[4], 3.0f) << "harmonic mode restored";
}

TEST (FactoryPresets, AFreshInstanceReportsProgramZeroWhileHoldingTheDefaults)
{
    PluginProcessor processor;
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    const auto values = currentValues (processor);
    EXPECT_NEAR (values[0], 0.5f, 1e-6f) << "feedback amount default, not the program's 0.35";
    EXPECT_NEAR (values[5], 0.5f, 1e-6f) << "mix default, not the program's 0.25";
}

TEST (FactoryPresets, SelectionNotifiesTheHost)
{
    struct Listener final : juce::AudioProcessorListener
    {
        int changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } listener;

    PluginProcessor processor;
    processor.addListener (&listener);
    processor.setCurrentProgram (4);
    processor.removeListener (&listener);
    EXPECT_GE (listener.changes, 8) << "the eight parameters that differ from the defaults were reported";
}

} // namespace squalion::test
