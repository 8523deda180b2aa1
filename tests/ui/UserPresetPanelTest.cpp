/*
 * Exercises the editor's user preset handling against a real folder inside a temporary home. The
 * fixture first makes a fresh home, then reads the preset folder from it, then creates an editor
 * over one processor, so each test starts with no preset files. TearDown destroys the editor,
 * pumps messages and restores the folder's permissions before the home goes. Tests act through
 * PresetSelect's menu result IDs, its dialog's name field and buttons, and the arrow buttons. They
 * then compare menus flattened to text by entriesOf and describe, file bytes, and processor state
 * bytes, while RecordingHost stands in for a host that listens to parameter gestures.
 */
#include "plugin/StateTestSupport.h"
#include "plugin/UserPresets.h"
#include "presets/PresetIdentity.h"
#include "support/MessagePump.h"
#include "support/TemporaryHome.h"
#include "ui/ControlTestSupport.h"
#include "ui/PluginEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include <csignal>
#include <iostream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The player's own presets on the panel: the menu as the folder holds it, the dialogs that save,
// rename, delete and import, the ◀ ▶ buttons and the edited mark, each driven as a player would
// and checked on disk and in the processor's state.

namespace squalion::test
{
namespace
{
    using ui::PresetDialog;
    using ui::PresetSelect;

    // Button indices handed to a dialog's press: 1 is the confirming button (Save, Delete, Replace
    // or OK) and 0 is Cancel.
    constexpr int accept = 1;
    constexpr int cancel = 0;

    // A plain copy of one popup menu item, so that a whole menu tree can be compared or printed
    // after the PopupMenu is gone.
    struct MenuEntry
    {
        int itemID;
        juce::String text;
        bool enabled;
        bool ticked;
        std::vector<MenuEntry> sub;
        bool separator;
    };

    // Walks the menu with JUCE's item iterator and recurses into each sub-menu, so nested folders
    // come back as nested entries.
    std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> entries;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            entries.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked,
                                 item.subMenu != nullptr ? entriesOf (*item.subMenu) : std::vector<MenuEntry> {}, item.isSeparator });
        }
        return entries;
    }

    /** The menu as a line of text: items by their text, "-" for a separator, a sub-menu's items
        in brackets, "(off)" after a greyed item and "(ticked)" after the ticked one. */
    std::string describe (const std::vector<MenuEntry>& entries)
    {
        std::string text;
        for (const auto& entry : entries)
        {
            // Every entry after the first, separators included, is preceded by " | ", which the
            // expected strings in the tests rely on.
            if (! text.empty())
                text += " | ";
            // A separator is written as "-" alone; its text and flags are ignored.
            if (entry.separator)
            {
                text += "-";
                continue;
            }
            text += entry.text.toStdString();
            if (! entry.sub.empty())
                text += " [" + describe (entry.sub) + "]";
            if (! entry.enabled)
                text += " (off)";
            if (entry.ticked)
                text += " (ticked)";
        }
        return text;
    }

    // Reads a whole file so that tests can check byte for byte that a preset was left untouched.
    juce::MemoryBlock fileBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** What a host records of the parameters: gestures, changes, and each value as its
        gesture began, so that it can undo the gesture as a host's undo does. */
    struct RecordingHost final : juce::AudioProcessorListener
    {
        // Registers itself in the constructor and unregisters in the destructor, so its lifetime
        // must stay inside the processor's.
        explicit RecordingHost (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~RecordingHost() override { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            // Logs only the parameter index, as "value N"; the new value is not kept, because the
            // tests check order and counts.
            events.push_back ("value " + std::to_string (index));
        }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            events.push_back ("begin " + std::to_string (index));
            // Stores the parameter's value when its gesture begins. A later gesture on the same
            // index overwrites it, so undo returns to the most recent start point.
            valuesAtBegin[index] = processor.getParameters()[index]->getValue();
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            events.push_back ("end " + std::to_string (index));
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        /** The host's undo of the last gesture: every parameter back where it began. */
        void undo()
        {
            // Stops listening while values are restored, so the restoring changes are not logged
            // and do not overwrite valuesAtBegin.
            processor.removeListener (this);
            for (const auto& [index, value] : valuesAtBegin)
                processor.getParameters()[index]->setValueNotifyingHost (value);
            processor.addListener (this);
        }

        // Counts the events that start with `prefix`; rfind at position 0 succeeds only when the
        // string begins with it.
        size_t count (const std::string& prefix) const
        {
            return static_cast<size_t> (std::count_if (events.begin(), events.end(), [&prefix] (const std::string& e)
                                                       { return e.rfind (prefix, 0) == 0; }));
        }

        juce::AudioProcessor& processor;
        std::vector<std::string> events;
        std::map<int, float> valuesAtBegin;
    };

    /** An editor in its own empty home folder, with the user's preset folder inside it. */
    class UserPresetPanel : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The home must exist before userPresetFolder is read, so that the folder lies inside
            // it; the editor is built last, over the fixture's processor.
            home.emplace();
            ASSERT_TRUE (home->isReady());
            folder = plugin::userPresetFolder();
            editor = std::make_unique<ui::PluginEditor> (processor);
        }

        void TearDown() override
        {
            editor.reset();
            pumpMessages (20); // the dialogs closed meanwhile are deleted
            // A test may leave the folder read-only (mode 0555); write permission is restored
            // before the temporary home is released.
            makeWritable (folder);
            home.reset();
        }

        static void makeWritable (const juce::File& f)
        {
            // Only an existing directory is changed, and it is given 0755.
            if (f.isDirectory())
                ::chmod (f.getFullPathName().toRawUTF8(), 0755);
        }

        PresetSelect& select() { return editor->getPresetSelect(); }
        void poll() { editor->pollEngineState(); }
        PresetDialog* dialog() { return select().getDialog(); }

        /** A preset file of a sound in the folder: `relative` like "Live/Stage Lead". */
        juce::File writePreset (const juce::String& relative, const std::function<void (PluginProcessor&)>& dial)
        {
            // The sound is dialled into a separate processor, so the fixture's processor and
            // editor are not changed by writing a file.
            PluginProcessor source;
            dial (source);
            const auto file = folder.getChildFile (relative + ".vstpreset");
            // The name stored inside the file is the file name without extension, so "Live/Stage
            // Lead" stores "Stage Lead".
            const auto result = presets::writeFileAtomically (plugin::toPath (file), plugin::presetFileOf (source, file.getFileNameWithoutExtension()));
            EXPECT_TRUE (result.ok) << result.problem;
            return file;
        }

        juce::File writeBytes (const juce::String& relative, const void* data, size_t size)
        {
            const auto file = folder.getChildFile (relative);
            // Creates any sub-folder the relative path names before writing the raw bytes.
            file.getParentDirectory().createDirectory();
            EXPECT_TRUE (file.replaceWithData (data, size));
            return file;
        }

        /** Save As through its dialog, typing the name and pressing Save. */
        void saveAs (const juce::String& name)
        {
            select().handleMenuResult (PresetSelect::saveAsId);
            // An ASSERT inside this helper returns only from the helper, so the calling test
            // carries on after a failure.
            ASSERT_NE (dialog(), nullptr);
            ASSERT_TRUE (dialog()->hasNameField());
            dialog()->setNameText (name);
            EXPECT_TRUE (dialog()->press (accept)) << "Save pressed for " << name;
        }

        // Held in an optional so that SetUp can create the home and TearDown can destroy it at
        // chosen points.
        std::optional<test::TemporaryHome> home;
        juce::File folder;
        PluginProcessor processor;
        std::unique_ptr<ui::PluginEditor> editor;
    };

    // Three sounds used to fill presets; each sets different parameters so their files differ.
    void slowOctave (PluginProcessor& p) { dialInASound (p); }
    void glassBloom (PluginProcessor& p)
    {
        setParameter (p, "feedback_amount", 0.9f);
        setParameter (p, "wander", 0.8f);
    }
    void stageLead (PluginProcessor& p)
    {
        setParameter (p, "harmonic_mode", 3.0f);
        setParameter (p, "release", 4.0f);
    }
} // namespace

TEST_F (UserPresetPanel, TheMenuListsFactoryThenThePlayersPresetsSortedWithSubFoldersAndUnreadableOnesGreyed)
{
    writePreset ("slow octave", slowOctave);
    writePreset ("Glass Bloom", glassBloom);
    writePreset ("Live/Stage Lead", stageLead);
    const auto good = fileBytes (folder.getChildFile ("Glass Bloom.vstpreset"));
    // Half of a valid preset's bytes makes a file that is cut short.
    writeBytes ("Cut.vstpreset", good.getData(), good.getSize() / 2);
    // A file without the preset extension, which must not appear in the menu.
    writeBytes ("notes.txt", "not a preset", 12);
    // A dot-prefixed name, which must be left out even though its contents are a full valid
    // preset.
    writeBytes (".hidden.vstpreset", good.getData(), good.getSize());

    const auto factory = std::string ("NATURAL SUSTAIN | CLASSIC ROCK FEEDBACK | OCTAVE SQUEAL | HARMONIC CHAOS | AMBIENT DRONE");
    const auto actions = std::string (" | - | SAVE | SAVE AS\xe2\x80\xa6 | RENAME\xe2\x80\xa6 (off) | DELETE\xe2\x80\xa6 (off) | IMPORT\xe2\x80\xa6 | SHOW PRESET FOLDER");
    const auto menu = describe (entriesOf (select().createMenu()));
    EXPECT_EQ (menu, factory + " | - | CUT (it is cut short) (off) | GLASS BLOOM | SLOW OCTAVE | LIVE [STAGE LEAD]" + actions)
        << "case-insensitive order, the sub-folder as a sub-menu, the cut file greyed with its reason, the hidden one and the text file left out";

    // The folder is read again each time the menu opens: a file a host saved since appears, a
    // removed one goes; loading one ticks it (inside its sub-menu too) and enables Rename and Delete.
    folder.getChildFile ("Cut.vstpreset").deleteFile();
    writePreset ("Another", glassBloom);
    select().chooseUserPreset (folder.getChildFile ("Live/Stage Lead.vstpreset"));
    const auto again = describe (entriesOf (select().createMenu()));
    // A loaded preset inside a sub-folder ticks both its own item and the sub-menu's item; with a
    // user preset loaded, Rename and Delete are no longer greyed.
    EXPECT_EQ (again, factory + " | - | ANOTHER | GLASS BLOOM | SLOW OCTAVE | LIVE [STAGE LEAD (ticked)] (ticked)"
                          + " | - | SAVE | SAVE AS\xe2\x80\xa6 | RENAME\xe2\x80\xa6 | DELETE\xe2\x80\xa6 | IMPORT\xe2\x80\xa6 | SHOW PRESET FOLDER");

    // Choosing an item of the menu loads that file.
    const auto& listing = select().getMenuListing();
    const auto glass = std::find_if (listing.begin(), listing.end(), [] (const presets::PresetListing& l)
                                     { return l.name == "Glass Bloom"; });
    ASSERT_NE (glass, listing.end());
    // Calls the handler the menu would call, without opening a popup.
    select().createMenuResultHandler() (PresetSelect::firstUserPresetId + static_cast<int> (glass - listing.begin()));
    EXPECT_EQ (select().getText(), "Glass Bloom");
    EXPECT_FLOAT_EQ (valueOf (processor, "wander"), 0.8f);
}

TEST_F (UserPresetPanel, HostileFilesInTheFolderAreGreyedOrLeftOutAndLoadingOneChangesNothing)
{
    writePreset ("Good", glassBloom);
    ASSERT_TRUE (folder.createDirectory());
    // Builds the full path for a name in the preset folder, as a std::string for the POSIX calls
    // below.
    const auto path = [this] (const char* name)
    { return folder.getChildFile (name).getFullPathName().toStdString(); };

    struct Case
    {
        const char* what;
        std::function<std::string()> make; // returns the file's path
        bool listed; // false: not in the menu at all
    };
    // Each case makes one file that cannot be read as a preset. Every one except the folder must
    // be listed but greyed, and loading it must be refused.
    const Case cases[] = {
        { "a pipe named like a preset", [&path]
          {
              const auto p = path ("Pipe.vstpreset");
              ::mkfifo (p.c_str(), 0644);
              return p;
          },
          true },
        { "a sparse file of four gigabytes", [&path]
          {
              const auto p = path ("Huge.vstpreset");
              std::FILE* f = std::fopen (p.c_str(), "wb");
              if (f != nullptr)
              {
                  // Seeks 4 × 2^30 bytes in and writes one byte, so the file claims to be just
                  // over four gigabytes while storing almost nothing.
                  std::fseek (f, 4L << 30, SEEK_SET);
                  std::fputc (0, f);
                  std::fclose (f);
              }
              return p;
          },
          true },
        { "a name that is not UTF-8", [this]
          {
              // The bytes 0xff and 0xfe never occur in valid UTF-8, so this file name cannot be
              // decoded as UTF-8.
              const auto p = folder.getFullPathName().toStdString() + "/Bad\xff\xfe.vstpreset";
              std::FILE* f = std::fopen (p.c_str(), "wb");
              if (f != nullptr)
                  std::fclose (f);
              return p;
          },
          true },
        { "an empty file", [&path]
          {
              const auto p = path ("Empty.vstpreset");
              std::FILE* f = std::fopen (p.c_str(), "wb");
              if (f != nullptr)
                  std::fclose (f);
              return p;
          },
          true },
        { "a folder named like a preset", [&path]
          {
              const auto p = path ("Folder.vstpreset");
              ::mkdir (p.c_str(), 0755);
              return p;
          },
          false },
    };

    // Loads a readable preset first, so the state to compare against and the name shown after
    // stepping are known.
    select().chooseUserPreset (folder.getChildFile ("Good.vstpreset"));
    const auto sound = saveState (processor);
    for (const auto& c : cases)
    {
        const auto made = c.make();
        // The menu is built again after each new file, because building it rereads the folder and
        // refreshes the listing.
        const auto menu = entriesOf (select().createMenu());
        const auto& listing = select().getMenuListing();
        const auto found = std::find_if (listing.begin(), listing.end(), [&made] (const presets::PresetListing& l)
                                         { return l.file.string() == made; });
        EXPECT_EQ (found != listing.end(), c.listed) << c.what;
        if (found != listing.end())
        {
            EXPECT_FALSE (found->problem.empty()) << c.what << ": greyed with a reason";
            // The greyed item is chosen anyway by its ID, to check that loading it is refused and
            // not just hidden.
            select().handleMenuResult (PresetSelect::firstUserPresetId + static_cast<int> (found - listing.begin()));
            ASSERT_NE (dialog(), nullptr) << c.what << ": a refusal is told";
            EXPECT_TRUE (dialog()->getTitleText().startsWith ("Cannot load")) << c.what;
            dialog()->press (accept);
        }
        // Failed loads must leave the state bytes exactly as they were after loading Good.
        EXPECT_EQ (saveState (processor), sound) << c.what << ": the sound is as it was";

        // Stepping never lands on it.
        select().step (+1);
        EXPECT_EQ (select().getText(), "Good") << c.what << ": the last readable preset stays";
        std::error_code ignored;
        // The error_code overload reports failure instead of throwing, and it removes the folder
        // case too, so each case starts with only Good present.
        std::filesystem::remove (made, ignored);
    }
}

TEST_F (UserPresetPanel, ASoundSavedOnThePanelLoadsInAFreshInstanceWithTheSameStateBytes)
{
    dialInASound (processor);
    // Lets the editor see the dialled values before saving.
    poll();
    saveAs ("Slow Octave");
    EXPECT_EQ (dialog(), nullptr) << "no question: the name was free";
    const auto file = folder.getChildFile ("Slow Octave.vstpreset");
    ASSERT_TRUE (file.existsAsFile()) << "the folder is made when first needed";
    EXPECT_EQ (select().getText(), "Slow Octave") << "the plate names the preset just saved";

    PluginProcessor fresh;
    // The fresh processor gets an editor of its own, so the file is loaded through the same panel
    // path a player would use.
    ui::PluginEditor freshEditor (fresh);
    freshEditor.getPresetSelect().chooseUserPreset (file);
    EXPECT_EQ (saveState (fresh), saveState (processor)) << "state bytes after loading it in a fresh instance";
    EXPECT_EQ (freshEditor.getPresetSelect().getText(), "Slow Octave");
    EXPECT_EQ (freshEditor.getPresetSelect().getDialog(), nullptr) << "nothing to tell";
}

TEST_F (UserPresetPanel, NamesThatPassAreSavedRenamedAndDeletedInsideThePresetFolder)
{
    // Names a file system or a path parser could take for something else: "~…" is a home
    // folder to the framework's child files, "$…" and "%…%" are variables to shells.
    const char* const names[] = { "~Lead", "~", "~root", "Ünïcødé ☂ lead", " Leading space", "$HOME", "%USERPROFILE%", "a.b.c", "-rf" };
    // A wastebasket as desktops keep one, which a delete could move the file into.
    ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Trash/files").createDirectory());
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Counts the entries in the working folder before the saves; a file written through a misread
    // name would raise this count.
    const auto cwdBefore = cwd.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size();
    const auto onlyPresetIn = [this]
    {
        const auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
        // Returns the file name when exactly one file is present, and otherwise the count, so "0
        // files" means the folder is empty.
        return files.size() == 1 ? files[0].getFileName() : juce::String (files.size()) + " files";
    };
    for (const auto* typed : names)
    {
        const auto name = juce::String::fromUTF8 (typed);
        saveAs (name);
        EXPECT_EQ (dialog(), nullptr) << typed;
        EXPECT_EQ (onlyPresetIn(), name + ".vstpreset") << typed << ": saved in the folder";
        EXPECT_EQ (select().getText(), name) << typed;

        select().handleMenuResult (PresetSelect::renameId);
        ASSERT_NE (dialog(), nullptr);
        dialog()->setNameText (name + "2");
        dialog()->press (accept);
        EXPECT_EQ (onlyPresetIn(), name + "2.vstpreset") << typed << ": renamed in place";

        select().handleMenuResult (PresetSelect::deleteId);
        ASSERT_NE (dialog(), nullptr);
        dialog()->press (accept);
        EXPECT_EQ (onlyPresetIn(), "0 files") << typed << ": deleted";
        // Removes the whole folder so each name starts from nothing, which also makes every first
        // save create the folder again.
        folder.deleteRecursively();
    }
    EXPECT_EQ (cwd.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), cwdBefore) << "nothing written in the working folder";
}

TEST_F (UserPresetPanel, ABadNameIsExplainedWithACorrectedNameTheSaveTakes)
{
    struct Case
    {
        const char* typed;
        const char* reasonContains;
        const char* offered;
    };
    // Each case gives the typed name, a fragment the problem text must contain, and the corrected
    // name the dialog must offer.
    const Case cases[] = {
        { "", "empty", "My preset" },
        { "   ", "only spaces", "My preset" },
        { "Lead/Rhythm", "which file names cannot hold", "Lead-Rhythm" },
        { "Why?", "which file names cannot hold", "Why-" },
        { "..", "\"..\"", "My preset" },
        { "Solo.", "ends in a dot", "Solo" },
        { "Solo ", "ends in a space", "Solo" },
        { "CON", "Windows keeps the name CON", "CON preset" },
        { "tab\there", "control character", "tab here" },
    };
    for (const auto& c : cases)
    {
        select().handleMenuResult (PresetSelect::saveAsId);
        ASSERT_NE (dialog(), nullptr);
        dialog()->setNameText (juce::String::fromUTF8 (c.typed));
        EXPECT_TRUE (dialog()->getProblem().contains (c.reasonContains)) << c.typed << ": " << dialog()->getProblem();
        EXPECT_EQ (dialog()->getSuggestion(), juce::String::fromUTF8 (c.offered)) << c.typed;
        // Only one case is saved as an image, so the look of the refusal can be inspected.
        if (juce::String (c.typed) == "Lead/Rhythm")
        {
            EXPECT_TRUE (saveArtefact (renderComponent (*dialog()), "preset-dialog-bad-name.png"));
        }
        // press returns false while the name is refused, and the dialog stays open.
        EXPECT_FALSE (dialog()->press (accept)) << c.typed << ": Save waits for a good name";
        EXPECT_FALSE (folder.getChildFile (juce::String::fromUTF8 (c.typed) + ".vstpreset").existsAsFile()) << c.typed;

        dialog()->setNameText (dialog()->getSuggestion()); // as the offered name's link does
        EXPECT_EQ (dialog()->getProblem(), "") << c.typed;
        EXPECT_TRUE (dialog()->press (accept)) << c.typed;
        EXPECT_TRUE (folder.getChildFile (juce::String::fromUTF8 (c.offered) + ".vstpreset").existsAsFile()) << c.typed;
        EXPECT_EQ (select().getText(), juce::String::fromUTF8 (c.offered)) << c.typed;
        // Removes the saved file, so the recursive count at the end proves that no other file was
        // written.
        folder.getChildFile (juce::String::fromUTF8 (c.offered) + ".vstpreset").deleteFile();
    }
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, true, "*").size(), 0) << "nothing else was written";
}

TEST_F (UserPresetPanel, SavingOverAPresetAsksFirstAndCancelKeepsTheOldFile)
{
    const auto file = writePreset ("Glass Bloom", glassBloom);
    const auto old = fileBytes (file);
    dialInASound (processor);

    // The file already exists, so the dialog switches to a replace question with no name field.
    saveAs ("Glass Bloom");
    ASSERT_NE (dialog(), nullptr) << "the name is taken: asked";
    EXPECT_FALSE (dialog()->hasNameField());
    EXPECT_TRUE (dialog()->getTitleText().contains ("Replace"));
    // Cancel still returns true, because the dialog closes.
    EXPECT_TRUE (dialog()->press (cancel));
    EXPECT_EQ (fileBytes (file), old) << "cancelled: the old preset is intact";

    saveAs ("Glass Bloom");
    ASSERT_NE (dialog(), nullptr);
    EXPECT_TRUE (dialog()->press (accept));
    EXPECT_EQ (dialog(), nullptr);
    // A separate processor loads the file, so the comparison reads what was written and not the
    // fixture's live state.
    PluginProcessor check;
    ui::PluginEditor checkEditor (check);
    checkEditor.getPresetSelect().chooseUserPreset (file);
    EXPECT_EQ (saveState (check), saveState (processor)) << "replaced with the sound as it is now";

    // Save on the preset shown writes over its own file without asking, and the mark goes.
    setParameter (processor, "growl", 0.9f);
    poll();
    EXPECT_EQ (select().getText(), "Glass Bloom *");
    select().handleMenuResult (PresetSelect::saveId);
    EXPECT_EQ (dialog(), nullptr);
    EXPECT_EQ (select().getText(), "Glass Bloom");
    // Loading the file again into the check processor confirms that Save wrote the new growl
    // value.
    checkEditor.getPresetSelect().chooseUserPreset (file);
    EXPECT_FLOAT_EQ (valueOf (check, "growl"), 0.9f);
}

TEST_F (UserPresetPanel, AFailedSaveIsToldOnThePanelAndTheOldPresetStaysIntact)
{
    const auto file = writePreset ("Glass Bloom", glassBloom);
    const auto old = fileBytes (file);
    select().chooseUserPreset (file);
    // The loaded preset is edited first, so there is something to save and the mark must survive
    // the failed save.
    setParameter (processor, "growl", 0.9f);
    poll();

    // A file-size limit makes every write past its first bytes fail, as a full disk does
    // (for every user, the superuser too); a read-only folder refuses the temporary file.
    struct Case
    {
        const char* what;
        std::function<bool()> breakIt; // false when this system cannot be broken so
        std::function<void()> mendIt;
    };
    // The current file-size limit is saved, so each case's mend can put it back.
    rlimit saved {};
    ::getrlimit (RLIMIT_FSIZE, &saved);
    const Case cases[] = {
        { "a full disk", [&saved]
          {
              ::signal (SIGXFSZ, SIG_IGN);
              rlimit small = saved;
              // With only 64 bytes allowed, any preset write fails past its first bytes.
              small.rlim_cur = 64;
              return ::setrlimit (RLIMIT_FSIZE, &small) == 0; },
          [&saved]
          { ::setrlimit (RLIMIT_FSIZE, &saved); } },
        { "a read-only folder", [this]
          {
              // The superuser writes into read-only folders: then this cannot be tried.
              ::chmod (folder.getFullPathName().toRawUTF8(), 0555);
              const auto probe = folder.getChildFile ("probe");
              // If the probe file can still be created, the folder is not really read-only for
              // this user, so the case reports that it cannot be tried.
              const bool writable = probe.create().wasOk();
              probe.deleteFile();
              return ! writable; },
          [this]
          { makeWritable (folder); } },
    };

    for (const auto& c : cases)
    {
        if (! c.breakIt())
        {
            c.mendIt();
            std::cout << "[   SKIP   ] " << c.what << ": not possible for this user\n";
            continue;
        }
        // Both Save and Save As are tried under the same breakage; Save As also needs a new name
        // typed.
        for (const int action : { static_cast<int> (PresetSelect::saveId), static_cast<int> (PresetSelect::saveAsId) })
        {
            select().handleMenuResult (action);
            if (action == PresetSelect::saveAsId)
            {
                ASSERT_NE (dialog(), nullptr);
                dialog()->setNameText ("Second");
                dialog()->press (accept);
            }
            // The title and message are captured before OK closes the dialog.
            const auto told = dialog() != nullptr ? dialog()->getTitleText() + " / " + dialog()->getMessage() : juce::String();
            if (dialog() != nullptr)
                dialog()->press (accept);
            // The old file and the file count are read while the breakage is still in place, then
            // the system is mended before the checks.
            const auto nowOld = fileBytes (file);
            const auto files = folder.findChildFiles (juce::File::findFiles, false, "*").size();
            c.mendIt();
            EXPECT_TRUE (told.startsWith ("Cannot save")) << c.what << ", action " << action << ": " << told;
            EXPECT_TRUE (told.contains ("as it was")) << c.what << ": " << told;
            EXPECT_EQ (dialog(), nullptr) << c.what << ": OK closes it";
            EXPECT_EQ (nowOld, old) << c.what << ", action " << action << ": the old preset is intact";
            // Only the original preset may remain; "Second" and any temporary file must be gone.
            EXPECT_EQ (files, 1) << c.what << ": no temporary or half-written file left behind";
            EXPECT_EQ (select().getText(), "Glass Bloom *") << c.what << ": still edited, nothing was saved";
            // Breaks the system again for the next action; the mend after the inner loop undoes
            // the last one.
            c.breakIt();
        }
        c.mendIt();
    }
}

TEST_F (UserPresetPanel, WithoutAHomeFolderNothingIsWrittenAnywhereAndThePanelSaysWhy)
{
    // HOME here points at the fixture's temporary home and is restored before the checks.
    const std::string temporaryHome = std::getenv ("HOME");
    ::unsetenv ("HOME");
    // With HOME unset, userPresetFolder gives a default juce::File, and the save must refuse
    // instead of resolving the name against the root.
    EXPECT_EQ (plugin::userPresetFolder(), juce::File()) << "no home, no preset folder";
    saveAs ("Stray");
    // The message is captured before OK closes the dialog.
    const auto told = dialog() != nullptr ? dialog()->getMessage() : juce::String();
    if (dialog() != nullptr)
        dialog()->press (accept);
    ::setenv ("HOME", temporaryHome.c_str(), 1);
    EXPECT_TRUE (told.contains ("no preset folder")) << told;
    EXPECT_FALSE (juce::File ("/Stray.vstpreset").exists()) << "not in the file system's root";
    EXPECT_EQ (describe (entriesOf (select().createMenu())).find ("STRAY"), std::string::npos);
}

TEST_F (UserPresetPanel, DeleteAsksOnceAndRemovesTheFileButNotTheSound)
{
    const auto file = writePreset ("Glass Bloom", glassBloom);
    select().chooseUserPreset (file);
    // State bytes of the loaded sound, which deleting the file must not change.
    const auto sound = saveState (processor);

    select().handleMenuResult (PresetSelect::deleteId);
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (dialog()->getButtonTexts(), juce::StringArray ({ "Delete", "Cancel" }));
    dialog()->press (cancel);
    EXPECT_TRUE (file.existsAsFile()) << "cancelled";

    select().handleMenuResult (PresetSelect::deleteId);
    ASSERT_NE (dialog(), nullptr);
    dialog()->press (accept);
    EXPECT_EQ (dialog(), nullptr) << "asked once, nothing more";
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_EQ (saveState (processor), sound) << "the sound stays";
    // After its file is deleted, the sound no longer comes from any preset, so it is shown as
    // edited defaults.
    EXPECT_EQ (select().getText(), "Default settings *") << "it comes from no preset now";
    EXPECT_EQ (describe (entriesOf (select().createMenu())).find ("GLASS BLOOM"), std::string::npos);
}

TEST_F (UserPresetPanel, RenameMovesTheFileKeepsTheEditsAndNeverReplacesAnotherPreset)
{
    const auto file = writePreset ("Glass Bloom", glassBloom);
    const auto other = writePreset ("Stage Lead", stageLead);
    const auto otherBytes = fileBytes (other);
    select().chooseUserPreset (file);
    // Edits mix so the rename happens while the preset is marked edited.
    setParameter (processor, "mix", 0.2f);
    poll();

    select().handleMenuResult (PresetSelect::renameId);
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (dialog()->getName(), "Glass Bloom") << "starts from the current name";
    dialog()->setNameText ("Stage Lead");
    dialog()->press (accept);
    // A taken name brings up a message and not a replace question, so another preset is never
    // overwritten by a rename.
    ASSERT_NE (dialog(), nullptr) << "the name is taken: told";
    EXPECT_TRUE (dialog()->getMessage().contains ("already")) << dialog()->getMessage();
    dialog()->press (accept);
    EXPECT_EQ (fileBytes (other), otherBytes) << "the other preset is untouched";
    EXPECT_TRUE (file.existsAsFile());

    select().handleMenuResult (PresetSelect::renameId);
    dialog()->setNameText ("Glass Swell");
    dialog()->press (accept);
    EXPECT_EQ (dialog(), nullptr);
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("Glass Swell.vstpreset").existsAsFile());
    EXPECT_EQ (select().getText(), "Glass Swell *") << "renamed, still edited";
    // Setting mix back to 0.5 clears the mark, which shows that the renamed file still holds 0.5
    // and not the unsaved 0.2.
    setParameter (processor, "mix", 0.5f);
    poll();
    EXPECT_EQ (select().getText(), "Glass Swell") << "the preset's own values are unchanged";
}

TEST_F (UserPresetPanel, AnImportThatIsNoPresetOfOursIsRefusedWithAMessageAndTheSoundUnchanged)
{
    // A fresh folder in the system temp folder, outside the preset folder, to import from.
    const auto elsewhere = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("squalion-import", "");
    ASSERT_TRUE (elsewhere.createDirectory());
    PluginProcessor source;
    glassBloom (source);
    const auto good = plugin::presetFileOf (source, "Shared");
    const auto& identity = presets::squalionIdentity();
    // Ten bytes more than the size limit allows.
    const std::vector<std::uint8_t> huge (presets::maxPresetFileBytes + 10, 0x41);

    struct Case
    {
        const char* what;
        presets::Bytes bytes;
        const char* reasonContains;
    };
    // The first case is written under an ID string other than this plug-in's identity but in the
    // same category; the second keeps only a third of a good file's bytes.
    const Case cases[] = {
        { "another plug-in's preset", presets::writePresetFile ("0123456789ABCDEF0123456789ABCDEF", presets::componentStateFromPluginState ({ 1, 2, 3 }), { "x", "1" }, "Other", identity.category), "another plug-in" },
        { "a cut file", presets::Bytes (good.begin(), good.begin() + static_cast<std::ptrdiff_t> (good.size() / 3)), "cut short" },
        { "a text file", presets::Bytes { 'h', 'e', 'l', 'l', 'o' }, "not a VST3 preset" },
        { "a huge file", presets::Bytes (huge.begin(), huge.end()), "too large" },
    };

    // Moves the sound away from the good preset's sound, so a wrongly applied import would show in
    // the state bytes.
    setParameter (processor, "growl", 0.3f);
    const auto before = saveState (processor);
    for (const auto& c : cases)
    {
        const auto file = elsewhere.getChildFile ("Shared.vstpreset");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        // Replaces the file chooser with a callback that hands this file straight back, so no
        // chooser opens.
        select().chooseFileToImport = [file] (std::function<void (const juce::File&)> chosen)
        { chosen (file); };
        select().handleMenuResult (PresetSelect::importId);
        ASSERT_NE (dialog(), nullptr) << c.what;
        EXPECT_TRUE (dialog()->getTitleText().startsWith ("Cannot import")) << c.what;
        EXPECT_TRUE (dialog()->getMessage().contains (c.reasonContains)) << c.what << ": " << dialog()->getMessage();
        EXPECT_TRUE (dialog()->getMessage().contains ("The sound is as it was")) << c.what;
        dialog()->press (accept);
        EXPECT_EQ (saveState (processor), before) << c.what;
        EXPECT_FALSE (folder.getChildFile ("Shared.vstpreset").exists()) << c.what << ": nothing copied in";
    }

    // A good one is copied into the folder and loaded; a cancelled chooser does nothing.
    const auto file = elsewhere.getChildFile ("Shared.vstpreset");
    ASSERT_TRUE (file.replaceWithData (good.data(), good.size()));
    select().handleMenuResult (PresetSelect::importId);
    EXPECT_EQ (dialog(), nullptr);
    EXPECT_TRUE (folder.getChildFile ("Shared.vstpreset").existsAsFile());
    EXPECT_EQ (saveState (processor), saveState (source));
    EXPECT_EQ (select().getText(), "Shared");

    // A default juce::File is how a cancelled chooser is reported.
    select().chooseFileToImport = [] (std::function<void (const juce::File&)> chosen)
    { chosen (juce::File()); };
    select().handleMenuResult (PresetSelect::importId);
    EXPECT_EQ (dialog(), nullptr) << "cancelled: nothing to say";
    elsewhere.deleteRecursively();
}

TEST_F (UserPresetPanel, TheArrowButtonsStepThroughFactoryThenThePlayersReadablePresets)
{
    writePreset ("b Glass", glassBloom);
    writePreset ("A Slow", slowOctave);
    writePreset ("Live/Stage", stageLead);
    // Four bytes that cannot form a whole preset, so stepping must skip this file.
    writeBytes ("Broken.vstpreset", "VST3", 4);

    struct Step
    {
        ui::PresetStepButton* button;
        const char* shown;
    };
    auto* previous = &editor->getPreviousPresetButton();
    auto* next = &editor->getNextPresetButton();
    const Step steps[] = {
        { next, "Natural Sustain" }, // from the defaults, ▶ starts at the first
        { previous, "Natural Sustain" }, // no wrap at the start
        { next, "Classic Rock Feedback" },
        { next, "Octave Squeal" },
        { next, "Harmonic Chaos" },
        { next, "Ambient Drone" },
        { next, "A Slow" }, // the player's presets follow, the broken one skipped
        { next, "b Glass" },
        { next, "Stage" }, // the sub-folder's after the folder's own
        { next, "Stage" }, // no wrap at the end
        { previous, "b Glass" },
    };
    for (const auto& s : steps)
    {
        ASSERT_NE (s.button->onClick, nullptr);
        // Calls the click handler directly instead of simulating a mouse.
        s.button->onClick();
        EXPECT_EQ (select().getText(), s.shown) << (s.button == next ? "next" : "previous");
    }

    // The keyboard steps through the same list.
    EXPECT_TRUE (select().keyPressed (juce::KeyPress (juce::KeyPress::endKey)));
    EXPECT_EQ (select().getText(), "Stage");
    EXPECT_TRUE (select().keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
    EXPECT_EQ (select().getText(), "Natural Sustain");
    EXPECT_TRUE (select().keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (select().getText(), "Natural Sustain");

    // Screen readers hear what each button does.
    EXPECT_EQ (previous->getTitle(), "Previous preset");
    EXPECT_EQ (next->getTitle(), "Next preset");
    EXPECT_TRUE (next->getWantsKeyboardFocus()) << "reached with Tab";

    // Beside the plate, clear of the mode switch.
    EXPECT_EQ (previous->getY(), select().getY());
    // Both arrows sit right of the plate and left of the advanced toggle; next may touch previous
    // but not overlap it.
    EXPECT_GT (previous->getX(), select().getRight());
    EXPECT_GT (next->getX(), previous->getRight() - 1);
    EXPECT_LT (next->getRight(), editor->getAdvToggle().getX());
}

TEST_F (UserPresetPanel, TheEditedMarkWorksForThePlayersPresetsAsForFactoryOnes)
{
    const auto file = writePreset ("Slow Octave", slowOctave);
    select().chooseUserPreset (file);
    EXPECT_EQ (select().getText(), "Slow Octave");
    EXPECT_EQ (select().getAccessibleValue(), "Slow Octave");

    struct Step
    {
        const char* parameter;
        float value;
        const char* shown;
        const char* heard;
    };
    const Step steps[] = {
        { "feedback_amount", 0.9f, "Slow Octave *", "Slow Octave, edited" },
        { "feedback_amount", 0.5f, "Slow Octave", "Slow Octave" }, // back at the preset's value
        { "growl", 0.1f, "Slow Octave *", "Slow Octave, edited" },
    };
    for (const auto& s : steps)
    {
        setParameter (processor, s.parameter, s.value);
        poll();
        EXPECT_EQ (select().getText(), s.shown) << s.parameter << " " << s.value;
        EXPECT_EQ (select().getAccessibleValue(), s.heard) << s.parameter << " " << s.value;
    }

    // A host's program change or restored project replaces it.
    processor.setCurrentProgram (2);
    poll();
    EXPECT_EQ (select().getText(), "Octave Squeal");
    select().chooseUserPreset (file);
    // Restoring the processor's own saved state loses the link to the file, so the plate shows
    // edited defaults.
    restoreState (processor, saveState (processor));
    poll();
    EXPECT_EQ (select().getText(), "Default settings *") << "a restored state comes from no file";

    // The mark outlives the editor: it is the processor's.
    select().chooseUserPreset (file);
    setParameter (processor, "growl", 0.2f);
    // The old editor is replaced, and select() now refers to the new one; the mark it shows must
    // come from the processor.
    editor = std::make_unique<ui::PluginEditor> (processor);
    EXPECT_EQ (select().getText(), "Slow Octave *");

    // A long name is shortened on the plate, never drawn over the arrow.
    const auto longName = juce::String ("An Extremely Long Preset Name For The Sunday Service");
    saveAs (longName);
    EXPECT_EQ (select().getText(), longName);
    // Sized to its ideal width at a height of 22 pixels before rendering.
    select().setSize (juce::roundToInt (select().getIdealWidth()), 22);
    const auto plate = renderComponent (select());
    // Rows 7 to 16 and the 8 columns just left of the arrow must stay bright, which means no
    // glyphs there.
    for (int y = 7; y <= 16; ++y)
        for (int x = plate.getWidth() - 27; x < plate.getWidth() - 19; ++x)
            EXPECT_GT (brightness (plate.getPixelAt (x, y)), 110.0f) << "no ink left of the arrow at " << x << "," << y;
}

TEST_F (UserPresetPanel, LoadingAPresetIsOneHostGestureThatTheHostsUndoTakesBack)
{
    const auto file = writePreset ("Stage Lead", stageLead);
    // Factory preset 1, Classic Rock Feedback, is loaded first; the undo at the end must return to
    // it.
    select().choose (1);
    const auto before = allValues (processor);

    RecordingHost host (processor);
    select().chooseUserPreset (file);
    const auto& e = host.events;
    ASSERT_FALSE (e.empty());
    EXPECT_EQ (host.count ("begin "), 11u) << "every parameter's gesture begins";
    EXPECT_EQ (host.count ("end "), 11u) << "every parameter's gesture ends";
    // The first and last value events, found from each end of the log.
    const auto firstValue = std::find_if (e.begin(), e.end(), [] (const std::string& s)
                                          { return s.rfind ("value ", 0) == 0; });
    const auto lastValue = std::find_if (e.rbegin(), e.rend(), [] (const std::string& s)
                                         { return s.rfind ("value ", 0) == 0; });
    ASSERT_NE (firstValue, e.end());
    EXPECT_EQ (std::count_if (e.begin(), firstValue, [] (const std::string& s)
                              { return s.rfind ("begin ", 0) == 0; }),
               11)
        << "all gestures begin before the first change";
    // lastValue.base() points one past the last value event, so this counts only the events after
    // it.
    EXPECT_EQ (std::count_if (lastValue.base(), e.end(), [] (const std::string& s)
                              { return s.rfind ("end ", 0) == 0; }),
               11)
        << "all gestures end after the last change";
    EXPECT_EQ (select().getText(), "Stage Lead");

    // Sets every parameter back to its value at the start of its gesture; the poll lets the plate
    // catch up with the restored values.
    host.undo();
    poll();
    EXPECT_EQ (allValues (processor), before) << "the host's undo brings the sound back";
    EXPECT_EQ (select().getText(), "Classic Rock Feedback") << "and the plate follows";
}

TEST_F (UserPresetPanel, TheNameDialogAnswersTheKeyboardAndScreenReaders)
{
    select().handleMenuResult (PresetSelect::saveAsId);
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (dialog()->getParentComponent(), editor.get()) << "over the panel, not in a window of its own";
    // The dialog covers the editor's whole area as a child component.
    EXPECT_EQ (dialog()->getBounds(), editor->getLocalBounds());
    EXPECT_EQ (dialog()->getName(), "My preset") << "from the defaults, a name to type over";
    auto handler = dialog()->createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::dialogWindow);
    EXPECT_EQ (handler->getTitle(), "Save preset");

    EXPECT_TRUE (dialog()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (dialog(), nullptr) << "Escape cancels";
    // A cancelled Save As does not even create the preset folder.
    EXPECT_FALSE (folder.exists()) << "nothing written, no folder made";

    select().handleMenuResult (PresetSelect::saveAsId);
    ASSERT_NE (dialog(), nullptr);
    dialog()->setNameText ("Keys");
    EXPECT_TRUE (dialog()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (dialog(), nullptr) << "Return saves";
    EXPECT_TRUE (folder.getChildFile ("Keys.vstpreset").existsAsFile());

    // Show preset folder makes the folder and hands it to the system's file manager.
    juce::File shown;
    // Replaces the file manager call with a capture, so no window opens.
    select().revealFolder = [&shown] (const juce::File& f)
    { shown = f; };
    // Removes the folder, so the action must create it before revealing it.
    folder.deleteRecursively();
    select().handleMenuResult (PresetSelect::showFolderId);
    EXPECT_EQ (shown, folder);
    EXPECT_TRUE (folder.isDirectory());

    // Without any display the modal component check is skipped.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return;
    auto* modal = juce::ModalComponentManager::getInstance();
    const auto modalBefore = modal->getNumModalComponents();
    select().handleMenuResult (PresetSelect::saveAsId);
    EXPECT_EQ (modal->getNumModalComponents(), modalBefore) << "the dialog is no modal component: nothing waits for it";
    // Closes the dialog this check opened.
    dialog()->press (cancel);
}

} // namespace squalion::test
