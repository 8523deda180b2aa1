/*
 * Tests FeedbackVoice through EngineRig, which pairs the engine's controller with a voice and
 * feeds analysis frames to them block by block. Each block starts with beginBlock, and its samples
 * then come from renderBlock or processSample; runFor and runUntil repeat that pattern. A suite
 * parameterised over the four harmonic modes checks that a sustained tone is steady and that the
 * output stays within its bound. Plain tests check prepare, the kill fade, the ring-out after
 * Idle, the fade-in law and its 1 ms floor, how the loop is kept or calmed on a relock, the pitch
 * glide and the wander. Several tests stop just before the samples of the block where the
 * controller changes state, so they can read the voice exactly at that change.
 */
#include "dsp/engine/FeedbackVoice.h"
#include "EngineTestRig.h"
#include "dsp/engine/HarmonicMode.h"
#include "spectrum/Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace squalion
{
namespace
{
    using enginetest::EngineRig;
    using enginetest::heldNote;
    using enginetest::withoutPitch;

    // The played pitch, and also the reference for the settled base frequency and for the 15-cent
    // drift bound.
    constexpr float noteHz = 300.0f;

    // Turns the mode into the byte form that EngineRig's constructor and modeName take.
    std::uint8_t modeIndex (HarmonicMode mode) { return static_cast<std::uint8_t> (mode); }

    /** A 300 Hz note at level 0.5 with a 200 ms attack. */
    AnalysisFrame voiceNote()
    {
        auto note = heldNote (noteHz, 0.5f);
        // A 0.2 s attack gives the 0.2 × 44100 = 8820 fade-in samples that the growl-zero test
        // counts.
        note.attackSeconds = 0.2f;
        return note;
    }

    /** Runs the note until the controller sustains, then the given number of blocks more. */
    void bringToSustain (EngineRig& rig, const AnalysisFrame& note, int blocksAfter)
    {
        // A fatal assertion here returns only from this helper, so the calling test goes on even
        // if Sustain was never reached within 300 blocks.
        ASSERT_TRUE (rig.runUntil (note, EngineState::Sustain, 300)) << "the note reaches Sustain";
        rig.runFor (note, blocksAfter);
    }

    std::string modeName (std::uint8_t mode)
    {
        const char* names[] = { "Natural", "Fundamental", "Octave", "UpperHarmonic" };
        // Any value of 4 or more yields "unknown" instead of indexing past the array.
        return mode < 4 ? names[mode] : "unknown";
    }

    //==============================================================================
    class VoiceInEachMode : public ::testing::TestWithParam<HarmonicMode>
    {
    };

    TEST_P (VoiceInEachMode, ADrivenVoiceSustainsATonePeakingAtTheStrongestPartial)
    {
        const auto mode = modeIndex (GetParam());
        EngineRig rig (mode);
        const auto note = voiceNote();
        // The extra 150 blocks let the loop gain and the bank settle before anything is measured.
        bringToSustain (rig, note, 150);

        // Clearing the output means the spectrum and RMS below see only the sustained second.
        rig.output.clear();
        rig.runFor (note, 100); // one second of sustained tone

        const auto& bank = rig.voice.getBank();
        // The last 16384 samples, about 0.37 s at 44.1 kHz, so the output must hold at least that
        // many.
        const std::vector<float> tail (rig.output.end() - 16384, rig.output.end());
        // The peak search covers 50 to 4000 Hz only, and the result must land within 1 Hz of
        // partial 0's current frequency.
        const double peakHz = spectrum::strongestPeakHz (tail, rig.sampleRate, 50.0, 4000.0);

        // Partial 0 carries the largest weight in every mode; the loop settles on it.
        EXPECT_NEAR (peakHz, static_cast<double> (bank.getPartialFrequency (0)), 1.0) << "strongest spectral peak, " << modeName (mode);

        // Splits the second into two equal halves; a steady tone gives an RMS ratio within 5 % of
        // 1.
        const std::size_t half = rig.output.size() / 2;
        const double firstHalf = enginetest::rms (rig.output.data(), half);
        const double secondHalf = enginetest::rms (rig.output.data() + half, half);
        EXPECT_GT (firstHalf, 0.1) << "the tone is sounding, " << modeName (mode);
        EXPECT_NEAR (secondHalf / firstHalf, 1.0, 0.05) << "the tone holds its level, " << modeName (mode);

        // The loop-gain control holds the output envelope at 0.35 x the requested amplitude.
        EXPECT_NEAR (rig.voice.getOutputEnvelope(), 0.35f * note.feedbackAmount, 0.03f * 0.35f * note.feedbackAmount) << "output envelope, " << modeName (mode);
        EXPECT_GE (rig.voice.getLoopGain(), 0.0f) << "loop gain lower limit, " << modeName (mode);
        EXPECT_LE (rig.voice.getLoopGain(), 1.35f) << "loop gain upper limit, " << modeName (mode);
    }

    TEST_P (VoiceInEachMode, TheOutputNeverExceedsOnePointFiveTimesTheSaturatedLoopPlusTheGrowl)
    {
        const auto mode = modeIndex (GetParam());
        EngineRig rig (mode);
        rig.growl = 1.0f;
        // With a gain of 20 the input far exceeds any normal level, which tests the saturation and
        // not the loop's normal gain.
        rig.inputGain = 20.0; // input peaks at 10, far beyond anything a guitar delivers
        rig.sawtoothInput = true;
        auto note = voiceNote();
        note.feedbackAmount = 1.0f;
        bringToSustain (rig, note, 200);

        const float growlAmount = 0.9f;
        // 1.5 × (1.5 + 2.25 × 0.9) = 1.5 × 3.525 = 5.2875.
        const float bound = 1.5f * (1.5f + 2.25f * growlAmount);
        float largest = 0.0f;
        for (const float y : rig.output)
            largest = std::max (largest, std::abs (y));

        EXPECT_LE (largest, bound) << "largest output magnitude, " << modeName (mode);
        // The lower check, 2.25, proves that the growl term is actually adding something above the
        // saturated loop.
        EXPECT_GT (largest, 1.5f * 1.5f) << "the growl term does push beyond the saturated loop, " << modeName (mode);
        EXPECT_LE (std::abs (rig.voice.getLastOutput()), 1.5f) << "saturated loop output, " << modeName (mode);
    }

    // The name generator gives each instance the name of its mode, for example .../Octave.
    INSTANTIATE_TEST_SUITE_P (FeedbackVoice,
                              VoiceInEachMode,
                              ::testing::Values (HarmonicMode::Natural, HarmonicMode::Fundamental, HarmonicMode::Octave, HarmonicMode::UpperHarmonic),
                              [] (const ::testing::TestParamInfo<HarmonicMode>& param)
                              { return modeName (static_cast<std::uint8_t> (param.param)); });

    //==============================================================================
    TEST (FeedbackVoice, PreparesItsModulationTickForFiveMilliseconds)
    {
        // Five milliseconds is 220.5 samples at 44.1 kHz, which the voice rounds to 221; at 48 kHz
        // and 96 kHz it is exactly 240 and 480.
        const std::pair<double, int> cases[] = { { 44100.0, 221 }, { 48000.0, 240 }, { 96000.0, 480 } };
        for (const auto& [sampleRate, interval] : cases)
        {
            FeedbackVoice voice;
            voice.prepare (sampleRate);
            EXPECT_EQ (voice.getModulationInterval(), interval) << "samples per modulation tick at " << sampleRate;
            // Exact float equality holds because prepare sets the loop gain to 0.85 itself, not
            // through arithmetic.
            EXPECT_EQ (voice.getLoopGain(), 0.85f) << "loop gain after prepare at " << sampleRate;
            EXPECT_EQ (voice.getBaseHz(), 0.0f) << "no note after prepare at " << sampleRate;
        }
    }

    TEST (FeedbackVoice, AKillFadesTheToneToExactlyZeroWithinTwentyMillisecondsAndResetsTheVoice)
    {
        EngineRig rig (modeIndex (HarmonicMode::Natural));
        const auto note = voiceNote();
        bringToSustain (rig, note, 50);

        auto release = note;
        release.pickRelease = true;
        // beginBlock alone makes the kill and the cleared base frequency visible, before any
        // sample of the block is processed.
        rig.beginBlock (release);
        ASSERT_TRUE (rig.controller.isVoiceKill()) << "precondition: the release kills the voice";
        EXPECT_EQ (rig.voice.getBaseHz(), 0.0f) << "no base frequency without a locked note";

        // A step of 50/44100 per sample takes the linear fade from 1 to 0 in 882 samples.
        const float fadeStep = 50.0f / 44100.0f;
        const int fadeSamples = 882; // 20 ms
        bool sounding = false;
        for (int k = 0; k < 4 * rig.blockSize; ++k)
        {
            // A new block is begun every blockSize samples; k > 0 skips the first block, which was
            // begun above.
            if (k % rig.blockSize == 0 && k > 0)
                rig.beginBlock (release);

            const float y = rig.processSample();
            // Samples 0 to 880 must stay under the shrinking envelope, for example 2.25 × 0.5 =
            // 1.125 at k = 441; from sample 881 onward the output must be exactly zero.
            if (k < fadeSamples - 1)
            {
                sounding = sounding || std::abs (y) > 0.1f;
                // The linear fade scales a tone of at most 1.5 x 1.5 (growl 0).
                ASSERT_LE (std::abs (y), 2.25f * (1.0f - static_cast<float> (k) * fadeStep) + 1.0e-4f) << "faded output at sample " << k;
            }
            else
            {
                ASSERT_EQ (y, 0.0f) << "output at sample " << k << " after the kill";
            }
        }

        EXPECT_TRUE (sounding) << "the tone was sounding when the kill came";
        const auto& voice = rig.voice;
        EXPECT_EQ (voice.getLoopGain(), 0.85f) << "loop gain after the kill";
        EXPECT_EQ (voice.getTailLevel(), 0.0f) << "tail level after the kill";
        EXPECT_EQ (voice.getBloomRamp(), 0.0) << "the next note fades in from 0";
        EXPECT_EQ (voice.getLastOutput(), 0.0f) << "loop state after the kill";
        EXPECT_EQ (voice.getOutputEnvelope(), 0.0f) << "envelope after the kill";
        for (int i = 0; i < 4; ++i)
        {
            // A reset bank splits the energy evenly over four partials, at 0.25 each, with no
            // partial raised by an octave.
            EXPECT_EQ (voice.getBank().getEnergyShare (i), 0.25f) << "bank reset, energy share " << i;
            EXPECT_EQ (voice.getBank().getOctaveUp (i), 0) << "bank reset, octave of partial " << i;
        }
    }

    TEST (FeedbackVoice, WhenTheControllerFallsIdleTheToneRingsOutAndThenIsExactlyZero)
    {
        // Octave mode self-oscillates, so the loop is still ringing when the input dies.
        EngineRig rig (modeIndex (HarmonicMode::Octave));
        auto note = voiceNote();
        note.releaseSeconds = 0.05f;
        bringToSustain (rig, note, 150);

        auto faded = withoutPitch (note);
        // With no pitch and a level of 0.0001 the controller drops into Decay within 200 blocks.
        faded.level = 0.0001f;
        ASSERT_TRUE (rig.runUntil (faded, EngineState::Decay, 200)) << "the note decays";
        // Stop in the block that turns Idle, before its samples.
        for (int block = 0; block < 100 && rig.controller.getState() != EngineState::Idle; ++block)
        {
            // Each pass begins a block but renders it only while not Idle, so the Idle block's
            // samples are still unrendered when the loop ends; the loop is capped at 100 blocks.
            rig.beginBlock (faded);
            if (rig.controller.getState() != EngineState::Idle)
                rig.renderBlock();
        }
        ASSERT_EQ (rig.controller.getState(), EngineState::Idle) << "the decayed note ends in Idle";
        ASSERT_FALSE (rig.controller.isVoiceKill()) << "precondition: a decayed note is not killed";

        rig.output.clear();
        // Renders the Idle block that was already begun, without a new beginBlock, and then 200
        // further blocks.
        rig.renderBlock();
        rig.runFor (faded, 200); // 2 s

        int lastSounding = -1;
        for (int k = 0; k < static_cast<int> (rig.output.size()); ++k)
            if (rig.output[static_cast<std::size_t> (k)] != 0.0f)
                lastSounding = k;

        // The tail falls with a 0.12 s time constant to 10^-4: 0.12 x ln 10^4 = 1.105 s.
        const double ringOutSamples = 0.12 * std::log (1.0e4) * rig.sampleRate;
        // The first 441 samples are the first 10 ms after Idle.
        EXPECT_GT (enginetest::rms (rig.output.data(), 441), 0.05) << "the tone is still sounding when the controller lets go";
        EXPECT_NEAR (lastSounding, ringOutSamples, 0.002 * ringOutSamples) << "samples of ring-out before exact silence";
        EXPECT_LT (rig.voice.getTailLevel(), 1.0e-4f) << "tail level once silent";
    }

    TEST (FeedbackVoice, WithGrowlZeroTheOutputIsOnePointFiveTimesTheSaturatedLoopOutputTimesTheRamp)
    {
        EngineRig rig (modeIndex (HarmonicMode::Natural));
        rig.growl = 0.0f;
        const auto note = voiceNote();
        ASSERT_TRUE (rig.runUntil (note, EngineState::Lock, 100));

        int rampedSamples = 0;
        for (int block = 0; block < 60; ++block)
        {
            rig.beginBlock (note);
            // Lock blocks are rendered without checks; checking starts with the first block past
            // Lock, where the fade-in runs.
            if (rig.controller.getState() == EngineState::Lock)
            {
                rig.renderBlock();
                continue;
            }

            for (int i = 0; i < rig.blockSize; ++i)
            {
                // This sample's ramp gain uses the fade-in before its increment.
                const double ramp = rig.voice.getBloomRamp();
                // At or above 1 the gain is 1; below that the clamped ramp is raised to the power
                // shown, for example 0.5^1.6611296 ≈ 0.316.
                const float rampGain = ramp >= 1.0 ? 1.0f : std::pow (std::clamp (static_cast<float> (ramp), 0.0f, 1.0f), 1.6611296f);
                rampedSamples += ramp < 1.0 ? 1 : 0;

                const float y = rig.processSample();
                // This is exact float equality, so the expression has to match the voice's own
                // result bit for bit.
                ASSERT_EQ (y, 1.5f * rig.voice.getLastOutput() * rampGain) << "block " << block << ", sample " << i << ", ramp " << ramp;
            }
        }
        // 0.2 s at 44.1 kHz is 8820 samples, with ±1 for where the ramp crosses 1.
        EXPECT_NEAR (rampedSamples, 0.2 * 44100.0, 1.0) << "samples of fade-in over the 200 ms attack";
    }

    struct AttackCase
    {
        float seconds;
        int samplesToFullRamp;
    };

    // Anything below 1 ms fades in over 1 ms: 44.1 samples, so the ramp is full after 45.
    const AttackCase attackCases[] = { { 0.0f, 45 }, { -1.0f, 45 }, { 0.0005f, 45 }, { 0.001f, 45 }, { 0.002f, 89 } };

    TEST (FeedbackVoice, AnAttackBelowOneMillisecondIsTreatedAsOneMillisecond)
    {
        for (const auto& c : attackCases)
        {
            EngineRig rig (modeIndex (HarmonicMode::Natural));
            // This overrides the voice's attack time for the case; negative and zero values go
            // through the same floor.
            rig.voiceAttackSeconds = c.seconds;
            const auto note = voiceNote();
            ASSERT_TRUE (rig.runUntil (note, EngineState::Lock, 100));
            rig.runFor (note, 1);

            // Find the Bloom block, then count the samples of the voice's own fade-in.
            while (rig.controller.getState() == EngineState::Lock)
            {
                rig.beginBlock (note);
                if (rig.controller.getState() != EngineState::Bloom)
                    rig.renderBlock();
            }
            ASSERT_EQ (rig.controller.getState(), EngineState::Bloom) << "attack " << c.seconds;
            ASSERT_EQ (rig.voice.getBloomRamp(), 0.0) << "the fade-in starts from 0, attack " << c.seconds;

            int samples = 0;
            // The one-block cap ends the count even if the ramp never fills.
            while (rig.voice.getBloomRamp() < 1.0 && samples < rig.blockSize)
            {
                rig.processSample();
                ++samples;
            }
            EXPECT_EQ (samples, c.samplesToFullRamp) << "samples to a full fade-in with attack " << c.seconds << " s";
        }
    }

    //==============================================================================
    struct NewNoteCase
    {
        const char* what;
        float relockHz;
        bool sameNote;
    };

    // 308.75 Hz is 1200 · log2(308.75/300) ≈ 49.8 cents above 300, and 400 Hz is about 498 cents
    // above it.
    const NewNoteCase newNoteCases[] = {
        { "the same note locked again keeps its loop", 300.0f, true },
        { "a note 50 cents away counts as the same", 308.75f, true },
        { "a different note starts with a calm loop", 400.0f, false },
    };

    TEST (FeedbackVoice, ANewNoteKeepsTheLoopWhenItIsTheSameNoteAndCalmsItWhenItDiffers)
    {
        for (const auto& c : newNoteCases)
        {
            // Octave mode self-oscillates with a loop gain near 1.
            EngineRig rig (modeIndex (HarmonicMode::Octave));
            auto note = voiceNote();
            note.gateLevel = 0.001f;
            rig.runFor (note, 150);
            ASSERT_EQ (rig.controller.getState(), EngineState::Sustain) << c.what;

            // The next note is heard at a confidence too low to judge drift (0.55),
            // so the old one keeps sustaining while the pitch trackers settle on it.
            auto next = note;
            next.pitchHz = c.relockHz;
            // 0.55 is the confidence that the setup comment above calls too low to judge drift.
            next.pitchConfidence = 0.55f;
            rig.runFor (next, 100);
            ASSERT_EQ (rig.controller.getState(), EngineState::Sustain) << c.what;

            // The string falls 50 dB for 300 ms: Decay, then Idle without a kill
            // (the feedback amount is tiny at the end); then it rings out again as loud as
            // before and the note is locked again.
            next.level = 0.0015f;
            // 28 blocks at 0.0015, then a tiny feedback amount, bring Idle within 10 blocks
            // without a kill.
            rig.runFor (next, 28);
            next.feedbackAmount = 0.004f;
            ASSERT_TRUE (rig.runUntil (next, EngineState::Idle, 10)) << c.what;
            ASSERT_FALSE (rig.controller.isVoiceKill()) << c.what;
            // The level returns to 0.5 so the string sounds again and a relock can happen.
            next.level = note.level;

            const int serialBefore = rig.controller.getNoteSerial();
            float loopGainBefore = 0.0f;
            std::array<float, 4> sharesBefore {};
            // The snapshot is taken before each beginBlock, so once the serial changes it holds
            // the voice just before the relock; that block is not rendered.
            for (int block = 0; block < 20 && rig.controller.getNoteSerial() == serialBefore; ++block)
            {
                loopGainBefore = rig.voice.getLoopGain();
                for (int i = 0; i < 4; ++i)
                    sharesBefore[static_cast<std::size_t> (i)] = rig.voice.getBank().getEnergyShare (i);
                rig.beginBlock (next);
                if (rig.controller.getNoteSerial() == serialBefore)
                    rig.renderBlock();
            }

            ASSERT_EQ (rig.controller.getNoteSerial(), serialBefore + 1) << "a new note was locked: " << c.what;
            ASSERT_EQ (rig.controller.getState(), EngineState::Lock) << c.what;
            ASSERT_FALSE (rig.controller.isVoiceKill()) << c.what;
            // If the loop gain were already 0.85, keeping it and resetting it would look the same.
            ASSERT_GT (loopGainBefore, 0.9f) << "precondition: the loop runs hotter than 0.85: " << c.what;

            // The same note keeps the exact previous gain and shares; a different note resets them
            // to 0.85 and 0.25.
            const float expectedLoopGain = c.sameNote ? loopGainBefore : 0.85f;
            EXPECT_EQ (rig.voice.getLoopGain(), expectedLoopGain) << "loop gain: " << c.what;
            for (int i = 0; i < 4; ++i)
            {
                const float expectedShare = c.sameNote ? sharesBefore[static_cast<std::size_t> (i)] : 0.25f;
                EXPECT_EQ (rig.voice.getBank().getEnergyShare (i), expectedShare) << "energy share " << i << ": " << c.what;
            }
            // The base frequency equals the relock pitch exactly, with no glide, in all three
            // cases.
            EXPECT_EQ (rig.voice.getBaseHz(), c.relockHz) << "a new note retunes at once: " << c.what;

            // While locking, the voice's fade-in falls back within 20 ms.
            rig.renderBlock();
            rig.runFor (next, 1);
            EXPECT_EQ (rig.controller.getState(), EngineState::Lock) << c.what;
            EXPECT_EQ (rig.voice.getBloomRamp(), 0.0) << "fade-in after 20 ms of Lock: " << c.what;
        }
    }

    //==============================================================================
    struct GlideCase
    {
        float stability;
        double tauSeconds;
    };

    // Each stability value maps to a glide time constant in seconds: 0 to 5 ms, 0.5 to 30 ms and 1
    // to 180 ms.
    const GlideCase glideCases[] = { { 0.0f, 0.005 }, { 0.5f, 0.03 }, { 1.0f, 0.18 } };

    TEST (FeedbackVoice, TheBaseFrequencyGlidesToAFollowedTargetWithATimeSetByStability)
    {
        for (const auto& c : glideCases)
        {
            EngineRig rig (modeIndex (HarmonicMode::Fundamental));
            auto note = voiceNote();
            note.stability = c.stability;
            bringToSustain (rig, note, 20);
            const double before = rig.voice.getBaseHz();
            ASSERT_EQ (before, static_cast<double> (noteHz)) << "precondition: settled on the note";

            // A 30-cent bend of 300 Hz is 300 · 2^(30/1200) ≈ 305.24 Hz.
            const auto bent = enginetest::shiftedBy (note, 30.0f);
            rig.beginBlock (bent);
            ASSERT_EQ (rig.controller.getTargetHz(), bent.pitchHz) << "precondition: the controller follows a 30-cent bend";

            const double target = static_cast<double> (bent.pitchHz);
            // This is a one-pole glide over one block: with 441 samples at 44.1 kHz and τ = 5 ms
            // the exponent is −2, so the base frequency covers 1 − e⁻² ≈ 86.5 % of the 5.24 Hz
            // step.
            const double expected = before + (target - before) * (1.0 - std::exp (-rig.blockSize / (c.tauSeconds * rig.sampleRate)));
            EXPECT_NEAR (rig.voice.getBaseHz(), expected, 1.0e-3) << "base frequency after one block at stability " << c.stability;
        }
    }

    struct WanderCase
    {
        float wander;
        bool moves;
    };

    const WanderCase wanderCases[] = { { 0.0f, false }, { 1.0f, true } };

    TEST (FeedbackVoice, WithWanderZeroThePitchAndLevelNeverDrift)
    {
        for (const auto& c : wanderCases)
        {
            EngineRig rig (modeIndex (HarmonicMode::Natural));
            rig.wander = c.wander;
            const auto note = voiceNote();
            bringToSustain (rig, note, 100);

            bool pitchMoved = false;
            bool levelMoved = false;
            for (int block = 0; block < 20; ++block)
            {
                rig.beginBlock (note);
                // Movement is compared against the block's start, so retuning done at beginBlock
                // does not count as drift.
                const float blockStartHz = rig.voice.getBank().getPartialFrequency (0);
                for (int i = 0; i < rig.blockSize; ++i)
                {
                    rig.processSample();
                    const float hz = rig.voice.getBank().getPartialFrequency (0);
                    pitchMoved = pitchMoved || hz != blockStartHz;
                    // A wobble of exactly 1.0 means the level is untouched; any other value counts
                    // as movement.
                    levelMoved = levelMoved || rig.voice.getAmplitudeWobble() != 1.0f;
                    // 10 cents of voice drift plus 5 cents of partial detune at most.
                    ASSERT_LE (std::abs (enginetest::centsBetween (hz, noteHz)), 15.0) << "wander " << c.wander;
                }
            }

            // With wander 0 neither pitch nor level may change, and with wander 1 both must change
            // at least once in the 20 blocks.
            EXPECT_EQ (pitchMoved, c.moves) << "partial frequency moves within a block, wander " << c.wander;
            EXPECT_EQ (levelMoved, c.moves) << "level wobble, wander " << c.wander;
        }
    }

} // namespace
} // namespace squalion
