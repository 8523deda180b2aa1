/*
 * Shows which sound the processor now holds: a factory program, a preset file of the player's, or
 * the default settings, each marked when edited. describeProcessor works this out from the
 * processor, and refresh repaints and tells screen readers only when it changes. The menu lists
 * the programs, then the preset folder's files in nested submenus, then file actions. The listing
 * read for the menu is kept in menuListing so that a result ID can be mapped back to its file.
 * Save, rename, delete and import ask or warn through one dialog at a time, shown over the parent
 * component. Arrow, Home and End keys step through programs and then usable preset files.
 */
#include "PresetSelect.h"

#include "SelectPlate.h"
#include "compat/JuceCompat.h"
#include "plugin/PluginProcessor.h"
#include "plugin/UserPresets.h"
#include "presets/PresetName.h"
#include "ui/theme/Palette.h"

namespace squalion::ui
{

namespace
{
    // Shown when the controls match no program and no preset of the player's.
    const char* const defaultSettingsName = "Default settings";
    // Appended to the plate's text for an edited sound; getIdealWidth reserves room for it.
    const char* const editedMark = " *";
    // The screen-reader form of the edited mark, read as words instead of a symbol.
    const char* const editedWords = ", edited";
    // Suggested by Save As when the sound is neither a program nor a preset of the player's.
    const char* const newPresetName = "My preset";
    // Without a home folder there is no preset folder, and a file name alone would land in the
    // file system's root.
    const char* const noFolderMessage = "There is no preset folder: the system names no home folder for you. Nothing was written.";

    // The plate's text insets (SelectPlate): what is left for the name.
    constexpr float plateTextInsets = 42.0f;

    // Button IDs given to the dialogs and compared in their onResult callbacks.
    enum DialogAnswer
    {
        cancelAnswer = 0,
        acceptAnswer = 1
    };

    juce::String fromUtf8 (const std::string& text) { return plugin::textFromUtf8 (text); }

    juce::String quoted (const juce::String& name)
    {
        return juce::String::fromUTF8 ("\xe2\x80\x9c") + name + juce::String::fromUTF8 ("\xe2\x80\x9d");
    }

    /** A sentence from a problem told without its first capital and full stop. */
    juce::String sentence (juce::String text)
    {
        // Worked example: "file is too large" becomes "File is too large." An empty problem stays
        // empty and gets no full stop.
        if (text.isEmpty())
            return text;
        text = text.substring (0, 1).toUpperCase() + text.substring (1);
        return text.endsWithChar ('.') ? text : text + ".";
    }

    /** The text, shortened at its end with an ellipsis until it fits the width. */
    juce::String fitted (const juce::String& text, const juce::Font& font, float width)
    {
        // Text that already fits is returned as it is, with no ellipsis.
        if (compat::stringWidth (font, text) <= width)
            return text;
        const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
        int keep = text.length();
        // Drops one character at a time from the end. trimEnd keeps a space from sitting before
        // the ellipsis, and at keep 0 only the ellipsis is left.
        while (keep > 0 && compat::stringWidth (font, text.substring (0, keep).trimEnd() + ellipsis) > width)
            --keep;
        return text.substring (0, keep).trimEnd() + ellipsis;
    }

    /** A folder as the player knows it: below the home folder as "~/…" (the one place that
        differs from one person to the next). */
    juce::String shownPath (const juce::File& folder)
    {
#if JUCE_WINDOWS
        return folder.getFullPathName();
#else
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        // Example: a folder "Presets" directly in the home folder is shown as "~/Presets"; any
        // folder outside home keeps its full path.
        if (folder.isAChildOf (home))
            return "~/" + folder.getRelativePathFrom (home);
        return folder.getFullPathName();
#endif
    }

    /** The file of a preset named `name` (a name checkPresetName passed) in the folder. Joined as
        paths, not through the framework's child files: those take a name that starts with "~" for
        a home folder ("~Lead" would leave the folder). */
    juce::File presetFileIn (const juce::File& folder, const juce::String& name)
    {
        return plugin::toFile (plugin::toPath (folder) / presets::pathFromUtf8 (presets::presetFileName (name.toStdString())));
    }

    bool sameFile (const juce::File& a, const juce::File& b)
    {
        // Beyond exact equality, two existing paths that differ only in letter case count as one
        // file.
        return a == b || (a.exists() && b.exists() && a.getFullPathName().equalsIgnoreCase (b.getFullPathName()));
    }
} // namespace

PresetSelect::PresetSelect (plugin::PluginProcessor& processorToShow)
    : processor (processorToShow),
      shown (describeProcessor())
{
    setTitle ("Preset");
    // Focus can come from tabbing, so the arrow, Home and End keys in keyPressed work once the
    // player tabs here.
    setWantsKeyboardFocus (true);
    // A click opens the menu without taking the keyboard: in a host, the arrow keys stay the
    // host's until the player tabs to the selector.
    setMouseClickGrabsKeyboardFocus (false);

    // A replaceable hook: import calls it and is handed the chosen file. The chooser is held in a
    // member so it outlives this lambda while the system dialog is open.
    chooseFileToImport = [this] (std::function<void (const juce::File&)> chosen)
    {
        // The system's chooser, without waiting for it; it calls back once, with an empty
        // file when cancelled.
        fileChooser = std::make_unique<juce::FileChooser> ("Import a Squalion preset", plugin::userPresetFolder(), "*.vstpreset");
        fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                  [chosen] (const juce::FileChooser& chooser)
                                  { chosen (chooser.getResult()); });
    };
}

PresetSelect::~PresetSelect() = default;

//==============================================================================
PresetSelect::Shown PresetSelect::describeProcessor() const
{
    // Checked in order: an unedited preset of the player's, a matching program, an edited preset
    // of the player's, an edited program, then the default settings.
    const auto* user = processor.getUserPresetOrigin();
    // The user preset wins only while the parameters still hold it exactly; otherwise a program
    // may match, or it is shown as edited.
    if (user != nullptr && processor.parametersHoldUserPreset())
        return { -1, user->file, user->name, false };

    // A negative result means no program matches the current parameter values.
    const int matching = processor.findProgramMatchingParameters();
    if (matching >= 0)
    {
        // The controls may reach a program without a program change (a host's undo, its
        // automation): an edit from here is an edit of this one.
        processor.noteProgramHeld (matching);
        return { matching, {}, {}, false };
    }
    // The controls left the player's preset, so it is shown edited instead of falling back to a
    // program.
    if (user != nullptr)
        return { -1, user->file, user->name, true };

    // The controls left the program they came from, or never came from one: a fresh instance
    // holds the defaults, which are none of the programs.
    if (const int origin = processor.getOriginProgram(); origin >= 0)
        return { origin, {}, {}, true };
    // Default settings are marked edited unless the parameters still hold the defaults.
    return { -1, {}, {}, ! processor.parametersHoldDefaults() };
}

void PresetSelect::refresh()
{
    const auto now = describeProcessor();
    // Same description as before: no repaint and no accessibility event.
    if (now == shown)
        return;

    shown = now;
    repaint();
    // Screen readers learn that the value text changed.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

juce::String PresetSelect::nameOf (const Shown& what) const
{
    if (what.isUserPreset())
        return what.userName;
    // A negative program with no user preset means the default settings.
    return what.program >= 0 ? processor.getProgramName (what.program) : juce::String (defaultSettingsName);
}

juce::String PresetSelect::getText() const
{
    // Example: "Bass" edited shows "Bass *", and getAccessibleValue gives "Bass, edited".
    return nameOf (shown) + (shown.edited ? editedMark : "");
}

juce::String PresetSelect::getAccessibleValue() const
{
    return nameOf (shown) + (shown.edited ? editedWords : "");
}

float PresetSelect::getIdealWidth() const
{
    // Only the default name and the program names with the edited mark are measured. A longer
    // preset name of the player's is shortened with an ellipsis by paint.
    juce::StringArray texts { juce::String (defaultSettingsName).toUpperCase() + editedMark };
    for (int program = 0; program < processor.getNumPrograms(); ++program)
        texts.add (processor.getProgramName (program).toUpperCase() + editedMark);
    return selectPlateIdealWidth (texts);
}

//==============================================================================
juce::PopupMenu PresetSelect::createMenu()
{
    juce::PopupMenu menu;
    // A menu is a window of its own: it takes the panel's colours and font only when told.
    menu.setLookAndFeel (&getLookAndFeel());
    // Program items use IDs 1 to getNumPrograms, so handleMenuResult can test them by range first.
    // A program is ticked only when no user preset is shown.
    for (int program = 0; program < processor.getNumPrograms(); ++program)
        menu.addItem (program + 1, processor.getProgramName (program).toUpperCase(), true, ! shown.isUserPreset() && program == shown.program);

    // The folder is read now, every time: presets a host or the player put there since appear.
    menuListing = presets::listPresetFiles (plugin::toPath (plugin::userPresetFolder()), presets::squalionIdentity().classId);
    // With no usable presets in the folder, the menu has no user section and no extra separator.
    if (! menuListing.empty())
    {
        menu.addSeparator();
        // The listing is sorted by folder and then by name, so each folder's presets are one
        // run: the folder's own first, then one run per sub-folder.
        std::function<void (juce::PopupMenu&, size_t, size_t, size_t)> addLevel =
            [this, &addLevel] (juce::PopupMenu& into, size_t begin, size_t end, size_t depth)
        {
            for (size_t i = begin; i < end;)
            {
                const auto& listing = menuListing[i];
                // An entry whose folder path ends at this depth lies directly in the current
                // folder and becomes a plain item.
                if (listing.folders.size() == depth)
                {
                    const auto name = fromUtf8 (listing.name).toUpperCase();
                    // Presets the listing reports a problem with stay visible but disabled, with
                    // the problem in parentheses.
                    const bool usable = listing.problem.empty();
                    const auto text = usable ? name : name + " (" + fromUtf8 (listing.problem) + ")";
                    const bool ticked = shown.isUserPreset() && plugin::toFile (listing.file) == shown.userFile;
                    // The ID is the entry's index in menuListing plus firstUserPresetId, and
                    // handleMenuResult reverses that to find the file.
                    into.addItem (firstUserPresetId + static_cast<int> (i), text, usable, ticked);
                    ++i;
                    continue;
                }
                const auto& folder = listing.folders[depth];
                // Extends the run while entries share this folder at this depth. Example: entries
                // A, B at the top, C, D in "Bass", E in "Pads" give items A, B, a BASS submenu
                // with C and D, and a PADS submenu with E.
                size_t runEnd = i;
                while (runEnd < end && menuListing[runEnd].folders.size() > depth && menuListing[runEnd].folders[depth] == folder)
                    ++runEnd;
                juce::PopupMenu sub;
                sub.setLookAndFeel (&getLookAndFeel());
                addLevel (sub, i, runEnd, depth + 1);
                // The submenu is ticked when the shown preset lies anywhere in its run,
                // sub-folders included, so the player can follow the ticks down to it.
                const bool holdsShown = shown.isUserPreset()
                                        && std::any_of (menuListing.begin() + static_cast<std::ptrdiff_t> (i), menuListing.begin() + static_cast<std::ptrdiff_t> (runEnd),
                                                        [this] (const presets::PresetListing& l)
                                                        { return plugin::toFile (l.file) == shown.userFile; });
                into.addSubMenu (fromUtf8 (folder).toUpperCase(), sub, true, nullptr, holdsShown);
                // Skips the whole run that the recursive call has already placed in the submenu.
                i = runEnd;
            }
        };
        addLevel (menu, 0, menuListing.size(), 0);
    }

    // Rename and Delete need a preset file of the player's, so they are disabled otherwise.
    const bool user = shown.isUserPreset();
    menu.addSeparator();
    menu.addItem (saveId, "SAVE");
    menu.addItem (saveAsId, juce::String::fromUTF8 ("SAVE AS\xe2\x80\xa6"));
    menu.addItem (renameId, juce::String::fromUTF8 ("RENAME\xe2\x80\xa6"), user);
    menu.addItem (deleteId, juce::String::fromUTF8 ("DELETE\xe2\x80\xa6"), user);
    menu.addItem (importId, juce::String::fromUTF8 ("IMPORT\xe2\x80\xa6"));
    menu.addItem (showFolderId, "SHOW PRESET FOLDER");
    return menu;
}

juce::PopupMenu::Options PresetSelect::menuOptions()
{
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withMinimumWidth (getWidth())
        .withStandardItemHeight (menuItemHeight);
}

std::function<void (int)> PresetSelect::createMenuResultHandler()
{
    return [safeThis = juce::Component::SafePointer<PresetSelect> (this)] (int resultId)
    {
        if (auto* select = safeThis.getComponent())
            select->handleMenuResult (resultId);
    };
}

void PresetSelect::handleMenuResult (int resultId)
{
    // 0: the menu was dismissed.
    if (resultId <= 0)
        return;
    // Program IDs come first, so any ID up to the program count is a program whatever the action
    // IDs are.
    if (resultId <= processor.getNumPrograms())
    {
        choose (resultId - 1);
        return;
    }
    switch (resultId)
    {
        case saveId:
            save();
            return;
        case saveAsId:
            saveAs();
            return;
        case renameId:
            rename();
            return;
        case deleteId:
            remove();
            return;
        case importId:
            import();
            return;
        case showFolderId:
            showFolder();
            return;
        default:
            break;
    }
    const auto index = static_cast<size_t> (resultId - firstUserPresetId);
    // Resolved against the listing kept from the last createMenu, the one the menu was built from.
    if (resultId >= firstUserPresetId && index < menuListing.size())
        chooseUserPreset (plugin::toFile (menuListing[index].file));
}

void PresetSelect::showMenu()
{
    createMenu().showMenuAsync (menuOptions(), createMenuResultHandler());
}

//==============================================================================
void PresetSelect::choose (int program)
{
    // An index out of range does nothing.
    if (! juce::isPositiveAndBelow (program, processor.getNumPrograms()))
        return;

    processor.selectProgramFromEditor (program);
    // Brings the plate up to date right away instead of waiting for the processor to report.
    refresh();
}

void PresetSelect::chooseUserPreset (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    // The file is read and checked before the processor is touched, so a bad file leaves the sound
    // unchanged.
    const auto contents = plugin::readPresetFile (file);
    if (! contents.problem.empty())
    {
        tell ("Cannot load " + quoted (name), sentence (fromUtf8 (contents.problem)) + " The sound is as it was.");
        return;
    }
    processor.loadUserPresetFromEditor (contents.pluginState.data(), static_cast<int> (contents.pluginState.size()), { file, name });
    refresh();
    // After loading, the processor itself is asked again: if it does not now hold this file
    // unedited, the state was refused.
    if (! shown.isUserPreset() || shown.userFile != file)
        tell ("Cannot load " + quoted (name), "Its settings were refused. The sound is as it was.");
}

// Programs come first, then the folder's usable presets in listing order. The folder is read on
// every call, as for the menu.
std::vector<PresetSelect::StepEntry> PresetSelect::stepList() const
{
    std::vector<StepEntry> entries;
    for (int program = 0; program < processor.getNumPrograms(); ++program)
        entries.push_back ({ program, {} });
    for (const auto& listing : presets::listPresetFiles (plugin::toPath (plugin::userPresetFolder()), presets::squalionIdentity().classId))
        if (listing.problem.empty())
            entries.push_back ({ -1, plugin::toFile (listing.file) });
    return entries;
}

int PresetSelect::stepPositionOf (const std::vector<StepEntry>& entries) const
{
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        // The edited flag is not compared, so an edited program or preset still finds its place
        // for stepping.
        if (shown.isUserPreset() ? (entry.program < 0 && entry.file == shown.userFile) : (entry.program >= 0 && entry.program == shown.program))
            return static_cast<int> (i);
    }
    return -1;
}

void PresetSelect::goTo (const StepEntry& entry)
{
    if (entry.program >= 0)
        choose (entry.program);
    else
        chooseUserPreset (entry.file);
}

void PresetSelect::step (int direction)
{
    const auto entries = stepList();
    if (entries.empty() || direction == 0)
        return;
    const int count = static_cast<int> (entries.size());
    // -1 when the shown sound is the default settings or a preset that is not in the list.
    const int current = stepPositionOf (entries);
    // Worked numbers: with five entries, at position 4 a step down stays at 4 and nothing happens.
    // From -1, a step down goes to the first entry and a step up to the last.
    const int target = current < 0 ? (direction > 0 ? 0 : count - 1) : juce::jlimit (0, count - 1, current + (direction > 0 ? 1 : -1));
    // A step that stays on the preset shown (at the end of the list) moves nothing: choosing it
    // again would throw its edits away.
    if (target != current)
        goTo (entries[static_cast<size_t> (target)]);
}

//==============================================================================
juce::File PresetSelect::saveFolder() const
{
    // Save As keeps a preset of the player's beside the one it came from (a sub-folder the
    // player made); everything else goes to the preset folder itself.
    const auto root = plugin::userPresetFolder();
    // A preset outside the preset folder does not lead to saving beside it; it goes to the folder
    // itself.
    if (shown.isUserPreset() && shown.userFile.isAChildOf (root))
        return shown.userFile.getParentDirectory();
    return root;
}

void PresetSelect::save()
{
    // Writes over the file only while a preset of the player's is shown; in any other case it asks
    // for a name.
    if (const auto* user = processor.getUserPresetOrigin(); user != nullptr && shown.isUserPreset())
        writePreset (user->file, user->name);
    else
        saveAs();
}

void PresetSelect::saveAs()
{
    // A program's name is offered as a starting point; the new file does not replace the program.
    const auto initial = shown.isUserPreset() ? shown.userName : shown.program >= 0 ? nameOf (shown)
                                                                                    : juce::String (newPresetName);
    askName ("Save preset", "Name the sound as it is now. It is kept in " + shownPath (saveFolder()) + ".", initial, "Save",
             [this] (const juce::String& name)
             { saveAsNamed (name); });
}

void PresetSelect::saveAsNamed (const juce::String& name)
{
    // An empty File is how a missing preset folder shows up here (see noFolderMessage).
    if (saveFolder() == juce::File())
    {
        tell ("Cannot save " + quoted (name), noFolderMessage);
        return;
    }
    const auto file = presetFileIn (saveFolder(), name);
    // An existing file is replaced only after the player confirms; the confirm callback keeps its
    // own copies of file and name.
    if (file.exists())
    {
        confirm ("Replace " + quoted (name) + "?", "A preset with this name is already in the folder. Replace it with the sound as it is now?", "Replace",
                 [this, file, name]
                 { writePreset (file, name); });
        return;
    }
    writePreset (file, name);
}

void PresetSelect::writePreset (const juce::File& file, const juce::String& name)
{
    // Written atomically, so a failed save leaves any file already at that path as it was.
    const auto result = presets::writeFileAtomically (plugin::toPath (file), plugin::presetFileOf (processor, name));
    if (! result.ok)
    {
        tell ("Cannot save " + quoted (name), sentence (fromUtf8 (result.problem)) + " Any preset already there is as it was.");
        return;
    }
    // The processor now counts the new file as its origin, so refresh shows it unedited.
    processor.noteUserPresetHeld ({ file, name });
    refresh();
}

void PresetSelect::rename()
{
    // The menu disables Rename when no preset of the player's is shown; this check keeps other
    // callers out too.
    if (! shown.isUserPreset())
        return;
    askName ("Rename preset", "A new name for " + quoted (shown.userName) + ".", shown.userName, "Rename",
             [this] (const juce::String& name)
             { renameTo (name); });
}

void PresetSelect::renameTo (const juce::String& name)
{
    const auto from = shown.userFile;
    // The new file stays in the same folder as the old one.
    const auto to = presetFileIn (from.getParentDirectory(), name);
    // An unchanged name is no rename and produces no dialog.
    if (to == from)
        return;
    // Another preset of that name is never replaced by a rename; a change of case alone
    // (the same file on some systems) is no other preset.
    if (to.exists() && ! sameFile (to, from))
    {
        tell ("Cannot rename " + quoted (shown.userName), "A preset named " + quoted (name) + " is already in the folder. Nothing has changed.");
        return;
    }
    std::error_code error;
    std::filesystem::rename (plugin::toPath (from), plugin::toPath (to), error);
    if (error)
    {
        tell ("Cannot rename " + quoted (shown.userName), sentence (juce::String (error.message())) + " Nothing has changed.");
        return;
    }
    // The processor learns the new file and name, so the origin is not lost with the old path.
    processor.noteUserPresetRenamed ({ to, name });
    refresh();
}

void PresetSelect::remove()
{
    if (! shown.isUserPreset())
        return;
    // Copied now: the confirm callback may run after shown has changed.
    const auto file = shown.userFile;
    const auto name = shown.userName;
    confirm ("Delete " + quoted (name) + "?", "Its file is removed from your preset folder. The sound you hear stays as it is.", "Delete",
             [this, file, name]
             {
#if JUCE_WINDOWS
                 // The Recycle Bin, so that a slip can be mended.
                 if (! file.moveToTrash())
                     file.deleteFile();
#else
            // Removed outright: the framework's wastebasket here takes the file's name as a
            // path of its own (a name starting with "~" would move it out of the folder
            // instead) and writes no record a file manager could restore it from.
            std::error_code ignored;
            std::filesystem::remove (plugin::toPath (file), ignored);
#endif
                 // Success is judged by the file being gone, whichever removal path was taken and
                 // whatever it reported.
                 if (file.existsAsFile())
                 {
                     tell ("Cannot delete " + quoted (name), "The file could not be removed: " + file.getFullPathName());
                     return;
                 }
                 // The processor forgets the origin only when it is the deleted file, so a later
                 // Save does not recreate it.
                 if (const auto* user = processor.getUserPresetOrigin(); user != nullptr && user->file == file)
                     processor.forgetUserPreset();
                 refresh();
             });
}

void PresetSelect::import()
{
    if (chooseFileToImport == nullptr)
        return;
    chooseFileToImport ([safeThis = juce::Component::SafePointer<PresetSelect> (this)] (const juce::File& file)
                        {
                            // An empty file means the chooser was cancelled; a selector destroyed
                            // meanwhile drops the result.
                            if (auto* select = safeThis.getComponent(); select != nullptr && file != juce::File())
                                select->importFrom (file); });
}

void PresetSelect::importFrom (const juce::File& file)
{
    // Checked before anything is copied, so a file that cannot be loaded never reaches the preset
    // folder.
    const auto contents = plugin::readPresetFile (file);
    if (! contents.problem.empty())
    {
        tell ("Cannot import " + quoted (file.getFileName()), sentence (fromUtf8 (contents.problem)) + " The sound is as it was.");
        return;
    }

    const auto root = plugin::userPresetFolder();
    if (root == juce::File())
    {
        tell ("Cannot import " + quoted (file.getFileName()), noFolderMessage);
        return;
    }
    // A file already inside the preset folder is loaded where it is, not copied.
    if (file.isAChildOf (root))
    {
        chooseUserPreset (file);
        return;
    }

    // The file's name becomes the preset's, made safe.
    const auto name = fromUtf8 (presets::checkPresetName (file.getFileNameWithoutExtension().toStdString()).suggestion);
    const auto target = presetFileIn (root, name);
    // Captures by value because it may run later, from the Replace confirmation.
    const auto copyIn = [this, file, target, name]
    {
        juce::MemoryBlock bytes;
        // The file is read again here and checked against the size limit, since it may have
        // changed since it was checked.
        if (file.getSize() > static_cast<juce::int64> (presets::maxPresetFileBytes) || ! file.loadFileAsData (bytes))
        {
            tell ("Cannot import " + quoted (file.getFileName()), "The file could not be read again. The sound is as it was.");
            return;
        }
        const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
        const auto result = presets::writeFileAtomically (plugin::toPath (target), presets::Bytes (data, data + bytes.getSize()));
        if (! result.ok)
        {
            tell ("Cannot import " + quoted (file.getFileName()), sentence (fromUtf8 (result.problem)) + " The sound is as it was.");
            return;
        }
        // Loading the copy, not the original, makes the shown preset the one in the folder.
        chooseUserPreset (target);
    };
    if (target.exists())
    {
        confirm ("Replace " + quoted (name) + "?", "A preset with this name is already in the folder. Replace it with the imported one?", "Replace", copyIn);
        return;
    }
    copyIn();
}

void PresetSelect::showFolder()
{
    const auto folder = plugin::userPresetFolder();
    // createDirectory is also expected to succeed for a folder that already exists, so only a
    // failure to create it is reported.
    if (folder == juce::File() || ! folder.createDirectory())
    {
        tell ("Cannot show the preset folder", "It could not be created: " + folder.getFullPathName());
        return;
    }
    // The window that reveals the folder is supplied by the owner; with no hook, nothing opens.
    if (revealFolder != nullptr)
        revealFolder (folder);
}

//==============================================================================
PresetDialog& PresetSelect::openDialog (std::unique_ptr<PresetDialog> newDialog)
{
    // Only one dialog is up at a time: a new one first puts any open one away.
    closeDialog();
    dialog = std::move (newDialog);
    if (auto* parent = getParentComponent())
    {
        // The dialog covers the whole parent, so the controls below cannot be reached until it
        // closes. Without a parent it is kept but never shown.
        dialog->setBounds (parent->getLocalBounds());
        parent->addAndMakeVisible (*dialog);
        dialog->toFront (true);
    }
    return *dialog;
}

void PresetSelect::closeDialog()
{
    if (dialog == nullptr)
        return;
    // The dialog may be inside its own button's callback: hide it now, delete it later.
    dialog->setVisible (false);
    // Kept alive in closedDialogs until the message loop comes round, so a button callback running
    // inside the dialog does not delete the object it belongs to.
    closedDialogs.push_back (std::move (dialog));
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<PresetSelect> (this)]
                                     {
                                         // Runs only if the selector still exists.
                                         if (auto* select = safeThis.getComponent())
                                             select->closedDialogs.clear(); });
}

void PresetSelect::askName (const juce::String& title, const juce::String& message, const juce::String& initialName,
                            const juce::String& acceptLabel, std::function<void (const juce::String&)> accepted)
{
    auto& asked = openDialog (std::make_unique<PresetDialog> (title, message));
    asked.addButton (acceptLabel, acceptAnswer);
    asked.addButton ("Cancel", cancelAnswer);
    // Checks every edit and shows the problem with a suggested name, or clears both once the name
    // is valid.
    asked.onNameEdited = [&asked] (const juce::String& name)
    {
        const auto check = presets::checkPresetName (name.toStdString());
        asked.setProblem (check.ok ? juce::String() : sentence (fromUtf8 (check.problem)), check.ok ? juce::String() : fromUtf8 (check.suggestion));
    };
    asked.addNameField (initialName);
    asked.onResult = [this, &asked, accepted] (int answer)
    {
        // The name is read before closeDialog, while the field still holds the player's text.
        const auto name = asked.getName();
        closeDialog();
        // The name is checked once more on accept, so the callback never receives an invalid name.
        if (answer == acceptAnswer && presets::checkPresetName (name.toStdString()).ok)
            accepted (name);
    };
}

void PresetSelect::confirm (const juce::String& title, const juce::String& message, const juce::String& acceptLabel, std::function<void()> accepted)
{
    auto& asked = openDialog (std::make_unique<PresetDialog> (title, message));
    asked.addButton (acceptLabel, acceptAnswer);
    asked.addButton ("Cancel", cancelAnswer);
    asked.onResult = [this, accepted] (int answer)
    {
        closeDialog();
        if (answer == acceptAnswer)
            accepted();
    };
}

void PresetSelect::tell (const juce::String& title, const juce::String& message)
{
    auto& told = openDialog (std::make_unique<PresetDialog> (title, message));
    told.addButton ("OK", acceptAnswer);
    // The only button closes the dialog, whatever answer it reports.
    told.onResult = [this] (int)
    { closeDialog(); };
    // Announced with high priority so a screen reader reads the problem at once.
    if (auto* handler = told.getAccessibilityHandler())
        handler->postAnnouncement (title + ". " + message, juce::AccessibilityHandler::AnnouncementPriority::high);
}

//==============================================================================
void PresetSelect::mouseDown (const juce::MouseEvent&)
{
    showMenu();
}

bool PresetSelect::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    const int code = key.getKeyCode();

    // Checked before the modifier test, so Alt+Down still opens the menu.
    if (code == juce::KeyPress::returnKey || code == juce::KeyPress::spaceKey
        || (code == juce::KeyPress::downKey && modifiers.isAltDown()))
    {
        showMenu();
        return true;
    }

    // Any other key with a modifier goes back to the host or the parent as a shortcut.
    if (modifiers.isAnyModifierKeyDown())
        return false;

    if (code == juce::KeyPress::escapeKey)
    {
        // Escape gives the keyboard back, so the arrow keys return to the host.
        giveAwayKeyboardFocus();
        return true;
    }

    if (code == juce::KeyPress::downKey || code == juce::KeyPress::upKey)
    {
        step (code == juce::KeyPress::downKey ? 1 : -1);
        return true;
    }
    if (code == juce::KeyPress::homeKey || code == juce::KeyPress::endKey)
    {
        const auto entries = stepList();
        // Returning false with nothing to go to lets the key pass on.
        if (entries.empty())
            return false;
        const int target = code == juce::KeyPress::homeKey ? 0 : static_cast<int> (entries.size()) - 1;
        // A key that stays on the preset shown moves nothing: choosing it again would throw its
        // edits away. Choosing it from the menu still does that.
        if (target != stepPositionOf (entries))
            goTo (entries[static_cast<size_t> (target)]);
        return true;
    }
    // Unhandled keys go on to the parent.
    return false;
}

// The focus ring is drawn only while focused, so gaining or losing focus needs a repaint.
void PresetSelect::focusGained (FocusChangeType) { repaint(); }
void PresetSelect::focusLost (FocusChangeType) { repaint(); }

void PresetSelect::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // The width left after plateTextInsets decides how much of the name is kept before the
    // ellipsis.
    paintSelectPlate (g, bounds, fitted (getText().toUpperCase(), selectPlateFont(), bounds.getWidth() - plateTextInsets));

    if (hasKeyboardFocus (false))
    {
        // Engraved ring just inside the plate's edge: the keyboard is here.
        g.setColour (theme::selectInk.withAlpha (0.6f));
        g.drawRoundedRectangle (bounds.reduced (1.0f), 3.0f, 1.2f);
    }
}

std::unique_ptr<juce::AccessibilityHandler> PresetSelect::createAccessibilityHandler()
{
    struct PresetValue final : juce::AccessibilityTextValueInterface
    {
        explicit PresetValue (PresetSelect& s) : select (s) {}

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return select.getAccessibleValue(); }
        void setValueAsString (const juce::String&) override {}

        PresetSelect& select;
    };

    // Both press and show-menu open the same menu as a click.
    auto actions = juce::AccessibilityActions()
                       .addAction (juce::AccessibilityActionType::press, [this]
                                   { showMenu(); })
                       .addAction (juce::AccessibilityActionType::showMenu, [this]
                                   { showMenu(); });
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::comboBox, std::move (actions),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<PresetValue> (*this) });
}

} // namespace squalion::ui
