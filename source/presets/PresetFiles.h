#pragma once

#include "PresetIdentity.h"
#include "VstPresetFile.h"

#include <filesystem>
#include <string>
#include <vector>

namespace squalion::presets
{

/** The user's VST3 preset folder for this plug-in, where hosts look too:
    ~/.vst3/presets/VENDOR/PRODUCT on Linux, %USERPROFILE%\Documents\VST3 Presets\VENDOR\PRODUCT
    on Windows. Empty when the environment names no home folder. Not created here. */
std::filesystem::path userPresetFolder (const PresetIdentity& identity);

/** The same folder below a documents folder the caller knows (Windows moves it at times):
    DOCUMENTS\VST3 Presets\VENDOR\PRODUCT. */
std::filesystem::path userPresetFolderInDocuments (const std::filesystem::path& documents, const PresetIdentity& identity);

/** Success, or one sentence for the user (without a full stop) saying what failed. */
struct FileResult
{
    bool ok = false;
    std::string problem;
};

/** Writes the bytes to a new temporary file beside the target, puts them on the disk and only
    then renames it over the target, so that a full disk, a read-only folder or a crash leaves
    the old file as it was (and no temporary behind, but after a crash). Creates the folder
    when it is missing. Two writers at once each write their own temporary: the file is one
    or the other, never a mix. */
FileResult writeFileAtomically (const std::filesystem::path& target, const Bytes& bytes);

/** Reads a preset file (at most maxPresetFileBytes of it) and its container, for the plug-in
    with this class ID; a file that cannot be read has its problem set. */
PresetFileContents readPresetFileAt (const std::filesystem::path& file, const std::string& classId);

/** One preset file in the user's folder. */
struct PresetListing
{
    std::filesystem::path file;
    std::string name; // the file's name without ".vstpreset", as hosts show it
    std::vector<std::string> folders; // the sub-folders it lies in, from the preset folder down
    std::string problem; // why it cannot be loaded; empty when it can
};

/** Every ".vstpreset" in the folder and its sub-folders (hidden files and folders aside), each
    read and checked, sorted by folder and then by name, case-insensitively. An absent folder
    lists nothing. */
std::vector<PresetListing> listPresetFiles (const std::filesystem::path& folder, const std::string& classId);

/** Text as a path, from UTF-8 on every system. */
std::filesystem::path pathFromUtf8 (const std::string& text);

/** A path as UTF-8 text, on every system. */
std::string utf8FromPath (const std::filesystem::path& path);

} // namespace squalion::presets
