/*
 * Tests FeedbackEngine by running a held plucked note through it block by block and recording the
 * wet output, the engine state and the published pitch after each block. The tests check the order
 * and timing of the engine states, that a re-prepared engine gives the same output as a fresh one,
 * that empty blocks change nothing, that a long block matches the same samples fed in pieces of
 * longestJudgedBlock, and what prepare keeps of the published pitch. Output is compared bit for
 * bit through bitsOf, with denormals flushed during every run.
 */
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
    // Result of one run: one wet sample per input sample, plus one state and one pitch entry per
    // processed block.
    struct EngineRun
    {
        std::vector<float> wet;
        std::vector<EngineState> states; // after each block
        std::vector<float> publishedHz; // after each block
    };

    /** The input through a freshly prepared engine in blocks of blockSize, denormals flushed. */
    EngineRun run (FeedbackEngine& engine, const std::vector<float>& input, double sampleRate, int blockSize,
                   const EngineParameters& parameters = {})
    {
        // Runs that are compared bit for bit must all use the same denormal handling, so flushing
        // covers the whole run.
        const test::ScopedDenormalMode flush (true);
        engine.prepare (sampleRate, blockSize);
        EngineRun result;
        result.wet.resize (input.size());
        for (size_t start = 0; start < input.size(); start += static_cast<size_t> (blockSize))
        {
            // The last block may be short: 1000 samples in blocks of 128 give seven full blocks
            // and one of 104.
            const int n = static_cast<int> (std::min (input.size() - start, static_cast<size_t> (blockSize)));
            engine.process (input.data() + start, result.wet.data() + start, n, parameters);
            result.states.push_back (engine.getState());
            // A pitch that is not valid is recorded as 0 Hz.
            result.publishedHz.push_back (engine.getPublishedPitch().valid ? engine.getPublishedPitch().hz : 0.0f);
        }
        return result;
    }

    std::vector<float> heldNote (double sampleRate, double hz, double seconds)
    {
        test::StringPluck note;
        note.hz = hz;
        note.decaySeconds = 6.0;
        // The note starts after 50 ms of silence, so the first blocks see no note, and the decay
        // of 6 s keeps it loud for the whole take.
        auto signal = test::silence (test::samplesFor (sampleRate, 0.05));
        test::append (signal, test::pluckedString (sampleRate, note, test::samplesFor (sampleRate, seconds)));
        return signal;
    }

    double rmsOf (const std::vector<float>& x, size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += static_cast<double> (x[i]) * static_cast<double> (x[i]);
        // Sums over [from, to); an empty range divides by 1 and gives 0 rather than NaN.
        return std::sqrt (sum / static_cast<double> (std::max<size_t> (to - from, 1)));
    }

    TEST (FeedbackEngine, AHeldNoteLocksAtItsPitchBloomsAndSustainsATone)
    {
        constexpr double rate = 48000.0;
        constexpr int block = 128;
        EngineParameters parameters;
        parameters.attackSeconds = 0.3f;
        auto engine = std::make_unique<FeedbackEngine>();
        const auto result = run (*engine, heldNote (rate, 110.0, 3.0), rate, block, parameters);

        // Index of the first block that ended in the given state, or states.size() if no block
        // did.
        const auto firstIn = [&result] (EngineState state)
        { return std::find (result.states.begin(), result.states.end(), state) - result.states.begin(); };
        const auto lock = firstIn (EngineState::Lock), bloom = firstIn (EngineState::Bloom), sustain = firstIn (EngineState::Sustain);
        // If Sustain is never reached, the other indices may equal states.size() and the checks
        // below would mean nothing, so the test stops here.
        ASSERT_LT (sustain, static_cast<std::ptrdiff_t> (result.states.size())) << "the note reaches Sustain";
        EXPECT_LT (firstIn (EngineState::Listen), lock) << "Listen comes before Lock";
        EXPECT_LT (lock, bloom) << "Lock comes before Bloom";
        EXPECT_LT (bloom, sustain) << "Bloom comes before Sustain";

        const double blockSeconds = block / rate;
        // States are only seen at block ends, so the tolerance is one block: at 128 samples and 48
        // kHz a block is about 2.67 ms, and 60 ms is about 22.5 blocks.
        EXPECT_NEAR (static_cast<double> (bloom - lock) * blockSeconds, 0.06, blockSeconds + 1e-9) << "60 ms from Lock to Bloom";
        EXPECT_NEAR (static_cast<double> (sustain - bloom) * blockSeconds, 0.3, blockSeconds + 1e-9) << "the attack time from Bloom to Sustain";

        // A tolerance of 1.1 Hz is 1% of 110 Hz.
        EXPECT_NEAR (engine->getController().getTargetHz(), 110.0f, 1.1f) << "locked target of a 110 Hz note";
        EXPECT_NEAR (result.publishedHz.back(), 110.0f, 1.1f) << "published pitch at the end";

        // The sustain block index times the block length gives the first sample of the first block
        // that ended in Sustain.
        const auto sustainStart = static_cast<size_t> (sustain) * block;
        EXPECT_GT (rmsOf (result.wet, sustainStart, result.wet.size()), 0.05) << "RMS of the tone in Sustain";
        // The tone must be exactly zero, not merely quiet, in every block before the first one
        // that ended in Lock.
        EXPECT_EQ (rmsOf (result.wet, 0, static_cast<size_t> (lock) * block), 0.0) << "no tone before the note is locked";
    }

    TEST (FeedbackEngine, TheToneDependsOnlyOnTheInputAndParametersNotOnAnEarlierRun)
    {
        // prepare clears every part: a second run of the same take on the same engine gives
        // the same bits as a fresh engine, whatever the engine did before.
        constexpr double rate = 44100.0;
        const auto take = heldNote (rate, 146.83, 2.0);
        auto fresh = std::make_unique<FeedbackEngine>();
        const auto expected = run (*fresh, take, rate, 64);

        auto used = std::make_unique<FeedbackEngine>();
        // A different note, sample rate and block size leave the engine in a state unlike a fresh
        // one, so any state that prepare fails to clear would change the second run.
        run (*used, heldNote (rate, 82.41, 1.5), 96000.0, 512);
        const auto again = run (*used, take, rate, 64);

        ASSERT_EQ (again.wet.size(), expected.wet.size());
        for (size_t i = 0; i < again.wet.size(); ++i)
            ASSERT_EQ (test::bitsOf (again.wet[i]), test::bitsOf (expected.wet[i])) << "tone sample " << i << " after re-preparing";
        EXPECT_EQ (again.states, expected.states) << "engine states after re-preparing";
    }

    TEST (FeedbackEngine, AnEmptyBlockIsNoTimePassing)
    {
        // Empty blocks between every pair of blocks: the same tone and states, bit for bit.
        constexpr double rate = 44100.0;
        constexpr int block = 64;
        const auto take = heldNote (rate, 110.0, 2.0);
        auto plain = std::make_unique<FeedbackEngine>();
        const auto expected = run (*plain, take, rate, block);

        const test::ScopedDenormalMode flush (true);
        auto engine = std::make_unique<FeedbackEngine>();
        engine->prepare (rate, block);
        std::vector<float> wet (take.size());
        std::vector<EngineState> states;
        float untouched = 0.0f;
        for (size_t start = 0; start < take.size(); start += block)
        {
            const int n = static_cast<int> (std::min (take.size() - start, static_cast<size_t> (block)));
            engine->process (take.data() + start, wet.data() + start, n, {});
            // A zero-length call with a real input pointer; pointing the output at untouched shows
            // whether anything gets written.
            engine->process (take.data() + start, &untouched, 0, {});
            states.push_back (engine->getState());
        }

        EXPECT_EQ (states, expected.states) << "engine states with empty blocks between";
        size_t same = 0;
        // Counts the leading samples that match, so a failure reports the index of the first
        // difference instead of flooding the log.
        while (same < wet.size() && test::bitsOf (wet[same]) == test::bitsOf (expected.wet[same]))
            ++same;
        EXPECT_EQ (same, wet.size()) << "samples of the tone before the first that differs";
        EXPECT_EQ (untouched, 0.0f) << "an empty block writes nothing";
    }

    // The engine judges at most longestJudgedBlock samples at once, so that no per-block
    // judgement (and so no part of the tail a host is told) grows with a host's block length.
    TEST (FeedbackEngine, ABlockLongerThanItJudgesAtOnceRunsAsItsPiecesWould)
    {
        constexpr double rate = 48000.0;
        constexpr int piece = FeedbackEngine::longestJudgedBlock;
        // Three full pieces plus 100 samples also covers a final piece shorter than
        // longestJudgedBlock.
        constexpr int block = 3 * piece + 100;
        const auto take = heldNote (rate, 110.0, 4.0);
        EngineParameters parameters;
        parameters.attackSeconds = 0.3f;

        const test::ScopedDenormalMode flush (true);
        auto whole = std::make_unique<FeedbackEngine>();
        auto pieces = std::make_unique<FeedbackEngine>();
        // Both engines are prepared for the long block, so they differ only in how process is
        // called.
        whole->prepare (rate, block);
        pieces->prepare (rate, block);
        std::vector<float> wholeWet (take.size()), piecesWet (take.size());
        bool sounded = false;
        for (size_t start = 0; start < take.size(); start += static_cast<size_t> (block))
        {
            const int n = static_cast<int> (std::min (take.size() - start, static_cast<size_t> (block)));
            whole->process (take.data() + start, wholeWet.data() + start, n, parameters);
            for (int offset = 0; offset < n; offset += piece)
            {
                const auto at = start + static_cast<size_t> (offset);
                // The last piece of each block takes what is left: 100 samples here, or fewer in
                // the final short block.
                pieces->process (take.data() + at, piecesWet.data() + at, std::min (piece, n - offset), parameters);
            }
            ASSERT_EQ (whole->getState(), pieces->getState()) << "state after the block at " << start;
            // Reaching Sustain shows that the comparison covered a sounding tone, not just
            // silence.
            sounded = sounded || whole->getState() == EngineState::Sustain;
        }
        EXPECT_TRUE (sounded) << "the held note sustains in blocks of " << block;
        size_t same = 0;
        while (same < take.size() && test::bitsOf (wholeWet[same]) == test::bitsOf (piecesWet[same]))
            ++same;
        EXPECT_EQ (same, take.size()) << "samples of the tone before the first that differs";
    }

    TEST (FeedbackEngine, PreparingKeepsThePublishedFrequencyButNotItsValidityOrConfidence)
    {
        constexpr double rate = 44100.0;
        auto engine = std::make_unique<FeedbackEngine>();
        // Half a second of a 110 Hz note is enough to publish a valid pitch, which is asserted
        // below.
        run (*engine, heldNote (rate, 110.0, 0.5), rate, 256);
        const float hz = engine->getPublishedPitch().hz;
        ASSERT_TRUE (engine->getPublishedPitch().valid) << "a pitch was published";

        // Same rate and block size as the run, so only the act of preparing can change the
        // published pitch.
        engine->prepare (rate, 256);
        EXPECT_EQ (engine->getPublishedPitch().hz, hz) << "frequency kept";
        EXPECT_FALSE (engine->getPublishedPitch().valid) << "no longer valid";
        EXPECT_EQ (engine->getPublishedPitch().confidence, 0.0f) << "no confidence";
        EXPECT_EQ (engine->getState(), EngineState::Idle) << "the controller starts idle";
    }

} // namespace
} // namespace squalion
