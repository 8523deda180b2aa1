/*
 * Tests the processor's host-facing shell: fixed identity and capability flags, tail length from
 * FeedbackEngine::longestRingOutSeconds before and after prepareToPlay, and which bus layouts are
 * accepted. It also checks the eleven parameters' ids, names, labels, ranges and defaults against
 * a hand-written table kept separate from params::table, plus their text conversions and the
 * snapping of decibel values to grid and range. Each test builds its own PluginProcessor.
 */
#include "plugin/ProcessorHarness.h"

namespace squalion::test
{
namespace
{
    // One row per hosted parameter in layout order, all in real units: range ends, interval, skew
    // and default.
    struct ParameterCase
    {
        const char* identifier;
        const char* name;
        float start, end, interval, skew, defaultValue;
        const char* label;
    };

    // harmonic_mode is carried as its index range, 0 to 3 in steps of 1, one step per choice.
    const ParameterCase parameterCases[] = {
        { "feedback_amount", "Feedback Amount", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "" },
        { "sensitivity", "Sensitivity", 0.0f, 1.0f, 0.01f, 1.0f, 0.6f, "" },
        { "attack", "Attack", 0.05f, 8.0f, 0.01f, 0.4f, 1.5f, "s" },
        { "release", "Release", 0.05f, 6.0f, 0.01f, 0.4f, 1.2f, "s" },
        { "harmonic_mode", "Harmonic Mode", 0.0f, 3.0f, 1.0f, 1.0f, 0.0f, "" },
        { "mix", "Mix", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "" },
        { "output_gain", "Output Gain", -18.0f, 6.0f, 0.1f, 1.0f, 0.0f, "dB" },
        { "gate_threshold", "Gate Threshold", -60.0f, -20.0f, 0.5f, 1.0f, -40.0f, "dB" },
        { "stability", "Stability", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "" },
        { "growl", "Growl", 0.0f, 1.0f, 0.01f, 1.0f, 0.35f, "" },
        { "wander", "Wander", 0.0f, 1.0f, 0.01f, 1.0f, 0.35f, "" },
    };
} // namespace

TEST (PluginShell, ReportsItsIdentityAndHostContract)
{
    PluginProcessor processor;
    EXPECT_EQ (processor.getName(), "Squalion");
    // 6.0 is the release range's end in parameterCases, the longest release the tail must allow
    // for.
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), FeedbackEngine::longestRingOutSeconds (6.0, 44100.0, 4096))
        << "before a host prepares it, the tail allows for blocks of 4096 samples at 44.1 kHz";
    processor.prepareToPlay (96000.0, 64);
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), FeedbackEngine::longestRingOutSeconds (6.0, 96000.0, 64))
        << "the tail is the longest ring-out with the longest release, at the prepared rate and block length";
    // releaseResources runs only after the tail has been read at the prepared rate and block
    // length.
    processor.releaseResources();
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getBypassParameter(), nullptr) << "the host wrapper adds its own bypass";
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getNumPrograms(), 5);
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1) << "default input is mono";
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1) << "default output is mono";
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // The JucePlugin_ macros are set by the build's plug-in configuration, so these checks pin
    // project settings rather than processor code.
    EXPECT_EQ (juce::String (JucePlugin_Manufacturer), "KORVANE");
    EXPECT_EQ (juce::String (JucePlugin_VersionString), "1.1.0");
    EXPECT_EQ (juce::String (JucePlugin_Vst3Category), "Fx|Distortion");
    EXPECT_EQ (JucePlugin_ManufacturerCode, 0x4b727671) << "'Krvq'";
    EXPECT_EQ (JucePlugin_PluginCode, 0x53716c6e) << "'Sqln'";
    EXPECT_TRUE (juce::String (JucePlugin_LV2URI).startsWith ("https://")) << "LV2 URIs must be absolute";
}

TEST (PluginShell, AcceptsOnlyMonoOrStereoWithAtLeastAsManyOutputsAsInputs)
{
    using Set = juce::AudioChannelSet;
    struct LayoutCase
    {
        Set in, out;
        // hasInput or hasOutput false adds no bus at all, which is tested apart from a bus that is
        // present but disabled.
        bool hasInput, hasOutput, accepted;
    };
    // Rejected layouts are: fewer outputs than inputs, a disabled side, three channels, a 5.1
    // output and a missing bus.
    const LayoutCase cases[] = {
        { Set::mono(), Set::mono(), true, true, true },
        { Set::mono(), Set::stereo(), true, true, true },
        { Set::stereo(), Set::stereo(), true, true, true },
        { Set::stereo(), Set::mono(), true, true, false },
        { Set::disabled(), Set::mono(), true, true, false },
        { Set::mono(), Set::disabled(), true, true, false },
        { Set::createLCR(), Set::createLCR(), true, true, false },
        { Set::mono(), Set::create5point1(), true, true, false },
        { Set(), Set::mono(), false, true, false },
        { Set::mono(), Set(), true, false, false },
    };

    PluginProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        if (c.hasInput)
            layout.inputBuses.add (c.in);
        if (c.hasOutput)
            layout.outputBuses.add (c.out);
        // checkBusesLayoutSupported is asked directly about each layout, without applying it to
        // the processor.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (PluginShell, HasElevenParametersInLayoutOrderWithTheirRangesAndDefaults)
{
    PluginProcessor processor;
    const auto& list = processor.getParameters();
    // Checked first so that parameterCases can be indexed by list position without running past
    // its eleven rows.
    ASSERT_EQ (list.size(), 11);

    for (int i = 0; i < list.size(); ++i)
    {
        const auto& expected = parameterCases[i];
        // AudioProcessorParameterWithID gives the id, version hint and flags, and the second cast
        // below gives the range.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (list[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), expected.identifier) << "position " << i;
        EXPECT_EQ (withId->getName (64), expected.name);
        EXPECT_EQ (withId->getLabel(), expected.label) << expected.identifier;
        EXPECT_EQ (withId->getVersionHint(), 1) << expected.identifier;
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_FALSE (withId->isMetaParameter());

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        ASSERT_NE (ranged, nullptr);
        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (range.start, expected.start) << expected.identifier;
        EXPECT_EQ (range.end, expected.end) << expected.identifier;
        EXPECT_EQ (range.interval, expected.interval) << expected.identifier;
        EXPECT_EQ (range.skew, expected.skew) << expected.identifier;
        // The skew must act from the range's start, not mirrored about its middle.
        EXPECT_FALSE (range.symmetricSkew) << expected.identifier;
        // A tolerance is used because the fresh value passes through the normalised form.
        EXPECT_NEAR (realValue (list[i]), expected.defaultValue, 1e-6f) << "fresh value of " << expected.identifier;
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), expected.defaultValue, 1e-6f) << "default of " << expected.identifier;
    }

    // Position 4 in layout order is harmonic_mode, which must be a real choice parameter.
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (list[4]);
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->choices, (juce::StringArray { "Natural", "Fundamental", "Octave", "Upper Harmonic" }));
    // A fresh instance sits at index 0, the first name.
    EXPECT_EQ (mode->getIndex(), 0);
}

TEST (PluginShell, ConvertsParameterValuesToAndFromText)
{
    PluginProcessor processor;
    // parameters looks each one up by its id string.
    auto* attack = processor.parameters.getParameter ("attack");
    auto* release = processor.parameters.getParameter ("release");
    auto* gain = processor.parameters.getParameter ("output_gain");
    auto* gate = processor.parameters.getParameter ("gate_threshold");
    auto* mix = processor.parameters.getParameter ("mix");
    auto* mode = processor.parameters.getParameter ("harmonic_mode");

    // The skewed travel: half of the knob reaches only ~1.46 s, not the 4.025 s middle.
    EXPECT_NEAR (attack->convertFrom0to1 (0.5f), 1.46f, 0.005f) << "attack at normalised 0.5";
    // With skew 0.4, normalised 0.5 maps to 0.5^2.5 ≈ 0.1768 of the span. Release gives 0.05 +
    // 5.95 × 0.1768 ≈ 1.102, which snaps to 1.10; attack gives 0.05 + 7.95 × 0.1768 ≈ 1.455, which
    // snaps to 1.46.
    EXPECT_NEAR (release->convertFrom0to1 (0.5f), 1.10f, 0.005f) << "release at normalised 0.5";
    // The expected texts show decimals following the interval: 0.01 gives two places, while 0.1
    // and 0.5 give one.
    EXPECT_EQ (attack->getText (attack->convertTo0to1 (1.5f), 64), "1.50");
    EXPECT_EQ (gain->getText (gain->convertTo0to1 (-3.2f), 64), "-3.2");
    EXPECT_EQ (gate->getText (gate->convertTo0to1 (-40.0f), 64), "-40.0");
    // Mix spans 0 to 1 without skew, so normalised 0.5 is the real value 0.5 and needs no
    // conversion.
    EXPECT_EQ (mix->getText (0.5f, 64), "0.50");
    EXPECT_EQ (mode->getText (mode->convertTo0to1 (3.0f), 64), "Upper Harmonic");

    // Choice text is matched to its position in the list: Natural, Fundamental, Octave, Upper
    // Harmonic.
    EXPECT_EQ (mode->convertFrom0to1 (mode->getValueForText ("Octave")), 2.0f) << "\"Octave\" selects index 2";
    EXPECT_NEAR (attack->convertFrom0to1 (attack->getValueForText ("2.5")), 2.5f, 1e-5f);
    EXPECT_NEAR (gain->convertFrom0to1 (gain->getValueForText ("-6")), -6.0f, 1e-5f);
}

TEST (PluginShell, SnapsDecibelParametersToTheirSteps)
{
    PluginProcessor processor;
    struct SnapCase
    {
        const char* identifier;
        float requested, expected;
    };
    // -40.3 is 0.2 from -40.5 and 0.3 from -40.0, so it snaps down, and -40.2 snaps up. Requests
    // outside a range end up on its nearer end.
    const SnapCase cases[] = {
        { "gate_threshold", -40.3f, -40.5f },
        { "gate_threshold", -40.2f, -40.0f },
        { "gate_threshold", -70.0f, -60.0f },
        { "gate_threshold", 0.0f, -20.0f },
        { "output_gain", 2.04f, 2.0f },
        { "output_gain", 2.06f, 2.1f },
        { "output_gain", 9.0f, 6.0f },
        { "output_gain", -30.0f, -18.0f },
    };
    for (const auto& c : cases)
    {
        auto* p = processor.parameters.getParameter (c.identifier);
        // The request goes through convertTo0to1, so out-of-range values are limited there and the
        // parameter then snaps to its interval.
        p->setValueNotifyingHost (p->convertTo0to1 (c.requested));
        EXPECT_NEAR (realValue (p), c.expected, 1e-5f) << c.identifier << " set to " << c.requested;
    }
}

} // namespace squalion::test
