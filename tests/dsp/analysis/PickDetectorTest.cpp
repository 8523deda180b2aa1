/*
 * Tests the pick detector on its own, fed sample by sample with processSample and block by block
 * with processBlock. It also tests the detector inside a FeedbackEngine through AnalysisChain,
 * which runs the engine block by block and reads the onset and release flags after each block. The
 * cases cover timer lengths and coefficients derived from the sample rate, the 40 ms refractory
 * time between transient onsets, onsets from jumps in block level, and releases when a note falls
 * away. They also cover the release hold-off after an onset, the recent-event window with the duck
 * gain it drives, and transients in a fast strum against a held chord.
 */
#include "dsp/analysis/PickDetector.h"

#include "dsp/engine/FeedbackEngine.h"
#include "support/FloatBits.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace squalion
{
namespace
{

    constexpr double rate44k = 44100.0;
    constexpr int blockSize = 64;
    constexpr float defaultGateLevel = 0.01f; // the -40 dB default gate threshold
    constexpr std::size_t muteRampSamples = 44; // a string muted within 1 ms

    struct BlockResult
    {
        // The index of the block's first input sample; onset and release are the detector's flags
        // after the whole block.
        int startSample;
        bool onset;
        bool release;
    };

    /** The pick detector as the engine feeds it: the engine run block by block, its pick
        detector's results read after each block. */
    struct AnalysisChain
    {
        explicit AnalysisChain (double sampleRate) : engine (std::make_unique<FeedbackEngine>())
        {
            engine->prepare (sampleRate, blockSize);
        }

        BlockResult processBlock (const float* input, int numSamples, int startSample)
        {
            const test::ScopedDenormalMode flush (true); // as the plug-in runs its blocks
            // The wet buffer grows to the largest block seen and never shrinks, so a later long
            // block still fits.
            wet.resize (std::max (wet.size(), static_cast<std::size_t> (numSamples)));
            // Parameters are default-constructed for every block apart from the gate level, so a
            // test changes only gateLevel.
            EngineParameters parameters;
            parameters.gateLevel = gateLevel;
            engine->process (input, wet.data(), numSamples, parameters);
            return { startSample, pick().isPickOnset(), pick().isPickRelease() };
        }

        /** Runs samples [begin, end) of the signal in blocks of blockSize. */
        std::vector<BlockResult> run (const std::vector<float>& signal, std::size_t begin, std::size_t end)
        {
            std::vector<BlockResult> results;
            for (std::size_t start = begin; start < end; start += blockSize)
            {
                // When the range is not a multiple of blockSize, the final block is shorter.
                const auto n = static_cast<int> (std::min (end - start, static_cast<std::size_t> (blockSize)));
                results.push_back (processBlock (signal.data() + start, n, static_cast<int> (start)));
            }
            return results;
        }

        std::vector<BlockResult> run (const std::vector<float>& signal) { return run (signal, 0, signal.size()); }

        // Reads the detector owned by the engine, so these flags reflect the engine's own feeding
        // of it.
        const PickDetector& pick() const { return engine->getPickDetector(); }

        std::unique_ptr<FeedbackEngine> engine;
        std::vector<float> wet;
        // Read on every processBlock call, so a test sets it before running.
        float gateLevel = defaultGateLevel;
    };

    int countOnsets (const std::vector<BlockResult>& results)
    {
        return static_cast<int> (std::count_if (results.begin(), results.end(), [] (const BlockResult& r)
                                                { return r.onset; }));
    }

    /** A firmly picked 110 Hz note: the pick noise stands well above the string's
    own content above 2 kHz, so the transient detector re-arms about 40 ms later. */
    std::vector<float> pluck (double sampleRate, int numSamples, std::uint32_t seed = 7u)
    {
        // Callers pass different seeds for a second pick, so its noise burst differs from the
        // first one's.
        test::StringPluck note;
        note.hz = 110.0;
        note.pickClick = 0.3f;
        note.seed = seed;
        return test::pluckedString (sampleRate, note, numSamples);
    }

    //==============================================================================
    struct TimerCase
    {
        double sampleRate;
        int refractory; // 40 ms, truncated from the widened single-precision 0.04
        int chunk; // 5 ms, rounded
        int decayHold; // 110 ms
        int recentWindow; // 220 ms
        int quietLimit; // 10 s
    };

    // Worked values: 0.04f widened to double is just under 0.04, so 44100 times it is just under
    // 1764 and truncates to 1763. Likewise 0.005f gives about 220.49999, which rounds to 220; 110
    // ms gives 4850 and 220 ms gives 9701.
    const TimerCase timerCases[] = {
        { 44100.0, 1763, 220, 4850, 9701, 441000 },
        { 48000.0, 1919, 240, 5279, 10559, 480000 },
    };

    // Besides the timers, the state after prepare is checked: no recent event, a duck gain of 1 at
    // both ends, and quiet time saturated at the 10 s limit.
    TEST (PickDetector, TimersAreTruncatedFromSinglePrecisionDurations)
    {
        for (const auto& c : timerCases)
        {
            PickDetector pick;
            pick.prepare (c.sampleRate);
            EXPECT_EQ (pick.getRefractorySamples(), c.refractory) << "onset refractory samples at " << c.sampleRate << " Hz";
            EXPECT_EQ (pick.getChunkLength(), c.chunk) << "peak-history chunk length at " << c.sampleRate << " Hz";
            EXPECT_EQ (pick.getDecayHoldSamples(), c.decayHold) << "release hold-off after an onset at " << c.sampleRate << " Hz";
            EXPECT_EQ (pick.getRecentWindowSamples(), c.recentWindow) << "recent-event window at " << c.sampleRate << " Hz";
            EXPECT_EQ (pick.getQuietSamples(), c.quietLimit) << "quiet time after prepare (saturated at 10 s) at " << c.sampleRate << " Hz";
            EXPECT_FALSE (pick.isRecentEvent()) << "no recent event after prepare at " << c.sampleRate << " Hz";
            EXPECT_EQ (pick.getDuckStart(), 1.0f) << "duck start after prepare at " << c.sampleRate << " Hz";
            EXPECT_EQ (pick.getDuckEnd(), 1.0f) << "duck end after prepare at " << c.sampleRate << " Hz";
        }
    }

    TEST (PickDetector, EnvelopeCoefficientsMatchTheirTimeConstants)
    {
        for (const double fs : { 44100.0, 48000.0 })
        {
            PickDetector pick;
            pick.prepare (fs);
            // The high-pass coefficient is the pole exp(-2 pi 2000 / fs). The three envelope
            // coefficients are one-pole smoothing steps of the form 1 - exp(-1 / (tau fs)).
            EXPECT_NEAR (pick.getHighPassCoef(), std::exp (-test::twoPi * 2000.0 / fs), 1.0e-6) << "2 kHz high-pass pole at " << fs << " Hz";
            EXPECT_NEAR (pick.getFastAttackCoef(), 1.0 - std::exp (-1.0 / (0.001 * fs)), 1.0e-6) << "1 ms transient attack at " << fs << " Hz";
            EXPECT_NEAR (pick.getFastReleaseCoef(), 1.0 - std::exp (-1.0 / (0.02 * fs)), 1.0e-6) << "20 ms transient release at " << fs << " Hz";
            EXPECT_NEAR (pick.getSlowCoef(), 1.0 - std::exp (-1.0 / (0.1 * fs)), 1.0e-6) << "100 ms slow envelope at " << fs << " Hz";
        }
    }

    //==============================================================================
    struct TwoPickCase
    {
        double sampleRate;
        double separationSeconds;
        int onsets;
    };

    // Separations up to 35 ms fall inside the 40 ms refractory time and give one onset; 60 and 80
    // ms give two.
    const TwoPickCase twoPickCases[] = {
        { 44100.0, 0.005, 1 },
        { 44100.0, 0.010, 1 },
        { 44100.0, 0.015, 1 },
        { 44100.0, 0.020, 1 },
        { 44100.0, 0.025, 1 },
        { 44100.0, 0.030, 1 },
        { 44100.0, 0.035, 1 },
        { 44100.0, 0.060, 2 },
        { 44100.0, 0.080, 2 },
        { 48000.0, 0.035, 1 },
        { 48000.0, 0.060, 2 },
    };

    TEST (PickDetector, TwoPicksCloserThanFortyMillisecondsGiveOneOnset)
    {
        // Onsets are counted over the first 150 ms, where only the transient path and
        // the first level jump can fire; the level-jump path has its own test below.
        constexpr double countedSeconds = 0.15;

        for (const auto& c : twoPickCases)
        {
            const int total = test::samplesFor (c.sampleRate, countedSeconds);
            auto input = pluck (c.sampleRate, total, 1u);
            // The second pluck, with its own seed, is added on top of the first, starting
            // separationSeconds later and truncated to the 150 ms length.
            test::mixInto (input, pluck (c.sampleRate, total, 2u), static_cast<std::size_t> (test::samplesFor (c.sampleRate, c.separationSeconds)));

            AnalysisChain chain (c.sampleRate);
            const auto results = chain.run (input);
            // The first result is block 0, so the pick must be caught in the very first block
            // after prepare.
            EXPECT_TRUE (results.front().onset) << "the first pick right after prepare is an onset, " << c.sampleRate << " Hz";
            EXPECT_EQ (countOnsets (results), c.onsets) << "onsets for two picks " << c.separationSeconds * 1000.0 << " ms apart at " << c.sampleRate << " Hz";
        }
    }

    struct RefractoryCase
    {
        double separationSeconds;
        int onsets;
    };

    // The 20 and 30 ms clicks fall inside the refractory time; the 50 ms click falls past it and
    // counts.
    const RefractoryCase refractoryCases[] = {
        { 0.020, 1 },
        { 0.030, 1 },
        { 0.050, 2 },
    };

    TEST (PickDetector, RefractoryTimeHoldsOffATransientEvenWhenTheDetectorHasReArmed)
    {
        // Short clicks over steady hiss: the slow envelope sits at the hiss level, so
        // the detector re-arms about 17 ms after a click and only the 40 ms refractory
        // time keeps a second click from counting. The block level is held constant
        // so that only the transient path can give onsets.
        constexpr double settleSeconds = 0.5;
        constexpr float hissLevel = 0.05f;
        constexpr float clickLevel = 0.5f;
        constexpr float steadyLevel = 0.3f;
        const auto clickStart = static_cast<std::size_t> (test::samplesFor (rate44k, settleSeconds));
        // One click lasts 22 samples (0.5 ms at 44.1 kHz), mixed over the hiss from its own seed.
        const int clickLength = test::samplesFor (rate44k, 0.0005);

        for (const auto& c : refractoryCases)
        {
            auto input = test::whiteNoise (test::samplesFor (rate44k, settleSeconds + 0.15), hissLevel, 99u);
            const auto secondClick = clickStart + static_cast<std::size_t> (test::samplesFor (rate44k, c.separationSeconds));
            test::mixInto (input, test::whiteNoise (clickLength, clickLevel, 5u), clickStart);
            test::mixInto (input, test::whiteNoise (clickLength, clickLevel, 6u), secondClick);

            PickDetector pick;
            pick.prepare (rate44k);
            bool disarmed = false;
            bool reArmedBeforeSecondClick = false;
            int onsets = 0;

            // Only whole blocks are processed; a tail shorter than blockSize is dropped.
            for (std::size_t start = 0; start + blockSize <= input.size(); start += blockSize)
            {
                for (std::size_t i = start; i < start + blockSize; ++i)
                {
                    pick.processSample (input[i]);
                    // Latches once the detector has been seen disarmed at or after the first
                    // click.
                    disarmed = disarmed || (i >= clickStart && ! pick.isArmed());
                    // Records that the detector re-armed before the second click, which proves the
                    // second click meets an armed detector that only the refractory time can hold
                    // off.
                    if (disarmed && i < secondClick && pick.isArmed())
                        reArmedBeforeSecondClick = true;
                }
                // The block level stays at 0.3 and the steadiness at 0.9, so the level path gives
                // nothing after its first block.
                pick.processBlock (steadyLevel, 0.9f, defaultGateLevel, blockSize);
                // Counting starts at the block just before the click, so the level onset of the
                // very first block is left out.
                if (start >= clickStart - blockSize && pick.isPickOnset())
                    ++onsets;
            }

            EXPECT_TRUE (reArmedBeforeSecondClick) << "re-armed before a click " << c.separationSeconds * 1000.0 << " ms later";
            EXPECT_EQ (onsets, c.onsets) << "onsets for clicks " << c.separationSeconds * 1000.0 << " ms apart";
        }
    }

    TEST (PickDetector, TransientInABlockBelowHalfTheGateIsDroppedButDisarmsTheDetector)
    {
        // With a gate of 1, half the gate is 0.5, above anything this pluck's envelope reaches.
        constexpr float loudGate = 1.0f; // 0 dB gate: half of it is far above the pluck's envelope
        auto input = pluck (rate44k, test::samplesFor (rate44k, 0.5));

        AnalysisChain chain (rate44k);
        chain.gateLevel = loudGate;
        // Only the first 64 samples, which hold the pick burst, are processed here.
        const auto first = chain.processBlock (input.data(), blockSize, 0);
        EXPECT_FALSE (first.onset) << "onset for a pick in a block quieter than half the gate";
        EXPECT_FALSE (chain.pick().isArmed()) << "the dropped transient still disarms the detector";

        // It re-arms once the transient envelope calms below 1.4 times the slow envelope.
        int rearmedAt = -1;
        // Stops at the first re-armed block or after 300 ms; rearmedAt is the end of that block.
        for (int start = blockSize; start < test::samplesFor (rate44k, 0.3) && rearmedAt < 0; start += blockSize)
        {
            chain.processBlock (input.data() + start, blockSize, start);
            if (chain.pick().isArmed())
                rearmedAt = start + blockSize;
        }
        EXPECT_GT (rearmedAt, 0) << "the detector re-arms while the note rings";
    }

    //==============================================================================
    struct LevelSegment
    {
        float level;
        // The number of consecutive blocks fed at this level.
        int blocks;
        bool onsetOnFirstBlock; // and no onset on the others
    };

    struct LevelJumpCase
    {
        const char* name;
        std::vector<LevelSegment> segments;
    };

    // 0.005 is not above half of the 0.01 gate. The settled cases hold 0.1 for 1000 blocks, about
    // 1.45 s, before it triples, rises by half, or dips to 0.04 and comes back.
    const LevelJumpCase levelJumpCases[] = {
        { "a held loud level gives one onset", { { 0.2f, 20, true } } },
        { "a dip to silence and back gives a second onset", { { 0.2f, 5, true }, { 0.0f, 1, false }, { 0.2f, 5, true } } },
        { "a level not above half the gate gives none", { { 0.005f, 10, false } } },
        { "a settled level that later triples gives a new onset", { { 0.1f, 1000, true }, { 0.3f, 5, true } } },
        { "a settled level that rises by half gives none", { { 0.1f, 1000, true }, { 0.15f, 5, false } } },
        { "a settled level that dips and comes back gives a new onset", { { 0.1f, 1000, true }, { 0.04f, 1, false }, { 0.1f, 5, true } } },
    };

    TEST (PickDetector, LevelJumpGivesAnOnsetOnlyOnItsRisingEdge)
    {
        for (const auto& c : levelJumpCases)
        {
            PickDetector pick;
            pick.prepare (rate44k);
            int block = 0;
            for (const auto& segment : c.segments)
            {
                for (int i = 0; i < segment.blocks; ++i, ++block)
                {
                    pick.processBlock (segment.level, 0.9f, defaultGateLevel, blockSize);
                    // Every block is checked: an onset is expected exactly on the first block of a
                    // segment marked for one, and nowhere else.
                    EXPECT_EQ (pick.isPickOnset(), segment.onsetOnFirstBlock && i == 0) << c.name << ": onset in block " << block;
                }
            }
        }
    }

    //==============================================================================
    TEST (PickDetector, ASinglePickGivesExactlyOneOnsetAtEveryBlockSize)
    {
        // While the slow block level climbs towards a ringing note, the block maximum
        // ripples around twice that level about a quarter of a second after the pick; at
        // small block sizes that ripple must not read as a second rising edge.
        struct NoteCase
        {
            double hz;
            float amplitude;
            double decaySeconds;
        };
        const NoteCase notes[] = { { 82.41, 0.5f, 3.0 }, { 110.0, 0.2f, 1.5 }, { 146.83, 0.5f, 0.8 }, { 196.0, 0.3f, 3.0 }, { 329.6, 0.5f, 1.5 }, { 440.0, 0.15f, 2.0 } };
        const int blockSizes[] = { 16, 32, 64, 128, 512 };

        for (const auto& n : notes)
        {
            test::StringPluck note;
            note.hz = n.hz;
            note.amplitude = n.amplitude;
            note.decaySeconds = n.decaySeconds;
            note.pickClick = 0.3f;
            const auto signal = test::pluckedString (rate44k, note, test::samplesFor (rate44k, 1.5));

            for (int size : blockSizes)
            {
                // Fresh detector, follower and meter for each block size, fed sample by sample in
                // the same order as the engine's analysis.
                PickDetector pick;
                pick.prepare (rate44k);
                EnvelopeFollower follower;
                follower.prepare (rate44k, 0.005f, 0.1f);
                SteadinessMeter meter;
                meter.prepare (rate44k);

                int onsets = 0;
                // Only whole blocks are processed, so at 512 samples the final partial block of
                // the 1.5 s note is left out.
                for (std::size_t start = 0; start + static_cast<std::size_t> (size) <= signal.size(); start += static_cast<std::size_t> (size))
                {
                    float level = 0.0f, steadiness = 0.0f;
                    for (int i = 0; i < size; ++i)
                    {
                        const float x = signal[start + static_cast<std::size_t> (i)];
                        const float e = follower.processSample (x);
                        // The level passed to processBlock is the block's envelope maximum, while
                        // steadiness is the meter's value after the block's last sample.
                        level = std::max (level, e);
                        steadiness = meter.processSample (e);
                        pick.processSample (x);
                    }
                    pick.processBlock (level, steadiness, defaultGateLevel, size);
                    onsets += pick.isPickOnset() ? 1 : 0;
                }
                EXPECT_EQ (onsets, 1) << n.hz << " Hz at amplitude " << n.amplitude << ", blocks of " << size;
            }
        }
    }

    //==============================================================================
    struct DropCase
    {
        float noteGain;
        float gateLevel;
        float gainAfter;
        int onsets;
        bool release;
        const char* what;
    };

    // A release needs the newest 15 ms to peak below a quarter (-12 dB) of the last
    // 80 ms, and that 80 ms peak to be above half the gate.
    const DropCase dropCases[] = {
        { 1.0f, defaultGateLevel, 0.0f, 1, true, "a muted string" },
        { 1.0f, defaultGateLevel, 0.2f, 1, true, "a drop to 0.2 (-14 dB)" },
        { 1.0f, defaultGateLevel, 0.3f, 1, false, "a drop to 0.3 (-10.5 dB)" },
        { 1.0f, defaultGateLevel, 0.6f, 1, false, "a drop to 0.6 (-4.4 dB)" },
        { 0.05f, 0.1f, 0.0f, 0, false, "a muted string quieter than half a -20 dB gate" },
    };

    TEST (PickDetector, NoteFallingAwayTwoHundredMillisecondsAfterThePickGivesARelease)
    {
        // 200 ms, which is 8820 samples at 44.1 kHz.
        const int dropAt = test::samplesFor (rate44k, 0.2);

        for (const auto& c : dropCases)
        {
            auto input = pluck (rate44k, test::samplesFor (rate44k, 0.4));
            // The note is scaled by noteGain throughout, then ramps over 44 samples to noteGain
            // times gainAfter.
            test::gainStep (input, static_cast<std::size_t> (dropAt), muteRampSamples, c.noteGain, c.noteGain * c.gainAfter);

            AnalysisChain chain (rate44k);
            chain.gateLevel = c.gateLevel;
            const auto results = chain.run (input);
            EXPECT_EQ (countOnsets (results), c.onsets) << c.what << ": onsets";
            const auto firstRelease = std::find_if (results.begin(), results.end(), [] (const BlockResult& r)
                                                    { return r.release; });
            EXPECT_EQ (firstRelease != results.end(), c.release) << c.what << ": release reported";
            if (firstRelease == results.end())
                continue;

            // The block with the first release must end at or after the drop and start no more
            // than 882 samples (20 ms) after it.
            EXPECT_GE (firstRelease->startSample + blockSize, dropAt) << c.what << ": first release block ends after the drop";
            EXPECT_LE (firstRelease->startSample, dropAt + test::samplesFor (rate44k, 0.02)) << c.what << ": first release within 20 ms of the drop (three 5 ms chunks)";
        }
    }

    struct ReleaseAndOnsetCase
    {
        const char* name;
        bool newPickInTheBlock;
        bool onset;
        bool release;
    };

    const ReleaseAndOnsetCase releaseAndOnsetCases[] = {
        { "a block with a fall only reports the release", false, false, true },
        { "a block with a fall and a new pick reports only the onset", true, true, false },
    };

    TEST (PickDetector, OnsetInTheSameBlockSuppressesTheRelease)
    {
        const int muteAt = test::samplesFor (rate44k, 0.2);
        // 192 ms is 8467 samples, rounded down to 8448, a multiple of 64, so the run before the
        // big block is made of whole blocks.
        const int bigBlockStart = test::samplesFor (rate44k, 0.192) / blockSize * blockSize;
        // 2116 samples, so the big block spans 8448 to 10564. That covers the mute at 8820 and the
        // new pick at 9790.
        const int bigBlockLength = test::samplesFor (rate44k, 0.048); // holds the fall and, maybe, a new pick at 222 ms
        const int newPickAt = test::samplesFor (rate44k, 0.222);

        for (const auto& c : releaseAndOnsetCases)
        {
            auto input = pluck (rate44k, test::samplesFor (rate44k, 0.4));
            test::gainStep (input, static_cast<std::size_t> (muteAt), muteRampSamples, 1.0f, 0.0f);
            if (c.newPickInTheBlock)
                test::mixInto (input, pluck (rate44k, test::samplesFor (rate44k, 0.2), 3u), static_cast<std::size_t> (newPickAt));

            AnalysisChain chain (rate44k);
            // The run up to the big block, in ordinary 64-sample blocks; it must contain the first
            // pick's onset and no release.
            const auto before = chain.run (input, 0, static_cast<std::size_t> (bigBlockStart));
            ASSERT_EQ (countOnsets (before), 1) << c.name << ": onsets before the big block";
            ASSERT_FALSE (before.back().release) << c.name << ": no release before the big block";

            const auto big = chain.processBlock (input.data() + bigBlockStart, bigBlockLength, bigBlockStart);
            EXPECT_EQ (big.onset, c.onset) << c.name << ": onset";
            EXPECT_EQ (big.release, c.release) << c.name << ": release";
        }
    }

    struct HoldOffCase
    {
        const char* name;
        // A function that builds the input, so each case renders its note afresh.
        std::vector<float> (*note)();
        float gateLevel;
    };

    constexpr double holdOffLeadSeconds = 0.01; // silence before the note, so the first block's floors are the gate's

    std::vector<float> pickedNote()
    {
        // 10 ms of silence, then 300 ms of a firm 110 Hz pluck.
        auto input = test::silence (test::samplesFor (rate44k, holdOffLeadSeconds));
        test::append (input, pluck (rate44k, test::samplesFor (rate44k, 0.3)));
        return input;
    }

    std::vector<float> swelledNote()
    {
        // A 10 ms volume swell has no transient above 2 kHz: only the level jump sees it.
        auto input = test::silence (test::samplesFor (rate44k, holdOffLeadSeconds));
        auto note = test::sine (rate44k, 110.0, 0.3f, test::samplesFor (rate44k, 0.3));
        // The sine fades in linearly from 0 over its first 10 ms.
        test::gainStep (note, 0, static_cast<std::size_t> (test::samplesFor (rate44k, 0.01)), 0.0f, 1.0f);
        test::append (input, note);
        return input;
    }

    const HoldOffCase holdOffCases[] = {
        { "a picked note (transient onset)", pickedNote, defaultGateLevel },
        { "a swelled-in note (level-jump onset, -20 dB gate)", swelledNote, 0.1f },
    };

    TEST (PickDetector, NoReleaseWithinHundredTenMillisecondsOfAnOnset)
    {
        // Muted 60 ms after it starts: the fall is seen at once, but reported only
        // when 110 ms have passed since the end of the onset block.
        for (const auto& c : holdOffCases)
        {
            auto input = c.note();
            // 70 ms into the input, which is 60 ms after the note starts.
            const int muteAt = test::samplesFor (rate44k, holdOffLeadSeconds + 0.06);
            test::gainStep (input, static_cast<std::size_t> (muteAt), muteRampSamples, 1.0f, 0.0f);

            AnalysisChain chain (rate44k);
            chain.gateLevel = c.gateLevel;
            const auto results = chain.run (input);

            const auto onset = std::find_if (results.begin(), results.end(), [] (const BlockResult& r)
                                             { return r.onset; });
            ASSERT_NE (onset, results.end()) << c.name << ": the note gives an onset";
            EXPECT_EQ (countOnsets (results), 1) << c.name << ": onsets";

            const auto firstRelease = std::find_if (results.begin(), results.end(), [] (const BlockResult& r)
                                                    { return r.release; });
            ASSERT_NE (firstRelease, results.end()) << c.name << ": the fall is reported once the hold-off ends (the 80 ms history still holds the note)";
            // Block ends: release end >= onset end + hold, i.e. the same for the starts.
            EXPECT_GE (firstRelease->startSample, onset->startSample + chain.pick().getDecayHoldSamples())
                << c.name << ": first release block ends at least 110 ms after the onset block";
        }
    }

    //==============================================================================
    /** Settles a detector on a steady loud level (one onset at the start, then quiet). */
    void settleOnSteadyLevel (PickDetector& pick, float level)
    {
        // About 3445 blocks of 64 at a constant level and a steadiness of 0.9; only the first
        // block can be an onset.
        for (int i = 0; i < test::samplesFor (rate44k, 5.0) / blockSize; ++i)
            pick.processBlock (level, 0.9f, defaultGateLevel, blockSize);
        ASSERT_FALSE (pick.isRecentEvent()) << "no recent event after five steady seconds";
        ASSERT_GT (pick.getDuckEnd(), 0.9999f) << "duck gain after five steady seconds";
    }

    TEST (PickDetector, LoudUnsteadyBlockIsARecentEventForTwoHundredTwentyMilliseconds)
    {
        // 89-sample blocks: 109 of them are exactly the 9701 samples of 220 ms at 44.1 kHz.
        constexpr int oddBlockSize = 89;
        PickDetector pick;
        pick.prepare (rate44k);
        settleOnSteadyLevel (pick, 0.3f);

        // A steadiness of 0.1 marks the block as unsteady while its level stays loud.
        pick.processBlock (0.3f, 0.1f, defaultGateLevel, oddBlockSize);
        EXPECT_FALSE (pick.isPickOnset()) << "an unsteady block is not an onset";
        EXPECT_TRUE (pick.isRecentEvent()) << "an unsteady loud block is a recent event";
        EXPECT_EQ (pick.getQuietSamples(), 0) << "quiet time after an unsteady loud block";

        ASSERT_EQ (pick.getRecentWindowSamples() % oddBlockSize, 0) << "the window is a whole number of blocks";
        const int recentBlocks = pick.getRecentWindowSamples() / oddBlockSize;
        // 109 blocks of 89 samples: the recent event holds for blocks 1 to 108 and ends on block
        // 109, 9701 samples after the event.
        for (int i = 1; i <= recentBlocks; ++i)
        {
            pick.processBlock (0.3f, 0.9f, defaultGateLevel, oddBlockSize);
            EXPECT_EQ (pick.isRecentEvent(), i < recentBlocks) << "recent event " << i * oddBlockSize << " samples after the unsteady block";
        }

        // A quiet unsteady block (not above half the gate) is no event.
        settleOnSteadyLevel (pick, 0.3f);
        // 0.004 is below 0.005, half of the gate, so this unsteady block starts no event.
        pick.processBlock (0.004f, 0.1f, defaultGateLevel, blockSize);
        EXPECT_FALSE (pick.isRecentEvent()) << "an unsteady block below half the gate is no event";
    }

    TEST (PickDetector, DuckFallsWithinFortyFiveMillisecondsAndRecoversWithHalfASecond)
    {
        PickDetector pick;
        pick.prepare (rate44k);
        settleOnSteadyLevel (pick, 0.3f);

        float previousEnd = pick.getDuckEnd();
        // This unsteady block is block 0 of the loop below; the later blocks are steady.
        pick.processBlock (0.3f, 0.1f, defaultGateLevel, blockSize);
        float endWhenRecovering = -1.0f;
        int recoverBlocks = 0;
        // 0.5 s at 44.1 kHz is 344.5 blocks, which rounds to 345.
        const int halfSecondBlocks = static_cast<int> (std::lround (0.5 * rate44k / blockSize));
        const int fallBlocks = static_cast<int> (std::lround (0.045 * rate44k / blockSize)); // 31 blocks: 45 ms

        for (int i = 0; i < test::samplesFor (rate44k, 10.0) / blockSize; ++i)
        {
            if (i > 0)
                pick.processBlock (0.3f, 0.9f, defaultGateLevel, blockSize);
            // Each block's ramp must start exactly where the previous block's ended.
            EXPECT_EQ (pick.getDuckStart(), previousEnd) << "ramp continuity in block " << i;
            ASSERT_LE (pick.getDuckEnd(), 1.0f) << "duck gain never exceeds 1, block " << i;
            ASSERT_GE (pick.getDuckEnd(), 0.0f) << "duck gain never falls below 0, block " << i;
            previousEnd = pick.getDuckEnd();

            if (i + 1 == fallBlocks)
            {
                EXPECT_NEAR (pick.getDuckEnd(), std::exp (-1.0f), 0.005f) << "duck gain 45 ms after the event";
            }

            // The recovery is timed only from the first block after the recent-event window
            // closes.
            if (pick.isRecentEvent())
                continue;
            if (endWhenRecovering < 0.0f)
                endWhenRecovering = pick.getDuckStart();
            if (++recoverBlocks == halfSecondBlocks)
            {
                // The recovery moves toward 1 with a 0.5 s time constant, so after 345 blocks the
                // gap below 1 has shrunk by 1/e.
                EXPECT_NEAR (pick.getDuckEnd(), 1.0f - (1.0f - endWhenRecovering) * std::exp (-1.0f), 0.01f) << "duck gain 0.5 s into the recovery";
            }
        }

        // 220 ms of ducking at a 45 ms time constant leaves about exp(-4.9), roughly 0.0075.
        EXPECT_LT (endWhenRecovering, 0.01f) << "duck gain when the 220 ms of ducking end (45 ms time constant)";
        EXPECT_GT (previousEnd, 0.999f) << "duck gain ten seconds later";
    }

    TEST (PickDetector, ResetDuckLiftsBothEndsAndTheNextRecentBlockDucksFromOne)
    {
        PickDetector pick;
        pick.prepare (rate44k);
        settleOnSteadyLevel (pick, 0.3f);
        // Ten unsteady blocks, 640 samples at a 45 ms time constant, take the duck to about 0.72.
        for (int i = 0; i < 10; ++i)
            pick.processBlock (0.3f, 0.1f, defaultGateLevel, blockSize);
        ASSERT_LT (pick.getDuckEnd(), 0.9f) << "ducking after ten unsteady blocks";

        pick.resetDuck();
        EXPECT_EQ (pick.getDuckStart(), 1.0f) << "duck start after resetDuck";
        EXPECT_EQ (pick.getDuckEnd(), 1.0f) << "duck end after resetDuck";

        pick.processBlock (0.3f, 0.9f, defaultGateLevel, blockSize);
        ASSERT_TRUE (pick.isRecentEvent()) << "still within 220 ms of the last event";
        EXPECT_EQ (pick.getDuckStart(), 1.0f) << "the next block's ramp starts from 1";
        // One block of ducking from 1 gives exp(-64 / 1984.5), about 0.968.
        EXPECT_NEAR (pick.getDuckEnd(), std::exp (-blockSize / (0.045 * rate44k)), 1.0e-5) << "one block of ducking from 1 with 45 ms";
    }

    TEST (PickDetector, EveryStrumOfAFastPatternIsATransientAndABeatingHeldChordGivesNone)
    {
        // Open E strummed 8 times a second, each string 12 ms after the one below, with the
        // soft strums at half strength: each strum is a transient, however soon after the last
        // (an onset waits for the detector to re-arm). Then the chord held, its B string 9 cents sharp, over 60 Hz buzz: its partials
        // beat, and nothing is a transient once the strum has passed.
        constexpr double rate = 48000.0;
        constexpr double seconds = 4.0;
        const double strings[] = { 82.41, 123.47, 164.81, 207.65, 246.94 * 1.0052, 329.63 };
        std::vector<double> strums;
        // Twelve strums 125 ms apart, from 0.2 s to 1.575 s, then the held chord at 2.0 s.
        for (int i = 0; i < 12; ++i)
            strums.push_back (0.2 + 0.125 * i);
        const double held = 2.0;
        strums.push_back (held);

        std::vector<float> input (static_cast<std::size_t> (seconds * rate), 0.0f);
        for (std::size_t s = 0; s < std::size (strings); ++s)
        {
            std::vector<test::PluckedNote> notes;
            for (std::size_t i = 0; i < strums.size(); ++i)
                notes.push_back ({ strums[i] + 0.012 * static_cast<double> (s), strings[s], 4.0, i % 2 == 1 ? 0.125f : 0.25f });
            // Each string is rendered with its own seed and added over the whole input.
            test::mixInto (input, test::renderNotes (notes, rate, seconds, 100u + static_cast<std::uint32_t> (s)), 0);
        }
        test::addBuzz (input, rate, 60.0, 0.016f, 12);

        AnalysisChain chain (rate);
        std::vector<int> sinceTransient;
        for (std::size_t start = 0; start + blockSize <= input.size(); start += blockSize)
        {
            chain.processBlock (input.data() + start, blockSize, static_cast<int> (start));
            // Samples since the last transient, recorded after every block.
            sinceTransient.push_back (chain.pick().getSamplesSinceTransient());
        }
        // Maps a time in seconds to the index of the 64-sample block that holds it.
        const auto blockAt = [] (double t)
        { return static_cast<std::size_t> (t * rate) / blockSize; };

        for (const double t : strums)
        {
            const auto first = blockAt (t), last = blockAt (t + 0.015);
            // Within 15 ms of each strum, some block must report fewer than blockSize samples
            // since a transient, meaning a transient fell inside that block.
            EXPECT_TRUE (std::any_of (sinceTransient.begin() + static_cast<std::ptrdiff_t> (first), sinceTransient.begin() + static_cast<std::ptrdiff_t> (last),
                                      [] (int n)
                                      { return n < blockSize; }))
                << "the strum at " << t << " s";
        }
        // From 300 ms after the held strum, every block's count must grow by exactly blockSize,
        // capped at one second of samples, so no transient is seen anywhere in the held chord.
        for (std::size_t b = blockAt (held + 0.3); b < sinceTransient.size(); ++b)
            ASSERT_EQ (sinceTransient[b], std::min (sinceTransient[b - 1] + blockSize, static_cast<int> (rate))) << "a transient in the held chord at " << static_cast<double> (b * blockSize) / rate << " s";
    }

} // namespace
} // namespace squalion
