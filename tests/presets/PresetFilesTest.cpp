/*
 * Exercises the preset file functions against the real file system: the user folder derived from
 * HOME, atomic writes, capped reads, and the folder listing. Each test works in a fresh folder
 * made by mkdtemp and removed afterwards. Preset bytes are built from test::squalionState through
 * test::presetFileOf. readAll and writeRaw use plain streams, so the code under test is checked
 * against data it did not produce itself. FileSizeLimit imitates a full disk through the process's
 * file-size limit.
 */
#include "PresetTestSupport.h"

#include "presets/PresetFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace squalion;
namespace fs = std::filesystem;

namespace
{
/** A new empty folder for one test, removed with everything in it afterwards. */
struct ScratchFolder
{
    fs::path path;
    ScratchFolder()
    {
        char pattern[] = "/tmp/squalion-presets-XXXXXX";
        // mkdtemp fills in the X's inside the buffer and creates a folder with that unique name.
        path = ::mkdtemp (pattern);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        // The error_code overload is used so that clean-up reports failures into ignored instead
        // of throwing from the destructor.
        fs::remove_all (path, ignored);
    }
};

presets::Bytes readAll (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    // The whole file is read byte for byte up to its end.
    return presets::Bytes (std::istreambuf_iterator<char> (in), {});
}

void writeRaw (const fs::path& file, const presets::Bytes& bytes)
{
    // Parent folders are created first, so names such as Live/solo.vstpreset can be written
    // directly.
    fs::create_directories (file.parent_path());
    std::ofstream out (file, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
}

// Only the folder's direct entries are counted, not the contents of subfolders.
size_t entriesIn (const fs::path& folder) { return static_cast<size_t> (std::distance (fs::directory_iterator (folder), fs::directory_iterator())); }

/** Lets a process write files of at most this many bytes while it lives, as a full disk would:
    a longer write fails with EFBIG (the signal for it ignored). */
struct FileSizeLimit
{
    rlimit previous {};
    explicit FileSizeLimit (rlim_t bytes)
    {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // process.
        std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        // Only the soft limit is lowered, so the destructor can raise it back to its previous
        // value.
        limit.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit (RLIMIT_FSIZE, &previous); }
};
} // namespace

TEST (PresetFiles, TheUserFolderIsTheStandardVst3OneBelowHome)
{
    // The old HOME is saved, with an unset HOME becoming an empty string, so it can be put back
    // after the test changes it.
    const std::string previous = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    ::setenv ("HOME", "/home/player", 1);
    EXPECT_EQ (presets::userPresetFolder (presets::squalionIdentity()), fs::path ("/home/player/.vst3/presets/KORVANE/Squalion"));
    ::unsetenv ("HOME");
    // Without HOME there is no user folder, and the function returns an empty path rather than a
    // guess.
    EXPECT_EQ (presets::userPresetFolder (presets::squalionIdentity()), fs::path()) << "no home, no folder";
    ::setenv ("HOME", previous.c_str(), 1);

    // The documents variant takes its base folder as an argument and uses a different subfolder
    // name.
    EXPECT_EQ (presets::userPresetFolderInDocuments ("/docs", presets::squalionIdentity()), fs::path ("/docs/VST3 Presets/KORVANE/Squalion"));
}

TEST (PresetFiles, AWriteCreatesTheFolderAndReplacesAnOldFileWhole)
{
    ScratchFolder scratch;
    // Two levels of folder do not exist yet, so the first write has to create them.
    const auto file = scratch.path / "presets" / "deep" / "Slow Octave.vstpreset";
    const auto first = test::presetFileOf (test::squalionState ("0.25"));
    const auto second = test::presetFileOf (test::squalionState ("0.5"));

    const auto written = presets::writeFileAtomically (file, first);
    ASSERT_TRUE (written.ok) << written.problem;
    EXPECT_EQ (readAll (file), first);
    ASSERT_TRUE (presets::writeFileAtomically (file, second).ok);
    EXPECT_EQ (readAll (file), second);
    // The folder holds only the preset, so whatever temporary file the write used is gone.
    EXPECT_EQ (entriesIn (file.parent_path()), 1u) << "no temporary left beside it";
}

TEST (PresetFiles, TwoWritersAtOnceLeaveOneWholeFileOrTheOther)
{
    ScratchFolder scratch;
    const auto file = scratch.path / "Shared.vstpreset";
    const auto a = test::presetFileOf (test::squalionState ("0.25"), "A");
    // The names have different lengths, so the two files differ in size and a mix of both would
    // match neither.
    const auto b = test::presetFileOf (test::squalionState ("0.75"), "B long enough to differ in size");
    std::atomic<int> failures { 0 };
    // Each thread writes its own bytes 50 times, so the two writers' replacements overlap.
    const auto writer = [&file, &failures] (const presets::Bytes& bytes)
    {
        for (int i = 0; i < 50; ++i)
            failures += presets::writeFileAtomically (file, bytes).ok ? 0 : 1;
    };
    // std::cref passes the byte vectors by reference instead of copying them into each thread.
    std::thread first (writer, std::cref (a)), second (writer, std::cref (b));
    first.join();
    second.join();
    const auto result = readAll (file);
    EXPECT_EQ (failures.load(), 0) << "every write succeeds";
    EXPECT_TRUE (result == a || result == b) << "a whole file, never a mix";
    EXPECT_EQ (entriesIn (scratch.path), 1u) << "no temporary left behind";
}

TEST (PresetFiles, AFailedWriteLeavesTheOldFileAndSaysWhy)
{
    ScratchFolder scratch;
    const auto file = scratch.path / "Keep Me.vstpreset";
    const auto old = test::presetFileOf (test::squalionState ("0.25"));
    writeRaw (file, old);

    presets::FileResult result;
    {
        // A 64-byte limit is below the new file's size, so writing it fails. The limit is lifted
        // when this block ends.
        const FileSizeLimit fullDisk (64);
        result = presets::writeFileAtomically (file, test::presetFileOf (test::squalionState ("0.5")));
    }
    EXPECT_FALSE (result.ok);
    // The message names the file and says it was left unchanged.
    EXPECT_NE (result.problem.find ("Keep Me.vstpreset"), std::string::npos) << result.problem;
    EXPECT_NE (result.problem.find ("unchanged"), std::string::npos) << result.problem;
    EXPECT_EQ (readAll (file), old) << "the old preset is intact";
    EXPECT_EQ (entriesIn (scratch.path), 1u) << "no temporary left behind";

    // The target path is the scratch folder itself, a directory.
    const auto onAFolder = presets::writeFileAtomically (scratch.path, old);
    EXPECT_FALSE (onAFolder.ok);
    EXPECT_NE (onAFolder.problem.find ("not a file"), std::string::npos) << onAFolder.problem;

    // The would-be parent is a regular file, so the folder cannot be created.
    const auto belowAFile = presets::writeFileAtomically (file / "x.vstpreset", old);
    EXPECT_FALSE (belowAFile.ok);
    EXPECT_NE (belowAFile.problem.find ("cannot create the folder"), std::string::npos) << belowAFile.problem;
    EXPECT_EQ (readAll (file), old);
}

TEST (PresetFiles, AFileIsReadWithinTheCapAndItsProblemsAreReported)
{
    ScratchFolder scratch;
    const auto good = scratch.path / "Good.vstpreset";
    writeRaw (good, test::presetFileOf (test::squalionState()));
    const auto contents = presets::readPresetFileAt (good, test::testClassId());
    EXPECT_EQ (contents.problem, "");
    EXPECT_EQ (contents.pluginState, test::squalionState());

    const auto huge = scratch.path / "Huge.vstpreset";
    {
        std::ofstream out (huge, std::ios::binary);
        // Seeking to 2^32 and writing one byte gives a file of 4294967297 bytes that takes almost
        // no disk space. The reader has to refuse it by its size.
        out.seekp (static_cast<std::streamoff> (1) << 32); // a sparse 4 GB file
        out.put ('x');
    }
    EXPECT_NE (presets::readPresetFileAt (huge, test::testClassId()).problem.find ("too large"), std::string::npos);
    EXPECT_NE (presets::readPresetFileAt (scratch.path / "Missing.vstpreset", test::testClassId()).problem.find ("no such file"), std::string::npos);
    EXPECT_NE (presets::readPresetFileAt (scratch.path, test::testClassId()).problem.find ("not a file"), std::string::npos);
}

TEST (PresetFiles, TheListHoldsEveryPresetSortedWithSubFoldersAndTheReasonsOfUnreadableOnes)
{
    ScratchFolder scratch;
    const auto& folder = scratch.path;
    const auto preset = test::presetFileOf (test::squalionState());
    // The names cover mixed case, an upper-case extension and two levels of subfolder.
    for (const char* name : { "beta.vstpreset", "Alpha.vstpreset", "gamma.VSTPRESET", "Live/solo.vstpreset", "Live/Intro.vstpreset", "zed/a.vstpreset" })
        writeRaw (folder / name, preset);
    // A file cut to 60 bytes is still listed, but with the reason it cannot be read.
    writeRaw (folder / "Broken.vstpreset", presets::Bytes (preset.begin(), preset.begin() + 60));
    // notes.txt, the dot-named file and everything in the dot-named folder are all absent from the
    // expected list below.
    writeRaw (folder / "notes.txt", preset);
    writeRaw (folder / ".Hidden.vstpreset", preset);
    writeRaw (folder / ".trash" / "old.vstpreset", preset);

    const auto listed = presets::listPresetFiles (folder, test::testClassId());
    std::vector<std::string> shown;
    for (const auto& l : listed)
    {
        std::string path;
        // The listed folders are joined with slashes, so an entry reads like a relative path.
        for (const auto& f : l.folders)
            path += f + "/";
        shown.push_back (path + l.name + (l.problem.empty() ? "" : " (" + l.problem + ")"));
    }
    // Names appear without their extension and are ordered without regard to case across folder
    // and name: beta comes before Broken, and gamma before Live/Intro.
    const std::vector<std::string> expected { "Alpha", "beta", "Broken (it is cut short)", "gamma", "Live/Intro", "Live/solo", "zed/a" };
    EXPECT_EQ (shown, expected);

    // A folder that does not exist gives an empty list rather than an error entry.
    EXPECT_TRUE (presets::listPresetFiles (folder / "absent", test::testClassId()).empty());
}
