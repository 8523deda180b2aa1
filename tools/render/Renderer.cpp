/*
 * Builds and drives the processors a render runs through: the linked processor set up in-process,
 * or a VST3 bundle hosted through the framework, with the linked processor's parameter values
 * copied over by name. BlockRenderer prepares the audible processor, and a separate observed twin
 * when one is given, once, then feeds each block to both from the same input, keeping the largest
 * output difference between them and a snapshot of the observed engine after each block. render
 * slices a whole input into blocks, collects the output and one BlockState per block, and ends the
 * renderer's scope before returning so both processors are released first.
 */
#include "Renderer.h"

#include "ParameterCatalogue.h"

#include <algorithm>
#include <cmath>

namespace squalion::render
{
namespace
{
    // Any channel count other than 1 gets stereo, on the input and output buses alike; 2 and 6
    // both give stereo.
    juce::AudioProcessor::BusesLayout layoutFor (int channels)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        return layout;
    }

    /** Loads a VST3 preset file into a hosted VST3 plug-in as a host does (the SDK's preset
        reader: class ID, component state, controller state). */
    bool loadVst3PresetFile (juce::AudioPluginInstance& instance, const juce::MemoryBlock& file)
    {
        // Only a VST3 client reaches visitVST3Client, so for any other kind of instance loaded
        // stays false and the preset counts as not loaded.
        struct Loader : juce::ExtensionsVisitor
        {
            const juce::MemoryBlock& file;
            bool loaded = false;
            explicit Loader (const juce::MemoryBlock& f) : file (f) {}
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (file); }
        } loader { file };
        instance.getExtensions (loader);
        return loader.loaded;
    }
} // namespace

const char* engineStateName (EngineState state) noexcept
{
    switch (state)
    {
        case EngineState::Idle:
            return "Idle";
        case EngineState::Listen:
            return "Listen";
        case EngineState::Lock:
            return "Lock";
        case EngineState::Bloom:
            return "Bloom";
        case EngineState::Sustain:
            return "Sustain";
        case EngineState::Decay:
            return "Decay";
    }
    // Reached only for a value outside the listed enumerators, since every case returns.
    return "?";
}

std::unique_ptr<plugin::PluginProcessor> createLinkedProcessor (int channels, int preset, const std::vector<ParameterSetting>& settings,
                                                                const presets::PresetFileContents* userPreset)
{
    auto processor = std::make_unique<plugin::PluginProcessor>();
    const bool layoutAccepted = processor->setBusesLayout (layoutFor (channels));
    jassert (layoutAccepted); // mono/mono and stereo/stereo are part of the plug-in's contract
    juce::ignoreUnused (layoutAccepted);

    // Program, then user preset state, then settings: each later step overwrites what the earlier
    // ones set, so explicit settings win over both.
    if (preset >= 0)
        processor->setCurrentProgram (preset);
    if (userPreset != nullptr && userPreset->problem.empty())
        processor->setStateInformation (userPreset->pluginState.data(), static_cast<int> (userPreset->pluginState.size()));

    const auto& catalogue = parameterCatalogue();
    for (const auto& s : settings)
    {
        auto* parameter = processor->parameters.getParameter (catalogue[static_cast<size_t> (s.parameter)].identifier);
        // Settings carry plain values; convertTo0to1 maps them into the normalised range that
        // setValueNotifyingHost expects.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (s.value));
    }
    return processor;
}

std::unique_ptr<juce::AudioPluginInstance> createHostedInstance (const juce::File& bundle, int channels, double sampleRate,
                                                                 int blockSize, const plugin::PluginProcessor& reference,
                                                                 juce::String& error, const juce::File& userPresetFile)
{
    if (! bundle.exists())
    {
        error = "no VST3 at " + bundle.getFullPathName();
        return {};
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        error = bundle.getFullPathName() + " holds no VST3 plug-in that this host can load";
        return {};
    }

    juce::String loadError;
    // Only the first description found in the bundle is instantiated.
    auto instance = format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, loadError);
    if (instance == nullptr)
    {
        error = "cannot load " + bundle.getFullPathName() + ": " + loadError;
        return {};
    }
    // The layout is set before the preset and the parameters, and before any prepareToPlay,
    // matching the order used for the linked processor.
    if (! instance->setBusesLayout (layoutFor (channels)))
    {
        error = bundle.getFullPathName() + " does not accept a " + (channels == 1 ? "mono" : "stereo") + " layout";
        return {};
    }

    // The preset's state carries the mix law, which is no parameter: the plug-in gets the file.
    if (userPresetFile != juce::File())
    {
        juce::MemoryBlock file;
        if (! userPresetFile.loadFileAsData (file) || ! loadVst3PresetFile (*instance, file))
        {
            error = bundle.getFullPathName() + " did not load the preset " + userPresetFile.getFullPathName();
            return {};
        }
    }

    // Every parameter by its normalised value, matched by its name: the hosted identifiers are
    // the VST3 numbers, not ours. Values set here, before prepareToPlay, are the ones the
    // plug-in's ramps start from, as in the linked processor.
    const auto hosted = instance->getParameters();
    for (auto* parameter : reference.getParameters())
    {
        const auto name = parameter->getName (100);
        // Names are compared up to 100 characters and the first hosted parameter with an equal
        // name is used; one reference name with no match aborts the whole load and returns no
        // instance.
        const auto match = std::find_if (hosted.begin(), hosted.end(), [&name] (juce::AudioProcessorParameter* p)
                                         { return p->getName (100) == name; });
        if (match == hosted.end())
        {
            error = bundle.getFullPathName() + " has no parameter '" + name + "'; is it a Squalion build?";
            return {};
        }
        (*match)->setValueNotifyingHost (parameter->getValue());
    }
    return instance;
}

// twin stays null when nothing is observed or the observed processor is the audible one, so a
// processor is never prepared or fed twice; channels is the widest of the input count, the audible
// output count and its input count, so one buffer serves processBlock in place.
BlockRenderer::BlockRenderer (juce::AudioProcessor& audibleProcessor, plugin::PluginProcessor* observedProcessor, int inputChannels,
                              double sampleRate, int blockSize)
    : audible (audibleProcessor),
      observed (observedProcessor),
      twin (observedProcessor != nullptr && observedProcessor != &audibleProcessor ? observedProcessor : nullptr),
      numIn (inputChannels),
      numOut (audibleProcessor.getTotalNumOutputChannels()),
      channels (std::max ({ inputChannels, numOut, audibleProcessor.getTotalNumInputChannels() }))
{
    // twin may be null here, hence the skip inside the loop.
    for (auto* processor : { &audible, static_cast<juce::AudioProcessor*> (twin) })
    {
        if (processor == nullptr)
            continue;
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }
    buffer.setSize (channels, blockSize);
    twinBuffer.setSize (channels, blockSize);
}

BlockRenderer::~BlockRenderer()
{
    audible.releaseResources();
    if (twin != nullptr)
        twin->releaseResources();
}

void BlockRenderer::process (const juce::AudioBuffer<float>& input, int n, juce::AudioBuffer<float>& output)
{
    // avoidReallocating keeps the storage when the last, shorter block shrinks the buffer to n
    // samples; channels past the input's count are cleared so the previous block's output does not
    // leak in as input.
    buffer.setSize (channels, n, false, false, true);
    for (int ch = 0; ch < channels; ++ch)
    {
        if (ch < numIn)
            buffer.copyFrom (ch, 0, input, ch, 0, n);
        else
            buffer.clear (ch, 0, n);
    }
    // The twin gets its copy before the audible processor runs, because processBlock overwrites
    // buffer in place.
    if (twin != nullptr)
    {
        twinBuffer.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            twinBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
    }

    midi.clear();
    audible.processBlock (buffer, midi);
    if (twin != nullptr)
    {
        midi.clear();
        twin->processBlock (twinBuffer, midi);
        // Only the first numOut channels are compared, and twinDifference is a running maximum
        // over every block so far.
        for (int ch = 0; ch < numOut; ++ch)
            for (int i = 0; i < n; ++i)
                twinDifference = std::max (twinDifference, std::abs (buffer.getSample (ch, i) - twinBuffer.getSample (ch, i)));
    }

    // output must have at least numOut channels and room for n samples.
    for (int ch = 0; ch < numOut; ++ch)
        output.copyFrom (ch, 0, buffer, ch, 0, n);

    // position is advanced first so that endSample is the exclusive end of the block just run:
    // after blocks of 256 and 100, endSample is 356 with numSamples 100.
    position += n;
    if (observed != nullptr)
    {
        const auto& engine = observed->getEngine();
        const auto& controller = engine.getController();
        const auto& pitch = engine.getPublishedPitch();
        state.endSample = position;
        state.numSamples = n;
        state.pitchHz = pitch.hz;
        state.pitchConfidence = pitch.confidence;
        state.targetHz = controller.getTargetHz();
        // The engine state is read from the processor's atomic with relaxed ordering, after
        // processBlock has returned on this same thread.
        state.state = static_cast<EngineState> (observed->engineState.load (std::memory_order_relaxed));
        state.pitchValid = pitch.valid;
        state.locked = controller.isLocked();
    }
}

RenderResult render (juce::AudioProcessor& audible, plugin::PluginProcessor* observed, const juce::AudioBuffer<float>& input,
                     double sampleRate, int blockSize, const ProgressCallback& progress)
{
    RenderResult result;
    {
        BlockRenderer renderer (audible, observed, input.getNumChannels(), sampleRate, blockSize);
        const int total = input.getNumSamples();
        result.output.setSize (renderer.getNumOutputChannels(), total);
        // One record per block: 1000 samples in blocks of 256 run as 256, 256, 256 and 232, and
        // 1000 / 256 + 1 reserves exactly 4.
        result.blocks.reserve (observed != nullptr ? static_cast<size_t> (total / blockSize + 1) : 0);

        juce::AudioBuffer<float> in (input.getNumChannels(), blockSize), out (renderer.getNumOutputChannels(), blockSize);
        for (int position = 0; position < total;)
        {
            // Every block is blockSize long except possibly the last, which takes what remains.
            const int n = std::min (blockSize, total - position);
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                in.copyFrom (ch, 0, input, ch, position, n);
            // in always has blockSize samples, but only its first n are read.
            renderer.process (in, n, out);
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                result.output.copyFrom (ch, position, out, ch, 0, n);
            position += n;
            if (renderer.observesEngine())
                result.blocks.push_back (renderer.lastState());
            // progress receives the samples done so far, so the final call reports total of total.
            if (progress)
                progress (position, total);
        }
        result.twinDifference = renderer.getTwinDifference();
    }
    return result;
}

} // namespace squalion::render
