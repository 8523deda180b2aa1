#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A VST3 preset file (.vstpreset), as hosts write and list them: a 48-byte header ("VST3", the
// format version 1, the processor's class ID as 32 ASCII hex digits, the offset of the chunk
// list), the chunks, and the chunk list ("List", the number of entries, then per entry its
// four-character ID, offset and size). All integers little-endian, offsets and sizes 64-bit.
// Ours hold two chunks: "Comp", the component state exactly as the plug-in's VST3 build hands
// it to a host, and "Info", the preset's name and the plug-in's version as the VST3 metadata
// XML. A host that loads the file gives the plug-in this very state.

namespace squalion::presets
{

using Bytes = std::vector<std::uint8_t>;

/** Larger files are not presets of ours (a state is about a kilobyte); they are refused
    before they are read. */
inline constexpr std::size_t maxPresetFileBytes = 1 << 20;

inline constexpr std::string_view presetFileExtension = ".vstpreset";

/** What the Info chunk says about a preset. */
struct PresetInfo
{
    std::string name; // as the user named it
    std::string pluginVersion; // of the plug-in that saved it
};

/** A preset file's bytes: the component state and the metadata, for the plug-in of this class
    ID (PresetIdentity::classId), which the metadata names with its product name, category and
    version. */
Bytes writePresetFile (const std::string& classId, const Bytes& componentState, const PresetInfo& info,
                       const std::string& productName, const std::string& category);

/** A preset file read back, or why it cannot be used. */
struct PresetFileContents
{
    Bytes componentState; // the "Comp" chunk, as a host hands it to the plug-in
    Bytes pluginState; // the processor's saved block inside it
    PresetInfo info; // empty fields when the file has no (readable) Info chunk
    std::string problem; // empty when the file is good: else one sentence for the user, without a full stop
};

/** Reads a preset file strictly: at most maxPresetFileBytes, the header, our class ID, a chunk
    list that lies in the file, chunks that lie between the header and the list, exactly one
    "Comp", whose wrapper data fits and whose plug-in state passes describeStateProblem. Any
    other file gets a problem and no state. */
PresetFileContents readPresetFile (const std::uint8_t* data, std::size_t size, const std::string& classId);

/** The component state the VST3 build hands a host for a plug-in state (the processor's saved
    block): the block, then the wrapper's private data (a zero 64-bit word, a value tree that
    holds "Bypass" off, the tree's 64-bit size and "JUCEPrivateData"). */
Bytes componentStateFromPluginState (const Bytes& pluginState);

/** The plug-in state inside a component state, as the VST3 build takes it apart when a host
    restores it: the private data at the end, when present, is removed. Returns false (and says
    why in problem) when the private data's size does not fit the block. */
bool pluginStateFromComponentState (const Bytes& componentState, Bytes& pluginState, std::string& problem);

} // namespace squalion::presets
