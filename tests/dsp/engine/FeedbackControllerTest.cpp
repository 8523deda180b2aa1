/*
 * Drives a FeedbackController through its states (Idle, Listen, Lock, Bloom, Sustain, Decay) with
 * hand-built analysis frames, one block per call through ControllerRig, and checks the state,
 * amplitude, target pitch, note serial and kill and block flags after each block. Timing checks
 * turn the controller's own sample limits into block counts with blocksCovering, so the expected
 * counts follow the limits the controller reports. Most tests loop over a table of cases and build
 * a fresh rig for each one, so no state carries from one case into the next. Helpers such as
 * bringToSustain and quietAfter set up the usual start: a picked note that has reached Sustain,
 * and the quiet pitchless frame that follows it.
 */
#include "dsp/engine/FeedbackController.h"
#include "EngineTestRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace squalion
{
namespace
{
    using enginetest::ControllerRig;
    using enginetest::heldNote;
    using enginetest::shiftedBy;
    using enginetest::withoutPitch;

    // heldNote's default pitch too; several tests compare the target to it with exact float
    // equality, which holds only while the target is this value unchanged.
    constexpr float noteHz = 220.0f;

    /** Blocks of n samples needed to accumulate at least the given sample count. */
    int blocksCovering (int samples, int n) { return (samples + n - 1) / n; }

    /** Level 0.0001 (-80 dB), far below the death threshold of a 0.5 note, with no pitch. */
    AnalysisFrame quietAfter (const AnalysisFrame& note)
    {
        // With no usable pitch, a quiet block cannot lock, follow or re-bloom; it can only count
        // toward the quiet limit or the decay.
        auto frame = withoutPitch (note);
        frame.level = 0.0001f;
        return frame;
    }

    /** Runs a held note, picked in its first block, until it sustains. */
    void bringToSustain (ControllerRig& rig, const AnalysisFrame& note)
    {
        // The first block carries pickOnset so that the note is a picked one; the later blocks use
        // the plain frame. The ASSERTs inside this void helper return only from the helper, so a
        // caller whose setup failed still runs and fails again further on.
        auto pick = note;
        pick.pickOnset = true;
        rig.run (pick);
        // Up to 200 blocks (2 s at 441 samples) for the pick, the stable-pitch wait and the lock
        // dwell, then up to 2000 for the attack to finish.
        ASSERT_NE (rig.runUntil (note, EngineState::Bloom, 200), -1) << "the held note blooms";
        ASSERT_NE (rig.runUntil (note, EngineState::Sustain, 2000), -1) << "the bloom becomes Sustain";
    }

    //==============================================================================
    struct TimingCase
    {
        double sampleRate;
        int lockDwell, quietLimit, stableNeed, recheckDelay, recheckTimeout, bloomMature, retuneWindow, driftLimit;
    };

    // At 44100 Hz: 60 ms is 2646, 300 ms is 13230, 220 ms is 9702, 100 ms is 4410, 500 ms is 22050
    // and 400 ms is 17640, all whole numbers except the retune window.
    const TimingCase timingCases[] = {
        { 44100.0, 2646, 13230, 9702, 4410, 13230, 22050, 1543, 17640 },
        { 48000.0, 2880, 14400, 10560, 4800, 14400, 24000, 1680, 19200 },
    };

    TEST (FeedbackController, TimerLimitsAreTheTruncatedDurationsInSamples)
    {
        for (const auto& c : timingCases)
        {
            // A new controller for each rate, so the limits come from this prepare alone.
            FeedbackController controller;
            controller.prepare (c.sampleRate);
            EXPECT_EQ (controller.getLockDwellSamples(), c.lockDwell) << "60 ms lock dwell at " << c.sampleRate;
            EXPECT_EQ (controller.getQuietLimitSamples(), c.quietLimit) << "300 ms quiet limit at " << c.sampleRate;
            EXPECT_EQ (controller.getStableNeedSamples(), c.stableNeed) << "220 ms of stable pitch at " << c.sampleRate;
            EXPECT_EQ (controller.getRecheckDelaySamples(), c.recheckDelay) << "100 ms re-check delay at " << c.sampleRate;
            EXPECT_EQ (controller.getRecheckTimeoutSamples(), c.recheckTimeout) << "300 ms re-check timeout at " << c.sampleRate;
            EXPECT_EQ (controller.getBloomMatureSamples(), c.bloomMature) << "500 ms mature bloom at " << c.sampleRate;
            EXPECT_EQ (controller.getRetuneWindowSamples(), c.retuneWindow) << "35 ms retune window at " << c.sampleRate;
            EXPECT_EQ (controller.getDriftLimitSamples(), c.driftLimit) << "400 ms drift limit at " << c.sampleRate;
            EXPECT_EQ (controller.getState(), EngineState::Idle) << "state after prepare";
            EXPECT_FALSE (controller.isVoiceKill()) << "no kill after prepare";
        }
    }

    TEST (FeedbackController, AHeldNoteLocksBloomsSustainsDecaysAndReturnsToIdleOnTime)
    {
        ControllerRig rig;
        const auto& ctl = rig.controller;
        const int n = rig.blockSize;
        auto note = heldNote (noteHz); // attack 0.125 s, release 1.2 s, feedback 0.5
        int bloomStartedBlocks = 0;
        // Wraps rig.run so that every block, including those run by the local runUntil, goes
        // through the counter.
        auto run = [&] (const AnalysisFrame& frame)
        {
            rig.run (frame);
            bloomStartedBlocks += ctl.isBloomStarted() ? 1 : 0;
        };
        // A copy of ControllerRig::runUntil that calls the counting run; the rig's own runUntil
        // would skip the counter.
        auto runUntil = [&] (const AnalysisFrame& frame, EngineState wanted, int maxBlocks)
        {
            for (int b = 1; b <= maxBlocks; ++b)
            {
                run (frame);
                if (ctl.getState() == wanted)
                    return b;
            }
            return -1;
        };

        // No pick is needed after prepare: a steady note above the gate is heard at once.
        run (note);
        EXPECT_EQ (ctl.getState(), EngineState::Listen) << "first block of a steady note";

        // The first block above already counts toward the stable pitch, hence the 1 added:
        // blocksCovering (9702, 441) is 22, so runUntil should report 21.
        const int toLock = 1 + runUntil (note, EngineState::Lock, 100);
        EXPECT_EQ (toLock, blocksCovering (ctl.getStableNeedSamples(), n)) << "blocks of stable pitch before Lock (220 ms)";
        EXPECT_TRUE (ctl.isLocked()) << "locked in Lock";
        // Exact equality: the target is expected to be the detected pitch itself, not a smoothed
        // value near it.
        EXPECT_EQ (ctl.getTargetHz(), noteHz) << "target taken from the detected pitch";
        EXPECT_EQ (ctl.getNoteSerial(), 1) << "first locked note";
        EXPECT_EQ (ctl.getAmplitude(), 0.0f) << "no feedback while locking";

        // blocksCovering (2646, 441) is 6 blocks of Lock before the Bloom block.
        const int toBloom = runUntil (note, EngineState::Bloom, 100);
        EXPECT_EQ (toBloom, blocksCovering (ctl.getLockDwellSamples(), n)) << "blocks from Lock to Bloom (60 ms)";
        EXPECT_TRUE (ctl.isBloomStarted()) << "the Lock -> Bloom block is marked";
        EXPECT_EQ (ctl.getAmplitude(), note.feedbackAmount) << "the controller asks for the full amount from the first Bloom block";

        const int toSustain = runUntil (note, EngineState::Sustain, 100);
        // ceil (0.125 x 44100 / 441) is ceil (12.5), so the 13th block of Bloom turns to Sustain.
        EXPECT_EQ (toSustain, static_cast<int> (std::ceil (static_cast<double> (note.attackSeconds) * rig.sampleRate / n))) << "blocks from Bloom to Sustain (attack 125 ms)";
        EXPECT_EQ (ctl.getAmplitude(), note.feedbackAmount) << "amplitude in Sustain";

        // 100 blocks (1 s) of the same frame check that nothing in Sustain times out on its own.
        for (int b = 0; b < 100; ++b)
        {
            run (note);
            ASSERT_EQ (ctl.getState(), EngineState::Sustain) << "a held note keeps sustaining, block " << b;
        }

        // One block at a lower amount, then the note again, so the Decay below still starts from
        // 0.5.
        auto softer = note;
        softer.feedbackAmount = 0.3f;
        run (softer);
        EXPECT_EQ (ctl.getAmplitude(), 0.3f) << "Sustain follows the feedback amount live";
        run (note);

        // blocksCovering (13230, 441) is 30 quiet blocks before Decay.
        const int toDecay = runUntil (quietAfter (note), EngineState::Decay, 100);
        EXPECT_EQ (toDecay, blocksCovering (ctl.getQuietLimitSamples(), n)) << "blocks below the death threshold before Decay (300 ms)";
        EXPECT_EQ (ctl.getAmplitude(), 0.5f) << "Decay starts from the Sustain amplitude";

        // Computed in float like the controller's factor: exp (-441 / 52920), about 0.99170, so
        // the tolerance of 1e-6 can stay tight.
        const float perBlock = std::exp (-static_cast<float> (n) / (44100.0f * note.releaseSeconds));
        int decayBlocks = 0;
        // The 2000-block cap stops the loop if Decay never ends; the checks after it then fail
        // instead of the test hanging.
        while (ctl.getState() == EngineState::Decay && decayBlocks < 2000)
        {
            const float before = ctl.getAmplitude();
            run (quietAfter (note));
            ++decayBlocks;
            // Only blocks that stay in Decay are checked; the block that reaches Idle has
            // amplitude 0, which would not match the ratio.
            if (ctl.getState() == EngineState::Decay)
            {
                ASSERT_NEAR (ctl.getAmplitude() / before, perBlock, 1.0e-6f) << "decay factor per block, block " << decayBlocks;
            }
        }

        EXPECT_EQ (ctl.getState(), EngineState::Idle) << "the decayed note ends in Idle";
        // 1.2 x ln 100 is about 5.526 s, about 553 blocks of 10 ms, allowed to be off by one
        // block.
        EXPECT_NEAR (rig.secondsFor (decayBlocks), 1.2 * std::log (100.0), rig.secondsFor (1)) << "Decay from 0.5 to 0.005 takes release x ln 100";
        EXPECT_EQ (ctl.getAmplitude(), 0.0f) << "amplitude in Idle";
        EXPECT_FALSE (ctl.isLocked()) << "nothing locked in Idle";
        EXPECT_FALSE (ctl.isVoiceKill()) << "a decayed note rings out; it is not killed";
        EXPECT_EQ (bloomStartedBlocks, 1) << "blocks marked bloom-started over the whole note";
    }

    TEST (FeedbackController, AHeldChordThatLetGoOfItsPartialTakesOffAgainOnlyThereUntilStrummedAgain)
    {
        // A bright chord rings on; the chord analysis comes to prefer another partial an octave
        // below the one that fed back, and the old one is no longer heard. The feedback lets go
        // and stays off (no jump an octave down while nothing is played) until a strum.
        ControllerRig rig;
        // The pitch detector reports nothing, so only the chord fields (chordValid, chordHz) can
        // give the controller a target.
        auto chord = withoutPitch (heldNote());
        chord.chordValid = true;
        chord.chordHz = 348.44f;
        auto strum = chord;
        strum.pickOnset = true;
        rig.run (strum);
        ASSERT_NE (rig.runUntil (chord, EngineState::Bloom, 200), -1) << "the held chord takes off";
        ASSERT_FLOAT_EQ (rig.controller.getTargetHz(), 348.44f);

        auto otherPartial = chord;
        otherPartial.chordHz = 174.18f;
        // 88200 / 441 is 200 blocks of the new partial.
        const int twoSeconds = static_cast<int> (2.0 * rig.sampleRate) / rig.blockSize;
        bool letGo = false;
        for (int b = 0; b < twoSeconds; ++b)
        {
            rig.run (otherPartial);
            const auto state = rig.controller.getState();
            // Latches: once any block leaves Bloom and Sustain, letGo stays true even if the state
            // returns to one of them.
            letGo = letGo || ! (state == EngineState::Bloom || state == EngineState::Sustain);
            // Checked in every block: locking the lower partial at any point in the two seconds
            // fails at once.
            ASSERT_FALSE (rig.controller.isLocked() && rig.controller.getTargetHz() == 174.18f) << "locked an octave down at block " << b;
        }
        EXPECT_TRUE (letGo) << "the partial that fed back is no longer heard";

        // Strummed again (the pick detector heard the scrape late in this block): the new
        // partial may take off.
        auto strummed = otherPartial;
        // This frame is copied from otherPartial and not from strum, so pickOnset is false; only
        // samplesSinceTransient marks it as strummed.
        strummed.samplesSinceTransient = 10;
        rig.run (strummed);
        ASSERT_NE (rig.runUntil (otherPartial, EngineState::Bloom, 200), -1) << "the re-strummed chord takes off";
        EXPECT_FLOAT_EQ (rig.controller.getTargetHz(), 174.18f);
    }

    // An amount of zero must keep the controller silent even with a pick and a steady note above
    // the gate.
    TEST (FeedbackController, WithFeedbackAmountZeroItStaysIdleAndKillsTheVoiceEveryBlock)
    {
        ControllerRig rig;
        auto note = heldNote (noteHz);
        note.feedbackAmount = 0.0f;
        auto pick = note;
        pick.pickOnset = true;

        rig.run (pick);
        // The checks come before each run, so block 0 checks the state left by the pick block
        // itself.
        for (int b = 0; b < 100; ++b)
        {
            EXPECT_EQ (rig.controller.getState(), EngineState::Idle) << "state, block " << b;
            EXPECT_TRUE (rig.controller.isVoiceKill()) << "kill flag, block " << b;
            EXPECT_EQ (rig.controller.getAmplitude(), 0.0f) << "amplitude, block " << b;
            rig.run (note);
        }
    }

    TEST (FeedbackController, APickReleaseStopsEverythingAndBlocksFeedbackUntilTheNextPick)
    {
        ControllerRig rig;
        const auto note = heldNote (noteHz);
        // Starts from Sustain, so the release has a sounding note to stop.
        bringToSustain (rig, note);

        auto release = note;
        release.pickRelease = true;
        rig.run (release);
        EXPECT_EQ (rig.controller.getState(), EngineState::Idle) << "state after a release";
        EXPECT_TRUE (rig.controller.isVoiceKill()) << "the voice is killed";
        EXPECT_TRUE (rig.controller.isBlocked()) << "blocked after a release";

        // 100 blocks is 1 s, far beyond the 220 ms of stable pitch that would lock an unblocked
        // controller.
        rig.runFor (note, 100);
        EXPECT_EQ (rig.controller.getState(), EngineState::Idle) << "a blocked controller ignores a steady note";

        auto pick = note;
        pick.pickOnset = true;
        rig.run (pick);
        EXPECT_FALSE (rig.controller.isBlocked()) << "a pick unblocks";
        EXPECT_EQ (rig.controller.getState(), EngineState::Listen) << "the picked note is heard";
        EXPECT_NE (rig.runUntil (note, EngineState::Bloom, 100), -1) << "and blooms again";
        // The note before the release was serial 1, so the serial survives the release and counts
        // on.
        EXPECT_EQ (rig.controller.getNoteSerial(), 2) << "as a second note";
    }

    TEST (FeedbackController, ListenFallsBackToIdleWhenTheLevelDropsBelowHalfTheGate)
    {
        ControllerRig rig;
        auto note = heldNote (noteHz);
        // One block of the note is enough to leave Idle; no pick is needed after prepare.
        rig.run (note);
        ASSERT_EQ (rig.controller.getState(), EngineState::Listen);

        auto faint = note;
        // The gate of heldNote is 0.001, so this is 0.00051 and the next one 0.00049; the bound
        // lies between them.
        faint.level = 0.51f * note.gateLevel;
        rig.run (faint);
        EXPECT_EQ (rig.controller.getState(), EngineState::Listen) << "just above half the gate";

        faint.level = 0.49f * note.gateLevel;
        rig.run (faint);
        EXPECT_EQ (rig.controller.getState(), EngineState::Idle) << "just below half the gate";
    }

    struct LockExitCase
    {
        const char* what;
        // Multiplies the note's level of 0.5; the case 0.0002 gives 0.0001, the same level as
        // quietAfter.
        float levelFactor; // applied to the held note's level
        // Multiplies the pitch: 1.1 takes 220 Hz to 242 Hz.
        float pitchFactor;
        bool pitchUsable;
        EngineState expected;
    };

    // Each case runs one changed block straight after Lock is reached; the last case is the
    // control, an unchanged note that must stay in Lock.
    const LockExitCase lockExitCases[] = {
        { "a surge of level sends it back to Listen", 3.0f, 1.0f, true, EngineState::Listen },
        { "a pitch jump of 10 % is unstable: back to Listen", 1.0f, 1.1f, true, EngineState::Listen },
        { "losing the pitch: back to Listen", 1.0f, 1.0f, false, EngineState::Listen },
        { "a level below the death threshold decays at once", 0.0002f, 1.0f, true, EngineState::Decay },
        { "a steady note stays locked", 1.0f, 1.0f, true, EngineState::Lock },
    };

    TEST (FeedbackController, LockLeavesForListenOnSurgeOrUnstablePitchAndForDecayWhenTheNoteDies)
    {
        for (const auto& c : lockExitCases)
        {
            ControllerRig rig;
            const auto note = heldNote (noteHz);
            // Lock is reached after 22 blocks of 441 samples, well inside 100.
            ASSERT_NE (rig.runUntil (note, EngineState::Lock, 100), -1) << c.what;

            // Without a usable pitch the frame still carries a level, so only the pitch loss can
            // cause the exit in that case.
            auto frame = c.pitchUsable ? note : withoutPitch (note);
            frame.level *= c.levelFactor;
            frame.pitchHz *= c.pitchFactor;
            rig.run (frame);
            EXPECT_EQ (rig.controller.getState(), c.expected) << c.what;
        }
    }

    //==============================================================================
    struct PickDuringBloomCase
    {
        const char* what;
        // These blocks come after the one that reached Bloom, which is not counted in bloomTimer
        // here.
        int bloomBlocksBeforePick; // blocks of Bloom/Sustain after the Bloom block
        bool noteEnds;
    };

    // bloomTimer at the pick is bloomBlocksBeforePick x 441 samples; 500 ms is 22050.
    const PickDuringBloomCase pickDuringBloomCases[] = {
        { "a pick 100 ms into the bloom ends the note", 10, true },
        { "a pick just under 500 ms into the bloom ends the note", 49, true },
        { "a pick 500 ms into the bloom keeps the feedback for a re-check", 50, false },
    };

    TEST (FeedbackController, APickDuringAYoungBloomEndsTheNoteAtOnceAndDuringAMatureOneKeepsIt)
    {
        for (const auto& c : pickDuringBloomCases)
        {
            ControllerRig rig;
            const auto note = heldNote (noteHz);
            // runUntil stops in the block that reaches Bloom, so the runFor below starts counting
            // the bloom time from there.
            ASSERT_NE (rig.runUntil (note, EngineState::Bloom, 100), -1) << c.what;
            rig.runFor (note, c.bloomBlocksBeforePick);

            auto pick = withoutPitch (note); // the engine clears the pitch tracker on a pick
            pick.pickOnset = true;
            rig.run (pick);

            const auto& ctl = rig.controller;
            if (c.noteEnds)
            {
                EXPECT_EQ (ctl.getState(), EngineState::Listen) << c.what;
                EXPECT_TRUE (ctl.isVoiceKill()) << "voice killed: " << c.what;
                EXPECT_FALSE (ctl.isLocked()) << "target dropped: " << c.what;
                EXPECT_EQ (ctl.getAmplitude(), 0.0f) << "amplitude: " << c.what;
            }
            else
            {
                // A 125 ms attack is long over after 50 blocks, so the mature case is already in
                // Sustain when the pick comes and is expected to stay there.
                EXPECT_EQ (ctl.getState(), EngineState::Sustain) << c.what;
                EXPECT_FALSE (ctl.isVoiceKill()) << "voice kept: " << c.what;
                EXPECT_TRUE (ctl.isLocked()) << "target kept: " << c.what;
                EXPECT_EQ (ctl.getAmplitude(), note.feedbackAmount) << "amplitude: " << c.what;
            }
        }
    }

    struct RecheckCase
    {
        const char* what;
        // 1.0293022 is 50 cents above and 1.3348399 about 500 cents above; 2.0 and 0.25 are an
        // octave up and two octaves down.
        float pitchRatio; // of the note heard after the pick, relative to the target
        // Before this block every frame has no usable pitch; -1 means the pitch never becomes
        // usable in the 40 blocks run.
        int usableFromBlock; // first block after the pick block with a usable pitch; -1 never
        // Blocks count from the pick block as 0; by the 441-sample blocks, block 9 completes 4410
        // samples, the 100 ms re-check delay.
        int expectedEndBlock; // block (0 = the pick block) in which the note ends; -1 it continues
    };

    // 441-sample blocks: the re-check looks 100 ms (block 9) after the pick and
    // gives up at 300 ms (block 29).
    const RecheckCase recheckCases[] = {
        { "the same note comes back: the feedback continues", 1.0f, 3, -1 },
        { "a confident octave above is a new note: it ends the feedback", 2.0f, 3, 9 },
        { "a confident two octaves below is a new note: it ends the feedback", 0.25f, 3, 9 },
        { "a note 50 cents off counts as the same note", 1.0293022f, 3, -1 },
        { "a different note found at 100 ms ends the feedback", 1.3348399f, 3, 9 },
        { "a different note first heard at 150 ms ends it then", 1.3348399f, 15, 15 },
        { "the same note first heard at 200 ms continues", 1.0f, 20, -1 },
        { "no usable pitch within 300 ms ends the feedback", 1.0f, -1, 29 },
    };

    TEST (FeedbackController, AReCheckAfterAPickKeepsTheSameNoteAndEndsADifferentOne)
    {
        for (const auto& c : recheckCases)
        {
            ControllerRig rig;
            const auto note = heldNote (noteHz);
            ASSERT_NE (rig.runUntil (note, EngineState::Bloom, 100), -1) << c.what;
            // 60 blocks is 26460 samples, past the 22050 of a mature bloom, so the pick below
            // starts a re-check instead of ending the note.
            rig.runFor (note, 60); // a mature bloom

            auto pick = withoutPitch (note);
            pick.pickOnset = true;
            rig.run (pick);

            for (int block = 1; block <= 40; ++block)
            {
                const bool usable = c.usableFromBlock >= 0 && block >= c.usableFromBlock;
                auto frame = usable ? note : withoutPitch (note);
                // The pitch is set even in unusable frames; with pitchValid false and confidence 0
                // the controller is expected not to judge it.
                frame.pitchHz = noteHz * c.pitchRatio;
                rig.run (frame);

                const auto& ctl = rig.controller;
                // Blocks after the end block are not checked at all: the test only pins the block
                // of the end and the blocks before it.
                const bool ended = c.expectedEndBlock >= 0 && block >= c.expectedEndBlock;
                if (block == c.expectedEndBlock)
                {
                    EXPECT_EQ (ctl.getState(), EngineState::Listen) << c.what << ", block " << block;
                    EXPECT_TRUE (ctl.isVoiceKill()) << "voice killed: " << c.what;
                    EXPECT_FALSE (ctl.isLocked()) << "target dropped: " << c.what;
                }
                else if (! ended)
                {
                    // ASSERT stops the case at the first block that leaves Sustain early, so one
                    // fault does not produce 40 failures.
                    ASSERT_EQ (ctl.getState(), EngineState::Sustain) << c.what << ", block " << block;
                    ASSERT_FALSE (ctl.isVoiceKill()) << c.what << ", block " << block;
                }
            }
        }
    }

    //==============================================================================
    struct DriftCase
    {
        const char* what;
        // A steady pitch is always 100 cents above; a wavering one alternates between 100 cents on
        // even blocks and 200 cents on odd ones.
        bool steady; // the far pitch holds still, or keeps wavering between 100 and 200 cents
        int blocksInSustain; // before the pitch jumps
    };

    // The pick is in block 0 and Sustain starts 400 ms later (the drift timer restarts there).
    // However long after the pick, a far pitch that holds still (a slide or a bend come to
    // rest, a legato change) ends the note once it has been steady for 220 ms and locks at
    // once, as a freshly picked note does: no pick is needed. One that keeps wavering ends
    // the note after 400 ms and is not locked.
    const DriftCase driftCases[] = {
        { "a steady pitch soon after the pick", true, 0 },
        { "a steady pitch long after the pick", true, 60 },
        { "a wavering pitch", false, 0 },
    };

    TEST (FeedbackController, AFarPitchDropsTheNoteOnceSteadyOrAfter400MsAndASteadyOneLocksWithoutAPick)
    {
        for (const auto& c : driftCases)
        {
            ControllerRig rig;
            auto note = heldNote (noteHz);
            bringToSustain (rig, note);
            rig.runFor (note, c.blocksInSustain);

            // 100 cents, beyond what the target follows (about 85 cents), so the controller can
            // only keep the note or drop it.
            const auto far = shiftedBy (note, 100.0f);
            const auto further = shiftedBy (note, 200.0f);
            const auto farPitch = [&] (int block)
            { return c.steady || block % 2 == 0 ? far : further; };
            // A steady far pitch counts toward the 220 ms stable need (22 blocks at 441), a
            // wavering one toward the 400 ms drift limit (blocksCovering (17640, 441), 40 blocks).
            const int limit = c.steady ? rig.controller.getStableNeedSamples() : rig.controller.getDriftLimitSamples();
            const int dropBlock = blocksCovering (limit, rig.blockSize);
            // Every block before the drop keeps the note and the original target, so the drop is
            // pinned to the exact block.
            for (int block = 1; block < dropBlock; ++block)
            {
                rig.run (farPitch (block));
                ASSERT_NE (rig.controller.getState(), EngineState::Listen) << c.what << ", " << block << " blocks after the jump";
                ASSERT_EQ (rig.controller.getTargetHz(), noteHz) << "a 100-cent jump is not followed: " << c.what;
            }

            // The block that completes the limit drops the note: state Listen, voice killed and
            // target released in that same block.
            rig.run (farPitch (dropBlock));
            EXPECT_EQ (rig.controller.getState(), EngineState::Listen) << "dropped: " << c.what;
            EXPECT_TRUE (rig.controller.isVoiceKill()) << c.what;
            EXPECT_FALSE (rig.controller.isLocked()) << c.what;
            EXPECT_FALSE (rig.controller.isBlocked()) << "a drop never blocks: " << c.what;

            if (c.steady)
            {
                // The new pitch has been steady since the jump: it locks in the next block.
                EXPECT_EQ (rig.runUntil (far, EngineState::Lock, 100), 1) << c.what;
                EXPECT_FLOAT_EQ (rig.controller.getTargetHz(), far.pitchHz) << c.what;
            }
            else
            {
                // 50 more wavering blocks (500 ms): the pitch keeps alternating, so it never
                // becomes steady enough to lock.
                for (int block = 1; block <= 50; ++block)
                    rig.run (farPitch (dropBlock + block));
                EXPECT_EQ (rig.controller.getState(), EngineState::Listen) << "nothing steady to lock: " << c.what;
            }
        }
    }

    TEST (FeedbackController, APitchWithinSixtyCentsOfTheTargetIsNeverDropped)
    {
        ControllerRig rig;
        auto note = heldNote (noteHz);
        bringToSustain (rig, note);

        // Confidence 0.7 is enough to judge drift but too low to follow the pitch.
        auto detuned = shiftedBy (note, 55.0f);
        // The rest of the note is unchanged, so only the confidence keeps the target from
        // following the 55-cent shift.
        detuned.pitchConfidence = 0.7f;
        for (int block = 0; block < 200; ++block)
        {
            // 200 blocks is 2 s, longer than both the 220 ms stable need and the 400 ms drift
            // limit that end a note further off.
            rig.run (detuned);
            ASSERT_EQ (rig.controller.getState(), EngineState::Sustain) << "55 cents off, block " << block;
        }
        EXPECT_EQ (rig.controller.getTargetHz(), noteHz) << "not followed at confidence 0.7";
    }

    struct FollowCase
    {
        const char* what;
        // Signed shift from the held note in cents; the rest of the frame keeps heldNote's level
        // 0.5 and confidence 0.95 unless the case changes them.
        float cents;
        float level;
        float confidence;
        bool followed;
    };

    // The retune window has passed: up to 15 + 2000 x 1543 / 44100 = 84.98 cents.
    const FollowCase followCases[] = {
        { "84 cents up is followed", 84.0f, 0.5f, 0.95f, true },
        { "84 cents down is followed", -84.0f, 0.5f, 0.95f, true },
        { "86 cents is too far", 86.0f, 0.5f, 0.95f, false },
        { "a change below 0.01 cent is ignored", 0.005f, 0.5f, 0.95f, false },
        { "a level below 1 % of the reference is not followed", 40.0f, 0.004f, 0.95f, false },
        { "a pitch confidence below 0.8 is not followed", 40.0f, 0.5f, 0.79f, false },
    };

    TEST (FeedbackController, TheTargetFollowsBendsOfAtMostEightyFiveCents)
    {
        for (const auto& c : followCases)
        {
            ControllerRig rig;
            const auto note = heldNote (noteHz);
            bringToSustain (rig, note);
            // Ten more blocks of the unchanged note before the one bent block, so the last follow
            // (if any) lies more than the 1543-sample window back.
            rig.runFor (note, 10);

            auto bent = shiftedBy (note, c.cents);
            bent.level = c.level;
            bent.pitchConfidence = c.confidence;
            rig.run (bent);
            // A followed bend must take the pitch exactly; an ignored one must leave the target
            // exactly at 220 Hz.
            EXPECT_EQ (rig.controller.getTargetHz(), c.followed ? bent.pitchHz : noteHz) << c.what;
            EXPECT_EQ (rig.controller.getState(), EngineState::Sustain) << c.what;
        }
    }

    struct FollowAgainCase
    {
        // The length of the block right after the first follow; the limit grows with it by 2000
        // cents per second.
        int blockSize;
        float cents;
        bool followed;
    };

    // Right after a follow the limit is 15 cents plus 2000 cents per second of the block.
    const FollowAgainCase followAgainCases[] = {
        { 64, 17.0f, true }, // limit 17.9 cents
        { 64, 19.0f, false },
        { 441, 34.0f, true }, // limit 35 cents
        { 441, 36.0f, false },
        { 441, -34.0f, true },
    };

    struct OctaveCase
    {
        // Each case names the change it makes: a ratio of 0.5 is an octave below, 2.0 an octave
        // above, and 2.0 x 1.0594631 an octave and a semitone.
        const char* what;
        float pitchRatio; // of the pitch read while the note sustains
        // 12 blocks (120 ms) passes the 100 ms confirmation; 5 blocks (50 ms) does not.
        int blocks; // how long it is read
        bool followed;
    };

    // 441-sample blocks: a correction is confirmed after 100 ms (10 blocks).
    const OctaveCase octaveCases[] = {
        { "the detector corrects to the octave below: the target follows", 0.5f, 12, true },
        { "the detector corrects to the octave above: the target follows", 2.0f, 12, true },
        { "two octaves below, held", 0.25f, 12, true },
        { "an octave misread for 50 ms is ignored", 2.0f, 5, false },
        { "an octave and a semitone is not the same note", 2.0f * 1.0594631f, 12, false },
    };

    TEST (FeedbackController, WhenThePublishedPitchCorrectsAnOctaveErrorTheLockedTargetFollowsWithoutDroppingTheNote)
    {
        for (const auto& c : octaveCases)
        {
            ControllerRig rig;
            const auto note = heldNote (noteHz);
            bringToSustain (rig, note);
            const int serial = rig.controller.getNoteSerial();

            auto moved = note;
            moved.pitchHz = noteHz * c.pitchRatio;
            // The moved pitch is read for the case's blocks, then one more block: the moved pitch
            // again if the case expects a follow, else the held note, so an ignored misread is
            // followed by the true pitch.
            rig.runFor (moved, c.blocks);
            rig.runFor (c.followed ? moved : note, 1);

            EXPECT_EQ (rig.controller.getState(), EngineState::Sustain) << c.what;
            EXPECT_FALSE (rig.controller.isVoiceKill()) << c.what;
            // FLOAT_EQ allows a few units in the last place, unlike the exact equalities of the
            // bend tests.
            EXPECT_FLOAT_EQ (rig.controller.getTargetHz(), c.followed ? moved.pitchHz : noteHz) << c.what;
            // A new serial makes the voice retune at once instead of gliding over octaves.
            EXPECT_EQ (rig.controller.getNoteSerial(), c.followed ? serial + 1 : serial) << c.what;
        }
    }

    TEST (FeedbackController, RightAfterAFollowTheTargetMovesFifteenCentsPlusTwoThousandCentsPerSecond)
    {
        for (const auto& c : followAgainCases)
        {
            ControllerRig rig;
            const auto note = heldNote (noteHz);
            bringToSustain (rig, note);
            rig.runFor (note, 10);

            // A 10-cent bend, inside the limit, so the target follows and the follow timer
            // restarts at this block.
            const auto first = shiftedBy (note, 10.0f);
            rig.run (first);
            ASSERT_EQ (rig.controller.getTargetHz(), first.pitchHz) << "precondition: the first bend is followed";

            // Changing blockSize between blocks makes only the next block this long; the limit for
            // it depends on its length.
            rig.blockSize = c.blockSize;
            const auto second = shiftedBy (first, c.cents);
            rig.run (second);
            EXPECT_EQ (rig.controller.getTargetHz(), c.followed ? second.pitchHz : first.pitchHz)
                << c.cents << " cents in a block of " << c.blockSize << " samples after a follow";
        }
    }

    //==============================================================================
    TEST (FeedbackController, DecayShrinksTheAmplitudeByTheReleaseFactorEveryBlock)
    {
        // Blocks of 512 samples instead of the default 441, so the decay factor differs from the
        // earlier test's.
        ControllerRig rig (44100.0, 512);
        const auto note = heldNote (noteHz); // feedback 0.5, release 1.2 s
        bringToSustain (rig, note);
        ASSERT_NE (rig.runUntil (quietAfter (note), EngineState::Decay, 100), -1);
        ASSERT_EQ (rig.controller.getAmplitude(), 0.5f) << "precondition: amplitude 0.5 at the start of Decay";

        // 52920 is 44100 x 1.2, the release in samples; the factor is about 0.99037 per block.
        const double perBlock = std::exp (-512.0 / 52920.0);
        int blocks = 0;
        double expected = 0.5;
        while (rig.controller.getState() == EngineState::Decay && blocks < 2000)
        {
            rig.run (quietAfter (note));
            ++blocks;
            expected *= perBlock;
            if (rig.controller.getState() == EngineState::Decay)
            {
                // A relative tolerance of 1e-4, because the controller keeps its amplitude in
                // float while this product is done in double.
                ASSERT_NEAR (static_cast<double> (rig.controller.getAmplitude()), expected, expected * 1.0e-4) << "amplitude after " << blocks << " blocks of Decay";
            }
        }

        EXPECT_EQ (rig.controller.getState(), EngineState::Idle) << "Decay ends in Idle";
        // ln 100 / (512 / 52920) is about 475.99, so Decay from 0.5 to 0.005 ends in block 476.
        EXPECT_EQ (blocks, static_cast<int> (std::ceil (std::log (100.0) / (512.0 / 52920.0)))) << "blocks until the amplitude is 0.005";
        // 476 x 512 / 44100 is about 5.5265 s; the tolerance of 0.012 s is about one block.
        EXPECT_NEAR (rig.secondsFor (blocks), 5.526, 0.012) << "about 1.2 x ln 100 seconds";
    }

    struct DecayLengthCase
    {
        // Only the last three cases are ordinary rates; the first three are the ones the comment
        // above names.
        double sampleRate;
        int blockSize;
        float releaseSeconds;
    };

    // The per-block decay factor is a float just below 1; at high rates in short blocks it can
    // round to a factor that decays several per cent slower than the release says (384 kHz in
    // blocks of 1 and 768 kHz in blocks of 2: 4 %; 640 kHz in blocks of 1: 9 %), and the tone
    // would then outlast the tail a host is told.
    const DecayLengthCase decayLengthCases[] = {
        { 384000.0, 1, 5.83f },
        { 768000.0, 2, 5.83f },
        { 640000.0, 1, 5.83f },
        { 44100.0, 1, 6.0f },
        { 48000.0, 256, 6.0f },
        { 8000.0, 16384, 6.0f },
    };

    TEST (FeedbackController, ADecayEndsNoLaterThanOneBlockAfterTheReleaseTimeSaysAtEveryRateAndBlockLength)
    {
        for (const auto& c : decayLengthCases)
        {
            // The rig's block of 10 ms is used only to reach Decay; the decay itself is driven
            // below in blocks of c.blockSize.
            ControllerRig rig (c.sampleRate, static_cast<int> (c.sampleRate / 100.0));
            auto note = heldNote (noteHz);
            note.feedbackAmount = 0.01f; // ln 2 from the amount to the silent amplitude
            note.releaseSeconds = c.releaseSeconds;
            bringToSustain (rig, note);
            ASSERT_NE (rig.runUntil (quietAfter (note), EngineState::Decay, 100), -1);

            std::int64_t samples = 0;
            // The cap of 60 s of samples stops a decay that never ends; the ASSERT after the loop
            // then reports it.
            while (rig.controller.getState() == EngineState::Decay && samples < static_cast<std::int64_t> (60.0 * c.sampleRate))
            {
                // The controller is called directly with the case's block length, since the rig's
                // blockSize holds the 10 ms length used to reach Decay.
                rig.controller.processBlock (quietAfter (note), c.blockSize);
                samples += c.blockSize;
            }
            ASSERT_EQ (rig.controller.getState(), EngineState::Idle) << c.sampleRate << " Hz: the decay ends";

            const double seconds = static_cast<double> (samples) / c.sampleRate;
            // 5.83 x ln 2 is about 4.04 s, and 6.0 x ln 2 about 4.16 s, for halving the amplitude
            // from 0.01 to 0.005.
            const double releaseSays = static_cast<double> (c.releaseSeconds) * std::log (2.0);
            // Two blocks of slack: the block in which the release time passes and the one after
            // it, in which the decay may end.
            EXPECT_LE (seconds, releaseSays + 2.0 * c.blockSize / c.sampleRate)
                << "decay from 0.01 to 0.005 at " << c.sampleRate << " Hz in blocks of " << c.blockSize << " with a release of " << c.releaseSeconds
                << " s: it may end in the block after the one where release x ln 2 has passed";
        }
    }

    TEST (FeedbackController, AReBloomFromDecayContinuesFromTheCurrentAmplitude)
    {
        ControllerRig rig;
        auto note = heldNote (noteHz);
        note.feedbackAmount = 0.25f;
        // A 6 s release keeps the decay slow, so about 0.25 is left after a block: exp (-441 /
        // 264600) is about 0.9983.
        note.releaseSeconds = 6.0f;
        bringToSustain (rig, note);
        ASSERT_NE (rig.runUntil (quietAfter (note), EngineState::Decay, 100), -1);
        rig.run (quietAfter (note)); // one quiet block in Decay: the lowest level is now known

        const float current = rig.controller.getAmplitude();
        // The precondition for the comparisons below: the re-bloom must start well above zero and
        // below the new amount 0.5.
        ASSERT_NEAR (current, 0.25f, 0.001f) << "precondition: about 0.25 left";

        auto comeback = note;
        comeback.feedbackAmount = 0.5f;
        // An 8 s attack makes each block's step small, so one step stays under the 1 % bound
        // checked below.
        comeback.attackSeconds = 8.0f;
        rig.run (comeback);
        EXPECT_EQ (rig.controller.getState(), EngineState::Bloom) << "the same note came back strongly";
        EXPECT_FALSE (rig.controller.isBloomStarted()) << "a re-bloom is not a new bloom start";
        // Exact equality: the block that re-enters Bloom keeps the decaying amplitude instead of
        // jumping to the full amount.
        EXPECT_EQ (rig.controller.getAmplitude(), current) << "amplitude in the re-bloom block";

        rig.run (comeback);
        EXPECT_GT (rig.controller.getAmplitude(), current) << "the bloom rises from the current amplitude";
        EXPECT_LT (rig.controller.getAmplitude(), current * 1.01f) << "by one attack step, not to the full 0.5";

        // With an 8 s attack the rise takes about 800 blocks of 10 ms, inside the 1000 allowed.
        EXPECT_NE (rig.runUntil (comeback, EngineState::Sustain, 1000), -1) << "the re-bloom reaches Sustain";
        EXPECT_EQ (rig.controller.getAmplitude(), 0.5f) << "at the full amount";
        // A re-bloom keeps the note's serial, so the voice is not retuned.
        EXPECT_EQ (rig.controller.getNoteSerial(), 1) << "still the same note";
    }

    TEST (FeedbackController, ADecayingNoteDoesNotReBloomWithoutComingBackTwelveDecibels)
    {
        ControllerRig rig;
        auto note = heldNote (noteHz);
        bringToSustain (rig, note);

        auto faded = quietAfter (note);
        ASSERT_NE (rig.runUntil (faded, EngineState::Decay, 100), -1);
        // One quiet block in Decay, as in the re-bloom test above, before the note comes back.
        rig.run (faded);

        // Back with a usable pitch but only 3.5 x (11 dB) above the lowest level.
        auto weak = note;
        // The frame is copied from the note, so its pitch is usable; only the level decides here.
        weak.level = 0.0035f;
        rig.run (weak);
        EXPECT_EQ (rig.controller.getState(), EngineState::Decay) << "11 dB above the lowest level is not enough";

        // The same pitched frame with the level raised to 0.005, 40 dB below the note's 0.5; this
        // block is expected to re-bloom.
        weak.level = 0.005f;
        rig.run (weak);
        EXPECT_EQ (rig.controller.getState(), EngineState::Bloom) << "-40 dB of the reference and 12 dB above the lowest level is enough";
    }

} // namespace
} // namespace squalion
