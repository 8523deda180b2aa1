#pragma once

#include "PluginProcessor.h"

#include "presets/PresetFiles.h"
#include "presets/VstPresetFile.h"

#include <juce_core/juce_core.h>

namespace squalion::plugin
{

/** The processor's current sound as a preset file's bytes: its state exactly as the VST3 build
    hands it to a host, named `name`. */
presets::Bytes presetFileOf (PluginProcessor& processor, const juce::String& name);

/** A preset file read from disk (see presets::readPresetFileAt) plus the framework's own parse
    of its state; problem set when the file cannot be used. */
presets::PresetFileContents readPresetFile (const juce::File& file);

/** Gives the processor the preset's state, as a host that loads the file would. Does nothing
    and returns false (with problem set) for contents that carry a problem or a state the
    framework cannot parse; the current sound stays as it is. */
bool applyPreset (PluginProcessor& processor, const presets::PresetFileContents& contents, juce::String& problem);

/** The user's preset folder for this plug-in on this system (Windows: below the real documents
    folder). */
juce::File userPresetFolder();

/** Conversions between the preset code's paths and the framework's files. */
juce::File toFile (const std::filesystem::path& path);

/** Text from bytes meant as UTF-8: a file name need not be valid UTF-8, and the framework's
    decoder reads past the end of a cut sequence, so invalid text keeps its ASCII and shows
    each other byte as the replacement character. */
juce::String textFromUtf8 (const std::string& bytes);
std::filesystem::path toPath (const juce::File& file);

} // namespace squalion::plugin
