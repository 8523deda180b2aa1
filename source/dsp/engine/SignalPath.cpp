#include "SignalPath.h"

#include "dsp/common/DigitalSilence.h"
#include "dsp/common/FlushDenormals.h"

#include <algorithm>
#include <cmath>

namespace squalion
{
namespace
{
    /** Replaces every NaN and infinity by 0 (a dropout): they are host faults, not audio, and
        would poison every filter they reach. Leaves every finite sample bit for bit. */
    void silenceNonFiniteSamples (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }

    /** A converter delivers at most 0 dBFS and a floating-point chain before the plug-in a few
        tens of dB more; the analysis hears the input held within the engine's range. The dry
        signal keeps every finite sample as it came; the output stage limits it. */
    float heldForAnalysis (float x) noexcept
    {
        constexpr float limit = FeedbackEngine::loudestAnalysisLevel;
        return std::clamp (x, -limit, limit);
    }
} // namespace

float SignalPath::usableValue (const SignalParameters& parameters, params::Index index) noexcept
{
    const auto& spec = params::table[static_cast<std::size_t> (index)];
    const float value = parameters.values[static_cast<std::size_t> (index)];
    return std::isfinite (value) ? std::clamp (value, spec.start, spec.end) : spec.defaultValue;
}

EngineParameters SignalPath::engineParametersFor (const SignalParameters& parameters) noexcept
{
    const auto value = [&parameters] (params::Index index)
    { return usableValue (parameters, index); };

    EngineParameters engineParameters;
    engineParameters.feedbackAmount = value (params::feedbackAmount);
    engineParameters.sensitivity = value (params::sensitivity);
    engineParameters.attackSeconds = value (params::attack);
    engineParameters.releaseSeconds = value (params::release);
    engineParameters.harmonicMode = static_cast<std::uint8_t> (params::choiceIndex (params::table[params::harmonicMode], value (params::harmonicMode)));
    engineParameters.gateLevel = decibelsToGain (value (params::gateThreshold));
    engineParameters.stability = value (params::stability);
    engineParameters.growl = value (params::growl);
    engineParameters.wander = value (params::wander);
    return engineParameters;
}

void SignalPath::prepare (double hostSampleRate, int maximumBlockSize, const SignalParameters& current)
{
    const double sampleRate = FeedbackEngine::usableSampleRate (hostSampleRate);
    // Room for the announced block, or for one piece of a longer one: a host may announce anything.
    const auto announced = static_cast<std::size_t> (std::clamp (maximumBlockSize, 0, FeedbackEngine::longestJudgedBlock));

    blockBuffers.assign (2 * announced, 0.0f);
    blockCapacity = announced;

    engine.prepare (sampleRate, maximumBlockSize);

    // Start both ramps at the current values so that nothing ramps at the start.
    mixRamp.reset (sampleRate, rampSeconds);
    gainRamp.reset (sampleRate, rampSeconds);
    mixRamp.setCurrentAndTargetValue (usableValue (current, params::mix));
    gainRamp.setCurrentAndTargetValue (decibelsToGain (usableValue (current, params::outputGain)));
}

void SignalPath::release()
{
    // Emptied, not freed: a host that processes again without preparing finds the memory there.
    blockBuffers.clear();
    blockCapacity = 0;
}

void SignalPath::process (float* const* channels, int numInputs, int numOutputs, int numSamples, const SignalParameters& parameters)
{
    // Hosts call with no samples (to flush parameters, or between transport states); such a
    // call is no time passing and changes nothing, neither the engine nor the ramps.
    if (numSamples <= 0)
        return;

    const ScopedFlushDenormals flushDenormals;

    // A block longer than the engine judges at once runs in pieces of that length, as the
    // engine itself would run it; the path then needs room for one piece only.
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, FeedbackEngine::longestJudgedBlock);
        processPiece (channels, done, std::max (numInputs, 0), std::max (numOutputs, 0), n, parameters);
        done += n;
    }
}

void SignalPath::processPiece (float* const* channels, int offset, int numIn, int numOut, int n, const SignalParameters& parameters)
{
    if (blockCapacity < static_cast<std::size_t> (n))
    {
        // Only for a block longer than announced.
        blockCapacity = static_cast<std::size_t> (n);
        blockBuffers.resize (2 * blockCapacity, 0.0f);
    }

    float* const mono = blockBuffers.data();
    float* const wet = mono + blockCapacity;
    const auto channel = [channels, offset] (int ch)
    { return channels[ch] + offset; };

    // In the caller's buffer itself, so that the dry path and the analysis hear the same input.
    for (int ch = 0; ch < numIn; ++ch)
        silenceNonFiniteSamples (channel (ch), n);

    // Digital silence on every input into an engine that has settled: the engine reads nothing
    // but that it is silence.
    bool silentInput = true;
    for (int ch = 0; ch < numIn && silentInput; ++ch)
        silentInput = isDigitalSilence (channel (ch), n);
    const bool settledSilence = silenceSkipping && silentInput && engine.isAtRest();

    // Mono mix-down for the analysis, held within its range; the channels keep their dry signals.
    if (numIn > 0 && ! settledSilence)
    {
        const float* in0 = channel (0);
        for (int i = 0; i < n; ++i)
            mono[i] = heldForAnalysis (in0[i]);
        for (int ch = 1; ch < numIn; ++ch)
        {
            const float* in = channel (ch);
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

    const EngineParameters engineParameters = engineParametersFor (parameters);
    const bool crossfade = parameters.crossfadeMix;
    const float mix = usableValue (parameters, params::mix);
    const float outGain = decibelsToGain (usableValue (parameters, params::outputGain));

    engine.process (mono, wet, n, engineParameters);

    mixRamp.setTargetValue (mix);
    gainRamp.setTargetValue (outGain);

    // A zero dry signal and a zero tone mix to +0 whatever the mix, gain and law (the output
    // stage then has nothing to limit); only moving ramps need their steps taken.
    if (silentInput && engine.wasLastToneSilent() && ! mixRamp.isSmoothing() && ! gainRamp.isSmoothing())
    {
        for (int ch = 0; ch < numOut; ++ch)
            std::fill_n (channel (ch), n, 0.0f);
        return;
    }

    float* const out0 = numOut > 0 ? channel (0) : nullptr;
    float* const out1 = numOut > 1 ? channel (1) : nullptr;

    // One step of each ramp per sample, shared by both channels; the same tone over each
    // channel's own dry signal.
    for (int i = 0; i < n; ++i)
    {
        const float m = mixRamp.getNextValue();
        const float g = gainRamp.getNextValue();

        // Both dry samples are read before either output is written: a host may hand over one
        // buffer for both channels. Without an input there is no dry signal, whatever the
        // output channels held; with one input both channels carry its dry signal.
        const float dry0 = numIn > 0 && out0 != nullptr ? out0[i] : 0.0f;
        const float dry1 = numIn > 1 && out1 != nullptr ? out1[i] : dry0;
        if (out0 != nullptr)
            out0[i] = outputStage.processSample (dry0, wet[i], m, g, crossfade);
        if (out1 != nullptr)
            out1[i] = outputStage.processSample (dry1, wet[i], m, g, crossfade);
    }
}

} // namespace squalion
