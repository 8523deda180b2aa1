#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace squalion::test
{

/** Loads the built VST3 bundle through the framework's own VST3 hosting; the error text
    explains a failure. */
inline std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                            juce::String& error, juce::PluginDescription* descriptionOut = nullptr)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return {};
    }
    if (descriptionOut != nullptr)
        *descriptionOut = *found.getFirst();
    return format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
}

#if JUCE_PLUGINHOST_LV2
/** Loads an LV2 plug-in by URI from the folder that holds its bundle, through the
    framework's LV2 hosting. The format object must outlive the instance. */
inline std::unique_ptr<juce::AudioPluginInstance> loadLv2 (juce::LV2PluginFormat& format, const juce::File& bundle,
                                                           const juce::String& uri, double sampleRate, int blockSize,
                                                           juce::String& error)
{
    format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, uri);
    if (found.isEmpty())
    {
        error = "no LV2 plug-in " + uri + " in " + bundle.getParentDirectory().getFullPathName();
        return {};
    }
    return format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
}
#endif

/** Runs a mono signal through a hosted instance in blocks and returns the first output channel. */
inline std::vector<float> processHosted (juce::AudioPluginInstance& instance, const std::vector<float>& input,
                                         double sampleRate, int blockSize)
{
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);
    const int channels = std::max (1, std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()));
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> output (input.size(), 0.0f);

    for (size_t position = 0; position < input.size(); position += static_cast<size_t> (blockSize))
    {
        const int n = static_cast<int> (std::min (static_cast<size_t> (blockSize), input.size() - position));
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + position, n);
        instance.processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), n, output.begin() + static_cast<std::ptrdiff_t> (position));
    }
    instance.releaseResources();
    return output;
}

} // namespace squalion::test
