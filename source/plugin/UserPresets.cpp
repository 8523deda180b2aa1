/*
 * Connects the processor to the preset file code. A preset is made by taking the processor's saved
 * state and wrapping it with the plug-in's identity. A file is read with byte-level checks and
 * then also has to parse as the framework's XML. Contents are applied through
 * `setStateInformation`, exactly as a host would apply them. The file also converts between UTF-8
 * paths and framework files and finds the user folder.
 */
#include "UserPresets.h"

#include "presets/PresetIdentity.h"

namespace squalion::plugin
{

presets::Bytes presetFileOf (PluginProcessor& processor, const juce::String& name)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    const auto& identity = presets::squalionIdentity();
    // The state bytes go into the file along with the identity's class id, product, category and
    // version, and the given name.
    return presets::writePresetFile (identity.classId, presets::componentStateFromPluginState (presets::Bytes (bytes, bytes + block.getSize())),
                                     { name.toStdString(), identity.version }, identity.product, identity.category);
}

presets::PresetFileContents readPresetFile (const juce::File& file)
{
    auto contents = presets::readPresetFileAt (toPath (file), presets::squalionIdentity().classId);
    // The checks passed; the framework's parser has the last word on whether it is XML at all.
    if (contents.problem.empty()
        && juce::AudioProcessor::getXmlFromBinary (contents.pluginState.data(), static_cast<int> (contents.pluginState.size())) == nullptr)
    {
        // The contents are cleared so that a refused file carries only the problem, never a state
        // that someone could still apply.
        contents = {};
        contents.problem = "its state is not readable XML";
    }
    return contents;
}

bool applyPreset (PluginProcessor& processor, const presets::PresetFileContents& contents, juce::String& problem)
{
    // The problem text is built from bytes, and a file name inside it may not be valid UTF-8, so
    // it goes through `textFromUtf8`.
    problem = textFromUtf8 (contents.problem);
    if (problem.isEmpty() && contents.pluginState.empty())
        problem = "it holds no plug-in state";
    if (problem.isNotEmpty())
        return false;
    processor.setStateInformation (contents.pluginState.data(), static_cast<int> (contents.pluginState.size()));
    return true;
}

juce::String textFromUtf8 (const std::string& bytes)
{
    if (juce::CharPointer_UTF8::isValidString (bytes.c_str(), static_cast<int> (bytes.size())))
        return juce::String (juce::CharPointer_UTF8 (bytes.c_str()));
    juce::String text;
    // An invalid string such as "caf\xE9" (a sequence cut short) becomes "caf" followed by U+FFFD.
    // The ASCII is kept and each byte at or above 0x80 is shown as one replacement character.
    for (const char c : bytes)
        text += static_cast<unsigned char> (c) < 0x80 ? juce::String::charToString (static_cast<juce::juce_wchar> (c)) : juce::String::charToString (static_cast<juce::juce_wchar> (0xfffd));
    return text;
}

juce::File toFile (const std::filesystem::path& path) { return juce::File (textFromUtf8 (presets::utf8FromPath (path))); }

std::filesystem::path toPath (const juce::File& file) { return presets::pathFromUtf8 (file.getFullPathName().toStdString()); }

juce::File userPresetFolder()
{
    const auto& identity = presets::squalionIdentity();
#if JUCE_WINDOWS
    // On Windows the documents folder comes from the framework's special location, so it follows a
    // moved documents folder.
    return toFile (presets::userPresetFolderInDocuments (toPath (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)), identity));
#else
    return toFile (presets::userPresetFolder (identity));
#endif
}

} // namespace squalion::plugin
