#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The advanced-mode preference lives outside the plug-in state, in one small per-user file
// shared by every instance on the machine. Every operation opens the file, does its one job
// and closes it again, so nothing stays open between switches.
namespace squalion::ui
{

/** The options of the per-user settings file: "Squalion.settings" in the folder "KORVANE"
    (inside the user's application-data folder on Windows, Library/Application Support on
    macOS, the home folder on Linux), stored as XML; every other field keeps the framework's
    default. */
juce::PropertiesFile::Options settingsFileOptions();

/** A new settings-file object owned by the caller. Constructing it loads the file if it
    exists; it writes nothing by itself. */
std::unique_ptr<juce::PropertiesFile> createSettingsFile();

/** The stored preference; false when the file or the key is missing, unreadable or not an
    integer text. Reading never creates the file. */
bool readAdvancedMode();

/** Stores the preference as "1" or "0", creating the folder and the file when needed. A
    failed write is ignored: the caller's window switches anyway. */
void writeAdvancedMode (bool on);

} // namespace squalion::ui
