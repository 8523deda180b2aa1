/*
 * Tests the editor's per-user settings file, which holds the advanced-mode switch. Each test gets
 * its own empty HOME folder, so `settingsFileOptions`, `createSettingsFile`, `readAdvancedMode`
 * and `writeAdvancedMode` resolve their real path inside it. The fixture reads and writes the file
 * directly to check the stored XML. The cases cover the file's location and options, that reading
 * creates nothing, storing and switching back, and input that is broken, oversized, unreadable or
 * in the way. They also cover folders that cannot be written, where every failure must read as
 * normal mode and leave nothing behind.
 */
#include "ui/EditorSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace squalion::ui;

/** Points HOME at a fresh, empty folder for one test, so that the settings functions run
    their real per-user path without touching the real home folder, and tests running in
    parallel processes never share a file. */
class EditorSettings : public ::testing::Test
{
protected:
    // The previous HOME is saved before anything can fail, so that TearDown can always put it
    // back.
    void SetUp() override
    {
        // A HOME that is set but empty is kept as empty here, and TearDown therefore unsets it
        // instead of restoring it.
        if (const auto* previous = std::getenv ("HOME"))
            savedHome = previous;

        // mkdtemp creates the folder atomically, so parallel test processes never share one.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("squalion-home-XXXXXX").getFullPathName().toStdString();
        // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, so `pattern` holds
        // the created path afterwards. A fatal failure here stops SetUp, and gtest then skips the
        // test body.
        ASSERT_NE (::mkdtemp (pattern.data()), nullptr) << pattern;
        // Set only after the folder exists, so HOME never points at a path that was not created.
        home = juce::File (pattern);
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    // HOME is restored first and the folder is deleted second, so no later code in this process is
    // left with a HOME that points at a deleted folder.
    void TearDown() override
    {
        if (savedHome.isNotEmpty())
            ::setenv ("HOME", savedHome.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");

        // Also removes the KORVANE folder and any file a test left in it.
        home.deleteRecursively();
    }

    // The folder the settings functions are expected to use under HOME. Every test's expectations
    // depend on this name.
    juce::File folder() const { return home.getChildFile ("KORVANE"); }
    // The full settings path. The first test checks it against what the code under test reports.
    juce::File settingsFile() const { return folder().getChildFile ("Squalion.settings"); }

    // Creates the folder before writing, because replaceWithText does not create missing parent
    // folders. An ASSERT failing here ends only this helper, not the calling test.
    void writeSettingsText (const juce::String& text) const
    {
        ASSERT_TRUE (folder().createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithText (text));
    }

    /** The "val" attribute stored for a key, or a void var when the file or key is missing. */
    juce::var storedValue (const juce::String& key) const
    {
        // Gives null when the file is missing, fails to parse, or has a root other than
        // PROPERTIES. In each of these cases storedValue returns a void var.
        const auto xml = juce::parseXMLIfTagMatches (settingsFile(), "PROPERTIES");
        if (xml == nullptr)
            return {};

        // The first VALUE element whose name matches exactly, letter case included, wins.
        for (auto* element : xml->getChildWithTagNameIterator ("VALUE"))
            if (element->getStringAttribute ("name") == key)
                return element->getStringAttribute ("val");

        return {};
    }

    // Builds the same XML layout that the properties file writes, with one VALUE element, for
    // tests that need a stored key without calling writeAdvancedMode.
    static juce::String propertiesXml (const juce::String& key, const juce::String& value)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"" + key
               + "\" val=\"" + value + "\"/>\n</PROPERTIES>\n";
    }

    juce::String savedHome;
    juce::File home;
};

// Pins every option the settings code passes to the framework, so that changing any one of them
// shows up here.
TEST_F (EditorSettings, TheFileIsSqualionDotSettingsInTheKorvaneFolderOfTheHomeFolder)
{
    const auto options = settingsFileOptions();
    EXPECT_EQ (options.getDefaultFile(), settingsFile());
    EXPECT_EQ (createSettingsFile()->getFile(), settingsFile());

    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.doNotSave);
    // A value written stays pending for this many milliseconds unless the file object is saved or
    // destroyed first.
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000) << "framework default save delay, ms";
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.processLock, nullptr);
}

// Checks that a first launch has no side effects. A read that created the folder would leave an
// empty KORVANE folder in every user's home.
TEST_F (EditorSettings, WithoutAFileTheModeIsNormalAndReadingCreatesNothing)
{
    EXPECT_FALSE (readAdvancedMode());
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_FALSE (folder().exists()) << "reading must not create the folder either";
}

// Destroying the file object with nothing changed must not save, so not even the folder appears.
TEST_F (EditorSettings, CreatingTheFileObjectWritesNothing)
{
    createSettingsFile().reset();
    EXPECT_FALSE (folder().exists());
}

// writeAdvancedMode must save at once: the file is checked right after the call, well before the
// 3000 ms delay.
TEST_F (EditorSettings, TheFirstSwitchCreatesTheFolderAndStoresOne)
{
    writeAdvancedMode (true);

    ASSERT_TRUE (settingsFile().existsAsFile());
    EXPECT_EQ (storedValue ("advancedMode"), juce::var ("1"));
    EXPECT_TRUE (readAdvancedMode());
}

// "0" is stored rather than the key being removed; both read back as normal mode.
TEST_F (EditorSettings, SwitchingBackStoresZeroAndTheNextEditorOpensNormal)
{
    writeAdvancedMode (true);
    EXPECT_EQ (storedValue ("advancedMode"), juce::var ("1"));

    writeAdvancedMode (false);
    EXPECT_EQ (storedValue ("advancedMode"), juce::var ("0"));
    EXPECT_FALSE (readAdvancedMode());
}

// The write loads the existing file and changes only its own key, so unrelated keys stay
// untouched.
TEST_F (EditorSettings, OtherKeysInTheFileSurviveASwitch)
{
    writeSettingsText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                       "  <VALUE name=\"somethingElse\" val=\"kept\"/>\n</PROPERTIES>\n");
    writeAdvancedMode (true);

    EXPECT_EQ (storedValue ("somethingElse"), juce::var ("kept"));
    EXPECT_EQ (storedValue ("advancedMode"), juce::var ("1"));
}

// One parameter set: the label printed on failure, the exact bytes of the file, and the mode
// expected when reading it.
struct StoredTextCase
{
    const char* description;
    const char* fileText;
    bool advanced;
};

class StoredText : public EditorSettings,
                   public ::testing::WithParamInterface<StoredTextCase>
{
};

// replaceWithData writes the bytes unchanged. strlen stops at the first NUL, so the empty case
// writes an empty file.
TEST_P (StoredText, ReadsAsTheExpectedMode)
{
    // The bytes as they are: some cases are not valid UTF-8, which a framework string must not hold.
    ASSERT_TRUE (folder().createDirectory());
    ASSERT_TRUE (settingsFile().replaceWithData (GetParam().fileText, std::strlen (GetParam().fileText)));
    EXPECT_EQ (readAdvancedMode(), GetParam().advanced) << GetParam().description;
}

// Values are read as integers: any non-zero value such as "7" counts as advanced, while "true"
// reads as 0. Key names are matched case-sensitively, and every unparsable file reads as normal
// mode.
const StoredTextCase storedTextCases[] = {
    { "one", "<PROPERTIES><VALUE name=\"advancedMode\" val=\"1\"/></PROPERTIES>", true },
    { "zero", "<PROPERTIES><VALUE name=\"advancedMode\" val=\"0\"/></PROPERTIES>", false },
    { "any non-zero integer", "<PROPERTIES><VALUE name=\"advancedMode\" val=\"7\"/></PROPERTIES>", true },
    { "not an integer text", "<PROPERTIES><VALUE name=\"advancedMode\" val=\"true\"/></PROPERTIES>", false },
    { "key differs in letter case", "<PROPERTIES><VALUE name=\"AdvancedMode\" val=\"1\"/></PROPERTIES>", false },
    { "key missing", "<PROPERTIES><VALUE name=\"other\" val=\"1\"/></PROPERTIES>", false },
    { "wrong root element", "<SETTINGS><VALUE name=\"advancedMode\" val=\"1\"/></SETTINGS>", false },
    { "truncated XML", "<PROPERTIES><VALUE name=\"advancedMode\" val=\"1\"", false },
    { "empty file", "", false },
    { "garbage bytes", "\x01\xff\xfe garbage \x80\x81 <<<>>> \x7f", false },
};

// Runs ReadsAsTheExpectedMode once for each entry above.
INSTANTIATE_TEST_SUITE_P (EditorSettings, StoredText, ::testing::ValuesIn (storedTextCases));

// The file must be replaced by the write even though it could not be parsed when read.
TEST_F (EditorSettings, GarbageBytesReadAsNormalModeAndASwitchReplacesThem)
{
    ASSERT_TRUE (folder().createDirectory());
    const unsigned char garbage[] = { 0x00, 0x13, 0xff, 0x80, 0x3c, 0x50, 0x52, 0x4f, 0x50, 0x00, 0xc3 };
    ASSERT_TRUE (settingsFile().replaceWithData (garbage, sizeof (garbage)));

    EXPECT_FALSE (readAdvancedMode());

    writeAdvancedMode (true);
    EXPECT_EQ (storedValue ("advancedMode"), juce::var ("1"));
    EXPECT_TRUE (readAdvancedMode());
}

// A folder at the settings path can be neither read nor replaced. The write must fail without
// removing or emptying that folder.
TEST_F (EditorSettings, AFolderWhereTheFileShouldBeReadsAsNormalModeAndIgnoresASwitch)
{
    ASSERT_TRUE (settingsFile().createDirectory());

    EXPECT_FALSE (readAdvancedMode());
    writeAdvancedMode (true);

    EXPECT_TRUE (settingsFile().isDirectory()) << "the failed write must leave the folder alone";
    EXPECT_FALSE (readAdvancedMode());
}

// With a plain file where the folder belongs, the folder cannot be created, so the write fails and
// later reads still find no settings.
TEST_F (EditorSettings, AFileWhereTheFolderShouldBeMakesTheWriteFailQuietly)
{
    ASSERT_TRUE (folder().replaceWithText ("not a folder"));

    writeAdvancedMode (true);

    EXPECT_TRUE (folder().existsAsFile());
    EXPECT_FALSE (readAdvancedMode());
}

/** While it lives, a root process acts as the unprivileged user "nobody", for whom file
    permissions count; other users stay who they are. */
class ScopedUnprivilegedUser
{
public:
    // Switches only when the effective uid is 0 and seteuid succeeds. For any other user it does
    // nothing, and permission tests then run as that user.
    ScopedUnprivilegedUser() : switched (::geteuid() == 0 && ::seteuid (nobody) == 0) {}
    ~ScopedUnprivilegedUser()
    {
        // Going back to root must work. Otherwise later tests, including TearDown's deletion,
        // would run with the wrong rights, so the process stops instead.
        if (switched && ::seteuid (0) != 0)
            std::abort(); // the rest of the run would be unprivileged
    }

private:
    // Only used as the effective uid while a root process drops its rights.
    static constexpr uid_t nobody = 65534;
    bool switched;
};

// mkdtemp creates the home folder with mode 0700, so it is opened to 0755 first. Without that, the
// unprivileged user could not reach the file at all.
TEST_F (EditorSettings, AFileWithoutReadPermissionReadsAsNormalMode)
{
    writeSettingsText (propertiesXml ("advancedMode", "1"));
    ASSERT_EQ (::chmod (home.getFullPathName().toRawUTF8(), 0755), 0) << "chmod result";

    {
        // Proves the unprivileged user can read the stored "1" while the file is readable, so the
        // later false comes from the file's permissions alone.
        const ScopedUnprivilegedUser unprivileged;
        ASSERT_TRUE (readAdvancedMode()) << "the stored mode, while the file may still be read";
    }

    ASSERT_EQ (::chmod (settingsFile().getFullPathName().toRawUTF8(), 0), 0) << "chmod result";

    const ScopedUnprivilegedUser unprivileged;
    // Some users and file systems ignore mode 0, and then the test cannot tell anything, so it is
    // skipped.
    if (juce::FileInputStream (settingsFile()).openedOk())
        GTEST_SKIP() << "the file stays readable for this user";

    EXPECT_FALSE (readAdvancedMode());
}

TEST_F (EditorSettings, AHugeFileOfGarbageReadsAsNormalModeAndASwitchReplacesIt)
{
    // 32 MiB, written as 512 chunks of 64 KiB each.
    constexpr size_t hugeBytes = 32u << 20; // far beyond any settings file
    ASSERT_TRUE (folder().createDirectory());
    {
        juce::FileOutputStream out (settingsFile());
        ASSERT_TRUE (out.openedOk());
        const std::string chunk (1u << 16, 'x');
        for (size_t written = 0; written < hugeBytes; written += chunk.size())
            ASSERT_TRUE (out.write (chunk.data(), chunk.size())) << "written " << written;
    }
    // Confirms the whole file was written before reading it, so the read really faces 32 MiB.
    ASSERT_EQ (static_cast<size_t> (settingsFile().getSize()), hugeBytes) << "size of the huge file";

    EXPECT_FALSE (readAdvancedMode());

    writeAdvancedMode (true);
    // The write replaces the whole file instead of appending to the garbage, and the result is a
    // small XML file.
    EXPECT_LT (settingsFile().getSize(), 1024) << "the switch writes a small file in its place";
    EXPECT_EQ (storedValue ("advancedMode"), juce::var ("1"));
}

// The folder is made read-only (0555) and home traversable (0755), so only writing into the folder
// is refused.
TEST_F (EditorSettings, AReadOnlyFolderGetsNothingWrittenAndTheModeStaysNormal)
{
    ASSERT_TRUE (folder().createDirectory());
    ASSERT_EQ (::chmod (home.getFullPathName().toRawUTF8(), 0755), 0) << "chmod result";
    ASSERT_EQ (::chmod (folder().getFullPathName().toRawUTF8(), 0555), 0) << "chmod result";

    {
        const ScopedUnprivilegedUser unprivileged;
        // AT_EACCESS checks with the effective uid set by seteuid. If the folder stays writable,
        // nothing can be learned, so the test is skipped.
        if (::faccessat (AT_FDCWD, folder().getFullPathName().toRawUTF8(), W_OK, AT_EACCESS) == 0)
            GTEST_SKIP() << "the folder stays writable for this user";

        EXPECT_FALSE (readAdvancedMode());
        writeAdvancedMode (true);
        EXPECT_FALSE (readAdvancedMode()) << "the failed write changes nothing";
    }

    // Counts visible entries, then hidden ones: a failed save must leave neither the settings file
    // nor a temporary file beside it.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0)
        << "no file and no temporary left in the read-only folder";
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0) << "no hidden temporary either";
    ::chmod (folder().getFullPathName().toRawUTF8(), 0755);
}

} // namespace
