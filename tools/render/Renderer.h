#pragma once

#include "RenderOptions.h"

#include "dsp/engine/EngineState.h"
#include "plugin/PluginProcessor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace squalion::render
{

/** What the engine published after one block. */
struct BlockState
{
    std::int64_t endSample = 0; // the block covers [endSample - numSamples, endSample)
    int numSamples = 0;
    EngineState state = EngineState::Idle;
    float pitchHz = 0.0f;
    bool pitchValid = false;
    float pitchConfidence = 0.0f;
    bool locked = false;
    float targetHz = 0.0f; // meaningful while locked
};

struct RenderResult
{
    juce::AudioBuffer<float> output;
    std::vector<BlockState> blocks; // empty when no engine was observed
    /** Largest sample difference between the audible processor and the linked engine that ran
        beside it to report the states; 0 when they were the same object. */
    float twinDifference = 0.0f;
};

/** Called after each block with the samples done so far and the total. */
using ProgressCallback = std::function<void (std::int64_t done, std::int64_t total)>;

const char* engineStateName (EngineState state) noexcept;

/** The linked processor, set up as a host sets it up: the bus layout of a mono or stereo
    file (in and out alike), then the factory program (-1: none), then each setting. */
std::unique_ptr<plugin::PluginProcessor> createLinkedProcessor (int channels, int preset,
                                                                const std::vector<ParameterSetting>& settings);

/** Loads a Squalion VST3 bundle through the framework's VST3 hosting, sets the same bus layout
    and gives every parameter the reference processor's normalised value, matched by name. */
std::unique_ptr<juce::AudioPluginInstance> createHostedInstance (const juce::File& bundle, int channels, double sampleRate,
                                                                 int blockSize, const plugin::PluginProcessor& reference,
                                                                 juce::String& error);

/** Runs the input through `audible`, prepared once, in blocks of blockSize (the last block
    shorter). `observed`, when given, supplies the engine state after every block; when it is
    another object than `audible` (a hosted plug-in cannot show its engine state) it is prepared
    and fed the same blocks alongside. */
RenderResult render (juce::AudioProcessor& audible, plugin::PluginProcessor* observed, const juce::AudioBuffer<float>& input,
                     double sampleRate, int blockSize, const ProgressCallback& progress = {});

} // namespace squalion::render
