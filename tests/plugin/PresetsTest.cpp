/*
 * Tests the five factory programs against a hand-written copy of their values in layout order.
 * Values are read from the processor through currentValues after setCurrentProgram or
 * selectProgramFromEditor. It covers indices outside the list, reselection undoing edits, a fresh
 * instance that reports program 0 while holding defaults, and the listener events a program choice
 * produces and their order. It also covers findProgramMatchingParameters and
 * parametersHoldDefaults matching live values back to a program, and how getOriginProgram follows
 * program choice, state restore and noteProgramHeld.
 */
#include "dsp/parameters/FactoryPresets.h"
#include "plugin/ProcessorHarness.h"

#include <algorithm>
#include <limits>
#include <string>

namespace squalion::test
{
namespace
{
    // One program as expected by the tests; values follow plugin::ids::all so they line up with
    // currentValues.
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

    // Reads every parameter's real value in plugin::ids::all order, so position p here is position
    // p in PresetValues.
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
        // The program number reported back must be the one just selected, checked before the
        // values are compared.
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
            // snapToLegalValue uses the range's own interval, independent of params::snapped.
            EXPECT_NEAR (range.snapToLegalValue (values[p]), values[p], 1e-6f) << preset.name << ": " << plugin::ids::all[p];
            EXPECT_GE (values[p], range.start) << preset.name << ": " << plugin::ids::all[p];
            EXPECT_LE (values[p], range.end) << preset.name << ": " << plugin::ids::all[p];
        }
    }
}

TEST (FactoryPresets, IndicesOutsideTheListChangeNothingAndNameNothing)
{
    PluginProcessor processor;
    // Program 2 is chosen and then mix is edited, so the snapshot matches neither the defaults nor
    // any program.
    processor.setCurrentProgram (2);
    setParameter (processor, "mix", 0.9f);
    const auto before = currentValues (processor);

    // The indices are one past the end, negative, far beyond the list and the most negative int,
    // where negating would overflow.
    for (int index : { 5, -1, 100, std::numeric_limits<int>::min() })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 2) << "index " << index;
        EXPECT_EQ (currentValues (processor), before) << "index " << index;
        // Names outside the list are empty strings, not a fallback program's name.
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
    // values[9] is growl and values[4] is harmonic_mode; Harmonic Chaos holds 0.7 and index 3 for
    // them.
    EXPECT_NEAR (values[9], 0.7f, 1e-6f) << "growl restored";
    EXPECT_EQ (values[4], 3.0f) << "harmonic mode restored";
}

TEST (FactoryPresets, AFreshInstanceReportsProgramZeroWhileHoldingTheDefaults)
{
    PluginProcessor processor;
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    const auto values = currentValues (processor);
    // Program 0, Natural Sustain, holds 0.35 feedback and 0.25 mix, so 0.5 shows that nothing was
    // applied.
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
    // Ambient Drone differs from the defaults in sensitivity, attack, release, mode, mix,
    // stability, growl and wander: eight values. GE lets extra reports pass.
    EXPECT_GE (listener.changes, 8) << "the eight parameters that differ from the defaults were reported";
}

} // namespace squalion::test

namespace squalion::test
{
namespace
{
    /** What a host sees of a program chosen on the panel, in the order it sees it. */
    struct HostLog final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            // Each callback is logged as a prefix and the parameter index, so the test can count
            // prefixes and check their order.
            events.push_back ("value " + std::to_string (index));
        }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            events.push_back ("begin " + std::to_string (index));
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            events.push_back ("end " + std::to_string (index));
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // Only the programChanged flag of the change details is recorded.
            events.push_back (details.programChanged ? "program changed" : "other change");
        }

        std::vector<std::string> events;
    };

    // rfind from position 0 is a starts-with test, so "value " counts only value events.
    size_t count (const std::vector<std::string>& events, const std::string& prefix)
    {
        return static_cast<size_t> (std::count_if (events.begin(), events.end(), [&prefix] (const std::string& e)
                                                   { return e.rfind (prefix, 0) == 0; }));
    }
} // namespace

TEST (FactoryPresets, ChoosingOnThePanelSetsTheSameValuesAsTheHostsProgramChange)
{
    for (int index = 0; index < 5; ++index)
    {
        PluginProcessor byHost, byPanel;
        // Both copies have growl moved off its default first, so each program choice must
        // overwrite an edited value.
        setParameter (byHost, "growl", 0.05f);
        setParameter (byPanel, "growl", 0.05f);
        byHost.setCurrentProgram (index);
        byPanel.selectProgramFromEditor (index);
        EXPECT_EQ (currentValues (byPanel), currentValues (byHost)) << expectedPresets[index].name;
        EXPECT_EQ (byPanel.getCurrentProgram(), index) << expectedPresets[index].name;
    }

    PluginProcessor processor;
    processor.selectProgramFromEditor (2);
    const auto before = currentValues (processor);
    // The panel must ignore out-of-list indices just as the host path does.
    for (int index : { 5, -1 })
    {
        processor.selectProgramFromEditor (index);
        EXPECT_EQ (processor.getCurrentProgram(), 2) << "index " << index;
        EXPECT_EQ (currentValues (processor), before) << "index " << index;
    }
}

TEST (FactoryPresets, AProgramChosenOnThePanelIsOneHostGestureThenAProgramChange)
{
    PluginProcessor processor;
    HostLog host;
    processor.addListener (&host);
    processor.selectProgramFromEditor (3); // Harmonic Chaos: every value but mix and output gain differs
    processor.removeListener (&host);

    const auto& e = host.events;
    ASSERT_FALSE (e.empty());
    // Gestures cover all eleven parameters, including the two whose values do not change.
    EXPECT_EQ (count (e, "begin "), 11u) << "every parameter's gesture begins";
    EXPECT_EQ (count (e, "end "), 11u) << "every parameter's gesture ends";
    // Against the defaults, Harmonic Chaos differs in every parameter but mix (0.5) and output
    // gain (0.0), which makes nine value events.
    EXPECT_EQ (count (e, "value "), 9u) << "the nine values that differ from the defaults change";

    const auto firstValue = std::find_if (e.begin(), e.end(), [] (const std::string& s)
                                          { return s.rfind ("value ", 0) == 0; });
    const auto lastValue = std::find_if (e.rbegin(), e.rend(), [] (const std::string& s)
                                         { return s.rfind ("value ", 0) == 0; });
    // The range runs from the start of the log to the first value event, so any begin after it is
    // missed.
    EXPECT_EQ (count ({ e.begin(), firstValue }, "begin "), 11u) << "all gestures begin before the first change";
    // lastValue.base() points just past the last value event, so only ends after it are counted.
    EXPECT_EQ (count ({ lastValue.base(), e.end() }, "end "), 11u) << "all gestures end after the last change";
    EXPECT_EQ (e.back(), "program changed") << "then the host hears that the program changed";
}

TEST (FactoryPresets, TheValuesAreMatchedToTheProgramTheyHold)
{
    PluginProcessor processor;
    EXPECT_EQ (processor.findProgramMatchingParameters(), -1) << "the defaults are none of the programs";
    EXPECT_TRUE (processor.parametersHoldDefaults());
    EXPECT_EQ (processor.getOriginProgram(), -1) << "a fresh instance comes from no program";

    processor.setCurrentProgram (2);
    EXPECT_EQ (processor.findProgramMatchingParameters(), 2);
    EXPECT_FALSE (processor.parametersHoldDefaults());
    EXPECT_EQ (processor.getOriginProgram(), 2);

    struct Edit
    {
        const char* identifier;
        float value;
    };
    // One step on each parameter's grid is an edit.
    const Edit edits[] = { { "feedback_amount", 0.71f }, { "attack", 1.01f }, { "harmonic_mode", 3.0f }, { "output_gain", 0.1f }, { "gate_threshold", -35.5f }, { "wander", 0.31f } };
    for (const auto& edit : edits)
    {
        // The program is reapplied on each pass, so exactly one parameter is off its setting when
        // matching runs.
        processor.setCurrentProgram (2);
        setParameter (processor, edit.identifier, edit.value);
        EXPECT_EQ (processor.findProgramMatchingParameters(), -1) << "after moving " << edit.identifier << " one step";
        EXPECT_EQ (processor.getCurrentProgram(), 2) << "an edit keeps the current program";
    }

    // A host that automates every value of a program to its setting reaches that program too.
    PluginProcessor automated;
    for (size_t p = 0; p < 11; ++p)
        setParameter (automated, plugin::ids::all[p], expectedPresets[4].values[p]);
    EXPECT_EQ (automated.findProgramMatchingParameters(), 4);
    // Matching reports the program whose values are held, while the current program number stays
    // where it was.
    EXPECT_EQ (automated.getCurrentProgram(), 0) << "without a program change";

    // A NaN from the host matches nothing, not even the defaults.
    PluginProcessor poisoned;
    // The NaN is sent in normalised form, straight to the parameter, bypassing the harness's
    // setParameter.
    poisoned.parameters.getParameter ("mix")->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (poisoned.findProgramMatchingParameters(), -1);
    EXPECT_FALSE (poisoned.parametersHoldDefaults());
}

TEST (FactoryPresets, ARestoredStateForgetsWhichProgramWasChosen)
{
    PluginProcessor processor;
    processor.setCurrentProgram (1);
    setParameter (processor, "mix", 0.9f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    processor.setCurrentProgram (3);
    // Eleven bytes that are not a saved state, used to check that a failed restore leaves the
    // origin program as it was.
    processor.setStateInformation ("not a state", 11);
    EXPECT_EQ (processor.getOriginProgram(), 3) << "a state that is not restored changes nothing";

    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (processor.getOriginProgram(), -1) << "the project's values, whatever they started from";
    EXPECT_EQ (processor.getCurrentProgram(), 3) << "the host's program number stays";
    // Program 1 with its mix moved to 0.9 matches no program after restoring.
    EXPECT_EQ (processor.findProgramMatchingParameters(), -1) << "Classic Rock Feedback with its mix moved";
}

TEST (FactoryPresets, ARestoredStateThatHoldsAProgramComesFromItWhateverWasChosenBefore)
{
    for (int saved = 0; saved < 5; ++saved)
    {
        PluginProcessor atProgram;
        atProgram.setCurrentProgram (saved);
        juce::MemoryBlock state;
        atProgram.getStateInformation (state);

        PluginProcessor processor;
        // (saved + 2) % 5 always picks a program other than the saved one; for example, saved 3
        // selects 0 first.
        processor.setCurrentProgram ((saved + 2) % 5);
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        EXPECT_EQ (processor.getOriginProgram(), saved) << expectedPresets[saved].name;
        EXPECT_EQ (processor.getCurrentProgram(), (saved + 2) % 5) << "the host's program number stays";
    }

    // What the editor notes of the controls: only programs of the list.
    PluginProcessor processor;
    for (int index : { 5, -1, 100 })
    {
        // Indices outside the list are ignored, so a fresh instance keeps reporting -1.
        processor.noteProgramHeld (index);
        EXPECT_EQ (processor.getOriginProgram(), -1) << "index " << index;
    }
    processor.noteProgramHeld (3);
    EXPECT_EQ (processor.getOriginProgram(), 3);
}

} // namespace squalion::test
