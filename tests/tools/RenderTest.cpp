/*
 * Renders the built-in guitar phrase and checks the engine's state log for Sustain on the held
 * note and Decay then Idle after the dying note. Other tests show that a hosted VST3 build matches
 * the processor linked into the test sample by sample, and that output files keep the input's
 * channels, sample rate and length plus the requested tail. Runs go through runCommand in a
 * TemporaryFolder, or directly through render::render when the hosted and linked engines are
 * compared.
 */
#include "ParameterCatalogue.h"
#include "Renderer.h"
#include "tools/RenderTestSupport.h"

#include <cmath>

// Rendering: the engine's story told by the state log of the built-in phrase, the hosted
// VST3 against the linked processor, and the host contract for mono and stereo files.

namespace squalion::test
{
namespace
{
    // The bundle path comes from the build, and the hosting test fails at once if no directory is
    // there.
    const juce::File vst3Bundle { SQUALION_TEST_VST3_BUNDLE };

    /** The state after the block that contains the given time. */
    juce::String stateAt (const std::vector<StateRow>& rows, double seconds)
    {
        // Returns the first row stamped later than the time, which is the row of the block that
        // holds it; for example, with rows at 0.1 and 0.2 s, a time of 0.15 s gives the 0.2 s row.
        for (const auto& r : rows)
            if (r.seconds > seconds)
                return r.name;
        // Past the last row the final state is returned, and an empty log gives an empty name.
        return rows.empty() ? juce::String() : rows.back().name;
    }

    /** The first row at or after a time whose state has the given name; nullptr if none. */
    const StateRow* firstAfter (const std::vector<StateRow>& rows, double seconds, const char* name)
    {
        // Unlike stateAt, this matches a row at exactly the given time, and the pointer refers
        // into the vector, so it is valid only while the rows live.
        for (const auto& r : rows)
            if (r.seconds >= seconds && r.name == name)
                return &r;
        return nullptr;
    }
} // namespace

TEST (Render, PhraseStateLogShowsSustainOnTheHeldNoteAndIdleAfterTheDyingNote)
{
    using namespace render::phrase;
    TemporaryFolder folder;
    // With no input file the command renders the built-in phrase and writes only the state log.
    const auto run = runCommand ({ "--states", "states.csv" }, folder.path());
    ASSERT_EQ (run.exitCode, render::exitCode::ok) << run.err;

    const auto rows = readStateCsv (folder.file ("states.csv"));
    ASSERT_FALSE (rows.empty()) << "a state log";
    // One 256-sample block at 48 kHz is about 5.3 ms, so the last row lies within one block of the
    // phrase's end.
    EXPECT_NEAR (rows.back().seconds, lengthSeconds, 256.0 / 48000.0) << "one row per block up to the phrase's end";

    // The held note: locked, bloomed, and sustained while it rings.
    for (const auto& r : rows)
    {
        // The first 2 s after the pick are skipped to give the detector time to lock and bloom;
        // the window ends when the note is picked again.
        if (r.seconds > heldLowE + 2.0 && r.seconds < repickedLowE)
        {
            ASSERT_EQ (r.name, "Sustain") << "the held low E sustains at " << r.seconds << " s";
            ASSERT_EQ (r.state, 4) << "state number of Sustain";
            ASSERT_TRUE (r.pitchValid) << "a published pitch while it sustains";
            ASSERT_NEAR (r.pitchHz, 82.41, 0.5) << "published pitch of the low E at " << r.seconds << " s";
        }
    }

    // The note that is let go: sustained until then, then Decay, then Idle before the chord.
    EXPECT_EQ (stateAt (rows, dyingNoteLetGo - 0.1), "Sustain") << "the B sustains until it is let go";
    // The search starts at the moment the note is let go, so a Decay row from an earlier note
    // cannot match.
    const auto* decay = firstAfter (rows, dyingNoteLetGo, "Decay");
    ASSERT_NE (decay, nullptr) << "the dying note is noticed";
    // Searching from the Decay row onwards ensures Idle follows that decay.
    const auto* idle = firstAfter (rows, decay->seconds, "Idle");
    ASSERT_NE (idle, nullptr) << "the feedback dies away";
    EXPECT_LT (idle->seconds, chordStab) << "back to Idle before the chord stab";
    // 10 ms before the stab is about two blocks at 48 kHz, so the state is checked just before the
    // chord rather than at its block.
    EXPECT_EQ (stateAt (rows, chordStab - 0.01), "Idle") << "still Idle when the chord comes";
}

TEST (Render, HostedVst3MatchesTheLinkedProcessor)
{
    ASSERT_TRUE (vst3Bundle.isDirectory()) << "built bundle missing: " << vst3Bundle.getFullPathName();

    struct Case
    {
        const char* description;
        int channels;
        int blockSize;
        int preset;
        std::vector<render::ParameterSetting> settings;
    };
    // Settings refer to parameters by their catalogue index, which is looked up from the
    // identifier.
    const auto index = [] (const char* identifier)
    { return render::findParameter (identifier); };
    // The cases vary channel count and block size, including 100 samples, which does not divide
    // the usual power-of-two sizes, and cover no preset (-1) as well as presets with settings on
    // top.
    const Case cases[] = {
        { "mono, defaults, blocks of 256", 1, 256, -1, {} },
        { "stereo, Octave Squeal with a short attack and a gain change, uneven blocks of 100", 2, 100, 2, { { index ("attack"), 0.3f }, { index ("output_gain"), -3.0f } } },
        { "mono, Harmonic Chaos in Fundamental mode, blocks of 1024", 1, 1024, 3, { { index ("harmonic_mode"), 1.0f } } },
    };

    constexpr double fs = 48000.0;
    constexpr double seconds = 3.5; // the held low E picked at 0.3 s reaches Sustain with these settings
    constexpr float tolerance = 1.0e-6f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto input = phraseStart (seconds, fs, c.channels);

        auto linked = render::createLinkedProcessor (c.channels, c.preset, c.settings);
        // The linked processor also serves as its own state source, so its blocks come from the
        // same engine.
        const auto linkedResult = render::render (*linked, linked.get(), input, fs, c.blockSize);

        // A second, separately built linked processor with identical settings runs beside the
        // hosted plug-in; its difference from the plug-in is reported as twinDifference.
        auto reference = render::createLinkedProcessor (c.channels, c.preset, c.settings);
        juce::String error;
        auto hosted = render::createHostedInstance (vst3Bundle, c.channels, fs, c.blockSize, *reference, error);
        ASSERT_NE (hosted, nullptr) << error;
        // Rendering the same input at the same block size lets the two outputs be compared sample
        // by sample.
        const auto hostedResult = render::render (*hosted, reference.get(), input, fs, c.blockSize);

        ASSERT_EQ (hostedResult.output.getNumChannels(), c.channels) << "output channels follow the file";
        ASSERT_EQ (linkedResult.output.getNumChannels(), c.channels) << "output channels follow the file";
        // Both values are maximum absolute differences over all channels and samples.
        float difference = 0.0f, added = 0.0f;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                difference = std::max (difference, std::abs (hostedResult.output.getSample (ch, i) - linkedResult.output.getSample (ch, i)));
                // The output is compared with the dry input, to show the engine changed the signal
                // by more than 0.01 somewhere.
                added = std::max (added, std::abs (linkedResult.output.getSample (ch, i) - input.getSample (ch, i)));
            }
        }
        EXPECT_LE (difference, tolerance) << "hosted and linked outputs agree sample by sample";
        EXPECT_LE (hostedResult.twinDifference, tolerance) << "the linked engine run beside the plug-in agrees too";
        // Without this check, two processors that both passed the input through unchanged would
        // also agree.
        EXPECT_GT (added, 0.01f) << "the engine did add a tone, so the agreement means something";
        ASSERT_FALSE (hostedResult.blocks.empty()) << "states from the engine beside the hosted plug-in";
        EXPECT_EQ (hostedResult.blocks.back().state, EngineState::Sustain) << "the held note sustains by the end";
    }
}

TEST (Render, OutputFilesFollowTheInputsChannelsRateAndLengthPlusTail)
{
    struct Case
    {
        int channels;
        double sampleRate;
        const char* tail;
        double tailSeconds;
    };
    // --tail auto appends the tail reported to hosts: the longest ring-out at the render's rate
    // and its default block of 256 samples.
    const Case cases[] = { { 1, 44100.0, "0", 0.0 },
                           { 2, 48000.0, "0.5", 0.5 },
                           { 2, 96000.0, "0", 0.0 },
                           { 1, 44100.0, "auto", FeedbackEngine::longestRingOutSeconds (6.0, 44100.0, 256) } };

    // Each case gets its own folder, so the output files of different cases never mix.
    for (const auto& c : cases)
    {
        TemporaryFolder folder;
        const auto input = phraseStart (1.0, c.sampleRate, c.channels);
        writeWav (folder.file ("take.wav"), input, c.sampleRate);
        const auto description = juce::String (c.channels) + " channels at " + juce::String (c.sampleRate) + " Hz, tail " + c.tail;

        // The output is written as FLAC and read back, so the format is chosen from the -o
        // extension.
        const auto run = runCommand ({ "take.wav", "-o", "out.flac", "--tail", c.tail }, folder.path());
        ASSERT_EQ (run.exitCode, render::exitCode::ok) << description << ": " << run.err;
        EXPECT_EQ (run.out, folder.file ("out.flac").getFullPathName().toStdString() + "\n") << "the written file is listed";

        render::AudioClip output;
        juce::String error;
        ASSERT_TRUE (render::readAudioFile (folder.file ("out.flac"), output, error)) << error;
        EXPECT_EQ (output.samples.getNumChannels(), c.channels) << description;
        EXPECT_DOUBLE_EQ (output.sampleRate, c.sampleRate) << description;
        // The tail is truncated to whole samples, for example 0.5 s at 48 kHz adds 24000 samples
        // to the 48000 of the one-second input.
        EXPECT_EQ (output.samples.getNumSamples(), input.getNumSamples() + static_cast<int> (c.tailSeconds * c.sampleRate)) << description;
        EXPECT_GT (output.samples.getMagnitude (0, output.samples.getNumSamples()), 0.1f) << "the guitar is in the output: " << description;
    }
}

} // namespace squalion::test
