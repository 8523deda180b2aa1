#include "PluginProcessor.h"

#include "FactoryPresets.h"
#include "ParameterIDs.h"
#include "SavedStateChecks.h"
#include "dsp/common/DigitalSilence.h"
#include "ui/PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace squalion::plugin
{

namespace
{
    constexpr double rampSeconds = 0.02; // mix and output-gain ramps
    constexpr double tailSeconds = 2.0;

    // A converter delivers at most 0 dBFS and a floating-point chain before the plug-in a few
    // tens of dB more. The analysis hears the input held within +30 dBFS: beyond that nothing
    // about a note changes, and its filters and sums stay far from overflow. The dry signal
    // keeps every finite sample as it came; the output stage limits it.
    constexpr float maxAnalysisLevel = 32.0f;

    /** Replaces every NaN and infinity by 0 (a dropout): they are host faults, not audio, and
        would poison every filter they reach. Leaves every finite sample bit for bit. */
    void silenceNonFiniteSamples (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }

    float heldForAnalysis (float x) noexcept
    {
        return std::clamp (x, -maxAnalysisLevel, maxAnalysisLevel);
    }

    /** A parameter's value for the block; a host can set a NaN through the normalised value,
        and the default stands in for it. */
    float finiteValue (const juce::AudioParameterFloat& parameter) noexcept
    {
        const float value = parameter.get();
        if (std::isfinite (value))
            return value;
        const juce::AudioProcessorParameter& base = parameter; // the default is public only there
        return parameter.convertFrom0to1 (base.getDefaultValue());
    }

    template <typename ParameterType>
    ParameterType* lookUp (juce::AudioProcessorValueTreeState& state, const char* identifier)
    {
        auto* parameter = dynamic_cast<ParameterType*> (state.getParameter (identifier));
        jassert (parameter != nullptr);
        return parameter;
    }

    /** True when the parameter holds the value, in its own units. Values sit on the
        parameter's grid, so an edit moves at least one step; a quarter step absorbs the
        rounding of the normalised round trip. A NaN holds nothing. */
    bool holdsValue (const juce::RangedAudioParameter& parameter, float value) noexcept
    {
        const auto& range = parameter.getNormalisableRange();
        return std::abs (range.convertFrom0to1 (parameter.getValue()) - value) <= range.interval * 0.25f;
    }

    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* identifier, const char* name, float start, float end,
                                                          float interval, float skew, float defaultValue, const char* label)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { identifier, ids::versionHint },
                                                            name,
                                                            juce::NormalisableRange<float> (start, end, interval, skew),
                                                            defaultValue,
                                                            juce::AudioParameterFloatAttributes().withLabel (label));
    }
} // namespace

//==============================================================================
PluginProcessor::PluginProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::mono(), true)
                          .withOutput ("Output", juce::AudioChannelSet::mono(), true)),
      parameters (*this, nullptr, ids::stateType, createParameterLayout())
{
    feedbackAmountParam = lookUp<juce::AudioParameterFloat> (parameters, ids::feedbackAmount);
    sensitivityParam = lookUp<juce::AudioParameterFloat> (parameters, ids::sensitivity);
    attackParam = lookUp<juce::AudioParameterFloat> (parameters, ids::attack);
    releaseParam = lookUp<juce::AudioParameterFloat> (parameters, ids::release);
    harmonicModeParam = lookUp<juce::AudioParameterChoice> (parameters, ids::harmonicMode);
    mixParam = lookUp<juce::AudioParameterFloat> (parameters, ids::mix);
    outputGainParam = lookUp<juce::AudioParameterFloat> (parameters, ids::outputGain);
    gateThresholdParam = lookUp<juce::AudioParameterFloat> (parameters, ids::gateThreshold);
    stabilityParam = lookUp<juce::AudioParameterFloat> (parameters, ids::stability);
    growlParam = lookUp<juce::AudioParameterFloat> (parameters, ids::growl);
    wanderParam = lookUp<juce::AudioParameterFloat> (parameters, ids::wander);
}

PluginProcessor::~PluginProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeFloat (ids::feedbackAmount, "Feedback Amount", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, ""));
    layout.add (makeFloat (ids::sensitivity, "Sensitivity", 0.0f, 1.0f, 0.01f, 1.0f, 0.6f, ""));
    layout.add (makeFloat (ids::attack, "Attack", 0.05f, 8.0f, 0.01f, 0.4f, 1.5f, "s"));
    layout.add (makeFloat (ids::release, "Release", 0.05f, 6.0f, 0.01f, 0.4f, 1.2f, "s"));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ids::harmonicMode, ids::versionHint },
                                                              "Harmonic Mode",
                                                              juce::StringArray { "Natural", "Fundamental", "Octave", "Upper Harmonic" },
                                                              0));
    layout.add (makeFloat (ids::mix, "Mix", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, ""));
    layout.add (makeFloat (ids::outputGain, "Output Gain", -18.0f, 6.0f, 0.1f, 1.0f, 0.0f, "dB"));
    layout.add (makeFloat (ids::gateThreshold, "Gate Threshold", -60.0f, -20.0f, 0.5f, 1.0f, -40.0f, "dB"));
    layout.add (makeFloat (ids::stability, "Stability", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, ""));
    layout.add (makeFloat (ids::growl, "Growl", 0.0f, 1.0f, 0.01f, 1.0f, 0.35f, ""));
    layout.add (makeFloat (ids::wander, "Wander", 0.0f, 1.0f, 0.01f, 1.0f, 0.35f, ""));
    return layout;
}

//==============================================================================
const juce::String PluginProcessor::getName() const { return "Squalion"; }

double PluginProcessor::getTailLengthSeconds() const { return tailSeconds; }
bool PluginProcessor::acceptsMidi() const { return false; }
bool PluginProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return new ui::PluginEditor (*this);
}

bool PluginProcessor::hasEditor() const { return true; }

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.inputBuses.getReference (0);
    const auto output = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.outputBuses.getReference (0);

    const auto acceptable = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    return acceptable (input) && acceptable (output) && output.size() >= input.size();
}

//==============================================================================
void PluginProcessor::prepareToPlay (double hostSampleRate, int maximumExpectedSamplesPerBlock)
{
    const double sampleRate = FeedbackEngine::usableSampleRate (hostSampleRate);
    const auto announced = static_cast<size_t> (std::max (maximumExpectedSamplesPerBlock, 0));

    blockBuffers.assign (2 * announced, 0.0f);
    blockCapacity = announced;

    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    engineState.store (static_cast<std::int32_t> (engine.getState()), std::memory_order_relaxed); // Idle

    // Start both ramps at the current values so that nothing ramps at the start.
    mixRamp.reset (sampleRate, rampSeconds);
    gainRamp.reset (sampleRate, rampSeconds);
    mixRamp.setCurrentAndTargetValue (finiteValue (*mixParam));
    gainRamp.setCurrentAndTargetValue (decibelsToGain (finiteValue (*outputGainParam)));
}

void PluginProcessor::releaseResources()
{
    blockBuffers.clear();
    blockCapacity = 0;
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Hosts call with no samples (to flush parameters, or between transport states); such a
    // call is no time passing and changes nothing, neither the engine nor the ramps.
    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    // The host's buffer holds max(inputs, outputs) channels; never read or write past it.
    const int numIn = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    const int numOut = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());

    if (blockCapacity < static_cast<size_t> (n))
    {
        // Only for a block longer than announced.
        blockCapacity = static_cast<size_t> (n);
        blockBuffers.resize (2 * blockCapacity, 0.0f);
    }

    float* const mono = blockBuffers.data();
    float* const wet = mono + blockCapacity;

    // In the host's buffer itself, so that the dry path and the analysis hear the same input.
    for (int ch = 0; ch < numIn; ++ch)
        silenceNonFiniteSamples (buffer.getWritePointer (ch), n);

    // Digital silence on every input into an engine that has settled: the engine reads nothing
    // but that it is silence.
    bool silentInput = true;
    for (int ch = 0; ch < numIn && silentInput; ++ch)
        silentInput = isDigitalSilence (buffer.getReadPointer (ch), n);
    const bool settledSilence = silenceSkipping && silentInput && engine.isAtRest();

    // Mono mix-down for the analysis, held within its range; the buffer's own channels keep
    // their dry signals.
    if (numIn > 0 && ! settledSilence)
    {
        const float* in0 = buffer.getReadPointer (0);
        for (int i = 0; i < n; ++i)
            mono[i] = heldForAnalysis (in0[i]);
        for (int ch = 1; ch < numIn; ++ch)
        {
            const float* in = buffer.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
                mono[i] += heldForAnalysis (in[i]);
        }
        if (numIn > 1)
        {
            const float inverse = 1.0f / static_cast<float> (numIn);
            for (int i = 0; i < n; ++i)
                mono[i] *= inverse;
        }
    }
    else
    {
        std::fill_n (mono, n, 0.0f);
    }

    // One atomic read per parameter for the whole block.
    EngineParameters engineParameters;
    engineParameters.feedbackAmount = finiteValue (*feedbackAmountParam);
    engineParameters.sensitivity = finiteValue (*sensitivityParam);
    engineParameters.attackSeconds = finiteValue (*attackParam);
    engineParameters.releaseSeconds = finiteValue (*releaseParam);
    engineParameters.harmonicMode = static_cast<std::uint8_t> (harmonicModeParam->getIndex());
    engineParameters.gateLevel = decibelsToGain (finiteValue (*gateThresholdParam));
    engineParameters.stability = finiteValue (*stabilityParam);
    engineParameters.growl = finiteValue (*growlParam);
    engineParameters.wander = finiteValue (*wanderParam);
    const bool crossfade = crossfadeMix.load (std::memory_order_relaxed);
    const float mix = finiteValue (*mixParam);
    const float outGain = decibelsToGain (finiteValue (*outputGainParam));

    engine.process (mono, wet, n, engineParameters);

    mixRamp.setTargetValue (mix);
    gainRamp.setTargetValue (outGain);

    // A zero dry signal and a zero tone mix to +0 whatever the mix, gain and law (the output
    // stage then has nothing to limit); only moving ramps need their steps taken.
    if (silentInput && engine.wasLastToneSilent() && ! mixRamp.isSmoothing() && ! gainRamp.isSmoothing())
    {
        for (int ch = 0; ch < numOut; ++ch)
            std::fill_n (buffer.getWritePointer (ch), n, 0.0f);
        engineState.store (static_cast<std::int32_t> (engine.getState()), std::memory_order_relaxed);
        return;
    }

    float* const out0 = numOut > 0 ? buffer.getWritePointer (0) : nullptr;
    float* const out1 = numOut > 1 ? buffer.getWritePointer (1) : nullptr;

    // One step of each ramp per sample, shared by both channels; the same tone over each
    // channel's own dry signal.
    for (int i = 0; i < n; ++i)
    {
        const float m = mixRamp.getNextValue();
        const float g = gainRamp.getNextValue();

        const float dry0 = out0 != nullptr ? out0[i] : 0.0f;
        if (out0 != nullptr)
            out0[i] = outputStage.processSample (dry0, wet[i], m, g, crossfade);

        if (out1 != nullptr)
        {
            // With one input both channels carry its dry signal.
            const float dry1 = numIn > 1 ? out1[i] : (numIn == 1 ? dry0 : 0.0f);
            out1[i] = outputStage.processSample (dry1, wet[i], m, g, crossfade);
        }
    }

    engineState.store (static_cast<std::int32_t> (engine.getState()), std::memory_order_relaxed);
}

//==============================================================================
int PluginProcessor::getNumPrograms() { return numFactoryPresets; }

int PluginProcessor::getCurrentProgram() { return currentProgram; }

void PluginProcessor::setCurrentProgram (int index)
{
    if (static_cast<unsigned> (index) >= static_cast<unsigned> (numFactoryPresets))
        return;

    currentProgram = index;
    programSelected.store (true, std::memory_order_relaxed);

    // Edits reach the state tree from a timer; flush them first so that selecting the
    // current program again still counts as a change for every edited parameter.
    parameters.copyState();

    const auto& preset = factoryPresets[static_cast<size_t> (index)];

    // Real-world values through the state tree; the tree's binding moves each parameter
    // and notifies the host as for any edit.
    const auto set = [this] (const char* identifier, const juce::var& value)
    { parameters.getParameterAsValue (identifier).setValue (value); };

    set (ids::feedbackAmount, static_cast<double> (preset.feedbackAmount));
    set (ids::sensitivity, static_cast<double> (preset.sensitivity));
    set (ids::attack, static_cast<double> (preset.attackSeconds));
    set (ids::release, static_cast<double> (preset.releaseSeconds));
    set (ids::harmonicMode, preset.harmonicMode);
    set (ids::mix, static_cast<double> (preset.mix));
    set (ids::outputGain, static_cast<double> (preset.outputGainDb));
    set (ids::gateThreshold, static_cast<double> (preset.gateThresholdDb));
    set (ids::stability, static_cast<double> (preset.stability));
    set (ids::growl, static_cast<double> (preset.growl));
    set (ids::wander, static_cast<double> (preset.wander));
}

const juce::String PluginProcessor::getProgramName (int index)
{
    if (static_cast<unsigned> (index) >= static_cast<unsigned> (numFactoryPresets))
        return {};
    return factoryPresets[static_cast<size_t> (index)].name;
}

void PluginProcessor::changeProgramName (int, const juce::String&) {}

void PluginProcessor::selectProgramFromEditor (int index)
{
    if (static_cast<unsigned> (index) >= static_cast<unsigned> (numFactoryPresets))
        return;

    const auto& all = getParameters();
    for (auto* parameter : all)
        parameter->beginChangeGesture();
    setCurrentProgram (index);
    for (auto* parameter : all)
        parameter->endChangeGesture();

    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

int PluginProcessor::findProgramMatchingParameters() const
{
    for (int index = 0; index < numFactoryPresets; ++index)
    {
        const auto& preset = factoryPresets[static_cast<size_t> (index)];
        const float values[] = { preset.feedbackAmount, preset.sensitivity, preset.attackSeconds, preset.releaseSeconds,
                                 static_cast<float> (preset.harmonicMode), preset.mix, preset.outputGainDb,
                                 preset.gateThresholdDb, preset.stability, preset.growl, preset.wander };
        static_assert (std::size (values) == std::size (ids::all));

        bool all = true;
        for (size_t i = 0; i < std::size (values) && all; ++i)
            all = holdsValue (*parameters.getParameter (ids::all[i]), values[i]);
        if (all)
            return index;
    }
    return -1;
}

bool PluginProcessor::parametersHoldDefaults() const
{
    for (auto* identifier : ids::all)
    {
        const auto& parameter = *parameters.getParameter (identifier);
        if (! holdsValue (parameter, parameter.convertFrom0to1 (parameter.getDefaultValue())))
            return false;
    }
    return true;
}

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto tree = parameters.copyState();
    tree.setProperty (ids::additiveMix, crossfadeMix.load (std::memory_order_relaxed) ? 0 : 1, nullptr);

    // A host can set a parameter to NaN through its normalised value. The engine then plays
    // the default, and the state says so: the framework cannot write a NaN into text.
    for (auto child : tree)
        if (auto* parameter = parameters.getParameter (child.getProperty ("id").toString()))
            if (! std::isfinite (static_cast<double> (child.getProperty ("value"))))
                child.setProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);

    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! savedstate::isSafeToParse (data, sizeInBytes))
        return; // not ours: we write strict UTF-8, well-formed entities, elements only and few tags

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return; // not ours: keep everything as it is

    auto tree = juce::ValueTree::fromXml (*xml);
    savedstate::keepFirstOfRepeatedProperties (tree);

    // Values are read here, once, into numbers, so the framework never parses their text.
    // Text that reads as NaN or infinity ("nan", "inf", "1e999") is no value: the entry then
    // sets its parameter to the default, as an entry without a value does. A NaN would
    // otherwise pass the parameter's range clamp and reach the engine.
    for (auto child : tree)
        if (child.hasProperty ("value"))
        {
            const double number = savedstate::readNumber (child.getProperty ("value"));
            if (std::isfinite (number))
                child.setProperty ("value", number, nullptr);
            else
                child.removeProperty ("value", nullptr);
        }

    // A parameter the state does not mention keeps its current value: the tree would
    // otherwise hand it its default when it becomes the live state.
    const auto current = parameters.copyState();
    for (auto* identifier : ids::all)
        if (! tree.getChildWithProperty ("id", identifier).isValid())
            tree.appendChild (current.getChildWithProperty ("id", identifier).createCopy(), nullptr);

    // The parser closes elements left open at the end of the text, and a save writes each
    // closing tag: a block within the limit can grow beyond it. Such a state would be saved
    // in a form that is then refused, so it is not restored either (the XML declaration
    // counts one more).
    if (1 + savedstate::tagsWhenSaved (tree) > savedstate::maxTags)
        return;

    // A state without the property predates the additive law and restores the cross-fade law.
    const double additive = std::trunc (savedstate::readNumber (tree.getProperty (ids::additiveMix, 0)));
    crossfadeMix.store (additive != 1.0, std::memory_order_relaxed);

    // The restored values are the project's own, whatever program they started from.
    programSelected.store (false, std::memory_order_relaxed);
    parameters.replaceState (tree);
}

} // namespace squalion::plugin

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new squalion::plugin::PluginProcessor();
}
