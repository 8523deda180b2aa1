#include "EditorSettings.h"

namespace squalion::ui
{

namespace
{
    const char* const advancedModeKey = "advancedMode";
} // namespace

juce::PropertiesFile::Options settingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Squalion";
    options.filenameSuffix = "settings";
    options.folderName = "KORVANE";
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

std::unique_ptr<juce::PropertiesFile> createSettingsFile()
{
    return std::make_unique<juce::PropertiesFile> (settingsFileOptions());
}

bool readAdvancedMode()
{
    const auto settings = createSettingsFile();
    return settings->getBoolValue (advancedModeKey, false);
}

void writeAdvancedMode (bool on)
{
    const auto settings = createSettingsFile();
    settings->setValue (advancedModeKey, juce::var (on));
    // A failed save changes nothing for the open window; the next editor reads what the
    // file holds.
    settings->saveIfNeeded();
}

} // namespace squalion::ui
