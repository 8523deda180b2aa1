/*
 * Builds test inputs: stateBlock wraps XML text in the "VC2!" envelope, squalionState makes a
 * small Squalion state with a chosen mix value, and presetFileOf turns a plug-in state into a
 * whole preset file under testClassId.
 */
#pragma once

#include "presets/VstPresetFile.h"

#include <cstdint>
#include <string>

namespace squalion::test
{

/** A saved block as the processor writes it: the "VC2!" envelope around this XML text. */
inline presets::Bytes stateBlock (const std::string& xml)
{
    presets::Bytes block { 'V', 'C', '2', '!' };
    // The length counts the closing zero byte pushed below and is written low byte first, so 27
    // characters of XML give 28, 0, 0, 0.
    const auto length = static_cast<std::uint32_t> (xml.size() + 1);
    for (int i = 0; i < 4; ++i)
        block.push_back (static_cast<std::uint8_t> ((length >> (8 * i)) & 0xffu));
    block.insert (block.end(), xml.begin(), xml.end());
    block.push_back (0);
    return block;
}

inline presets::Bytes squalionState (const std::string& mix = "0.25")
{
    return stateBlock ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Squalion additiveMix=\"1\"><PARAM id=\"mix\" value=\"" + mix
                       + "\"/><PARAM id=\"growl\" value=\"0.6\"/></Squalion>");
}

inline const std::string& testClassId()
{
    // Same string the identity test expects from processorClassId, so files written here pass
    // readPresetFile's class check.
    static const std::string id = "ABCDEF019182FAEB4B72767153716C6E";
    return id;
}

inline presets::Bytes presetFileOf (const presets::Bytes& pluginState, const std::string& name = "Slow Octave")
{
    return presets::writePresetFile (testClassId(), presets::componentStateFromPluginState (pluginState), { name, "1.1.0" },
                                     "Squalion", "Fx|Distortion");
}

} // namespace squalion::test
