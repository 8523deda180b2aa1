#pragma once

#include "plugin/ProcessorHarness.h"

#include <cstring>
#include <vector>

// Saving and restoring a processor's state, for the state tests and the tests of what a
// restore refuses.
namespace squalion::test
{
inline juce::MemoryBlock saveState (PluginProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restoreState (PluginProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

inline juce::MemoryBlock wrapXml (const juce::String& xmlText)
{
    auto xml = juce::parseXML (xmlText);
    juce::MemoryBlock block;
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

inline float valueOf (PluginProcessor& processor, const char* identifier)
{
    return realValue (processor, identifier);
}

inline std::vector<float> allValues (PluginProcessor& processor)
{
    std::vector<float> values;
    for (auto* identifier : plugin::ids::all)
        values.push_back (valueOf (processor, identifier));
    return values;
}

/** Text in the framework's envelope, byte for byte: "VC2!", its length with the NUL, the
    text and the NUL. */
inline juce::MemoryBlock envelope (const char* text)
{
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const auto length = static_cast<std::uint32_t> (std::strlen (text) + 1);
    const std::uint8_t lengthBytes[] = { static_cast<std::uint8_t> (length), static_cast<std::uint8_t> (length >> 8), 0, 0 };
    block.append (lengthBytes, 4);
    block.append (text, length);
    return block;
}

/** Moves every parameter and the mix law away from the defaults. */
inline void editEverything (PluginProcessor& processor)
{
    const float edited[] = { 0.73f, 0.21f, 3.37f, 0.42f, 2.0f, 0.87f, -7.3f, -52.5f, 0.11f, 0.99f, 0.02f };
    for (size_t i = 0; i < 11; ++i)
        setParameter (processor, plugin::ids::all[i], edited[i]);
}
} // namespace squalion::test
