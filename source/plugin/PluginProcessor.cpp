#include "PluginProcessor.h"

#include "FactoryPresets.h"
#include "ParameterIDs.h"
#include "ui/PluginEditor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace squalion::plugin
{

namespace
{
    // 11.6 ms as the nearest single-precision number, widened: both the analysis hop and the
    // lag budget are derived from it so that one analysis fits one hop.
    constexpr double hopMilliseconds = static_cast<double> (11.6f);
    constexpr double hopSecondsFactor = 0.011600000381469727;
    constexpr int lagsPerAnalysis = 1024;
    constexpr int minLagBudget = 16;

    constexpr double rampSeconds = 0.02; // mix and output-gain ramps
    constexpr double envelopeAttackSeconds = 0.005;
    constexpr double envelopeReleaseSeconds = 0.1;
    constexpr double tailSeconds = 2.0;

    // The sample rates the engine is built for. A host that announces no usable rate (zero,
    // negative, not a number) gets the common default; one outside the range is held at its
    // nearest end, so that every time constant and timer stays finite and positive.
    constexpr double lowestSampleRate = 8000.0;
    constexpr double highestSampleRate = 768000.0;
    constexpr double fallbackSampleRate = 44100.0;

    // A converter delivers at most 0 dBFS and a floating-point chain before the plug-in a few
    // tens of dB more; a sample beyond +30 dBFS, and every NaN or infinity, is a host fault.
    // Such a sample counts as a dropout (silence): it would otherwise poison the filters and
    // the steadiness meter's running sums, which never recover from it.
    constexpr float maxInputLevel = 32.0f;

    // A saved state holds a root and one entry per parameter (14 tags with the declaration).
    // A block with more tags than this is not ours, and deep nesting in it would exhaust the
    // stack in the framework's recursive XML parser, so the count of '<' is checked before
    // anything is parsed.
    constexpr std::ptrdiff_t maxStateTags = 256;

    /** True when the text is UTF-8 as we write it: no sequence cut short, no overlong form, no
        surrogate, nothing beyond U+10FFFF. The framework's parser reads past the text on a
        sequence cut short by its end, and it decodes an overlong form to a character that it
        then writes differently, so a save would not restore what was restored. */
    bool isStrictUtf8 (const char* text, int length)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (text);
        const auto end = static_cast<size_t> (length);
        for (size_t i = 0; i < end;)
        {
            const unsigned lead = bytes[i];
            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            const size_t size = (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;
            if (size == 0 || end - i < size)
                return false;

            std::uint32_t code = lead & (0x7fu >> size);
            for (size_t k = 1; k < size; ++k)
            {
                if ((bytes[i + k] & 0xc0) != 0x80)
                    return false;
                code = (code << 6) | (bytes[i + k] & 0x3fu);
            }

            const std::uint32_t smallest = size == 2 ? 0x80 : size == 3 ? 0x800 : 0x10000;
            if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;
            i += size;
        }
        return true;
    }

    /** True when every '&' in the text starts one of the five predefined entities or a
        character reference to a Unicode scalar value ("&#65;", "&#x41;"). The framework's
        parser steps past the end of the text on a reference cut short, and turns one beyond
        Unicode into bytes that are not UTF-8, which it then reads past as well. */
    bool entitiesAreWellFormed (const char* text, int length)
    {
        const std::string_view all (text, static_cast<size_t> (length));
        for (auto at = all.find ('&'); at != std::string_view::npos; at = all.find ('&', at + 1))
        {
            const auto rest = all.substr (at + 1);
            bool named = false;
            for (const std::string_view name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
                named = named || rest.substr (0, name.size()) == name;
            if (named)
                continue;

            if (rest.empty() || rest[0] != '#')
                return false;
            const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
            const auto digits = rest.substr (hex ? 2 : 1);
            std::uint32_t code = 0;
            size_t count = 0;
            for (; count < digits.size() && count < 8; ++count)
            {
                const char c = digits[count];
                const int value = c >= '0' && c <= '9'          ? c - '0'
                                  : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                : -1;
                if (value < 0)
                    break;
                code = code * (hex ? 16u : 10u) + static_cast<std::uint32_t> (value);
            }
            const bool closed = count > 0 && count < digits.size() && digits[count] == ';';
            const bool scalar = code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
            if (! closed || ! scalar)
                return false;
        }
        return true;
    }

    /** True when the text has no markup declaration ("<!": comments, document types, CDATA)
        and no processing instruction ("<?") but the XML declaration it may start with. The
        framework's parser loops forever on some processing instructions inside elements, and
        a document type would have it expand entities of the block's choosing. */
    bool onlyElementMarkup (std::string_view text)
    {
        const auto start = text.find_first_not_of (" \t\r\n");
        if (start != std::string_view::npos && text.substr (start, 5) == "<?xml")
        {
            const auto end = text.find ("?>", start + 5);
            if (end == std::string_view::npos)
                return false;
            text.remove_prefix (end + 2);
        }
        return text.find ("<?") == std::string_view::npos && text.find ("<!") == std::string_view::npos;
    }

    /** False when a block in the framework's XML envelope ("VC2!", the text's length, the
        text) holds text that the framework cannot parse safely: text that is not UTF-8 (a
        multi-byte sequence cut short by the end makes its parser read past the text), a
        malformed entity or markup other than elements (above). We never write any of these.
        Blocks outside the envelope are left to the framework, which refuses them. */
    bool envelopeTextIsSafeToParse (const void* data, int sizeInBytes)
    {
        constexpr std::uint32_t envelopeMagic = 0x21324356; // "VC2!", little-endian
        if (data == nullptr || sizeInBytes <= 8)
            return true;
        const auto* bytes = static_cast<const char*> (data);
        if (juce::ByteOrder::littleEndianInt (bytes) != envelopeMagic)
            return true;
        const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
        if (length <= 0)
            return true;
        const auto* text = bytes + 8;
        const int available = std::min (sizeInBytes - 8, length);
        const auto textLength = static_cast<int> (std::find (text, text + available, '\0') - text); // the parser stops at a NUL
        return isStrictUtf8 (text, textLength) && entitiesAreWellFormed (text, textLength)
               && onlyElementMarkup (std::string_view (text, static_cast<size_t> (textLength)));
    }

    /** The number a saved value holds. Text is read as the framework reads numbers (leading
        spaces, a sign, the longest number at the start, "nan" and "inf"; no number reads as 0),
        but by the standard library: the framework's reader overflows an int on a long exponent,
        and on Windows it is not correctly rounded. Beyond the double range: infinity (or 0 for
        a tiny number). */
    double readStateNumber (const juce::var& value)
    {
        if (! value.isString())
            return static_cast<double> (value);

        const auto text = value.toString().toStdString();
        const char* first = text.data();
        const char* const last = first + text.size();
        while (first != last && (*first == ' ' || *first == '\t' || *first == '\r' || *first == '\n'))
            ++first;
        if (first != last && *first == '+')
            ++first;

        double number = 0.0;
        const auto [end, error] = std::from_chars (first, last, number);
        if (error == std::errc::result_out_of_range)
        {
            const bool negative = *first == '-';
            const auto exponent = std::find_if (first, end, [] (char c)
                                                { return c == 'e' || c == 'E'; });
            const bool tiny = exponent != end && exponent + 1 != end && exponent[1] == '-';
            const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
            return negative ? -magnitude : magnitude;
        }
        return error == std::errc() ? number : 0.0;
    }

    /** Keeps only the first of properties with the same name, in this tree and below. The
        framework reads a property by its first occurrence, but a tree built from XML keeps
        repeated attributes (value="0.3" value="0") and also reads an attribute "base64:value"
        as a second "value"; when saved, the last of them wins. The restored value and the
        saved one would differ. */
    void keepFirstOfRepeatedProperties (juce::ValueTree& tree)
    {
        juce::Array<juce::Identifier> names;
        juce::Array<juce::var> values;
        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (const auto name = tree.getPropertyName (i); ! names.contains (name))
            {
                names.add (name);
                values.add (tree.getProperty (name));
            }

        if (names.size() < tree.getNumProperties())
        {
            tree.removeAllProperties (nullptr);
            for (int i = 0; i < names.size(); ++i)
                tree.setProperty (names[i], values[i], nullptr);
        }

        for (auto child : tree)
            keepFirstOfRepeatedProperties (child);
    }

    /** How many '<' the saved text of this tree holds: one per empty element, two (opening and
        closing tag) per element with children. */
    std::ptrdiff_t tagsWhenSaved (const juce::ValueTree& tree)
    {
        std::ptrdiff_t count = tree.getNumChildren() > 0 ? 2 : 1;
        for (const auto& child : tree)
            count += tagsWhenSaved (child);
        return count;
    }

    double usableSampleRate (double sampleRate) noexcept
    {
        if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
            return fallbackSampleRate;
        return std::clamp (sampleRate, lowestSampleRate, highestSampleRate);
    }

    /** Replaces every sample that is not finite or lies beyond maxInputLevel by 0; leaves all
        others bit for bit. */
    void silenceUnplayableSamples (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            samples[i] = std::abs (x) <= maxInputLevel ? x : 0.0f; // false for NaN too
        }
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

float decibelsToGain (float decibels) noexcept
{
    return std::pow (10.0f, decibels * 0.05f);
}

int computeAnalysisHop (double sampleRate) noexcept
{
    return static_cast<int> (sampleRate * hopSecondsFactor);
}

int computeLagBudget (double sampleRate, int maximumBlockSize) noexcept
{
    const double blockMs = static_cast<double> (maximumBlockSize) * 1000.0 / sampleRate;
    const double blocksPerHop = std::max (hopMilliseconds / blockMs, 1.0);
    const double budget = std::ceil (static_cast<double> (lagsPerAnalysis) / blocksPerHop);
    return static_cast<int> (std::clamp (budget, static_cast<double> (minLagBudget), static_cast<double> (lagsPerAnalysis)));
}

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
    const double sampleRate = usableSampleRate (hostSampleRate);

    monoBuffer.assign (static_cast<size_t> (std::max (maximumExpectedSamplesPerBlock, 0)), 0.0f);

    envelopeFollower.prepare (sampleRate, static_cast<float> (envelopeAttackSeconds), static_cast<float> (envelopeReleaseSeconds));
    steadinessMeter.prepare (sampleRate);
    pitchDetector.prepare (sampleRate);
    pickDetector.prepare (sampleRate);
    controller.prepare (sampleRate);
    voice.prepare (sampleRate);

    // Start both ramps at the current values so that nothing ramps at the start.
    mixRamp.reset (sampleRate, rampSeconds);
    gainRamp.reset (sampleRate, rampSeconds);
    mixRamp.setCurrentAndTargetValue (finiteValue (*mixParam));
    gainRamp.setCurrentAndTargetValue (decibelsToGain (finiteValue (*outputGainParam)));

    pitchSnapshot.pitchConfidence = 0.0f;
    pitchSnapshot.pitchValid = false;

    analysisHop = computeAnalysisHop (sampleRate);
    hopCounter = analysisHop; // the first block starts an analysis
    lagBudget = computeLagBudget (sampleRate, maximumExpectedSamplesPerBlock);
}

void PluginProcessor::releaseResources()
{
    monoBuffer.clear();
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    // The host's buffer holds max(inputs, outputs) channels; never read or write past it.
    const int numIn = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    const int numOut = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());

    if (monoBuffer.size() < static_cast<size_t> (n))
        monoBuffer.resize (static_cast<size_t> (n), 0.0f); // only for a block longer than announced

    float* const mono = monoBuffer.data();

    // In the host's buffer itself, so that the dry path and the analysis hear the same input.
    for (int ch = 0; ch < numIn; ++ch)
        silenceUnplayableSamples (buffer.getWritePointer (ch), n);

    // Mono mix-down for the analysis; the buffer's own channels keep their dry signals.
    if (numIn > 0)
    {
        std::copy_n (buffer.getReadPointer (0), n, mono);
        for (int ch = 1; ch < numIn; ++ch)
        {
            const float* in = buffer.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
                mono[i] += in[i];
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
    const float feedbackAmount = finiteValue (*feedbackAmountParam);
    const float sensitivity = finiteValue (*sensitivityParam);
    const float attack = finiteValue (*attackParam);
    const float release = finiteValue (*releaseParam);
    const bool crossfade = crossfadeMix.load (std::memory_order_relaxed);
    const float mix = finiteValue (*mixParam);
    const float outputGainDb = finiteValue (*outputGainParam);
    const float gateThresholdDb = finiteValue (*gateThresholdParam);
    const float stability = finiteValue (*stabilityParam);
    const float growl = finiteValue (*growlParam);
    const float wander = finiteValue (*wanderParam);
    const auto harmonicMode = static_cast<std::uint8_t> (harmonicModeParam->getIndex());

    const float outGain = decibelsToGain (outputGainDb);
    const float gateLevel = decibelsToGain (gateThresholdDb);

    // Per-sample analysis.
    float level = 0.0f;
    float steadiness = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float x = mono[i];
        const float e = envelopeFollower.processSample (x);
        level = std::max (level, e);
        steadiness = steadinessMeter.processSample (e); // the meter reads the envelope, not the sample
        pitchDetector.pushSample (x);
        pickDetector.processSample (x);
    }

    // Pitch scheduling: at most one analysis start per hop, a bounded number of lags per block.
    hopCounter += n;
    if (pitchDetector.isIdle() && hopCounter >= analysisHop)
    {
        pitchDetector.startAnalysis();
        hopCounter = 0;
    }
    if (! pitchDetector.isIdle() && pitchDetector.advance (lagBudget))
    {
        pitchSnapshot.pitchHz = pitchDetector.getPublishedHz();
        pitchSnapshot.pitchValid = pitchDetector.isPublishedValid();
        pitchSnapshot.pitchConfidence = pitchDetector.getConfidence();
    }

    pickDetector.processBlock (level, steadiness, gateLevel, n);

    AnalysisFrame frame;
    frame.steadiness = steadiness;
    frame.level = level;
    frame.pitchConfidence = pitchSnapshot.pitchConfidence;
    frame.pitchHz = pitchSnapshot.pitchHz;
    frame.pitchValid = pitchSnapshot.pitchValid;
    frame.pickRelease = pickDetector.isPickRelease();
    frame.pickOnset = pickDetector.isPickOnset();
    frame.sensitivity = sensitivity;
    frame.stability = stability;
    frame.feedbackAmount = feedbackAmount;
    frame.attackSeconds = attack;
    frame.releaseSeconds = release;
    frame.gateLevel = gateLevel;

    if (frame.pickOnset)
        pitchDetector.clearTracking();

    controller.processBlock (frame, n);

    if (controller.getState() == EngineState::Idle)
        pitchDetector.clearTracking();

    // A bloom that starts away from any pick is never faded in by the duck.
    if (controller.isBloomStarted() && ! pickDetector.isRecentEvent())
        pickDetector.resetDuck();

    voice.setGrowlAndWander (growl, wander);
    voice.setAttackTime (attack);
    voice.beginBlock (controller, harmonicMode, stability, n);

    mixRamp.setTargetValue (mix);
    gainRamp.setTargetValue (outGain);

    const float duckStart = pickDetector.getDuckStart();
    const float duckEnd = pickDetector.getDuckEnd();
    const float inverseLength = n > 0 ? 1.0f / static_cast<float> (n) : 0.0f;
    const float duckSpan = duckEnd - duckStart;

    float* const out0 = numOut > 0 ? buffer.getWritePointer (0) : nullptr;
    float* const out1 = numOut > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < n; ++i)
    {
        const float duck = (static_cast<float> (i) * inverseLength) * duckSpan + duckStart;
        const float wet = voice.processSample (mono[i], controller) * duck;
        const float m = mixRamp.getNextValue();
        const float g = gainRamp.getNextValue();

        if (out0 != nullptr)
            out0[i] = outputStage.processSample (out0[i], wet, m, g, crossfade);

        if (out1 != nullptr)
        {
            // With one input the second channel's dry signal is the mono mix.
            const float dry1 = numIn > 1 ? out1[i] : mono[i];
            out1[i] = outputStage.processSample (dry1, wet, m, g, crossfade);
        }
    }

    engineState.store (static_cast<std::int32_t> (controller.getState()), std::memory_order_relaxed);
}

//==============================================================================
int PluginProcessor::getNumPrograms() { return numFactoryPresets; }

int PluginProcessor::getCurrentProgram() { return currentProgram; }

void PluginProcessor::setCurrentProgram (int index)
{
    if (static_cast<unsigned> (index) >= static_cast<unsigned> (numFactoryPresets))
        return;

    currentProgram = index;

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
    if (data != nullptr && sizeInBytes > 0)
    {
        const auto* bytes = static_cast<const char*> (data);
        if (std::count (bytes, bytes + sizeInBytes, '<') > maxStateTags)
            return;
    }
    if (! envelopeTextIsSafeToParse (data, sizeInBytes))
        return; // not ours: we write strict UTF-8, well-formed entities and elements only

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return; // not ours: keep everything as it is

    auto tree = juce::ValueTree::fromXml (*xml);
    keepFirstOfRepeatedProperties (tree);

    // Values are read here, once, into numbers, so the framework never parses their text.
    // Text that reads as NaN or infinity ("nan", "inf", "1e999") is no value: the entry then
    // sets its parameter to the default, as an entry without a value does. A NaN would
    // otherwise pass the parameter's range clamp and reach the engine.
    for (auto child : tree)
        if (child.hasProperty ("value"))
        {
            const double number = readStateNumber (child.getProperty ("value"));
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
    if (1 + tagsWhenSaved (tree) > maxStateTags)
        return;

    // A state without the property predates the additive law and restores the cross-fade law.
    const double additive = std::trunc (readStateNumber (tree.getProperty (ids::additiveMix, 0)));
    crossfadeMix.store (additive != 1.0, std::memory_order_relaxed);

    parameters.replaceState (tree);
}

} // namespace squalion::plugin

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new squalion::plugin::PluginProcessor();
}
