/*
 * Runs the built render executable once per table row against damaged, odd, huge or hostile
 * inputs. Each run is started by posix_spawn in the output folder, with stdout and stderr sent to
 * log files. The inputs are built first and snapshotted. Each row then checks: the exit code or
 * ending signal; that stderr is either empty or one line starting with the expected message; the
 * exact names left in the output folder; an optional check of its own; and that every input is
 * unchanged, byte for byte. Rows that need a full disk use a 16 KB tmpfs inside the output folder,
 * and are skipped and reported when it cannot be mounted.
 */
#include "tools/RenderTestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

// The built executable against everything a hostile user can hand it: damaged, odd and huge
// files, a disk that fills up, Ctrl-C, extreme option values. Each row checks the exit code (or
// the signal that ended it), the one line on stderr, the files left in the output folders, and
// that the inputs were only read.

extern char** environ;

namespace squalion::test
{
namespace
{
    const juce::File executable { SQUALION_TEST_RENDER_EXECUTABLE };
    constexpr double fs = 48000.0;

    /** The executable run in a folder, its streams captured in files outside the folder. */
    struct Child
    {
        // Stays -1 when spawning fails; finish() then does not wait, and status stays 0.
        pid_t pid = -1;
        int status = 0;

        // WIFEXITED and WIFSIGNALED tell a normal exit from a death by signal, so a run ended by
        // SIGINT never passes as an exit code.
        bool exitedWith (int code) const { return WIFEXITED (status) && WEXITSTATUS (status) == code; }
        bool killedBy (int signalNumber) const { return WIFSIGNALED (status) && WTERMSIG (status) == signalNumber; }
    };

    Child start (const juce::StringArray& arguments, const juce::File& workingDirectory, const juce::File& out, const juce::File& err)
    {
        // words is filled completely before argv takes pointers into it, so no reallocation can
        // move the strings. argv ends with the null pointer that exec needs.
        std::vector<std::string> words { executable.getFullPathName().toStdString() };
        for (const auto& a : arguments)
            words.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back (w.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // The chdir happens before exec. Both opens use full paths, so the logs land outside the
        // output folder whatever the order.
        posix_spawn_file_actions_addchdir_np (&actions, workingDirectory.getFullPathName().toRawUTF8());
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, out.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, err.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child starts with the default dispositions, as from a shell's foreground.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t defaults;
        sigemptyset (&defaults);
        for (const int s : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
            sigaddset (&defaults, s);
        posix_spawnattr_setsigdefault (&attributes, &defaults);
        // setsigdefault takes effect only with POSIX_SPAWN_SETSIGDEF. Without it, a runner that
        // ignores SIGINT would pass that on, and the Ctrl-C row could not end the child.
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);

        Child child;
        // posix_spawn does no PATH search, so argv[0] must be the full path; the child gets this
        // process's environment.
        if (posix_spawn (&child.pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
            ADD_FAILURE() << "cannot start " << executable.getFullPathName();
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
        return child;
    }

    void finish (Child& child)
    {
        // Blocks until the child ends and stores its status, so every check afterwards sees a
        // finished run.
        if (child.pid > 0)
            waitpid (child.pid, &child.status, 0);
    }

    /** Every regular file below a folder, with its bytes. */
    std::map<juce::String, juce::MemoryBlock> snapshot (const juce::File& folder)
    {
        // Searches recursively and keys each file by its path relative to folder. Comparing two
        // such maps compares every name and every byte.
        std::map<juce::String, juce::MemoryBlock> files;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            f.loadFileAsData (files[f.getRelativePathFrom (folder)]);
        return files;
    }

    /** Every name in a folder, hidden ones included. */
    juce::StringArray namesIn (const juce::File& folder)
    {
        // Lists only the folder's own entries. sort(false) is case-sensitive, and each row's
        // written list is sorted the same way before the comparison.
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    /** A WAV file from raw sample bytes, with its sizes as given (or as they should be). */
    juce::MemoryBlock wavFile (int formatTag, int bits, int channels, std::uint32_t rate, const juce::MemoryBlock& samples,
                               std::int64_t claimedDataBytes = -1, std::int64_t riffBytes = -1)
    {
        // Writes a canonical 44-byte header (RIFF, its size, WAVE, a 16-byte fmt chunk and the
        // data chunk's header), then the samples. The default RIFF size is 36 + sample bytes: 4
        // for WAVE, 8 + 16 for fmt, and 8 for the data header. claimedDataBytes and riffBytes
        // replace these sizes to make a header that does not match its file.
        juce::MemoryOutputStream out;
        const auto dataBytes = claimedDataBytes >= 0 ? claimedDataBytes : static_cast<std::int64_t> (samples.getSize());
        out.write ("RIFF", 4);
        out.writeInt (static_cast<int> (riffBytes >= 0 ? riffBytes : 36 + static_cast<std::int64_t> (samples.getSize())));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (static_cast<short> (formatTag));
        out.writeShort (static_cast<short> (channels));
        out.writeInt (static_cast<int> (rate));
        out.writeInt (static_cast<int> (rate * static_cast<std::uint32_t> (channels * bits / 8)));
        out.writeShort (static_cast<short> (channels * bits / 8));
        out.writeShort (static_cast<short> (bits));
        out.write ("data", 4);
        // The 64-bit size is cut to the 32 bits the field holds.
        out.writeInt (static_cast<int> (static_cast<std::uint32_t> (dataBytes)));
        out << samples;
        return out.getMemoryBlock();
    }

    template <typename Sample>
    juce::MemoryBlock samplesOf (const std::vector<Sample>& values)
    {
        // The values' bytes as they lie in memory, with no byte-order conversion.
        return { values.data(), values.size() * sizeof (Sample) };
    }

    /** The phrase's start as floats, doubles or 16-bit integers. */
    std::vector<float> phraseFloats (double seconds)
    {
        // Channel 0 of phraseStart at fs; callers convert these floats to doubles or 16-bit
        // integers themselves.
        const auto buffer = phraseStart (seconds, fs);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
    }

    render::AudioClip readBack (const juce::File& file)
    {
        // A failed read adds a failure and returns an empty clip, so the row's own check then
        // fails on its length or peak.
        render::AudioClip clip;
        juce::String error;
        EXPECT_TRUE (render::readAudioFile (file, clip, error)) << error;
        return clip;
    }

    float peakOf (const render::AudioClip& clip)
    {
        // The largest magnitude over all channels, which is 0 for silence.
        float peak = 0.0f;
        for (int ch = 0; ch < clip.samples.getNumChannels(); ++ch)
            peak = std::max (peak, clip.samples.getMagnitude (ch, 0, clip.samples.getNumSamples()));
        return peak;
    }

    /** A small tmpfs that fills up at once: made by the test where it may mount (root, as CI
        runs), unmounted when the test ends. */
    class SmallDisk
    {
    public:
        explicit SmallDisk (const juce::File& where) : folder (where)
        {
            folder.createDirectory();
            // A 16 KB tmpfs fills almost at once. When mounting fails, the reason and errno's text
            // are kept for the skip message. The directory is made either way, so "full" is always
            // in the output folder.
            if (::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k,mode=0777") == 0)
                mounted = true;
            else
                reason = "cannot mount a 16 KB tmpfs (" + juce::String (std::strerror (errno)) + "); it needs root";
        }
        ~SmallDisk()
        {
            if (mounted)
                ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        }
        SmallDisk (const SmallDisk&) = delete;
        SmallDisk& operator= (const SmallDisk&) = delete;

        juce::File folder;
        bool mounted = false;
        juce::String reason;
    };
} // namespace

TEST (RenderBadInput, EveryHostileInputGetsItsBehaviourOneLineAndNoHalfWrittenFile)
{
    ASSERT_TRUE (executable.existsAsFile()) << "built executable missing: " << executable.getFullPathName();
    TemporaryFolder root;
    // Inputs, outputs and logs live in separate folders. The output listing then holds only what
    // runs write, and the inputs can be compared as a whole.
    const auto inputs = root.file ("in"), outputs = root.file ("out"), logs = root.file ("logs");
    for (const auto& f : { inputs, outputs, logs })
        f.createDirectory();
    // Mounted inside the output folder, so runs reach it by the relative name full/.
    const SmallDisk disk (outputs.getChildFile ("full"));
    const auto in = [&] (const char* name)
    { return inputs.getChildFile (name).getFullPathName(); };
    const auto out = [&] (const juce::String& name)
    { return outputs.getChildFile (name).getFullPathName(); };

    // The inputs, each as the table's case describes it.
    writeWav (inputs.getChildFile ("take.wav"), phraseStart (1.0, fs), fs);
    {
        juce::MemoryBlock bytes;
        inputs.getChildFile ("take.wav").loadFileAsData (bytes);
        // The data-size field is the 4 bytes before the last 48000 × 3 bytes, so this relies on
        // take.wav ending in 3-byte mono samples. The field becomes f0 ff ff ff, little-endian
        // 4294967280. The huge-header row expects that as 4294967280 / 3 = 1431655760 samples,
        // which is 29826.162 s at 48 kHz.
        const auto dataSize = static_cast<size_t> (bytes.getSize()) - 4 - 48000 * 3; // the field before the samples
        bytes[dataSize] = static_cast<char> (0xf0);
        for (size_t i = 1; i < 4; ++i)
            bytes[dataSize + i] = static_cast<char> (0xff);
        inputs.getChildFile ("huge-header.wav").replaceWithData (bytes.getData(), bytes.getSize());
    }
    const auto floats = phraseFloats (1.5);
    std::vector<std::int16_t> shorts;
    for (const auto v : floats)
        shorts.push_back (static_cast<std::int16_t> (std::lround (v * 32767.0f)));
    {
        // 1.5 s of 16-bit samples, cut half-way through a sample at about 1 s.
        const auto whole = wavFile (1, 16, 1, 48000, samplesOf (shorts));
        // The 72000 samples take 144000 bytes after the 44-byte header. Dropping 48001 bytes
        // leaves 95999, which is 47999 whole samples plus half of one: the count the cut.wav row
        // expects.
        inputs.getChildFile ("cut.wav").replaceWithData (whole.getData(), whole.getSize() - 48000 - 1);
    }
    {
        const auto flac = inputs.getChildFile ("damaged.flac");
        juce::String error;
        ASSERT_TRUE (render::writeAudioFile (flac, ".flac", phraseStart (4.0, fs), fs, error)) << error;
        juce::MemoryBlock bytes;
        flac.loadFileAsData (bytes);
        // Overwrites 2000 bytes from the middle of the 4 s file, far from its header.
        for (size_t i = 0; i < 2000; ++i)
            bytes[bytes.getSize() / 2 + i] = static_cast<char> ((i * 37) & 0xff);
        flac.replaceWithData (bytes.getData(), bytes.getSize());
    }
    {
        // Copies that stopped within the chunk that says what the samples are.
        const auto whole = wavFile (1, 16, 1, 48000, samplesOf (shorts));
        // 30 bytes hold the 12-byte RIFF header, the fmt chunk's 8-byte header, and then only 10
        // of the fmt chunk's 16 body bytes.
        inputs.getChildFile ("cut-in-format.wav").replaceWithData (whole.getData(), 30);
        const auto aiff = inputs.getChildFile ("whole.aiff");
        juce::String error;
        ASSERT_TRUE (render::writeAudioFile (aiff, ".aiff", phraseStart (0.5, fs), fs, error)) << error;
        juce::MemoryBlock bytes;
        aiff.loadFileAsData (bytes);
        // The FORM header takes 12 bytes, so COMM starts at byte 12. Its 8-byte header plus 10
        // body bytes end at 30.
        ASSERT_EQ (juce::String (static_cast<const char*> (bytes.getData()) + 12, 4), "COMM") << "the COMM chunk first";
        inputs.getChildFile ("cut-in-common.aiff").replaceWithData (bytes.getData(), 30);
    }
    {
        // A FLAC copy that stopped within the metadata blocks before the first frame.
        juce::MemoryBlock bytes;
        inputs.getChildFile ("damaged.flac").loadFileAsData (bytes);
        inputs.getChildFile ("header-only.flac").replaceWithData (bytes.getData(), 50);
    }
    // Half a second of each at 48 kHz, written as 32-bit float WAVs with format tag 3.
    const std::vector<float> nans (24000, std::numeric_limits<float>::quiet_NaN()), infinities (24000, std::numeric_limits<float>::infinity());
    const auto writeFile = [&] (const char* name, const juce::MemoryBlock& bytes)
    { inputs.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()); };
    writeFile ("nan.wav", wavFile (3, 32, 1, 48000, samplesOf (nans)));
    writeFile ("infinite.wav", wavFile (3, 32, 1, 48000, samplesOf (infinities)));
    // A rate of 1 Hz, with 8 samples.
    writeFile ("one-hertz.wav", wavFile (1, 16, 1, 1, samplesOf (std::vector<std::int16_t> (8, 1000))));
    writeFile ("single.wav", wavFile (3, 32, 1, 48000, samplesOf (floats)));
    // Widening the same values to 64-bit doubles is exact, so this file's render must equal the
    // 32-bit file's.
    writeFile ("double.wav", wavFile (3, 64, 1, 48000, samplesOf (std::vector<double> (floats.begin(), floats.end()))));
    // Tag 2 with 4 bits per sample; the row checks only that the refusal names the encoding.
    writeFile ("adpcm.wav", wavFile (2, 4, 1, 48000, samplesOf (std::vector<std::uint8_t> (4000, 0x11))));
    writeFile ("silence.wav", wavFile (1, 16, 1, 48000, samplesOf (std::vector<std::int16_t> (96000, 0))));
    // A data size of 0 and a RIFF size of 36, as in a header written before recording began, over
    // 1.5 s of samples: the 72000 that the warning names.
    writeFile ("unfinished.wav", wavFile (1, 16, 1, 48000, samplesOf (shorts), 0, 36));
    {
        // A low E at full scale, for a preset at +6 dB output gain.
        std::vector<float> hot (48000);
        for (size_t i = 0; i < hot.size(); ++i)
            hot[i] = std::sin (2.0f * 3.14159265f * 82.41f * static_cast<float> (i) / static_cast<float> (fs));
        writeFile ("hot.wav", wavFile (3, 32, 1, 48000, samplesOf (hot)));
    }
    // Taken after every input is made; each row compares the inputs against it.
    const auto inputsBefore = snapshot (inputs);

    // pathconf gives the longest file name, in bytes, that the output folder's file system allows.
    const auto longestName = static_cast<int> (::pathconf (outputs.getFullPathName().toRawUTF8(), _PC_NAME_MAX));
    // bytes − 4 letters plus ".wav" give a name exactly bytes long.
    const auto nameOfLength = [] (int bytes)
    { return juce::String::repeatedString ("n", bytes - 4) + ".wav"; };

    using Check = std::function<void()>;
    // The fields after written have defaults, so rows give them only when needed. A row with a
    // signal expects no message and no files, because a run interrupted while writing must leave
    // nothing behind.
    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        int exitCode; // or, with signal, the signal sent once a temporary file exists
        juce::String message; // the start of the one line after "squalion-render: "; empty: none
        juce::StringArray written; // what the output folder holds afterwards
        Check check = {};
        int signal = 0;
        bool needsSmallDisk = false;
    };
    const juce::StringArray none;
    // Rows expect exit code 0 where the tool can still render something, with a warning when the
    // input is odd. They expect 1 where an input or output is refused, and 2 where an option's
    // value or combination is refused. Messages that are given only in part are checked as a
    // prefix.
    const Case cases[] = {
        { "a 96 KB WAV whose header claims 4 GB: rendered as far as it goes", { in ("huge-header.wav"), "-o", "out.wav" }, 0, "warning: " + in ("huge-header.wav") + ": the header claims 1431655760 samples (29826.162 s), but the file holds only 48000 samples (1.000 s); rendering what it holds", { "out.wav" }, [&]
          { EXPECT_EQ (readBack (outputs.getChildFile ("out.wav")).samples.getNumSamples(), 48000) << "the second the file holds"; } },
        { "--states on a disk that fills up", { in ("take.wav"), "--states", "full/s.csv", "--block", "16" }, 1, "cannot write " + out ("full/s.csv") + ": the disk is full", none, {}, 0, true },
        { "a FLAC (size unknown before) on a disk that fills up", { in ("take.wav"), "-o", "full/o.flac" }, 1, "cannot write " + out ("full/o.flac") + ": the disk is full", none, {}, 0, true },
        { "a WAV larger than the disk's free space, refused before any work", { in ("take.wav"), "-o", "full/o.wav" }, 1, "cannot write " + out ("full/o.wav") + ": the audio needs 140.6 KB and the disk has 16.0 KB free", none, {}, 0, true },
        { "Ctrl-C while writing", { in ("take.wav"), "-o", "out.wav", "--states", "s.csv", "--plot", "p.png", "--tail", "600", "--block", "16" }, SIGINT, {}, none, {}, SIGINT },
        { "SIGTERM while writing", { in ("take.wav"), "-o", "out.wav", "--dry", "d.wav", "--tail", "600", "--block", "16" }, SIGTERM, {}, none, {}, SIGTERM },
        { "a FLAC with a damaged frame: silence in its place, and said where", { in ("damaged.flac"), "-o", "out.wav" }, 0, "warning: " + in ("damaged.flac") + " is damaged: at ", { "out.wav" }, [&]
          { EXPECT_EQ (readBack (outputs.getChildFile ("out.wav")).samples.getNumSamples(), 4 * 48000) << "the damaged frames keep their time"; } },
        { "a WAV cut off within its format chunk: cut short, not an encoding of its own", { in ("cut-in-format.wav"), "-o", "out.wav" }, 1, in ("cut-in-format.wav") + " is cut short: it ends within its format chunk, before any audio", none },
        { "an AIFF cut off within its COMM chunk", { in ("cut-in-common.aiff"), "-o", "out.wav" }, 1, in ("cut-in-common.aiff") + " is cut short: it ends within its COMM chunk, before any audio", none },
        { "a FLAC cut off within its header, before any audio", { in ("header-only.flac"), "-o", "out.wav" }, 1, in ("header-only.flac") + " is cut short: it ends within its header, before any audio", none },
        { "a WAV cut off mid-sample", { in ("cut.wav"), "-o", "out.wav" }, 0, "warning: " + in ("cut.wav") + ": the header claims 72000 samples (1.500 s), but the file holds only 47999 samples (1.000 s); rendering what it holds", { "out.wav" }, [&]
          { EXPECT_EQ (readBack (outputs.getChildFile ("out.wav")).samples.getNumSamples(), 47999) << "only the whole samples that exist"; } },
        { "harmonic_mode=-1", { in ("take.wav"), "-o", "out.wav", "--set", "harmonic_mode=-1" }, 2, "harmonic_mode cannot be '-1': choose Natural, Fundamental, Octave, Upper Harmonic (or 0 to 3)", none },
        { "harmonic_mode=-2", { in ("take.wav"), "-o", "out.wav", "--set", "harmonic_mode=-2" }, 2, "harmonic_mode cannot be '-2': choose", none },
        { "harmonic_mode=-0", { in ("take.wav"), "-o", "out.wav", "--set", "harmonic_mode=-0" }, 2, "harmonic_mode cannot be '-0': choose", none },
        { "a float WAV all NaN", { in ("nan.wav"), "-o", "out.wav" }, 0, "warning: " + in ("nan.wav") + " holds 24000 samples that are not numbers or are infinite; they were rendered as silence", { "out.wav" }, [&]
          { EXPECT_EQ (peakOf (readBack (outputs.getChildFile ("out.wav"))), 0.0f) << "silence out"; } },
        { "a float WAV all +Inf", { in ("infinite.wav"), "-o", "out.wav" }, 0, "warning: " + in ("infinite.wav") + " holds 24000 samples that are not numbers or are infinite", { "out.wav" } },
        { "a 1 Hz WAV", { in ("one-hertz.wav"), "-o", "out.wav", "--plot", "p.png" }, 1, in ("one-hertz.wav") + " has a sample rate of 1 Hz; squalion-render renders 8000 Hz to 768000 Hz", none },
        { "a 64-bit float WAV: read, the same as its 32-bit copy", { in ("double.wav"), "-o", "out.wav" }, 0, {}, { "out.wav" }, [&]
          {
              // The 32-bit copy's render goes to the root folder, not outputs, so the output
              // listing stays just out.wav.
              ASSERT_EQ (runCommand ({ in ("single.wav"), "-o", root.file ("single-out.wav").getFullPathName() }, root.path()).exitCode, 0);
              juce::MemoryBlock fromDouble, fromSingle;
              outputs.getChildFile ("out.wav").loadFileAsData (fromDouble);
              root.file ("single-out.wav").loadFileAsData (fromSingle);
              EXPECT_TRUE (fromDouble == fromSingle) << "the same render, byte for byte";
          } },
        { "an encoding it cannot read, named", { in ("adpcm.wav"), "-o", "out.wav" }, 1, in ("adpcm.wav") + " is a WAV file in ADPCM, which squalion-render cannot read", none },
        { "an output name as long as the folder allows", { in ("take.wav"), "-o", nameOfLength (longestName) }, 0, {}, { nameOfLength (longestName) } },
        { "an output name one byte longer, refused before any work", { in ("take.wav"), "-o", nameOfLength (longestName + 1) }, 1, "cannot write " + out (nameOfLength (longestName + 1)) + ": its name is " + juce::String (longestName + 1) + " bytes long, and the folder allows at most " + juce::String (longestName), none },
        { "silence, --plot: the spectrogram is dark", { in ("silence.wav"), "--plot", "p.png", "--plot-compact", "--plot-lanes", "spectrogram", "--plot-size", "600x400" }, 0, {}, { "p.png" }, [&]
          {
              // At the 600x400 size asked for, (300, 200) is the image's centre.
              const auto image = juce::ImageFileFormat::loadFrom (outputs.getChildFile ("p.png"));
              ASSERT_TRUE (image.isValid());
              EXPECT_LT (image.getPixelAt (300, 200).getBrightness(), 0.05f) << "silence is drawn at the bottom of the colour scale";
          } },
        { "attack=0.05, the range's own end", { in ("take.wav"), "--states", "s.csv", "--set", "attack=0.05" }, 0, {}, { "s.csv" } },
        { "release=0.05", { in ("take.wav"), "--states", "s.csv", "--set", "release=0.05" }, 0, {}, { "s.csv" } },
        { "attack=50ms", { in ("take.wav"), "--states", "s.csv", "--set", "attack=50ms" }, 0, {}, { "s.csv" } },
        { "a hot take to a 24-bit file: clipped samples counted, the remedy named", { in ("hot.wav"), "-o", "out.wav", "--preset", "3", "--set", "output_gain=6dB" }, 0, "warning: " + out ("out.wav") + ": ", { "out.wav" }, [&]
          {
              // err.txt is this row's own stderr log. The row's message is checked only up to the
              // output name, and the rest of the line is checked here.
              const auto log = logs.getChildFile ("err.txt").loadFileAsString();
              EXPECT_TRUE (log.contains ("samples went past full scale (peak +3.5 dBFS) and were clipped in the 24-bit file; lower output_gain")) << log;
          } },
        { "the hot take to a float file keeps its peaks", { in ("hot.wav"), "-o", "out.wav", "--preset", "3", "--set", "output_gain=6dB", "--float" }, 0, {}, { "out.wav" }, [&]
          { EXPECT_GT (peakOf (readBack (outputs.getChildFile ("out.wav"))), 1.4f) << "the output stage's peaks above full scale"; } },
        { "a recording whose header was never finished", { in ("unfinished.wav"), "-o", "out.wav" }, 0, "warning: " + in ("unfinished.wav") + ": its header was never finished (it claims no audio), but the file holds 72000 samples (1.500 s)", { "out.wav" } },
        { "a device instead of a file", { "/dev/zero", "-o", "out.wav" }, 1, "/dev/zero is not a regular file", none },
        { "a device as an output, which the finished file would replace", { in ("take.wav"), "--states", "/dev/null" }, 1, "cannot write /dev/null: it is not a regular file", none },
        { "--float with a FLAC name", { in ("take.wav"), "-o", "out.flac", "--float" }, 2, "--float writes 32-bit float WAV: -o out.flac must end in .wav", none },
    };

    juce::StringArray skipped;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The small-disk rows are skipped rather than failed, and they are named at the end.
        if (c.needsSmallDisk && ! disk.mounted)
        {
            skipped.add (c.what);
            continue;
        }
        // The logs sit outside outputs, so they never appear in its listing; each run truncates
        // them.
        const auto outLog = logs.getChildFile ("out.txt"), errLog = logs.getChildFile ("err.txt");
        // The run's working folder is outputs, so relative output names land there.
        auto child = start (c.arguments, outputs, outLog, errLog);
        // Waits up to 2000 × 5 ms = 10 s for a second name in outputs, the first being the "full"
        // mount point. If none appears, the signal is sent anyway.
        if (c.signal != 0)
        {
            // Once a temporary exists the render is under way: interrupt it.
            for (int wait = 0; wait < 2000 && namesIn (outputs).size() <= 1; ++wait)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            ::kill (child.pid, c.signal);
        }
        // Waits for every row, signalled or not, so status is set before the checks.
        finish (child);

        if (c.signal != 0)
            EXPECT_TRUE (child.killedBy (c.signal)) << "ended by the signal, as the shell expects (status " << child.status << ")";
        else
            EXPECT_TRUE (child.exitedWith (c.exitCode)) << "exit code " << c.exitCode << " (status " << child.status << ")";

        const auto err = errLog.loadFileAsString();
        // trimEnd drops the final newline, so one line of output counts as one line.
        const auto lines = juce::StringArray::fromLines (err.trimEnd());
        if (c.message.isEmpty())
            EXPECT_TRUE (err.isEmpty()) << "nothing on stderr: " << err;
        else
        {
            // A prefix check, so a row may give only the start of its message.
            EXPECT_TRUE (err.startsWith ("squalion-render: " + c.message)) << err;
            EXPECT_EQ (lines.size(), 1) << "one line: " << err;
        }

        auto expected = c.written;
        expected.addIfNotAlreadyThere ("full"); // the small disk's mount point
        // Sorted the same way as namesIn sorts.
        expected.sort (false);
        EXPECT_EQ (namesIn (outputs), expected) << "the output folder holds exactly what the run finished";
        // When the disk is not mounted, this is the empty plain folder.
        EXPECT_TRUE (namesIn (disk.folder).isEmpty()) << "nothing left on the small disk";
        if (c.check)
            c.check();
        // Checked after every row, so a run that changed an input is caught at that row.
        EXPECT_TRUE (snapshot (inputs) == inputsBefore) << "the inputs are only read";

        // Deletes files only, and not recursively, so the "full" folder stays for the next row;
        // the files on the small disk are cleared next.
        for (const auto& f : outputs.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            f.deleteFile();
        for (const auto& f : disk.folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            f.deleteFile();
    }
    // Names the mount failure's reason, so a run without root shows which rows went untested.
    if (! skipped.isEmpty())
        GTEST_SKIP() << "rows skipped, " << disk.reason << ": " << skipped.joinIntoString ("; ");
}

} // namespace squalion::test
