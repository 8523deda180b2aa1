/*
 * Tests the pitch detector end to end: decimation and anti-alias filtering at high input rates,
 * the order of the ring snapshot, the per-call lag budget of an analysis, confidence gating of
 * publications, jump and octave confirmation, rejection of estimates that are no frequency, and
 * bit-exact agreement between vector kernels and the reference computation. Each analysis follows
 * one call order: fill the ring through pushSample, snapshot it with startAnalysis, then call
 * advance until it returns true, and only then read the published pitch, flag, confidence and
 * tracker state. runOnTheEngineSchedule drives the same steps through PitchSchedule block by block
 * and records each finished analysis as a Publication. checksum folds those records into one
 * value, so two runs can be compared bit for bit.
 */
#include "dsp/analysis/PitchDetector.h"

#include "dsp/analysis/PitchSchedule.h"
#include "support/Checksum.h"
#include "support/FloatBits.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace squalion
{
namespace
{
    using test::bitsOf;
    using test::fromBits;
    using test::ScopedDenormalMode;

    constexpr double rate44k = 44100.0;
    // The ring and snapshot length; the snapshot test's own text gives it as 2048 samples.
    constexpr int frameLength = PitchDetector::frameLength;
    // Shared by sines and noise, so clean and noisy frames carry comparable power.
    constexpr float sineAmplitude = 0.5f;

    // A detector is about 50 kB: keep it off the stack.
    std::unique_ptr<PitchDetector> makeDetector (double sampleRate)
    {
        // prepare must run before any sample is pushed: it sets the decimation and, as the later
        // tests show, clears the tracker and the published pair.
        auto detector = std::make_unique<PitchDetector>();
        detector->prepare (sampleRate);
        return detector;
    }

    // Samples go in oldest first. A signal longer than the ring leaves only its newest kept
    // samples behind.
    void push (PitchDetector& detector, const std::vector<float>& signal)
    {
        for (const float x : signal)
            detector.pushSample (x);
    }

    /** Runs one whole analysis of what the ring holds now; returns what advance returned. */
    bool analyseNow (PitchDetector& detector)
    {
        // advance only does work after startAnalysis; on an idle detector it returns false, as the
        // lag-budget test checks.
        detector.startAnalysis();
        // A budget of differenceLength lags covers every lag, so one call completes the analysis.
        return detector.advance (PitchDetector::differenceLength);
    }

    /** Fills the ring with one frame of a steady sine and analyses it. */
    void analyseSine (PitchDetector& detector, double hz, double sampleRate = rate44k)
    {
        push (detector, test::sine (sampleRate, hz, sineAmplitude, frameLength));
        // ASSERT_TRUE inside a void helper only returns from the helper, so the calling test still
        // goes on after a failure.
        ASSERT_TRUE (analyseNow (detector)) << "a full-budget analysis finishes in one call";
    }

    /** Fills the ring with one frame of white noise and analyses it. */
    void analyseNoise (PitchDetector& detector)
    {
        push (detector, test::whiteNoise (frameLength, sineAmplitude));
        ASSERT_TRUE (analyseNow (detector)) << "a full-budget analysis finishes in one call";
    }

    //==============================================================================
    struct DecimationCase
    {
        double sampleRate;
        int decimation;
        // Always sampleRate divided by decimation.
        double effectiveRate;
    };

    // The decimation is the smallest integer that brings the ring rate to 60 kHz or below. At
    // 176.4 kHz, dividing by 2 gives 88.2 kHz, which is too high, and 3 gives 58.8 kHz. At 192
    // kHz, 3 gives 64 kHz, so 4 is needed, giving 48 kHz.
    const DecimationCase decimationCases[] = {
        { 44100.0, 1, 44100.0 },
        { 48000.0, 1, 48000.0 },
        { 88200.0, 2, 44100.0 },
        { 96000.0, 2, 48000.0 },
        { 176400.0, 3, 58800.0 },
        { 192000.0, 4, 48000.0 },
    };

    TEST (PitchDetector, DecimationKeepsTheRingRateAtOrBelowSixtyKilohertz)
    {
        // One detector is re-prepared for every rate, so this also checks that prepare recomputes
        // the decimation and does not keep an earlier value.
        auto detector = std::make_unique<PitchDetector>();
        for (const auto& c : decimationCases)
        {
            detector->prepare (c.sampleRate);
            EXPECT_EQ (detector->getDecimation(), c.decimation) << "decimation at " << c.sampleRate << " Hz";
            EXPECT_DOUBLE_EQ (detector->getEffectiveRate(), c.effectiveRate) << "ring rate at " << c.sampleRate << " Hz";
        }
    }

    TEST (PitchDetector, AtNinetySixKilohertzTheRingKeepsEverySecondSample)
    {
        auto detector = makeDetector (96000.0);
        // Expected value of a one-pole low-pass coefficient for a 6 kHz corner at the input rate:
        // 2π·6000/96000 ≈ 0.393, and 1 − e^−0.393 ≈ 0.325.
        EXPECT_NEAR (detector->getAntiAliasCoef(), 1.0 - std::exp (-test::twoPi * 6000.0 / 96000.0), 1.0e-7) << "6 kHz anti-alias coefficient at 96 kHz";

        constexpr int keptSamples = 300;
        // 600 input samples at decimation 2 leave 300 in the ring; every other slot still holds
        // the zeros left by prepare.
        push (*detector, std::vector<float> (2 * keptSamples, 1.0f));
        detector->startAnalysis();

        const auto& frame = detector->getFrame();
        // The snapshot is oldest first, so the 300 kept samples fill the last 300 slots.
        const auto firstKept = static_cast<std::size_t> (frameLength - keptSamples);
        EXPECT_EQ (frame[firstKept - 1], 0.0f) << "ring slot before the " << keptSamples << " kept samples";
        // The filter has already seen at least one sample of 1.0 before the first kept output, so
        // that output is above zero.
        EXPECT_GT (frame[firstKept], 0.0f) << "oldest of the " << keptSamples << " kept samples";
        // With a coefficient near 0.325 the remaining error after 600 steps is about 0.675^600,
        // far below the 1e-3 tolerance.
        EXPECT_NEAR (frame.back(), 1.0f, 1.0e-3f) << "low-passed DC after " << 2 * keptSamples << " input samples";
    }

    struct AntiAliasCase
    {
        double hz;
        float minPeak;
        float maxPeak;
        const char* what;
    };

    // At 96 kHz the ring runs at 48 kHz, where 40 kHz would fold to 48 − 40 = 8 kHz. The 200 Hz
    // tone has amplitude 1, so minPeak and maxPeak are fractions of full scale.
    const AntiAliasCase antiAliasCases[] = {
        { 200.0, 0.97f, 1.0f, "a guitar-range tone passes the anti-alias filter" },
        { 40000.0, 0.0f, 0.002f, "a 40 kHz tone, which would alias to 8 kHz, is stopped" },
    };

    TEST (PitchDetector, AntiAliasFilterPassesTheGuitarRangeAndStopsUltrasound)
    {
        constexpr double rate = 96000.0;
        for (const auto& c : antiAliasCases)
        {
            auto detector = makeDetector (rate);
            // Four frames of input at decimation 2 fill the ring twice, so the snapshot holds only
            // settled filter output and no start-up transient.
            push (*detector, test::sine (rate, c.hz, 1.0f, 4 * frameLength));
            detector->startAnalysis();

            const auto& frame = detector->getFrame();
            // Compares by magnitude, so a negative peak counts. The result keeps its sign, which
            // is why abs is taken again below.
            const float peak = *std::max_element (frame.begin(), frame.end(), [] (float a, float b)
                                                  { return std::abs (a) < std::abs (b); });
            EXPECT_GE (std::abs (peak), c.minPeak) << c.what;
            EXPECT_LE (std::abs (peak), c.maxPeak) << c.what;
        }
    }

    //==============================================================================
    struct SnapshotCase
    {
        int pushed;
        const char* what;
    };

    // 100 samples leave most slots empty. frameLength + 300 samples make the write position wrap
    // past the start of the ring.
    const SnapshotCase snapshotCases[] = {
        { 100, "a ring not yet filled: leading zeros, then the samples in order" },
        { frameLength + 300, "a ring that has wrapped: the newest 2048 samples, oldest first" },
    };

    TEST (PitchDetector, StartAnalysisSnapshotsTheRingOldestSampleFirst)
    {
        for (const auto& c : snapshotCases)
        {
            auto detector = makeDetector (rate44k);
            // Sample n has the value n, so each slot names the sample it holds; floats store these
            // integers exactly.
            for (int n = 1; n <= c.pushed; ++n)
                detector->pushSample (static_cast<float> (n));
            detector->startAnalysis();

            const auto& frame = detector->getFrame();
            for (int i = 0; i < frameLength; ++i)
            {
                // Slot i holds sample pushed − frameLength + 1 + i. With 100 pushed, the last slot
                // holds sample 100 and slots mapping below 1 are zeros. With frameLength + 300
                // pushed, slot 0 holds sample 301.
                const int expectedSampleNumber = c.pushed - frameLength + 1 + i;
                const float expected = expectedSampleNumber >= 1 ? static_cast<float> (expectedSampleNumber) : 0.0f;
                ASSERT_EQ (frame[static_cast<std::size_t> (i)], expected) << c.what << ", frame slot " << i;
            }
        }
    }

    //==============================================================================
    struct BudgetCase
    {
        int budget;
        // One call per budget-sized slice of the 1023 lags, rounded up. Budget 16 takes 64 calls:
        // 63 × 16 = 1008, and the last call does 15. Budget 129 takes 8 calls: 7 × 129 = 903, and
        // the last does 120. A budget of zero, a negative budget or 1 still computes one lag per
        // call, so it takes 1023 calls.
        int callsToFinish;
    };

    // Lags 1..1023 are computed, at least one per call.
    const BudgetCase budgetCases[] = {
        { -5, 1023 },
        { 0, 1023 },
        { 1, 1023 },
        { 16, 64 },
        { 129, 8 },
        { 1023, 1 },
        { 1024, 1 },
        { 1 << 30, 1 },
    };

    TEST (PitchDetector, LagBudgetSetsHowManyCallsAnAnalysisTakes)
    {
        // One detector analyses the same unchanged ring once per budget, so every run sees the
        // same frame and must reach the same pitch.
        auto detector = makeDetector (rate44k);
        push (*detector, test::sine (rate44k, 110.0, sineAmplitude, frameLength));

        // No startAnalysis yet, so this advance finds nothing to work on.
        EXPECT_FALSE (detector->advance (1024)) << "advance while idle reports no finished analysis";

        for (const auto& c : budgetCases)
        {
            detector->startAnalysis();
            int calls = 0;
            bool finished = false;
            // The cap of 2000 ends a loop that would never finish; the largest expected count is
            // 1023.
            while (! finished && calls < 2000)
            {
                // isIdle stays false until the call that finishes.
                EXPECT_FALSE (detector->isIdle()) << "analysis in progress before call " << calls + 1 << " with budget " << c.budget;
                finished = detector->advance (c.budget);
                ++calls;
            }
            EXPECT_EQ (calls, c.callsToFinish) << "advance calls needed with a budget of " << c.budget;
            EXPECT_TRUE (detector->isIdle()) << "idle after the finishing call with budget " << c.budget;
            EXPECT_NEAR (detector->getPublishedHz(), 110.0f, 0.05f) << "pitch published with budget " << c.budget;
        }
    }

    //==============================================================================
    TEST (PitchDetector, SteadyHundredTenHertzSinePublishesHundredTenHertzWithoutOctaveShift)
    {
        auto detector = makeDetector (rate44k);
        // prepare leaves nothing published.
        EXPECT_FALSE (detector->isPublishedValid()) << "nothing published after prepare";

        analyseSine (*detector, 110.0);

        EXPECT_TRUE (detector->isPublishedValid()) << "published flag after the first analysis";
        EXPECT_NEAR (detector->getPublishedHz(), 110.0f, 0.01f) << "published pitch of a 110 Hz sine";
        // A pure sine has no octave stronger than its fundamental, so nothing is added on
        // publication.
        EXPECT_EQ (detector->getOctaveShift(), 0) << "octave shift: the fundamental is the strongest octave";
        EXPECT_GT (detector->getConfidence(), 0.99f) << "confidence on a clean sine";
    }

    TEST (PitchDetector, AllZeroFrameReportsNoConfidenceAndKeepsThePublishedPair)
    {
        // A fresh tracker and an already tracking one are checked apart: the first must not
        // publish, and the second must keep its published pitch and flag.
        auto fresh = makeDetector (rate44k);
        push (*fresh, test::silence (frameLength));
        ASSERT_TRUE (analyseNow (*fresh));
        // An all-zero frame gives confidence of exactly zero, not just a small value.
        EXPECT_EQ (fresh->getConfidence(), 0.0f) << "confidence of an all-zero frame";
        EXPECT_FALSE (fresh->isPublishedValid()) << "a silent frame publishes nothing";

        auto tracking = makeDetector (rate44k);
        analyseSine (*tracking, 110.0);
        const float before = tracking->getPublishedHz();
        push (*tracking, test::silence (frameLength));
        ASSERT_TRUE (analyseNow (*tracking));
        EXPECT_EQ (tracking->getConfidence(), 0.0f) << "confidence of an all-zero frame after a note";
        EXPECT_TRUE (tracking->isPublishedValid()) << "published flag survives a silent frame";
        EXPECT_EQ (tracking->getPublishedHz(), before) << "published pitch survives a silent frame";
    }

    // The same noise frame is checked after a note and on an empty tracker.
    TEST (PitchDetector, LowConfidenceFrameReportsItsConfidenceButPublishesNothingNew)
    {
        auto detector = makeDetector (rate44k);
        analyseSine (*detector, 110.0);
        const float before = detector->getPublishedHz();

        analyseNoise (*detector);
        EXPECT_GT (detector->getConfidence(), 0.0f) << "noise still has a dip below 1: its confidence is reported";
        // 0.35 is also the floor the noisy-octave test requires of frames that publish, so this
        // frame's confidence stays under that floor.
        EXPECT_LT (detector->getConfidence(), 0.35f) << "confidence of white noise";
        EXPECT_TRUE (detector->isPublishedValid()) << "published flag after a noise frame";
        EXPECT_EQ (detector->getPublishedHz(), before) << "published pitch after a noise frame";

        auto fresh = makeDetector (rate44k);
        analyseNoise (*fresh);
        EXPECT_FALSE (fresh->isPublishedValid()) << "noise alone never publishes";
    }

    //==============================================================================
    struct JumpCase
    {
        const char* name;
        std::vector<double> frameHz; // one steady-sine frame per analysis
        std::vector<double> publishedHz; // expected publication after each analysis
    };

    const double fifthAbove110 = 110.0 * std::pow (2.0, 7.0 / 12.0); // 164.81 Hz

    // Each case feeds one steady-sine frame per analysis. A single fifth is ignored. A second
    // fifth that agrees replaces the note on the third analysis. A fifth followed by 130 Hz resets
    // the pending jump, so neither moves the note. A bend from 110 to 113 Hz publishes 111.5 Hz,
    // midway between them, on the very next analysis.
    const JumpCase jumpCases[] = {
        { "a lone fifth jump is ignored", { 110.0, fifthAbove110, 110.0 }, { 110.0, 110.0, 110.0 } },
        { "two agreeing fifth jumps replace the note", { 110.0, fifthAbove110, fifthAbove110 }, { 110.0, 110.0, fifthAbove110 } },
        { "two disagreeing jumps are both ignored", { 110.0, fifthAbove110, 130.0, 110.0 }, { 110.0, 110.0, 110.0, 110.0 } },
        { "a small bend is followed at once", { 110.0, 113.0 }, { 110.0, 111.5 } },
    };

    TEST (PitchDetector, SingleJumpsAreIgnoredAndTwoAgreeingOnesReplaceTheNote)
    {
        for (const auto& c : jumpCases)
        {
            // A fresh detector per case, so the first frame meets an empty tracker and is taken at
            // once.
            auto detector = makeDetector (rate44k);
            for (std::size_t i = 0; i < c.frameHz.size(); ++i)
            {
                analyseSine (*detector, c.frameHz[i]);
                EXPECT_NEAR (detector->getPublishedHz(), c.publishedHz[i], 0.02) << c.name << ": published pitch after analysis " << i + 1;
            }
        }
    }

    TEST (PitchDetector, NewNoteFoldedIntoTheOldOctaveIsPublishedInItsOwnOctave)
    {
        // 320 Hz folds to 160 Hz beside a tracked 110 Hz; the Goertzel scan finds the
        // energy an octave higher and publishes 320 Hz through octaveShift.
        auto detector = makeDetector (rate44k);
        analyseSine (*detector, 110.0);
        analyseSine (*detector, 320.0);
        analyseSine (*detector, 320.0);

        // 320 Hz folds to 160 Hz, half of 320, next to the tracked 110 Hz.
        EXPECT_NEAR (detector->getTrackedHz(), 160.0f, 0.02f) << "tracked pitch, folded into the old note's octave";
        // An octave shift of 1 doubles the tracked 160 Hz to the published 320 Hz.
        EXPECT_EQ (detector->getOctaveShift(), 1) << "octave shift added on publication";
        EXPECT_NEAR (detector->getPublishedHz(), 320.0f, 0.04f) << "published pitch of the new 320 Hz note";
    }

    TEST (PitchDetector, WeakFundamentalUnderAStrongOctaveIsStillPublishedAtTheFundamental)
    {
        // The octave holds nine times the fundamental's energy: well above the 5 %
        // that makes an octave count as sounding, so the fundamental stays.
        auto detector = makeDetector (rate44k);
        auto frame = test::sine (rate44k, 110.0, 0.1f, frameLength);
        // Amplitudes 0.1 and 0.3 give energies in the ratio 1 : 9.
        test::mixInto (frame, test::sine (rate44k, 220.0, 0.3f, frameLength), 0);
        push (*detector, frame);
        ASSERT_TRUE (analyseNow (*detector));

        EXPECT_NEAR (detector->getPublishedHz(), 110.0f, 0.02f) << "published pitch of a note with a weak fundamental";
        EXPECT_EQ (detector->getOctaveShift(), 0) << "octave shift of a note with a weak fundamental";
    }

    //==============================================================================
    struct OctaveCase
    {
        const char* name;
        std::vector<float> (*firstNote)(); // analysed once to set the tracker
        std::vector<float> (*secondNote)(); // analysed repeatedly afterwards
        double oldHz;
        double newHz;
    };

    // The sixth agreeing analysis publishes the new octave and resets the confirmation count to
    // zero.
    constexpr int octaveConfirmations = 6;

    std::vector<float> sine82() { return test::sine (rate44k, 82.0, sineAmplitude, frameLength); }
    std::vector<float> sine164() { return test::sine (rate44k, 164.0, sineAmplitude, frameLength); }
    std::vector<float> pluck82()
    {
        test::StringPluck note;
        note.hz = 82.0;
        // The pick click is set to zero for this frame.
        note.pickClick = 0.0f;
        // Skip the first half second so the frame holds the ringing note, not its attack.
        auto ringing = test::pluckedString (rate44k, note, test::samplesFor (rate44k, 0.5) + frameLength);
        // The last frameLength samples, well past the attack.
        return std::vector<float> (ringing.end() - frameLength, ringing.end());
    }

    // Up: a pure 164 Hz tone folds back onto a tracked 82 Hz, but 82 Hz holds almost
    // no energy. Down: a harmonic 82 Hz note folds up onto a tracked 164 Hz, and
    // 82 Hz holds a fair share of the energy.
    const OctaveCase octaveCases[] = {
        { "one octave up from 82 Hz", sine82, sine164, 82.0, 164.0 },
        { "one octave down from 164 Hz", sine164, pluck82, 164.0, 82.0 },
    };

    TEST (PitchDetector, OctaveCorrectionNeedsExactlySixConfirmations)
    {
        for (const auto& c : octaveCases)
        {
            auto detector = makeDetector (rate44k);
            push (*detector, c.firstNote());
            ASSERT_TRUE (analyseNow (*detector));
            ASSERT_NEAR (detector->getPublishedHz(), c.oldHz, 0.05) << c.name << ": pitch tracked before the octave change";

            // The second note is pushed only once, so all six analyses see the same frame.
            push (*detector, c.secondNote());
            for (int analysis = 1; analysis <= octaveConfirmations; ++analysis)
            {
                ASSERT_TRUE (analyseNow (*detector));
                ASSERT_GE (detector->getConfidence(), 0.8f) << c.name << ": confidence of analysis " << analysis;
                const double expected = analysis < octaveConfirmations ? c.oldHz : c.newHz;
                EXPECT_NEAR (detector->getPublishedHz(), expected, 0.002 * expected) << c.name << ": published pitch after analysis " << analysis;
                // The count climbs 1 to 5 on the first five analyses and falls back to 0 on the
                // sixth, which applies the shift.
                EXPECT_EQ (detector->getShiftConfirmations(), analysis < octaveConfirmations ? analysis : 0) << c.name << ": confirmations after analysis " << analysis;
            }
        }
    }

    /** A detector tracking 82 Hz that has seen 164 Hz one analysis short of the octave shift. */
    std::unique_ptr<PitchDetector> oneConfirmationShortOfAnOctaveUp()
    {
        auto detector = makeDetector (rate44k);
        push (*detector, sine82());
        // EXPECT and not ASSERT, because gtest's ASSERT macros only work in functions that return
        // void.
        EXPECT_TRUE (analyseNow (*detector));
        push (*detector, sine164());
        for (int analysis = 1; analysis < octaveConfirmations; ++analysis)
            EXPECT_TRUE (analyseNow (*detector));
        EXPECT_EQ (detector->getShiftConfirmations(), octaveConfirmations - 1) << "confirmations before the shift";
        return detector;
    }

    TEST (PitchDetector, OctaveCorrectionRestartsAfterAWeakFrame)
    {
        auto detector = oneConfirmationShortOfAnOctaveUp();

        // The noise frame also replaces the ring contents, which is why 164 Hz must be pushed
        // again below.
        analyseNoise (*detector);
        EXPECT_EQ (detector->getShiftConfirmations(), 0) << "a weak frame breaks the chain of confirmations";

        push (*detector, sine164());
        // After the reset a full six confirmations are needed again; five would not do.
        for (int analysis = 1; analysis <= octaveConfirmations; ++analysis)
        {
            ASSERT_TRUE (analyseNow (*detector));
            const double expected = analysis < octaveConfirmations ? 82.0 : 164.0;
            EXPECT_NEAR (detector->getPublishedHz(), expected, 0.002 * expected) << "published pitch after analysis " << analysis << " past the weak frame";
        }
    }

    TEST (PitchDetector, OctaveProposalsBelowEightyPercentConfidenceAreNotCounted)
    {
        // A 164 Hz tone in noise: confident enough to publish, not to move an octave.
        constexpr float noiseAmplitude = 0.4f;
        constexpr int analyses = 10;

        auto detector = makeDetector (rate44k);
        push (*detector, sine82());
        ASSERT_TRUE (analyseNow (*detector));

        for (int analysis = 1; analysis <= analyses; ++analysis)
        {
            auto frame = sine164();
            // The seed differs for each analysis, so no two noisy frames carry the same noise.
            test::mixInto (frame, test::whiteNoise (frameLength, noiseAmplitude, 1000u + static_cast<std::uint32_t> (analysis)), 0);
            push (*detector, frame);
            ASSERT_TRUE (analyseNow (*detector));

            // Confidence is held between 0.35 and 0.8: enough to publish, below the 0.8 that
            // octave proposals need.
            ASSERT_GE (detector->getConfidence(), 0.35f) << "confidence of noisy analysis " << analysis;
            ASSERT_LT (detector->getConfidence(), 0.8f) << "confidence of noisy analysis " << analysis;
            EXPECT_EQ (detector->getShiftConfirmations(), 0) << "octave confirmations after noisy analysis " << analysis;
            // A 3 % tolerance around 82 Hz: the noisy frames must not drag the published pitch to
            // 164 Hz.
            EXPECT_NEAR (detector->getPublishedHz(), 82.0f, 0.03f * 82.0f) << "published pitch after noisy analysis " << analysis;
        }
    }

    TEST (PitchDetector, ClearTrackingForgetsTheNoteButKeepsThePublishedPair)
    {
        auto detector = makeDetector (rate44k);
        analyseSine (*detector, 110.0);
        const float before = detector->getPublishedHz();

        // clearTracking forgets the tracked note but leaves the published pitch and flag in place.
        detector->clearTracking();
        EXPECT_EQ (detector->getTrackedHz(), 0.0f) << "tracked pitch after clearTracking";
        EXPECT_EQ (detector->getPublishedHz(), before) << "published pitch after clearTracking";
        EXPECT_TRUE (detector->isPublishedValid()) << "published flag after clearTracking";

        // With nothing tracked the next note is taken at once, without confirmation.
        analyseSine (*detector, fifthAbove110);
        EXPECT_NEAR (detector->getPublishedHz(), fifthAbove110, 0.02) << "first pitch after clearTracking";

        // prepare, unlike clearTracking, also clears the published flag.
        detector->prepare (rate44k);
        EXPECT_FALSE (detector->isPublishedValid()) << "prepare invalidates the published pair";
        EXPECT_EQ (detector->getTrackedHz(), 0.0f) << "prepare clears the tracker";
    }

    TEST (PitchDetector, AnEstimateThatIsNoFrequencyPublishesNothingAndBreaksTheOctaveConfirmations)
    {
        // NaN, both infinities, both signed zeros and a negative pitch: none of them is a usable
        // frequency.
        const float noFrequency[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(), 0.0f, -0.0f, -110.0f };
        for (const float estimate : noFrequency)
        {
            // An empty tracker: nothing to publish, and 0 Hz must not become a valid pitch.
            auto fresh = makeDetector (rate44k);
            // publishEstimate is called directly here, without any analysis, to feed in the bad
            // value.
            fresh->publishEstimate (estimate);
            EXPECT_FALSE (fresh->isPublishedValid()) << "an estimate of " << estimate << " on an empty tracker";
            EXPECT_EQ (fresh->getPublishedHz(), 0.0f) << "an estimate of " << estimate << " on an empty tracker";
            EXPECT_EQ (fresh->getTrackedHz(), 0.0f) << "an estimate of " << estimate << " on an empty tracker";

            // A tracked note about to be corrected by an octave.
            auto detector = oneConfirmationShortOfAnOctaveUp();
            const float published = detector->getPublishedHz();
            const float tracked = detector->getTrackedHz();

            // The detector arrives with five confirmations pending, so a bad estimate must also
            // break that chain.
            detector->publishEstimate (estimate);
            EXPECT_EQ (detector->getPublishedHz(), published) << "published pitch after an estimate of " << estimate;
            EXPECT_TRUE (detector->isPublishedValid()) << "the last good pitch stays valid after an estimate of " << estimate;
            EXPECT_EQ (detector->getTrackedHz(), tracked) << "tracked pitch after an estimate of " << estimate;
            // A bad estimate forces confidence to zero, as a silent frame does.
            EXPECT_EQ (detector->getConfidence(), 0.0f) << "confidence of an estimate of " << estimate;
            EXPECT_EQ (detector->getShiftConfirmations(), 0) << "an estimate of " << estimate << " breaks the chain of confirmations";
        }
    }

    TEST (PitchDetector, ClearTrackingLeavesARunningAnalysisToFinish)
    {
        auto detector = makeDetector (rate44k);
        push (*detector, test::sine (rate44k, 110.0, sineAmplitude, frameLength));
        detector->startAnalysis();
        // 500 lags out of 1023 leave the analysis unfinished.
        ASSERT_FALSE (detector->advance (500));

        detector->clearTracking();
        EXPECT_FALSE (detector->isIdle()) << "analysis still running after clearTracking";
        // 1024 covers the remaining 523 lags. The tracker is empty by then, so the 110 Hz result
        // is published at once.
        EXPECT_TRUE (detector->advance (1024)) << "the running analysis finishes";
        EXPECT_NEAR (detector->getPublishedHz(), 110.0f, 0.01f) << "pitch published by the analysis that spanned clearTracking";
    }

    //==============================================================================
    // The detector run on the engine's schedule: an analysis starts at most every 11.6 ms
    // and gets a bounded number of lags per block.

    struct Publication
    {
        int endSample; // input samples pushed when the analysis finished
        // The published pitch read right after the analysis finished.
        float hz;
        bool valid;
        float confidence;
    };

    /** The detector alone, fed in blocks of blockSize and analysing on the engine's schedule. */
    std::vector<Publication> runOnTheEngineSchedule (PitchDetector& detector, const std::vector<float>& input, double sampleRate, int blockSize)
    {
        PitchSchedule schedule;
        // The schedule picks when each analysis starts and how many lags each block may spend.
        schedule.prepare (sampleRate, blockSize);
        std::vector<Publication> publications;

        // The last block is short when the input length is not a multiple of blockSize.
        for (std::size_t start = 0; start < input.size(); start += static_cast<std::size_t> (blockSize))
        {
            const std::size_t end = std::min (input.size(), start + static_cast<std::size_t> (blockSize));
            // A block's samples are pushed before runBlock, so an analysis started in this block
            // already sees them.
            for (std::size_t i = start; i < end; ++i)
                detector.pushSample (input[i]);

            // A true return marks a finished analysis; its published state is recorded with the
            // sample count at that moment.
            if (schedule.runBlock (detector, static_cast<int> (end - start)))
                publications.push_back ({ static_cast<int> (end), detector.getPublishedHz(), detector.isPublishedValid(), detector.getConfidence() });
        }

        return publications;
    }

    /** Every publication's end sample and the bits of its pitch, flag and confidence: equal
        checksums mean the detector published exactly the same things. */
    std::uint64_t checksum (const std::vector<Publication>& publications)
    {
        test::Checksum sum;
        for (const auto& p : publications)
        {
            // The end sample goes in too, so the same values published at other times give a
            // different sum.
            sum.add (static_cast<std::uint32_t> (p.endSample));
            sum.add (p.hz);
            sum.add (p.valid);
            sum.add (p.confidence);
        }
        return sum.value;
    }

    struct PluckCase
    {
        double noteHz;
        double sampleRate;
        float goldenHz; // published pitch at the end of one second; refresh with SQUALION_PRINT_GOLDEN=1
        std::uint64_t goldenChecksum; // checksum of every publication of that second
    };

    // Golden values pin the exact arithmetic (summation order, single vs double
    // precision); the analytic check against the note's pitch stays the main test.
    // The checksums pin every bit of every publication on this toolchain (Debian 12,
    // GCC 12, glibc 2.36); after a change of compiler or maths library, first check
    // that the pitches still agree within goldenTolerance, then refresh.
    const PluckCase pluckCases[] = {
        { 82.41, 44100.0, 82.4118805f, 0xfc44ee728c259f90ull },
        { 110.0, 44100.0, 109.999374f, 0x675261a538c975ebull },
        { 329.6, 44100.0, 329.607239f, 0xb1c0090d40d15a77ull },
        { 82.41, 48000.0, 82.4120636f, 0x7ff64d62d4a844b8ull },
        { 110.0, 48000.0, 110.000175f, 0xa70d69467263a1b6ull },
        { 329.6, 48000.0, 329.604401f, 0x9e0aea2dd4be0a8cull },
        { 82.41, 96000.0, 82.4101486f, 0x5644aaca00759dc4ull },
        { 110.0, 96000.0, 110.001404f, 0x809b5d73af775939ull },
        { 329.6, 96000.0, 329.60434f, 0xf7e153afb0f9458bull },
    };

    // The block size used for the plucked notes; the kernel tests vary it.
    constexpr int scheduleBlockSize = 64;
    constexpr double pitchTolerance = 0.01; // relative: the ~1 % the controller can follow
    constexpr double firstPublicationSeconds = 0.06; // one frame (46 ms at 44.1 kHz) plus a hop or two
    constexpr float goldenTolerance = 2.0e-4f; // Hz; a few ulps at these pitches

    TEST (PitchDetector, PluckedNotesOnTheEngineSchedulePublishTheirPitch)
    {
        // When the variable is set, the golden comparisons are replaced by printed table rows,
        // while the checks against the note's pitch still run.
        const bool printGolden = std::getenv ("SQUALION_PRINT_GOLDEN") != nullptr;

        for (const auto& c : pluckCases)
        {
            SCOPED_TRACE (std::to_string (c.noteHz) + " Hz note at " + std::to_string (c.sampleRate) + " Hz");

            test::StringPluck note;
            note.hz = c.noteHz;
            // Exactly one second of input, since the length in samples equals the sample rate.
            const auto input = test::pluckedString (c.sampleRate, note, static_cast<int> (c.sampleRate));

            auto detector = makeDetector (c.sampleRate);
            const auto publications = runOnTheEngineSchedule (*detector, input, c.sampleRate, scheduleBlockSize);

            const auto firstValid = std::find_if (publications.begin(), publications.end(), [] (const Publication& p)
                                                  { return p.valid; });
            ASSERT_NE (firstValid, publications.end()) << "some analysis publishes a pitch";
            // 0.06 s comes to 2646 samples at 44.1 kHz and 5760 at 96 kHz.
            EXPECT_LE (firstValid->endSample, test::samplesFor (c.sampleRate, firstPublicationSeconds)) << "input samples before the first publication";

            for (auto p = firstValid; p != publications.end(); ++p)
            {
                // Once a pitch is valid it stays valid through the whole ring-down of the note.
                ASSERT_TRUE (p->valid) << "published flag stays set, analysis ending at sample " << p->endSample;
                EXPECT_NEAR (p->hz, c.noteHz, pitchTolerance * c.noteHz) << "published pitch, analysis ending at sample " << p->endSample;
            }

            const float finalHz = publications.back().hz;
            if (printGolden)
            {
                // The format reproduces a pluckCases row; %.9g prints enough digits to restore the
                // float exactly.
                std::printf ("        { %.2f, %.1f, %.9gf, 0x%016llxull },\n", c.noteHz, c.sampleRate, static_cast<double> (finalHz),
                             static_cast<unsigned long long> (checksum (publications)));
            }
            else
            {
                EXPECT_NEAR (finalHz, c.goldenHz, goldenTolerance) << "golden published pitch after one second";
                EXPECT_EQ (checksum (publications), c.goldenChecksum) << "golden checksum of every publication of the second";
            }

            // A plucked note's fundamental is its strongest octave, so the shift ends at zero.
            EXPECT_EQ (detector->getOctaveShift(), 0) << "octave shift at the end of the note";
        }
    }

    //==============================================================================
    // The vector kernels of the difference function give the plain loop's bits, the lags
    // the search never reads change no result, and Goertzel energies computed side by side are
    // the same energies, so the detector publishes exactly what the definition (the plain loop
    // over every lag, one energy at a time) publishes, whatever the kernel.

    struct KernelSignalCase
    {
        const char* name;
        double sampleRate;
        // Builds the whole input for the given rate.
        std::function<std::vector<float> (double sampleRate)> make;
    };

    std::vector<float> pluck (double sampleRate, double hz, double seconds)
    {
        test::StringPluck note;
        note.hz = hz;
        return test::pluckedString (sampleRate, note, test::samplesFor (sampleRate, seconds));
    }

    std::vector<float> notesWithGaps (double sampleRate)
    {
        // A low E, silence, a high note, a jump down: publications of every kind.
        auto signal = pluck (sampleRate, 82.41, 0.4);
        // The 0.1 s gap lets the silent-frame path run between notes.
        test::append (signal, test::silence (test::samplesFor (sampleRate, 0.1)));
        test::append (signal, pluck (sampleRate, 659.3, 0.3));
        test::append (signal, pluck (sampleRate, 196.0, 0.3));
        return signal;
    }

    /** Silence with single non-finite samples and single huge ones: every analysis frame meets
        them at another position, among them the tail that only the longest lags reach. */
    std::vector<float> silenceWithPoison (double sampleRate)
    {
        // 0.6 s of zeros, with a bad sample every 1777 samples from sample 3000 onward, cycling
        // through NaN, infinity and ±3e38.
        auto signal = test::silence (test::samplesFor (sampleRate, 0.6));
        const float poison[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f };
        for (size_t i = 3000, k = 0; i < signal.size(); i += 1777, ++k)
            signal[i] = poison[k % 4];
        return signal;
    }

    const KernelSignalCase kernelSignalCases[] = {
        { "notes with gaps at 44.1 kHz", 44100.0, notesWithGaps },
        { "notes with gaps at 48 kHz", 48000.0, notesWithGaps },
        { "notes with gaps at 96 kHz (decimated)", 96000.0, notesWithGaps },
        { "notes with gaps at 176.4 kHz (decimated by 3)", 176400.0, notesWithGaps },
        { "white noise", 44100.0, [] (double rate)
          { return test::whiteNoise (test::samplesFor (rate, 0.5), 0.3f); } },
        { "a quiet sine with denormal-sized samples between", 44100.0,
          [] (double rate)
          {
              // Every even sample times 1e-36 gives about 1e-39, below the smallest normal float
              // (about 1.18e-38), so half the samples are denormal.
              auto signal = test::sine (rate, 147.0, 1.0e-3f, test::samplesFor (rate, 0.5));
              for (size_t i = 0; i < signal.size(); i += 2)
                  signal[i] *= 1.0e-36f;
              return signal;
          } },
        { "silence with single NaN, infinite and huge samples", 44100.0, silenceWithPoison },
        { "an octave up and back down, as in the octave-correction tests", 44100.0,
          [] (double rate)
          {
              auto signal = test::sine (rate, 82.0, sineAmplitude, test::samplesFor (rate, 0.3));
              test::append (signal, test::sine (rate, 164.0, sineAmplitude, test::samplesFor (rate, 0.4)));
              test::StringPluck note;
              note.hz = 82.0;
              note.pickClick = 0.0f;
              test::append (signal, test::pluckedString (rate, note, test::samplesFor (rate, 0.6)));
              return signal;
          } },
        { "a weak fundamental under a strong octave", 44100.0,
          [] (double rate)
          {
              auto signal = test::sine (rate, 110.0, 0.1f, test::samplesFor (rate, 0.4));
              test::mixInto (signal, test::sine (rate, 220.0, 0.3f, test::samplesFor (rate, 0.4)), 0);
              return signal;
          } },
        { "a note with single NaN, infinite and huge samples", 48000.0,
          [] (double rate)
          {
              auto signal = pluck (rate, 110.0, 0.6);
              // The same bad samples as silenceWithPoison, laid over a ringing note.
              test::mixInto (signal, silenceWithPoison (rate), 0);
              return signal;
          } },
    };

    struct DetectorVariant
    {
        DifferenceFunction::Kernel kernel;
        // In definition mode every lag is computed and Goertzel energies are measured one at a
        // time.
        bool definition; // every lag, one Goertzel energy at a time
    };

    // The fourth variant runs definition mode on the AVX kernel, so that kernel is checked on its
    // own, apart from the fast paths.
    const DetectorVariant detectorVariants[] = {
        { DifferenceFunction::Kernel::plain, false },
        { DifferenceFunction::Kernel::sse2, false },
        { DifferenceFunction::Kernel::avx, false },
        { DifferenceFunction::Kernel::avx, true },
    };

    TEST (PitchDetector, GoertzelEnergiesMeasuredSideBySideHaveTheBitsOfOneAtATime)
    {
        // Sets of one to four frequencies. The repeated 1400 Hz checks that two equal entries in
        // one batch each get the energy they would get alone.
        const std::vector<std::vector<float>> frequencySets {
            { 110.0f },
            { 82.41f, 164.82f },
            { 60.0f, 120.0f, 240.0f, 480.0f },
            { 329.6f, 659.2f, 1318.4f },
            { 1400.0f, 1400.0f, 61.7f },
        };
        const std::pair<const char*, std::vector<float>> frames[] = {
            { "a plucked note", pluck (rate44k, 110.0, 0.3) },
            { "white noise", test::whiteNoise (frameLength, 0.5f, 9u) },
            { "silence", test::silence (frameLength) },
            { "a full-scale sine", test::sine (rate44k, 220.0, 1.0f, frameLength) },
            { "a quiet sine with denormal-sized samples between",
              []
              {
                  auto signal = test::sine (rate44k, 147.0, 1.0e-3f, frameLength);
                  for (size_t i = 0; i < signal.size(); i += 2)
                      signal[i] *= 1.0e-36f;
                  return signal;
              }() },
        };

        for (const auto& [name, signal] : frames)
        {
            // Each frame is measured with denormals kept and with them flushed; the mode object
            // stays in force for one pass of the loop.
            for (const bool flush : { false, true })
            {
                const ScopedDenormalMode mode (flush);
                auto fast = makeDetector (rate44k);
                auto defined = makeDetector (rate44k);
                // The defined detector measures one energy at a time; fast measures the set side
                // by side.
                defined->setDefinitionMode (true);
                push (*fast, signal);
                push (*defined, signal);
                // Both detectors snapshot the same ring before any energy is measured.
                fast->startAnalysis();
                defined->startAnalysis();

                for (const auto& hz : frequencySets)
                {
                    const int count = static_cast<int> (hz.size());
                    std::vector<float> side (hz.size()), single (hz.size());
                    fast->measureEnergies (hz.data(), side.data(), count);
                    defined->measureEnergies (hz.data(), single.data(), count);
                    for (size_t i = 0; i < hz.size(); ++i)
                        EXPECT_EQ (bitsOf (side[i]), bitsOf (single[i]))
                            << name << (flush ? ", denormals flushed" : ", denormals kept") << ": energy at " << hz[i] << " Hz among " << count
                            << " frequencies, " << side[i] << " side by side, " << single[i] << " alone";
                }
            }
        }
    }

    TEST (PitchDetector, EveryKernelAndFastPathPublishesExactlyWhatTheDefinitionPublishes)
    {
        for (const auto& c : kernelSignalCases)
        {
            const auto input = c.make (c.sampleRate);
            // Block sizes of 16, 64 and 1024 change how the lags of each analysis are spread over
            // calls and where analyses start.
            for (const int blockSize : { 16, 64, 1024 })
            {
                auto reference = makeDetector (c.sampleRate);
                reference->setDifferenceKernel (DifferenceFunction::Kernel::plain);
                // The reference is the plain loop run as defined; every variant is compared
                // against it.
                reference->setDefinitionMode (true);
                const auto expected = runOnTheEngineSchedule (*reference, input, c.sampleRate, blockSize);
                ASSERT_FALSE (expected.empty()) << c.name << ": analyses finish";

                for (const auto& variant : detectorVariants)
                {
                    // Kernels the processor lacks are skipped.
                    if (! DifferenceFunction::isAvailable (variant.kernel))
                        continue;

                    auto detector = makeDetector (c.sampleRate);
                    detector->setDifferenceKernel (variant.kernel);
                    detector->setDefinitionMode (variant.definition);
                    // Confirms the detector really took the kernel it was asked for, so a silent
                    // fallback cannot pass for that kernel.
                    ASSERT_EQ (detector->getDifferenceKernel(), variant.kernel) << "an available kernel is taken";
                    const auto actual = runOnTheEngineSchedule (*detector, input, c.sampleRate, blockSize);

                    const auto what = std::string (c.name) + ", blocks of " + std::to_string (blockSize) + ", kernel "
                                      + std::to_string (static_cast<int> (variant.kernel)) + (variant.definition ? ", as defined" : ", fast paths");
                    EXPECT_EQ (actual.size(), expected.size()) << what << ": number of finished analyses";
                    // Equal checksums mean the same publications at the same sample counts, with
                    // identical bits for pitch, flag and confidence.
                    EXPECT_EQ (checksum (actual), checksum (expected)) << what << ": every published pitch, flag and confidence, bit for bit";
                }
            }
        }
    }

} // namespace
} // namespace squalion
