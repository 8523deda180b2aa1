#pragma once

#include "RenderOptions.h"

#include "dsp/engine/EngineState.h"
#include "plugin/PluginProcessor.h"
#include "presets/VstPresetFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace squalion::render
{

/** What the engine published after one block (32 bytes: the picture may keep millions). */
struct BlockState
{
    std::int64_t endSample = 0; // the block covers [endSample - numSamples, endSample)
    int numSamples = 0;
    float pitchHz = 0.0f;
    float pitchConfidence = 0.0f;
    float targetHz = 0.0f; // meaningful while locked
    EngineState state = EngineState::Idle;
    bool pitchValid = false;
    bool locked = false;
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
    file (in and out alike), then the factory program (-1: none) or the state of a user preset
    that was read without a problem (nullptr: none), then each setting. */
std::unique_ptr<plugin::PluginProcessor> createLinkedProcessor (int channels, int preset,
                                                                const std::vector<ParameterSetting>& settings,
                                                                const presets::PresetFileContents* userPreset = nullptr);

/** Loads a Squalion VST3 bundle through the framework's VST3 hosting, sets the same bus layout,
    loads the user preset file (when given) as a host loads one, and gives every parameter the
    reference processor's normalised value, matched by name. */
std::unique_ptr<juce::AudioPluginInstance> createHostedInstance (const juce::File& bundle, int channels, double sampleRate,
                                                                 int blockSize, const plugin::PluginProcessor& reference,
                                                                 juce::String& error, const juce::File& userPresetFile = {});

/** Runs blocks through `audible`, prepared once when this is made and released when it goes,
    as a host runs them. `observed`, when given, supplies the engine state after every block;
    when it is another object than `audible` (a hosted plug-in cannot show its engine state) it
    is prepared and fed the same blocks alongside. */
class BlockRenderer
{
public:
    BlockRenderer (juce::AudioProcessor& audible, plugin::PluginProcessor* observed, int inputChannels, double sampleRate, int blockSize);
    ~BlockRenderer();

    BlockRenderer (const BlockRenderer&) = delete;
    BlockRenderer& operator= (const BlockRenderer&) = delete;

    int getNumOutputChannels() const noexcept { return numOut; }

    /** Runs the next numSamples (at most the block size) of input, taken from the start of each
        of its channels, and puts the output at the start of each channel of output (which has
        getNumOutputChannels() channels). */
    void process (const juce::AudioBuffer<float>& input, int numSamples, juce::AudioBuffer<float>& output);

    /** False when nothing observes the engine. */
    bool observesEngine() const noexcept { return observed != nullptr; }
    /** What the engine published after the last block. */
    const BlockState& lastState() const noexcept { return state; }
    /** Largest sample difference so far between the audible processor and the linked engine
        run beside it; 0 when they are the same object. */
    float getTwinDifference() const noexcept { return twinDifference; }

private:
    juce::AudioProcessor& audible;
    plugin::PluginProcessor* observed;
    plugin::PluginProcessor* twin;
    int numIn, numOut, channels;
    juce::AudioBuffer<float> buffer, twinBuffer;
    juce::MidiBuffer midi;
    std::int64_t position = 0;
    BlockState state;
    float twinDifference = 0.0f;
};

/** Runs a whole input through BlockRenderer in blocks of blockSize (the last block shorter),
    keeping every output sample and the state after every block. */
RenderResult render (juce::AudioProcessor& audible, plugin::PluginProcessor* observed, const juce::AudioBuffer<float>& input,
                     double sampleRate, int blockSize, const ProgressCallback& progress = {});

} // namespace squalion::render
