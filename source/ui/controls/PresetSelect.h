#pragma once

#include "presets/PresetFiles.h"
#include "ui/PresetDialog.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace squalion::plugin
{
class PluginProcessor;
}

namespace squalion::ui
{

/** The presets on the panel: a metal plate like the harmonic-mode selector that names the
    preset the controls hold now, a factory program or one of the player's own preset files.
    The name gets a trailing " *" once any control differs from that preset; while the controls
    match no preset and came from none it reads "Default settings". A click opens the menu:
    the factory programs, the player's presets (read again from the preset folder each time,
    sub-folders as sub-menus, files that cannot be loaded greyed with the reason), then Save,
    Save As…, Rename…, Delete…, Import… and Show preset folder. With the keyboard focus on
    it, Return, Space or Alt+Down open the menu and Up, Down, Home and End step through the
    factory programs and then the player's presets (a key that would stay on the preset shown
    does nothing); step() does the same for the ◀ ▶ buttons beside it.

    Choosing a preset does what a host's program change does, as one undoable host gesture.
    Questions (a name, replacing a file, deleting one) and failures are asked and told over the
    panel in its own look (PresetDialog), never in a modal loop: the dialog is added to the
    selector's parent, the editor.

    The programs, their names and whether the controls still hold one come from the
    processor's program interface; the owner calls refresh whenever they may have changed. */
class PresetSelect : public juce::Component
{
public:
    explicit PresetSelect (plugin::PluginProcessor& processorToShow);
    ~PresetSelect() override;

    /** What the plate shows: a program (-1 for none: the default settings), or a user preset
        (its file and name), and whether the controls were edited since. */
    struct Shown
    {
        int program = -1;
        juce::File userFile;
        juce::String userName;
        bool edited = false;

        bool isUserPreset() const noexcept { return userName.isNotEmpty(); }
        bool operator== (const Shown& other) const noexcept
        {
            return program == other.program && userFile == other.userFile && userName == other.userName && edited == other.edited;
        }
        bool operator!= (const Shown& other) const noexcept { return ! operator== (other); }
    };

    /** Reads the programs and the controls again; repaints only when what is shown changes. */
    void refresh();

    Shown getShown() const noexcept { return shown; }

    /** "Octave Squeal", "My Lead *", "Default settings" or "Default settings *". */
    juce::String getText() const;

    /** The text for screen readers: the name, followed by ", edited" when edited. */
    juce::String getAccessibleValue() const;

    /** The width that fits the longest factory name the plate can show, in capitals; longer
        names of the player's own are shortened with an ellipsis. */
    float getIdealWidth() const;

    /** The menu's result IDs: program + 1 for the programs, these for the actions, and
        firstUserPresetId + the preset's place in the listing for the player's presets. */
    enum MenuId
    {
        saveId = 100,
        saveAsId,
        renameId,
        deleteId,
        importId,
        showFolderId,
        firstUserPresetId = 1000
    };

    /** The programs in capitals (the one shown ticked), the player's presets (read from the
        folder now), then the actions. Rename and Delete are greyed unless a preset of the
        player's is shown. */
    juce::PopupMenu createMenu();

    /** The player's presets as the last menu listed them, in the menu's order. */
    const std::vector<presets::PresetListing>& getMenuListing() const noexcept { return menuListing; }

    /** Attached to this selector, at least as wide as it, with 22-pixel items. */
    juce::PopupMenu::Options menuOptions();

    /** The menu's result callback; it holds only a safe pointer to this selector. */
    std::function<void (int)> createMenuResultHandler();

    /** Opens the menu. */
    void showMenu();

    /** Does what the menu item with this result ID does; 0 (dismissed) and unknown IDs do
        nothing. */
    void handleMenuResult (int resultId);

    /** Selects a program as picking it from the menu does; an index outside the list does
        nothing. */
    void choose (int program);

    /** Loads a preset file of the player's as one undoable host gesture, or says on the panel
        why it cannot (the sound then stays as it was). */
    void chooseUserPreset (const juce::File& file);

    /** One step through the factory programs and then the player's readable presets: +1 the
        next, -1 the previous. From a preset that is in neither list, +1 starts at the first
        and -1 at the last; at either end nothing changes. */
    void step (int direction);

    /** Save (over the user preset shown; with none shown, as Save As), Save As, Rename,
        Delete, Import and Show preset folder, as the menu's items do. */
    void save();
    void saveAs();
    void rename();
    void remove();
    void import();
    void showFolder();

    /** Checks a preset file and, when it is one, copies it into the preset folder (asking
        before it replaces a preset) and loads it; otherwise says why and changes nothing. */
    void importFrom (const juce::File& file);

    /** The question or message open over the panel, or nullptr. */
    PresetDialog* getDialog() const noexcept { return dialog.get(); }

    /** Asks the player for a preset file to import and calls back with it (an empty file when
        cancelled); replaceable so that tests need no file chooser. The default opens the
        system's chooser without waiting for it. */
    std::function<void (std::function<void (const juce::File&)>)> chooseFileToImport;

    /** Shows the preset folder in the system's file manager; replaceable for tests. */
    std::function<void (const juce::File&)> revealFolder = [] (const juce::File& folder)
    { folder.revealToUser(); };

    void mouseDown (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void paint (juce::Graphics& g) override;

    /** Screen readers see a combo box titled "Preset" whose value is the accessible text and
        whose press action opens the menu. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    static constexpr int menuItemHeight = 22;

private:
    struct StepEntry
    {
        int program = -1; // a factory program, or -1 for the user preset below
        juce::File file;
    };

    Shown describeProcessor() const;
    juce::String nameOf (const Shown& what) const;
    std::vector<StepEntry> stepList() const;
    int stepPositionOf (const std::vector<StepEntry>& entries) const;
    void goTo (const StepEntry& entry);

    juce::File saveFolder() const;
    void askName (const juce::String& title, const juce::String& message, const juce::String& initialName,
                  const juce::String& acceptLabel, std::function<void (const juce::String&)> accepted);
    void confirm (const juce::String& title, const juce::String& message, const juce::String& acceptLabel, std::function<void()> accepted);
    void tell (const juce::String& title, const juce::String& message);
    PresetDialog& openDialog (std::unique_ptr<PresetDialog> newDialog);
    void closeDialog();
    void writePreset (const juce::File& file, const juce::String& name);
    void saveAsNamed (const juce::String& name);
    void renameTo (const juce::String& name);

    plugin::PluginProcessor& processor;
    Shown shown;
    std::vector<presets::PresetListing> menuListing;
    std::unique_ptr<PresetDialog> dialog;
    std::vector<std::unique_ptr<PresetDialog>> closedDialogs; // deleted after their callbacks return
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSelect)
};

} // namespace squalion::ui
