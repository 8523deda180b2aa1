/*
 * Checks in process that a saved VST3 preset file renders exactly like the settings it was saved
 * from, that every bad preset file or preset name fails with one stderr line and an exit code
 * while leaving the folder as it was, and that --list-presets shows user presets after the factory
 * ones. Each test works in its own TemporaryFolder and drives the command through runCommand, so
 * output files are read back from that folder. The preset-listing test also uses a TemporaryHome,
 * because the user preset folder is found under the home directory.
 */
#include "RenderTestSupport.h"
#include "support/TemporaryHome.h"

#include "presets/PresetIdentity.h"
#include "presets/VstPresetFile.h"

#include <gtest/gtest.h>

// --preset-file, --save-preset and the user presets in --list-presets, run in process.

namespace squalion::test
{
namespace
{
    // Reads the whole file into memory so that renders can be compared byte for byte and files can
    // be checked as untouched.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    // Each word becomes exactly one argument, read as UTF-8, and is never split on spaces, so
    // "Octave Squeal" stays a single argument as it would when quoted on a shell.
    juce::StringArray arguments (std::initializer_list<const char*> words)
    {
        juce::StringArray list;
        for (const auto* word : words)
            list.add (juce::String (juce::CharPointer_UTF8 (word)));
        return list;
    }

    /** A short take of the built-in phrase in the folder. */
    void writeTake (const TemporaryFolder& folder) { writeWav (folder.file ("take.wav"), phraseStart (2.5, 48000.0), 48000.0); }
} // namespace

TEST (RenderPresetFile, APresetFileRendersByteIdenticalToTheSameSettingsGivenWithSet)
{
    TemporaryFolder folder;
    writeTake (folder);
    // The settings are kept apart so that the same list can be reused for saving and for rendering
    // with --set, which makes the two renders comparable.
    const auto settings = arguments ({ "--preset", "Octave Squeal", "--set", "growl=0.6", "--set", "attack=3.5", "--set", "mix=0.55" });

    auto save = settings;
    save.addArray (arguments ({ "--save-preset", "Slow Octave.vstpreset" }));
    // With --save-preset and no input file, the command is expected only to write the preset.
    const auto saved = runCommand (save, folder.path());
    ASSERT_EQ (saved.exitCode, 0) << saved.err;
    // Standard output carries only the full path of the written preset and a newline, and no
    // render path.
    EXPECT_EQ (saved.out, folder.file ("Slow Octave.vstpreset").getFullPathName().toStdString() + "\n") << "the file written, and no render";
    // The folder then holds only the preset and the take, which proves no audio was written.
    EXPECT_EQ (folder.names(), juce::StringArray ({ "Slow Octave.vstpreset", "take.wav" }));

    auto withSet = settings;
    withSet.addArray (arguments ({ "take.wav", "-o", "with-set.wav", "--tail", "1" }));
    // The preset file is given after the render arguments, so its position among the other
    // arguments must not change the result.
    const auto withFile = arguments ({ "take.wav", "-o", "with-file.wav", "--tail", "1", "--preset-file", "Slow Octave.vstpreset" });
    // Both runs happen while the initializer list is built, before either exit code is asserted.
    for (const auto& run : { runCommand (withSet, folder.path()), runCommand (withFile, folder.path()) })
        ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto a = bytesOf (folder.file ("with-set.wav")), b = bytesOf (folder.file ("with-file.wav"));
    // The take is 2.5 s of mono audio and the tail adds 1 s, so about 3.5 s is expected; the bound
    // is 3 s of 24-bit mono at 48 kHz, 48000 × 3 bytes × 3 s = 432000 bytes, which rules out an
    // empty or truncated file.
    EXPECT_GT (a.getSize(), 48000u * 3u * 3u) << "3.5 s of 24-bit audio";
    EXPECT_TRUE (a == b) << "--preset-file renders what the same settings given with --set render";

    // Settings after the preset file apply on top of it, as after --preset, and can be saved again.
    const auto resaved = runCommand (arguments ({ "--preset-file", "Slow Octave.vstpreset", "--set", "growl=0.2", "--save-preset", "Slow Octave 2.vstpreset" }), folder.path());
    // Growl 0.2 on top of the loaded preset is saved as a second preset, so both reading and
    // writing are exercised in one run.
    ASSERT_EQ (resaved.exitCode, 0) << resaved.err;
    const auto changed = runCommand (arguments ({ "take.wav", "-o", "changed.wav", "--tail", "1", "--preset-file", "Slow Octave 2.vstpreset" }), folder.path());
    ASSERT_EQ (changed.exitCode, 0) << changed.err;
    // Only inequality is checked; the exact sound of growl 0.2 is not pinned down.
    EXPECT_FALSE (bytesOf (folder.file ("changed.wav")) == a) << "growl 0.2 sounds different";
}

TEST (RenderPresetFile, EveryBadPresetOrNameGivesOneMessageAnExitCodeAndChangesNothing)
{
    TemporaryFolder folder;
    writeTake (folder);
    // A preset saved from factory preset 2 is the valid base from which the broken files below are
    // built.
    ASSERT_EQ (runCommand (arguments ({ "--preset", "2", "--save-preset", "Good.vstpreset" }), folder.path()).exitCode, 0);
    const auto good = bytesOf (folder.file ("Good.vstpreset"));

    const auto writeBytes = [&folder] (const char* name, const void* data, size_t size)
    { folder.file (name).replaceWithData (data, size); };
    // The first 90 bytes of a valid preset make a file that is cut short inside its data.
    writeBytes ("cut.vstpreset", good.getData(), 90);
    // The size 44 covers the 43 characters and the terminating null, so the file holds plain text
    // and nothing that makes it a VST3 preset.
    writeBytes ("notes.vstpreset", "just some notes about my tone, not a preset", 44);
    const auto& identity = presets::squalionIdentity();
    // A well-formed preset written with a different class id and product, which must be refused as
    // belonging to another plug-in.
    const auto foreign = presets::writePresetFile ("00000000111111112222222233333333", presets::componentStateFromPluginState ({ 1, 2, 3 }), { "x", "1" }, "Other", "Fx");
    writeBytes ("other.vstpreset", foreign.data(), foreign.size());
    {
        juce::MemoryBlock huge (good);
        // The extra bytes are zero-filled, so the file is a valid preset followed by padding that
        // puts it 10 bytes over the size limit.
        huge.setSize (presets::maxPresetFileBytes + 10, true);
        folder.file ("huge.vstpreset").replaceWithData (huge.getData(), huge.getSize());
    }
    {
        // This container carries this plug-in's own identity, so it passes the file checks, but
        // its state bytes are refused as cut short.
        const auto file = presets::writePresetFile (identity.classId, presets::componentStateFromPluginState ({ 'V', 'C', '2', '!', 200, 0, 0, 0, '<' }), { "x", "1" }, identity.product, identity.category);
        writeBytes ("refused.vstpreset", file.data(), file.size());
    }
    // A directory with a preset's name tests both reading and writing a path that is not a file.
    folder.file ("Taken.vstpreset").createDirectory();

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String message; // in the one line after "squalion-render: "
    };
    const auto in = [&folder] (const char* name)
    { return folder.file (name).getFullPathName(); };
    // Exit code 1 marks a file that cannot be read or written and 2 marks arguments that cannot be
    // used; some messages include the full path and others only the part after it.
    const Case cases[] = {
        { arguments ({ "take.wav", "-o", "out.wav", "--preset-file", "missing.vstpreset" }), 1, "cannot use the preset " + in ("missing.vstpreset") + ": there is no such file" },
        { arguments ({ "take.wav", "-o", "out.wav", "--preset-file", "cut.vstpreset" }), 1, "cannot use the preset " + in ("cut.vstpreset") + ": it is cut short" },
        { arguments ({ "take.wav", "-o", "out.wav", "--preset-file", "notes.vstpreset" }), 1, "it is not a VST3 preset file" },
        { arguments ({ "take.wav", "-o", "out.wav", "--preset-file", "other.vstpreset" }), 1, "it is a preset of another plug-in" },
        { arguments ({ "take.wav", "-o", "out.wav", "--preset-file", "huge.vstpreset" }), 1, "it is too large for a preset" },
        { arguments ({ "take.wav", "-o", "out.wav", "--preset-file", "refused.vstpreset" }), 1, "its state is cut short" },
        { arguments ({ "take.wav", "-o", "out.wav", "--preset-file", "Taken.vstpreset" }), 1, "cannot use the preset " + in ("Taken.vstpreset") + ": it is not a file" },
        { arguments ({ "--preset-file", "cut.vstpreset", "--save-preset", "New.vstpreset" }), 1, "it is cut short" },
        { arguments ({ "take.wav", "-o", "out.wav", "--preset", "1", "--preset-file", "Good.vstpreset" }), 2, "give one preset" },
        { arguments ({ "--save-preset", "Good.vstpreset", "-o", "out.wav" }), 2, "--save-preset writes the settings as a preset and renders nothing" },
        { arguments ({ "--save-preset", "tone.txt" }), 2, "--save-preset tone.txt: a preset file must end in .vstpreset" },
        { arguments ({ "--save-preset", "CON.vstpreset" }), 2, "Windows keeps the name CON for a device; try 'CON preset.vstpreset'" },
        { arguments ({ "--save-preset", "a:b.vstpreset" }), 2, "--save-preset a:b.vstpreset: the name holds :" },
        { arguments ({ "--save-preset", "dots...vstpreset" }), 2, "the name holds \"..\"; try 'dots.vstpreset'" },
        { arguments ({ "--save-preset", "Space .vstpreset" }), 2, "the name ends in a space; try 'Space.vstpreset'" },
        { arguments ({ "--save-preset", ".vstpreset" }), 2, "the name starts with a dot (the file would be hidden); try 'vstpreset.vstpreset'" },
        { arguments ({ "--save-preset", "Taken.vstpreset" }), 1, "cannot write " + in ("Taken.vstpreset") + ": it is not a file" },
        { arguments ({ "--save-preset", "cut.vstpreset/x.vstpreset" }), 1, "cannot create the folder " + in ("cut.vstpreset") },
    };

    // Names and contents are taken once, after every fixture exists, and each case is compared
    // against this snapshot, so one case that leaves a file behind also fails every case after it.
    juce::StringArray namesBefore = folder.names();
    std::vector<juce::MemoryBlock> bytesBefore;
    for (const auto& name : namesBefore)
        bytesBefore.push_back (bytesOf (folder.file (name)));

    // All cases run in the same folder, so each must leave it exactly as the snapshot shows.
    for (const auto& c : cases)
    {
        const auto line = c.arguments.joinIntoString (" ");
        const auto run = runCommand (c.arguments, folder.path());
        EXPECT_EQ (run.exitCode, c.exitCode) << line << "\n"
                                             << run.err;
        // Standard error is decoded as UTF-8 so that paths and quotes compare as juce::String.
        const auto err = juce::String (juce::CharPointer_UTF8 (run.err.c_str()));
        EXPECT_TRUE (err.startsWith ("squalion-render: ") && err.contains (c.message)) << line << "\n"
                                                                                       << err;
        // A trailing newline is trimmed first, so a single line that ends in a newline still
        // counts as one line.
        EXPECT_EQ (juce::StringArray::fromLines (err.trimEnd()).size(), 1) << "one line: " << err;
        EXPECT_EQ (run.out, "") << line;
        EXPECT_EQ (folder.names(), namesBefore) << "nothing written or left behind by: " << line;
        for (int i = 0; i < namesBefore.size(); ++i)
        {
            const auto file = folder.file (namesBefore[i]);
            // Directories such as Taken.vstpreset have no bytes to compare and are only checked by
            // name.
            EXPECT_TRUE (file.isDirectory() || bytesOf (file) == bytesBefore[static_cast<size_t> (i)]) << namesBefore[i] << " unchanged by: " << line;
        }
    }
}

TEST (RenderPresetFile, ListPresetsShowsTheFactoryPresetsThenTheUserPresetsWithTheirFilesAndWhyOneCannotBeUsed)
{
    const TemporaryHome home;
    // Nothing below is meaningful unless the temporary home is ready, so the test stops here if it
    // is not.
    ASSERT_TRUE (home.isReady());
    TemporaryFolder folder;
    const auto before = runCommand (arguments ({ "--list-presets" }), folder.path());
    ASSERT_EQ (before.exitCode, 0);
    // The folder that --list-presets is expected to scan sits under the home directory, and it is
    // looked up only after the temporary home is in place.
    const auto presetFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/presets/KORVANE/Squalion");
    // Before any save the folder does not exist, and the listing says so instead of failing.
    EXPECT_NE (before.out.find ("user presets in " + presetFolder.getFullPathName().toStdString() + ":\n  none (the folder does not exist yet)"), std::string::npos) << before.out;

    // The "Live/Encore" name puts a preset in a subfolder, and saving it also creates that
    // subfolder.
    for (const char* name : { "zesty.vstpreset", "Ambient Bed.vstpreset", "Live/Encore.vstpreset" })
        ASSERT_EQ (runCommand (arguments ({ "--preset", "4", "--save-preset", presetFolder.getChildFile (name).getFullPathName().toRawUTF8() }), folder.path()).exitCode, 0) << name;
    // A text file that only starts with "VST3" is listed as unreadable, cut short, instead of
    // being hidden or breaking the listing.
    presetFolder.getChildFile ("broken.vstpreset").replaceWithText ("VST3 and nothing else");

    const auto listed = runCommand (arguments ({ "--list-presets" }), folder.path());
    ASSERT_EQ (listed.exitCode, 0) << listed.err;
    const auto& out = listed.out;
    const auto at = [&out] (const std::string& text)
    { return out.find (text); };
    const auto path = [&presetFolder] (const char* name)
    { return presetFolder.getChildFile (name).getFullPathName().toStdString(); };
    // rfind from position 0 succeeds only at the very start, so the output must begin with the
    // factory list and its preset 0.
    EXPECT_EQ (out.rfind ("factory presets:\n0  Natural Sustain", 0), 0u) << out;
    // Names are shown without the .vstpreset extension; the top folder is ordered Ambient Bed,
    // broken, zesty, so case does not affect the order, and subfolder presets follow with their
    // relative path.
    const std::vector<std::string> lines {
        "user presets in " + presetFolder.getFullPathName().toStdString() + ":\n",
        "  Ambient Bed  " + path ("Ambient Bed.vstpreset") + "\n",
        "  broken  " + path ("broken.vstpreset") + "  (unreadable: it is cut short)\n",
        "  zesty  " + path ("zesty.vstpreset") + "\n",
        "  Live/Encore  " + path ("Live/Encore.vstpreset") + "\n",
    };
    // Each expected line must occur at or after the previous one's position, so the order is
    // checked as well as presence.
    size_t previous = 0;
    for (const auto& line : lines)
    {
        EXPECT_NE (at (line), std::string::npos) << line << "in\n"
                                                 << out;
        EXPECT_GE (at (line), previous) << "in order: " << line;
        previous = at (line);
    }
}

} // namespace squalion::test
