#pragma once

#include <string>

namespace squalion::presets
{

/** Who a preset file belongs to, as the build names the plug-in to hosts. */
struct PresetIdentity
{
    std::string vendor; // "KORVANE": the folder of the vendor's presets
    std::string product; // "Squalion": the plug-in's own folder, and the file's plug-in name
    std::string version; // the plug-in's version, "1.1.0"
    std::string category; // the VST3 sub-categories, "Fx|Distortion"
    /** The processor component's VST3 class ID as a preset file names it: 32 upper-case hex
        digits of its four 32-bit words, the first word first. */
    std::string classId;
};

/** This plug-in's identity. */
const PresetIdentity& squalionIdentity();

/** The class ID of the processor component for a manufacturer code and a plug-in code (four
    characters each, the first character in the most significant byte): the words 0xABCDEF01,
    0x9182FAEB, then the two codes. */
std::string processorClassId (const std::string& manufacturerCode, const std::string& pluginCode);

} // namespace squalion::presets
