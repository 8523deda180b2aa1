/*
 * Checks that the processor's hosted parameters mirror params::table entry by entry and in order:
 * ids, names, units, range fields, defaults, normalised conversions, display texts and text
 * parsing. It also checks that the table's own text functions agree with a
 * juce::AudioParameterFloat or AudioParameterChoice built from the same spec, and that factory
 * presets sit on each spec's grid and are applied by setCurrentProgram. Finally it drives
 * LinearRamp and juce::SmoothedValue with the same calls and demands identical output. The output
 * must match sample by sample, through target changes and a mid-run reset, and the step counts
 * derived from a sample rate and duration must agree.
 */
#include "dsp/parameters/ParameterTable.h"
#include "dsp/common/LinearRamp.h"
#include "dsp/parameters/FactoryPresets.h"
#include "plugin/ProcessorHarness.h"

#include <cmath>

// The framework-free parameter table and ramp against the framework the plug-in hands them to:
// the host must see exactly what the table says, and the ramps must take the steps the
// framework's linear smoothing takes.

namespace squalion::test
{
namespace
{
    // Normalised knob positions sampled on every parameter: both ends, the middle and the
    // quarters. On a skewed range these do not map to evenly spaced real values.
    const float positions[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };

    TEST (ParameterTable, TheLayoutIsBuiltFromTheTable)
    {
        PluginProcessor processor;
        const auto& hosted = processor.getParameters();
        // The counts must agree before the loop indexes the hosted list by table position; ASSERT
        // stops the test rather than reading past the end.
        ASSERT_EQ (hosted.size(), static_cast<int> (params::table.size()));

        for (size_t i = 0; i < params::table.size(); ++i)
        {
            const auto& spec = params::table[i];
            // Every hosted parameter must be ranged (float or choice); a null cast fails with the
            // spec's id instead of crashing below.
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (hosted[static_cast<int> (i)]);
            ASSERT_NE (parameter, nullptr) << spec.id;
            const auto& range = parameter->getNormalisableRange();
            EXPECT_EQ (parameter->getParameterID(), spec.id) << "layout position " << i;
            EXPECT_EQ (parameter->getName (100), spec.name) << spec.id;
            EXPECT_EQ (parameter->getLabel(), spec.unit) << spec.id;
            // Exact float equality is required for the range fields, so the layout must copy them
            // from the spec without any arithmetic.
            EXPECT_EQ (range.start, spec.start) << spec.id;
            EXPECT_EQ (range.end, spec.end) << spec.id;
            EXPECT_EQ (range.interval, spec.interval) << spec.id;
            EXPECT_EQ (range.skew, spec.skew) << spec.id;
            // getDefaultValue is normalised, so it is mapped back to a real value and compared
            // with the snapped default, because the framework holds only on-grid values.
            EXPECT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), params::snapped (spec, spec.defaultValue)) << spec.id;
            // getValue is normalised as well, so the expected side goes real default, then
            // snapped, then normalised.
            EXPECT_EQ (parameter->getValue(), params::toNormalised (spec, params::snapped (spec, spec.defaultValue)))
                << "a fresh instance is at the default, " << spec.id;

            for (const float p : positions)
            {
                const float value = parameter->convertFrom0to1 (p);
                // convertFrom0to1 snaps to the interval, so the table's plain fromNormalised must
                // be snapped before the two can be equal.
                EXPECT_EQ (value, params::snapped (spec, params::fromNormalised (spec, p))) << spec.id << " at " << p;
                EXPECT_EQ (parameter->convertTo0to1 (value), params::toNormalised (spec, value)) << spec.id << " at " << p;

                // A length of 0 asks for the full text, while the next check cuts it to 3
                // characters.
                const auto text = parameter->getText (p, 0);
                EXPECT_EQ (text.toStdString(), params::valueText (spec, value)) << spec.id << " at " << p;
                EXPECT_EQ (parameter->getText (p, 3).toStdString(), params::valueText (spec, value, 3)) << spec.id << " cut to 3 characters";
                // Round trip: the shown text parsed back and mapped to a real value must land on
                // the same grid value.
                EXPECT_EQ (parameter->convertFrom0to1 (parameter->getValueForText (text)), value) << spec.id << ": '" << text << "' reads back";
            }
        }
    }

    // Hosts have always shown the framework's own texts for these ranges; the table's texts
    // are those, at every step of every range.
    TEST (ParameterTable, ValueTextsAreWhatHostsHaveAlwaysShown)
    {
        for (const auto& spec : params::table)
        {
            // Choices are checked against a framework AudioParameterChoice built from the spec's
            // names, with default index 0 and version hint 1.
            if (spec.isChoice())
            {
                juce::StringArray choices;
                for (int i = 0; i < spec.numChoices; ++i)
                    choices.add (spec.choices[i]);
                juce::AudioParameterChoice choice ({ spec.id, 1 }, spec.name, choices, 0);
                juce::RangedAudioParameter& framework = choice; // the text functions are public there
                for (int i = 0; i < spec.numChoices; ++i)
                {
                    // Index i is turned into the normalised position the choice parameter itself
                    // would report for it.
                    const float p = framework.convertTo0to1 (static_cast<float> (i));
                    EXPECT_EQ (framework.getText (p, 0).toStdString(), params::valueText (spec, static_cast<float> (i))) << spec.id;
                    // valueFromText must invert every choice name to its index.
                    EXPECT_EQ (params::valueFromText (spec, spec.choices[i]), static_cast<float> (i)) << spec.choices[i];
                }
                // For a text that names no choice, whatever index the framework falls back to,
                // valueFromText must give the same one.
                EXPECT_EQ (framework.convertFrom0to1 (framework.getValueForText ("Bass")), params::valueFromText (spec, "Bass"))
                    << "an unknown choice text";
                // Choice specs skip the float checks below.
                continue;
            }

            // A plain float parameter built from the spec's fields stands for the framework's own
            // formatting and parsing of that range.
            juce::AudioParameterFloat plain ({ spec.id, 1 }, spec.name, { spec.start, spec.end, spec.interval, spec.skew }, spec.defaultValue);
            juce::RangedAudioParameter& framework = plain; // the framework's own texts, public there
            // Grid steps from start to end. For example, release runs 0.05 to 6.0 by 0.01, which
            // gives 595 steps; lround absorbs a float quotient such as 594.999.
            const auto steps = static_cast<int> (std::lround ((spec.end - spec.start) / spec.interval));
            for (int k = 0; k <= steps; ++k)
            {
                // snapped removes the float drift that start + k * interval builds up over
                // hundreds of steps.
                const float value = params::snapped (spec, spec.start + static_cast<float> (k) * spec.interval);
                const float p = framework.convertTo0to1 (value);
                // ASSERT stops at the first mismatching step instead of flooding the log with one
                // failure per grid point.
                ASSERT_EQ (framework.getText (p, 0).toStdString(), params::valueText (spec, value)) << spec.id << " = " << value;
            }
            // The inputs cover leading spaces, trailing units, signs, an exponent, a bare leading
            // dot, an empty string and a non-number. valueFromText's result is passed through the
            // framework's own convertTo0to1/convertFrom0to1 so both sides are clamped and snapped
            // alike.
            for (const char* text : { "0.5", " 1.25 s", "-12.5dB", "7", "abc", "", "1e1", "+3", ".5", "-.25x" })
                EXPECT_EQ (framework.convertFrom0to1 (framework.getValueForText (text)),
                           framework.convertFrom0to1 (framework.convertTo0to1 (params::valueFromText (spec, text))))
                    << spec.id << ": '" << text << "'";
        }
    }

    TEST (ParameterTable, TextThatIsNoNumberGivesTheDefaultOrTheRangesEnd)
    {
        // params::release is a position in the table, used here to pick the release spec.
        const auto& release = params::table[params::release];
        EXPECT_EQ (params::valueFromText (release, "nan"), release.defaultValue) << "not a number: the default, never a NaN";
        EXPECT_EQ (params::valueFromText (release, " -NaN"), release.defaultValue);
        // Infinities clamp to the matching end of the range rather than passing through.
        EXPECT_EQ (params::valueFromText (release, "inf"), release.end);
        EXPECT_EQ (params::valueFromText (release, "-Infinity"), release.start);
        // An exponent that overflows float is read as infinity and so lands on the range's end.
        EXPECT_EQ (params::valueFromText (release, "1e999"), release.end) << "beyond the float range";
    }

    TEST (ParameterTable, TheFactoryPresetsLieOnTheGridAndTheProgramsSetThem)
    {
        PluginProcessor processor;
        for (int index = 0; index < params::numFactoryPresets; ++index)
        {
            const auto& preset = params::factoryPresets[static_cast<size_t> (index)];
            // Program names reported to the host come from factoryPresets in list order.
            EXPECT_EQ (processor.getProgramName (index), preset.name);
            processor.setCurrentProgram (index);
            for (size_t i = 0; i < params::table.size(); ++i)
            {
                const auto& spec = params::table[i];
                // A preset value counts as on its grid when snapping moves it by no more than
                // 1e-6, allowing for the float spelling of values like 0.35.
                const float onGrid = params::snapped (spec, preset.values[i]);
                EXPECT_NEAR (onGrid, preset.values[i], 1.0e-6f) << preset.name << ": " << spec.id << " on its grid";
                // The processor must then hold exactly the snapped value, read by id through the
                // harness's realValue.
                EXPECT_EQ (realValue (processor, spec.id), onGrid) << preset.name << ": " << spec.id;
            }
        }
    }

    // One ramp scenario, replayed identically on LinearRamp and on the framework's linear
    // SmoothedValue.
    struct RampCase
    {
        const char* what;
        int steps;
        std::vector<std::pair<int, float>> targets; // at this sample, this target (a negative target resets the length)
    };

    // Step counts include 0 and 1, where a target is reached at once or in a single step, and 882
    // and 960, which are 20 ms at 44.1 and 48 kHz.
    const RampCase rampCases[] = {
        { "one ramp", 882, { { 0, 1.0f } } },
        { "a new target mid-ramp", 960, { { 0, 0.8f }, { 300, -0.3f } } },
        { "the same target again changes nothing", 960, { { 0, 0.5f }, { 200, 0.5f } } },
        { "a target of no steps jumps", 0, { { 0, 0.7f }, { 5, 0.1f } } },
        { "a ramp of one step", 1, { { 0, 0.7f }, { 1, 0.2f }, { 2, 0.9f } } },
        { "decibel gains", 882, { { 0, 0.501187f }, { 400, 1.99526f }, { 1500, 0.125893f } } },
    };

    TEST (LinearRamp, TakesExactlyTheFrameworksLinearSmoothingSteps)
    {
        for (const auto& c : rampCases)
        {
            LinearRamp ours;
            juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> framework;
            // Both ramps start from the same length and the same settled value of 0.25, so any
            // later difference comes from the ramp logic alone.
            ours.reset (c.steps);
            framework.reset (c.steps);
            ours.setCurrentAndTargetValue (0.25f);
            framework.setCurrentAndTargetValue (0.25f);
            size_t next = 0;
            // 3000 samples outlast the longest ramp and the forced reset at 2000 along with its
            // half-length ramp to -1.
            for (int i = 0; i < 3000; ++i)
            {
                // Targets are applied in list order and next only advances on an exact sample
                // match, so each case's samples must be ascending.
                if (next < c.targets.size() && c.targets[next].first == i)
                {
                    ours.setTargetValue (c.targets[next].second);
                    framework.setTargetValue (c.targets[next].second);
                    ++next;
                }
                if (i == 2000)
                {
                    // The length is halved with integer division (882 becomes 441, and 1 becomes
                    // 0) while a ramp may still be running, then a fresh target of -1 is set.
                    ours.reset (c.steps / 2);
                    framework.reset (c.steps / 2);
                    ours.setTargetValue (-1.0f);
                    framework.setTargetValue (-1.0f);
                }
                // isSmoothing is read before getNextValue on each sample, and all four readings
                // must be bitwise equal.
                ASSERT_EQ (ours.isSmoothing(), framework.isSmoothing()) << c.what << ", sample " << i;
                ASSERT_EQ (ours.getNextValue(), framework.getNextValue()) << c.what << ", sample " << i;
                ASSERT_EQ (ours.getCurrentValue(), framework.getCurrentValue()) << c.what << ", sample " << i;
                ASSERT_EQ (ours.getTargetValue(), framework.getTargetValue()) << c.what << ", sample " << i;
            }
        }

        // The second part sets the length from a sample rate and 0.02 s. For example, 44100 Hz
        // gives 882 steps and 768000 Hz gives 15360, and both implementations must round the
        // product the same way.
        for (const double rate : { 44100.0, 48000.0, 96000.0, 8000.0, 768000.0 })
        {
            LinearRamp ours;
            juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> framework;
            ours.reset (rate, 0.02);
            framework.reset (rate, 0.02);
            ours.setTargetValue (1.0f);
            framework.setTargetValue (1.0f);
            int oursSteps = 0, frameworkSteps = 0;
            // Counts getNextValue calls until the ramp reports it has settled.
            while (ours.isSmoothing())
                ours.getNextValue(), ++oursSteps;
            while (framework.isSmoothing())
                framework.getNextValue(), ++frameworkSteps;
            EXPECT_EQ (oursSteps, frameworkSteps) << "20 ms at " << rate << " Hz";
        }
    }
} // namespace
} // namespace squalion::test
