#pragma once

#include "plugin/ParameterIDs.h"
#include "plugin/PluginProcessor.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace squalion
{
/** Engine states print as their names in test failures. */
inline void PrintTo (EngineState state, std::ostream* os)
{
    static const char* const names[] = { "Idle", "Listen", "Lock", "Bloom", "Sustain", "Decay" };
    const auto index = static_cast<size_t> (state);
    *os << (index < 6 ? names[index] : "?");
}
} // namespace squalion

namespace squalion::test
{

using plugin::PluginProcessor;

/** The engine's state after one block, with the sample index at the block's end. */
struct BlockRecord
{
    std::int64_t endSample = 0;
    int numSamples = 0;
    EngineState state = EngineState::Idle;
    float targetHz = 0.0f;
    bool locked = false;
    bool voiceKill = false;
};

struct RunResult
{
    std::vector<float> left, right;
    std::vector<BlockRecord> blocks;

    /** Sample index at the end of the first block in the given state at or after fromSample; -1 if none. */
    std::int64_t firstEntry (EngineState state, std::int64_t fromSample = 0) const
    {
        for (const auto& b : blocks)
            if (b.endSample > fromSample && b.state == state)
                return b.endSample;
        return -1;
    }

    /** The state after the block that contains the given sample. */
    EngineState stateAt (std::int64_t sample) const
    {
        for (const auto& b : blocks)
            if (b.endSample > sample)
                return b.state;
        return blocks.empty() ? EngineState::Idle : blocks.back().state;
    }
};

inline void setParameter (PluginProcessor& processor, const char* identifier, float realValue)
{
    auto* parameter = processor.parameters.getParameter (identifier);
    ASSERT_NE (parameter, nullptr) << identifier;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}

/** The parameter's real-world value as the processor reads it (no round trip through the
    normalised position). */
inline float realValue (juce::AudioProcessorParameter* parameter)
{
    if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (parameter))
        return f->get();
    if (auto* c = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        return static_cast<float> (c->getIndex());
    ADD_FAILURE() << "unexpected parameter type";
    return 0.0f;
}

inline float realValue (PluginProcessor& processor, const char* identifier)
{
    return realValue (processor.parameters.getParameter (identifier));
}

/** Switches the processor to the cross-fade mix law through a saved state, so that with
    mix 1 the output is the generated tone alone. */
inline void useCrossfadeMixLaw (PluginProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute (plugin::ids::additiveMix, 0);
    juce::MemoryBlock modified;
    juce::AudioProcessor::copyXmlToBinary (*xml, modified);
    processor.setStateInformation (modified.getData(), static_cast<int> (modified.getSize()));
}

/** A sound a guitarist would keep as a preset: Octave mode, growl 0.6, a slow attack, more mix,
    the cross-fade law. */
inline void dialInASound (PluginProcessor& processor)
{
    setParameter (processor, "harmonic_mode", 2.0f);
    setParameter (processor, "growl", 0.6f);
    setParameter (processor, "attack", 3.5f);
    setParameter (processor, "mix", 0.55f);
    useCrossfadeMixLaw (processor);
}

/** Sets the bus layout: 1 or 2 input channels, 1 or 2 output channels. */
inline bool setLayout (PluginProcessor& processor, int inputs, int outputs)
{
    const auto set = [] (int channels)
    { return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set (inputs));
    layout.outputBuses.add (set (outputs));
    return processor.setBusesLayout (layout);
}

/** Runs the input through the processor in blocks of blockSize, after preparing it with
    announcedBlockSize (0: the block size). left and right are the input channels (right
    may be empty for a mono input). */
inline RunResult runProcessor (PluginProcessor& processor, const std::vector<float>& left, const std::vector<float>& right,
                               double sampleRate, int blockSize, int announcedBlockSize = 0, bool prepare = true)
{
    const int numIn = processor.getTotalNumInputChannels();
    const int numOut = processor.getTotalNumOutputChannels();
    const int channels = std::max (numIn, numOut);

    if (prepare)
        processor.prepareToPlay (sampleRate, announcedBlockSize > 0 ? announcedBlockSize : blockSize);

    RunResult result;
    result.left.resize (left.size());
    if (numOut > 1)
        result.right.resize (left.size());

    juce::AudioBuffer<float> buffer (channels, std::max (blockSize, 1));
    juce::MidiBuffer midi;

    for (size_t position = 0; position < left.size();)
    {
        const int n = static_cast<int> (std::min (static_cast<size_t> (blockSize), left.size() - position));
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, left[position + static_cast<size_t> (i)]);
            if (numIn > 1)
                buffer.setSample (1, i, right.empty() ? left[position + static_cast<size_t> (i)] : right[position + static_cast<size_t> (i)]);
        }

        processor.processBlock (buffer, midi);

        for (int i = 0; i < n; ++i)
        {
            result.left[position + static_cast<size_t> (i)] = buffer.getSample (0, i);
            if (numOut > 1)
                result.right[position + static_cast<size_t> (i)] = buffer.getSample (1, i);
        }

        position += static_cast<size_t> (n);
        const auto& controller = processor.getEngine().getController();
        result.blocks.push_back ({ static_cast<std::int64_t> (position), n, static_cast<EngineState> (processor.engineState.load()),
                                   controller.getTargetHz(), controller.isLocked(), controller.isVoiceKill() });
        if (n == 0)
            break;
    }
    return result;
}

inline RunResult runMono (PluginProcessor& processor, const std::vector<float>& input, double sampleRate, int blockSize,
                          int announcedBlockSize = 0)
{
    return runProcessor (processor, input, {}, sampleRate, blockSize, announcedBlockSize);
}

inline std::int64_t samplesOf (double seconds, double sampleRate)
{
    return static_cast<std::int64_t> (seconds * sampleRate);
}

} // namespace squalion::test
