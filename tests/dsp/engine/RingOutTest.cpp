#include "dsp/engine/FeedbackEngine.h"
#include "support/FloatBits.h"
#include "support/RingOutCases.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace squalion
{
namespace
{
    constexpr double longestRelease = 6.0; // the end of the release control's range
    using test::belowHearing;
    using test::RingOutCase;

    class RingOut : public ::testing::TestWithParam<RingOutCase>
    {
    };

    // After the tail a host is told, the tone of a note that died into silence has ended.
    TEST_P (RingOut, AToneHasEndedWhenTheReportedTailOfSilenceHasPassed)
    {
        constexpr double rate = 48000.0;
        constexpr int block = 256;
        const auto c = GetParam();
        const double tail = FeedbackEngine::longestRingOutSeconds (longestRelease, rate, block);

        EngineParameters parameters;
        parameters.releaseSeconds = c.releaseSeconds;
        parameters.feedbackAmount = c.feedbackAmount;
        parameters.sensitivity = c.sensitivity;
        parameters.attackSeconds = 0.3f;

        auto input = test::noteDyingIntoSilence (rate, 196.0, c.noteAmplitude, c.fadeDecibels);
        for (auto& x : input)
            x = std::clamp (x, -FeedbackEngine::loudestAnalysisLevel, FeedbackEngine::loudestAnalysisLevel);
        const size_t silenceStart = input.size();
        input.resize (silenceStart + static_cast<size_t> (test::samplesFor (rate, tail + 5.0)), 0.0f);

        const test::ScopedDenormalMode flush (true);
        auto engine = std::make_unique<FeedbackEngine>();
        engine->prepare (rate, block);
        std::vector<float> wet (input.size());
        bool sustained = false, decayed = false;
        for (size_t start = 0; start < input.size(); start += block)
        {
            const int n = static_cast<int> (std::min (input.size() - start, static_cast<size_t> (block)));
            engine->process (input.data() + start, wet.data() + start, n, parameters);
            sustained = sustained || engine->getState() == EngineState::Sustain;
            decayed = decayed || (sustained && engine->getState() == EngineState::Decay);
        }
        ASSERT_TRUE (sustained && decayed) << "the tone sustains, then decays (" << c << ")";

        size_t lastSounding = silenceStart;
        for (size_t i = silenceStart; i < wet.size(); ++i)
            if (std::abs (wet[i]) >= belowHearing)
                lastSounding = i + 1;
        const double ringOut = static_cast<double> (lastSounding - silenceStart) / rate;

        float peakAfterTail = 0.0f;
        for (size_t i = silenceStart + static_cast<size_t> (test::samplesFor (rate, tail)); i < wet.size(); ++i)
            peakAfterTail = std::max (peakAfterTail, std::abs (wet[i]));

        EXPECT_LT (peakAfterTail, belowHearing) << "tone after the reported tail of " << tail << " s (" << c << ")";
        EXPECT_EQ (engine->getState(), EngineState::Idle) << c;
        std::printf ("[ ring-out ] %s: the tone rang %.3f s into the silence; the tail of %.3f s exceeds it by %.3f s\n",
                     ::testing::PrintToString (c).c_str(), ringOut, tail, tail - ringOut);
    }

    INSTANTIATE_TEST_SUITE_P (ReleaseByFeedback, RingOut, ::testing::ValuesIn (test::ringOutCases));

    // The slowest death the controller can give a note that fades into silence: a long bloom
    // reaches Sustain only once the input is already quiet, which starts the quiet limit again.
    TEST (RingOut, ABloomThatReachesSustainAfterTheInputFellQuietStillEndsWithinTheTail)
    {
        constexpr double rate = 48000.0;
        constexpr int block = 256;
        const double tail = FeedbackEngine::longestRingOutSeconds (longestRelease, rate, block);
        EngineParameters parameters;
        parameters.releaseSeconds = 6.0f;
        parameters.feedbackAmount = 1.0f;
        parameters.sensitivity = 1.0f;
        parameters.attackSeconds = 3.0f;
        parameters.gateLevel = decibelsToGain (-20.0f);

        auto input = test::noteDyingIntoSilence (rate, 196.0, 0.5f, 30.0);
        const size_t silenceStart = input.size();
        input.resize (silenceStart + static_cast<size_t> (test::samplesFor (rate, tail + 2.0)), 0.0f);

        const test::ScopedDenormalMode flush (true);
        auto engine = std::make_unique<FeedbackEngine>();
        engine->prepare (rate, block);
        std::vector<float> wet (input.size());
        size_t sustainAt = 0, decayAt = 0;
        for (size_t start = 0; start < input.size(); start += block)
        {
            const int n = static_cast<int> (std::min (input.size() - start, static_cast<size_t> (block)));
            engine->process (input.data() + start, wet.data() + start, n, parameters);
            if (sustainAt == 0 && engine->getState() == EngineState::Sustain)
                sustainAt = start;
            if (sustainAt > 0 && decayAt == 0 && engine->getState() == EngineState::Decay)
                decayAt = start;
        }
        ASSERT_GT (sustainAt, silenceStart) << "the bloom reaches Sustain after the input has stopped";
        ASSERT_GT (decayAt, sustainAt + static_cast<size_t> (test::samplesFor (rate, FeedbackController::quietLimitSeconds)))
            << "the quiet limit starts again in Sustain";

        size_t lastNonZero = silenceStart;
        for (size_t i = silenceStart; i < wet.size(); ++i)
            if (wet[i] != 0.0f)
                lastNonZero = i + 1;
        const double ringOut = static_cast<double> (lastNonZero - silenceStart) / rate;
        EXPECT_LT (ringOut, tail) << "the last tone sample that is not exactly 0, against the tail";
        std::printf ("[ ring-out ] bloom ending in the quiet: the tone rang %.3f s into the silence; the tail of %.3f s exceeds it by %.3f s\n",
                     ringOut, tail, tail - ringOut);
    }

    TEST (RingOutLength, GrowsWithTheLongestReleaseAndTheBlockLengthOnly)
    {
        const double base = FeedbackEngine::longestRingOutSeconds (6.0, 48000.0, 256);
        EXPECT_NEAR (FeedbackEngine::longestRingOutSeconds (1.0, 48000.0, 256), base - 5.0 * std::log (200.0), 1e-6)
            << "a release shorter by 5 s shortens the decay from the full amount to the silent amplitude by 5 x ln 200";
        EXPECT_NEAR (FeedbackEngine::longestRingOutSeconds (6.0, 48000.0, 4096), base + 3.0 * (4096 - 256) / 48000.0, 1e-9)
            << "each per-block judgement may end one block late";
        EXPECT_GT (base, 6.0 * std::log (200.0)) << "longer than the decay alone";
        EXPECT_LT (base, 36.0) << "not absurdly longer than the decay from the full amount with the longest release";
    }

    struct HostileTailCase
    {
        double rate;
        int block;
        double sameAsRate;
        int sameAsBlock;
        const char* what;
    };

    // What a host announces can be anything; the tail it is told stays the engine's real one.
    TEST (RingOutLength, IsFiniteAndBoundedForAnyRateAndBlockLengthAHostAnnounces)
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        constexpr int longest = FeedbackEngine::longestJudgedBlock;
        const HostileTailCase cases[] = {
            { 44100.0, std::numeric_limits<int>::max(), 44100.0, longest, "the largest block: judged in pieces" },
            { 8000.0, 1 << 24, 8000.0, longest, "16M samples at 8 kHz" },
            { 48000.0, 0, 48000.0, 1, "no block" },
            { 48000.0, -512, 48000.0, 1, "a negative block" },
            { nan, 512, 44100.0, 512, "a rate that is not a number" },
            { 0.0, 512, 44100.0, 512, "a rate of 0" },
            { -48000.0, 512, 44100.0, 512, "a negative rate" },
            { 1.0e12, 512, 768000.0, 512, "a rate beyond the highest" },
        };
        for (const auto& c : cases)
        {
            const double tail = FeedbackEngine::longestRingOutSeconds (longestRelease, c.rate, c.block);
            EXPECT_TRUE (std::isfinite (tail)) << c.what;
            EXPECT_EQ (tail, FeedbackEngine::longestRingOutSeconds (longestRelease, c.sameAsRate, c.sameAsBlock)) << c.what;
            EXPECT_LT (tail, 42.0) << c.what << ": never absurdly long";
        }
    }
} // namespace
} // namespace squalion
