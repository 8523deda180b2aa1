/*
 * Runs the built squalion-render executable as a child process in a temporary folder and checks
 * what a user would see. The fixture fills the folder with a readable take, a text file, a folder
 * named like audio and a symbolic link to the take, then snapshots the take's bytes and the folder
 * listing. Every test compares against those snapshots after its runs, so leftover files or a
 * changed input are caught. runExecutable gathers stdout and stderr together with the exit code.
 * The last test renders twice, once linked and once through the built VST3 bundle, and compares
 * the audio and the state logs.
 */
#include "tools/RenderTestSupport.h"

// The built executable, run as a user runs it: exit codes and messages, nothing left behind
// by a failed run, the input never touched, and the VST3 path agreeing with the linked one.

namespace squalion::test
{
namespace
{
    const juce::File executable { SQUALION_TEST_RENDER_EXECUTABLE };
    const juce::File vst3Bundle { SQUALION_TEST_VST3_BUNDLE };

    constexpr double fs = 48000.0;

    struct ProcessRun
    {
        // Stays -1 when the child cannot be started, so every exit-code expectation then fails.
        int exitCode = -1;
        juce::String output; // stdout and stderr together
    };

    ProcessRun runExecutable (const juce::StringArray& arguments, const juce::File& workingDirectory)
    {
        // The child runs in the folder, so relative paths mean the same as for a user there.
        juce::StringArray command { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", workingDirectory.getFullPathName(),
                                    executable.getFullPathName() };
        command.addArray (arguments);
        juce::ChildProcess process;
        ProcessRun run;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            ADD_FAILURE() << "cannot start " << executable.getFullPathName();
            return run;
        }
        // Output is read to its end before waiting, so a child that writes a lot cannot sit
        // blocked on a full pipe while the test waits for it.
        run.output = process.readAllProcessOutput();
        if (! process.waitForProcessToFinish (60000))
            ADD_FAILURE() << "squalion-render did not finish";
        run.exitCode = static_cast<int> (process.getExitCode());
        return run;
    }

    class RenderCommandLine : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // ASSERT in SetUp stops the test, so no case runs against a missing binary.
            ASSERT_TRUE (executable.existsAsFile()) << "built executable missing: " << executable.getFullPathName();
            writeWav (folder.file ("take.wav"), phraseStart (1.5, fs), fs);
            folder.file ("notes.txt").replaceWithText ("not audio\n");
            folder.file ("folder.wav").createDirectory();
            // alias.wav is created as a link to take.wav, so an output path that only resolves to
            // the input can be tested.
            folder.file ("take.wav").createSymbolicLink (folder.file ("alias.wav"), false);
            folder.file ("take.wav").loadFileAsData (inputBytes);
            // Taken after every fixture file exists, so the comparison sees only what a run adds
            // or removes.
            filesBefore = folder.names();
        }

        TemporaryFolder folder;
        juce::MemoryBlock inputBytes;
        juce::StringArray filesBefore;
    };
} // namespace

TEST_F (RenderCommandLine, FailedRunsExplainThemselvesAndLeaveNothingBehind)
{
    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String message; // the start of the one line after "squalion-render: "
    };
    // Arguments are relative, but the expected messages name full paths inside the temporary
    // folder.
    const auto in = [this] (const char* name)
    { return folder.file (name).getFullPathName(); };
    // Exit code 2 goes with the output naming the input, an unknown preset and an out-of-range
    // value; code 1 goes with files, folders and plug-ins that cannot be read or written. The
    // alias case expects the link's own path in the message, not the resolved take.wav.
    const Case cases[] = {
        { { "missing.wav", "-o", "out.wav" }, 1, in ("missing.wav") + ": no such file" },
        { { "notes.txt", "-o", "out.wav" }, 1, in ("notes.txt") + " is not an audio file squalion-render can read" },
        { { "folder.wav", "-o", "out.wav" }, 1, in ("folder.wav") + " is a folder, not an audio file" },
        { { "take.wav", "-o", "take.wav" }, 2, "-o " + in ("take.wav") + " is the input file" },
        { { "take.wav", "-o", "alias.wav" }, 2, "-o " + in ("alias.wav") + " is the input file" },
        { { "take.wav", "-o", "folder.wav" }, 1, "-o " + in ("folder.wav") + " is a folder" },
        { { "take.wav", "-o", "out.wav", "--plot", "nowhere/p.png" }, 1, "cannot write " + in ("nowhere/p.png") + ": there is no folder" },
        { { "take.wav", "-o", "out.wav", "--vst3", "nothing.vst3" }, 1, "no VST3 at " + in ("nothing.vst3") },
        { { "take.wav", "-o", "out.wav", "--vst3", "notes.txt" }, 1, in ("notes.txt") + " holds no VST3 plug-in" },
        { { "take.wav", "-o", "out.wav", "--preset", "Fuzz" }, 2, "unknown preset 'Fuzz'" },
        { { "take.wav", "-o", "out.wav", "--set", "growl=2" }, 2, "growl=2 is outside 0 .. 1" },
    };

    for (const auto& c : cases)
    {
        const auto arguments = c.arguments.joinIntoString (" ");
        const auto run = runExecutable (c.arguments, folder.path());
        EXPECT_EQ (run.exitCode, c.exitCode) << arguments << "\n"
                                             << run.output;
        EXPECT_TRUE (run.output.startsWith ("squalion-render: " + c.message)) << arguments << "\n"
                                                                              << run.output;
        // trimEnd drops the final newline, which would otherwise count as a second, empty line.
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trimEnd()).size(), 1) << "one line: " << run.output;
        // Checked after every case, so a file left by one case also fails each later case.
        EXPECT_EQ (folder.names(), filesBefore) << "no output and no temporary file left after: " << arguments;

        juce::MemoryBlock after;
        folder.file ("take.wav").loadFileAsData (after);
        EXPECT_TRUE (after == inputBytes) << "the input is unchanged after: " << arguments;
    }
}

TEST_F (RenderCommandLine, ASuccessfulRunListsItsFilesAndLeavesNoTemporaries)
{
    const auto run = runExecutable ({ "take.wav", "-o", "out.wav", "--states", "states.csv", "--plot", "plot.png", "--plot-size", "640x400" },
                                    folder.path());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The expected order is out, plot, states, which is not the order the options were given in,
    // so this also pins the listing order.
    EXPECT_EQ (run.output, folder.file ("out.wav").getFullPathName() + "\n" + folder.file ("plot.png").getFullPathName() + "\n"
                               + folder.file ("states.csv").getFullPathName() + "\n")
        << "the written files, one a line, and nothing else when stderr is no terminal";

    auto expected = filesBefore;
    expected.addArray ({ "out.wav", "plot.png", "states.csv" });
    // The comparison is element by element, so the expected list must be in the same order
    // folder.names() gives.
    expected.sort (false);
    EXPECT_EQ (folder.names(), expected) << "exactly the outputs were added";

    juce::MemoryBlock after;
    folder.file ("take.wav").loadFileAsData (after);
    EXPECT_TRUE (after == inputBytes) << "the input is unchanged";
}

TEST_F (RenderCommandLine, TheVst3PathWritesWhatTheLinkedPathWrites)
{
    ASSERT_TRUE (vst3Bundle.isDirectory()) << "built bundle missing: " << vst3Bundle.getFullPathName();
    // Appended to both argument lists, so the two runs differ only in output names and --vst3.
    const juce::StringArray settings { "--preset", "Classic Rock Feedback", "--set", "attack=0.2", "--block", "128" };

    auto linkedArguments = juce::StringArray { "take.wav", "-o", "linked.wav", "--states", "linked.csv" };
    linkedArguments.addArray (settings);
    auto hostedArguments = juce::StringArray { "take.wav", "-o", "hosted.wav", "--states", "hosted.csv", "--vst3", vst3Bundle.getFullPathName() };
    hostedArguments.addArray (settings);

    const auto linkedRun = runExecutable (linkedArguments, folder.path());
    ASSERT_EQ (linkedRun.exitCode, 0) << linkedRun.output;
    const auto hostedRun = runExecutable (hostedArguments, folder.path());
    ASSERT_EQ (hostedRun.exitCode, 0) << hostedRun.output;

    // The outputs carry different names, so neither run overwrites the other's files.
    render::AudioClip linked, hosted;
    juce::String error;
    ASSERT_TRUE (render::readAudioFile (folder.file ("linked.wav"), linked, error)) << error;
    ASSERT_TRUE (render::readAudioFile (folder.file ("hosted.wav"), hosted, error)) << error;
    // Asserted first, so the loop below stays within both clips.
    ASSERT_EQ (hosted.samples.getNumSamples(), linked.samples.getNumSamples()) << "same length";

    // Both went through the same 24-bit quantiser: equal within the render tolerance plus one step.
    constexpr float tolerance = 1.0e-6f + 1.0f / 8388608.0f;
    float difference = 0.0f;
    // Only channel 0 is compared.
    for (int i = 0; i < linked.samples.getNumSamples(); ++i)
        difference = std::max (difference, std::abs (hosted.samples.getSample (0, i) - linked.samples.getSample (0, i)));
    EXPECT_LE (difference, tolerance) << "hosted and linked files agree";

    // The logs must match exactly, with no tolerance as for the audio.
    EXPECT_EQ (folder.file ("hosted.csv").loadFileAsString(), folder.file ("linked.csv").loadFileAsString())
        << "the state log beside the VST3 is the linked engine's log of the same render";
}

} // namespace squalion::test
