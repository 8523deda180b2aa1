#include "PluginProcessor.h"

#include "ParameterIDs.h"
#include "SavedStateChecks.h"
#include "dsp/parameters/FactoryPresets.h"
#include "ui/PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace squalion::plugin
{

namespace
{
    // The block length the tail allows for until a host announces its own.
    constexpr int unannouncedBlockLength = 4096;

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

    /** The table's range for the host's normalised travel. Positions become values through the
        table's own conversions, which compute their powers with the engine's maths: the same
        value for the same automation on every system (the framework's own would use each C
        library's). Interval and skew are kept for what hosts and the panel read of them. */
    juce::NormalisableRange<float> rangeOf (const params::Spec& spec)
    {
        juce::NormalisableRange<float> range (
            spec.start, spec.end, [&spec] (float, float, float position)
            { return params::fromNormalised (spec, position); },
            [&spec] (float, float, float value)
            { return params::toNormalised (spec, value); });
        range.interval = spec.interval;
        range.skew = spec.skew;
        return range;
    }

    /** A float parameter as the table defines it: range, default and unit, and the table's
        value texts for hosts. */
    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const params::Spec& spec)
    {
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withLabel (spec.unit)
                              .withStringFromValueFunction ([&spec] (float value, int maxLength)
                                                            { return juce::String (params::valueText (spec, value, maxLength)); })
                              .withValueFromStringFunction ([&spec] (const juce::String& text)
                                                            { return params::valueFromText (spec, text.toStdString()); });
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { spec.id, ids::versionHint },
                                                            spec.name,
                                                            rangeOf (spec),
                                                            spec.defaultValue,
                                                            attributes);
    }

    std::unique_ptr<juce::AudioParameterChoice> makeChoice (const params::Spec& spec)
    {
        juce::StringArray choices;
        for (int i = 0; i < spec.numChoices; ++i)
            choices.add (spec.choices[i]);
        return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { spec.id, ids::versionHint },
                                                             spec.name,
                                                             choices,
                                                             static_cast<int> (spec.defaultValue));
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

    // The float handles in layout order, for reading a whole block's values at once.
    for (size_t i = 0; i < params::table.size(); ++i)
        floatHandles[i] = params::table[i].isChoice() ? nullptr : lookUp<juce::AudioParameterFloat> (parameters, params::table[i].id);

    updateTail (44100.0, unannouncedBlockLength);
}

void PluginProcessor::updateTail (double sampleRate, int blockLength) noexcept
{
    // The longest ring-out over every setting: hosts read the tail when they start processing,
    // not whenever the release moves.
    const auto longestRelease = static_cast<double> (params::table[params::release].end);
    tailSeconds.store (FeedbackEngine::longestRingOutSeconds (longestRelease, sampleRate, blockLength), std::memory_order_relaxed);
}

PluginProcessor::~PluginProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : params::table)
    {
        if (spec.isChoice())
            layout.add (makeChoice (spec));
        else
            layout.add (makeFloat (spec));
    }
    return layout;
}

//==============================================================================
const juce::String PluginProcessor::getName() const { return "Squalion"; }

double PluginProcessor::getTailLengthSeconds() const { return tailSeconds.load (std::memory_order_relaxed); }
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
SignalParameters PluginProcessor::currentParameters() const noexcept
{
    // One atomic read per parameter.
    SignalParameters current;
    for (size_t i = 0; i < floatHandles.size(); ++i)
        if (floatHandles[i] != nullptr)
            current.values[i] = floatHandles[i]->get();
    current.values[params::harmonicMode] = static_cast<float> (harmonicModeParam->getIndex());
    current.crossfadeMix = crossfadeMix.load (std::memory_order_relaxed);
    return current;
}

void PluginProcessor::prepareToPlay (double hostSampleRate, int maximumExpectedSamplesPerBlock)
{
    signalPath.prepare (hostSampleRate, maximumExpectedSamplesPerBlock, currentParameters());
    updateTail (signalPath.getSampleRate(), maximumExpectedSamplesPerBlock > 0 ? maximumExpectedSamplesPerBlock : unannouncedBlockLength);
    engineState.store (static_cast<std::int32_t> (signalPath.getState()), std::memory_order_relaxed); // Idle
}

void PluginProcessor::releaseResources()
{
    signalPath.release();
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The host's buffer holds max(inputs, outputs) channels; never read or write past it.
    const int numIn = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    const int numOut = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    const int n = buffer.getNumSamples();
    if (n <= 0)
        return; // no time passing: nothing changes, nothing is published

    signalPath.process (buffer.getArrayOfWritePointers(), numIn, numOut, n, currentParameters());
    engineState.store (static_cast<std::int32_t> (signalPath.getState()), std::memory_order_relaxed);
}

//==============================================================================
int PluginProcessor::getNumPrograms() { return params::numFactoryPresets; }

int PluginProcessor::getCurrentProgram() { return currentProgram; }

void PluginProcessor::setCurrentProgram (int index)
{
    if (static_cast<unsigned> (index) >= static_cast<unsigned> (params::numFactoryPresets))
        return;

    currentProgram = index;
    originProgram.store (index, std::memory_order_relaxed);

    // Edits reach the state tree from a timer; flush them first so that selecting the
    // current program again still counts as a change for every edited parameter.
    parameters.copyState();

    // Real-world values through the state tree; the tree's binding moves each parameter
    // and notifies the host as for any edit.
    const auto& preset = params::factoryPresets[static_cast<size_t> (index)];
    for (size_t i = 0; i < params::table.size(); ++i)
        parameters.getParameterAsValue (params::table[i].id)
            .setValue (params::table[i].isChoice() ? juce::var (static_cast<int> (preset.values[i])) : juce::var (static_cast<double> (preset.values[i])));
}

const juce::String PluginProcessor::getProgramName (int index)
{
    if (static_cast<unsigned> (index) >= static_cast<unsigned> (params::numFactoryPresets))
        return {};
    return params::factoryPresets[static_cast<size_t> (index)].name;
}

void PluginProcessor::changeProgramName (int, const juce::String&) {}

void PluginProcessor::selectProgramFromEditor (int index)
{
    if (static_cast<unsigned> (index) >= static_cast<unsigned> (params::numFactoryPresets))
        return;

    const auto& all = getParameters();
    for (auto* parameter : all)
        parameter->beginChangeGesture();
    setCurrentProgram (index);
    for (auto* parameter : all)
        parameter->endChangeGesture();

    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void PluginProcessor::noteProgramHeld (int index) noexcept
{
    if (static_cast<unsigned> (index) < static_cast<unsigned> (params::numFactoryPresets))
        originProgram.store (index, std::memory_order_relaxed);
}

void PluginProcessor::loadUserPresetFromEditor (const void* data, int sizeInBytes, const UserPreset& preset)
{
    const auto& all = getParameters();
    for (auto* parameter : all)
        parameter->beginChangeGesture();
    const bool restored = restoreState (data, sizeInBytes);
    for (auto* parameter : all)
        parameter->endChangeGesture();

    if (restored)
        noteUserPresetHeld (preset);
}

void PluginProcessor::noteUserPresetHeld (const UserPreset& preset)
{
    userPreset = preset;
    for (size_t i = 0; i < params::table.size(); ++i)
    {
        auto* parameter = parameters.getParameter (params::table[i].id);
        userPresetValues[i] = parameter->convertFrom0to1 (parameter->getValue());
    }
    originProgram.store (userPresetOrigin, std::memory_order_relaxed);
}

void PluginProcessor::noteUserPresetRenamed (const UserPreset& preset)
{
    if (getUserPresetOrigin() != nullptr)
        userPreset = preset;
}

const PluginProcessor::UserPreset* PluginProcessor::getUserPresetOrigin() const noexcept
{
    return originProgram.load (std::memory_order_relaxed) == userPresetOrigin ? &userPreset : nullptr;
}

bool PluginProcessor::parametersHoldUserPreset() const
{
    if (getUserPresetOrigin() == nullptr)
        return false;
    for (size_t i = 0; i < params::table.size(); ++i)
        if (! holdsValue (*parameters.getParameter (params::table[i].id), userPresetValues[i]))
            return false;
    return true;
}

void PluginProcessor::forgetUserPreset()
{
    int expected = userPresetOrigin;
    originProgram.compare_exchange_strong (expected, findProgramMatchingParameters(), std::memory_order_relaxed);
}

int PluginProcessor::findProgramMatchingParameters() const
{
    for (int index = 0; index < params::numFactoryPresets; ++index)
    {
        const auto& values = params::factoryPresets[static_cast<size_t> (index)].values;
        bool all = true;
        for (size_t i = 0; i < values.size() && all; ++i)
            all = holdsValue (*parameters.getParameter (params::table[i].id), values[i]);
        if (all)
            return index;
    }
    return -1;
}

bool PluginProcessor::parametersHoldDefaults() const
{
    for (const auto& spec : params::table)
        if (! holdsValue (*parameters.getParameter (spec.id), spec.defaultValue))
            return false;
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
    restoreState (data, sizeInBytes);
}

bool PluginProcessor::restoreState (const void* data, int sizeInBytes)
{
    if (! savedstate::isSafeToParse (data, sizeInBytes))
        return false; // not ours: we write strict UTF-8, well-formed entities, elements only and few tags

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return false; // not ours: keep everything as it is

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
        return false;

    // A state without the property predates the additive law and restores the cross-fade law.
    const double additive = std::trunc (savedstate::readNumber (tree.getProperty (ids::additiveMix, 0)));
    crossfadeMix.store (additive != 1.0, std::memory_order_relaxed);

    parameters.replaceState (tree);
    // The restored values are the project's own, whatever program was chosen before: they come
    // from the program they hold, if any, so that an edit is an edit of that one.
    originProgram.store (findProgramMatchingParameters(), std::memory_order_relaxed);
    return true;
}

} // namespace squalion::plugin

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new squalion::plugin::PluginProcessor();
}
