#include "dsp/analysis/SteadinessMeter.h"
#include "dsp/analysis/EnvelopeFollower.h"

#include "dsp/common/MinStdRandom.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace squalion
{
namespace
{

    constexpr double rate44k = 44100.0;
    constexpr int window = SteadinessMeter::windowLength;

    /** Feeds a repeating envelope pattern for numSamples samples; returns the last output. */
    float feedPattern (SteadinessMeter& meter, const std::vector<float>& pattern, int numSamples)
    {
        float steadiness = 0.0f;
        for (int i = 0; i < numSamples; ++i)
            steadiness = meter.processSample (pattern[static_cast<std::size_t> (i) % pattern.size()]);
        return steadiness;
    }

    TEST (SteadinessMeter, SmoothingIsAnEightyMillisecondOnePole)
    {
        for (const double fs : { 44100.0, 48000.0, 96000.0 })
        {
            SteadinessMeter meter;
            meter.prepare (fs);
            EXPECT_NEAR (meter.getSmoothingCoef(), std::exp (-1.0 / (0.08 * fs)), 1.0e-6) << "smoothing coefficient at " << fs << " Hz";
            EXPECT_EQ (meter.getSteadiness(), 0.0f) << "steadiness after prepare at " << fs << " Hz";
        }
    }

    struct PatternCase
    {
        const char* name;
        std::vector<float> pattern; // repeated envelope values
        float minSteadiness;
        float maxSteadiness;
    };

    // Eight windows: long enough for the 80 ms smoothing to settle within 1 %.
    constexpr int settleSamples = 8 * window;

    const PatternCase patternCases[] = {
        { "a constant envelope (cv = 0)", { 0.3f }, 0.99f, 1.0f },
        { "an envelope alternating between 0 and 1 (cv = 1)", { 0.0f, 1.0f }, 0.0f, 0.01f },
        { "one full-scale sample in four (cv = 1.7)", { 1.0f, 0.0f, 0.0f, 0.0f }, 0.0f, 0.01f },
        { "a 10 % ripple (cv = 0.1)", { 0.45f, 0.55f }, 0.89f, 0.91f },
    };

    TEST (SteadinessMeter, SteadinessIsOneMinusTheCoefficientOfVariation)
    {
        for (const auto& c : patternCases)
        {
            SteadinessMeter meter;
            meter.prepare (rate44k);
            const float steadiness = feedPattern (meter, c.pattern, settleSamples);
            EXPECT_GE (steadiness, c.minSteadiness) << "steadiness of " << c.name;
            EXPECT_LE (steadiness, c.maxSteadiness) << "steadiness of " << c.name;
        }
    }

    TEST (SteadinessMeter, NoteStartingRightAfterPrepareReadsUnsteadyUntilTheWindowFills)
    {
        SteadinessMeter meter;
        meter.prepare (rate44k);
        EXPECT_LT (feedPattern (meter, { 0.5f }, window), 0.5f) << "steadiness once the first window is full (zeros still in the mean)";
        EXPECT_GT (feedPattern (meter, { 0.5f }, settleSamples), 0.99f) << "steadiness after eight more windows";
    }

    TEST (SteadinessMeter, NearlySilentWindowDecaysByTheSmoothingCoefficientPerSample)
    {
        SteadinessMeter meter;
        meter.prepare (rate44k);

        // Steady at 0.0015, then 0.0005: the window mean falls below 0.001 about
        // half a window into the quieter part.
        ASSERT_GT (feedPattern (meter, { 0.0015f }, settleSamples), 0.99f) << "steadiness of a quiet but constant envelope";
        float previous = feedPattern (meter, { 0.0005f }, window / 2 + 8);
        ASSERT_GT (previous, 0.1f) << "steadiness when the window mean crosses 0.001";

        const float coef = meter.getSmoothingCoef();
        const float start = previous;
        const int timeConstant = static_cast<int> (std::lround (0.08 * rate44k));
        for (int i = 0; i < timeConstant; ++i)
        {
            const float next = meter.processSample (0.0005f);
            ASSERT_EQ (next, previous * coef) << "multiplicative decay at sample " << i << " below the silence floor";
            previous = next;
        }
        EXPECT_NEAR (previous / start, std::exp (-1.0f), 1.0e-3f) << "fraction left after 80 ms below the silence floor";
    }

    TEST (SteadinessMeter, OutputStaysWithinZeroAndOneForAPlayedPhrase)
    {
        // Plucks, noise bursts and silences through the envelope follower, as in the plug-in.
        std::vector<float> input;
        test::StringPluck note;
        for (const double hz : { 82.41, 196.0, 329.6 })
        {
            note.hz = hz;
            test::append (input, test::pluckedString (rate44k, note, test::samplesFor (rate44k, 0.4)));
            test::append (input, test::whiteNoise (test::samplesFor (rate44k, 0.05), 0.9f));
            test::append (input, test::silence (test::samplesFor (rate44k, 0.3)));
        }

        EnvelopeFollower follower;
        follower.prepare (rate44k, 0.005f, 0.1f);
        SteadinessMeter meter;
        meter.prepare (rate44k);

        for (std::size_t i = 0; i < input.size(); ++i)
        {
            const float steadiness = meter.processSample (follower.processSample (input[i]));
            ASSERT_GE (steadiness, 0.0f) << "steadiness at sample " << i;
            ASSERT_LE (steadiness, 1.0f) << "steadiness at sample " << i;
        }
    }

    TEST (SteadinessMeter, RoundingThatMakesTheVarianceNegativeReadsAsPerfectlySteady)
    {
        // For a constant envelope mean-of-squares minus squared-mean is zero, and rounding
        // can leave it a hair below zero (it did with single-precision running sums); the
        // meter must read that as no variation, not take the root of a negative number.
        for (const float level : { 0.1f, 0.3f, 0.6f, 0.85f })
        {
            SteadinessMeter meter;
            meter.prepare (rate44k);
            const float steadiness = feedPattern (meter, { level }, 4 * settleSamples);
            EXPECT_FALSE (std::isnan (steadiness)) << "steadiness of a constant " << level;
            EXPECT_GT (steadiness, 0.999f) << "steadiness of a constant " << level;
        }
    }

    //==============================================================================
    // The reading depends only on the envelope in the window, whatever came before it: a
    // meter that has played for hours, or through a burst far above full scale, reads a
    // quiet steady note as a freshly prepared one does.

    /** The envelope follower and the meter, chained as in the plug-in. */
    struct Chain
    {
        explicit Chain (double sampleRate)
        {
            follower.prepare (sampleRate, 0.005f, 0.1f);
            meter.prepare (sampleRate);
        }

        float process (float x) { return meter.processSample (follower.processSample (x)); }

        EnvelopeFollower follower;
        SteadinessMeter meter;
    };

    void playNoise (Chain& chain, double seconds, float amplitude)
    {
        std::uint32_t seed = 777u;
        const auto samples = static_cast<std::int64_t> (seconds * rate44k);
        for (std::int64_t i = 0; i < samples; ++i)
            chain.process (amplitude * MinStdRandom::draw (seed));
    }

    void playSilence (Chain& chain, double seconds)
    {
        for (int i = 0; i < test::samplesFor (rate44k, seconds); ++i)
            chain.process (0.0f);
    }

    /** Steadiness after two seconds of a steady sine at the given level: time for the envelope
        to fall from +30 dBFS (0.8 s), the window to fill and the smoothing to settle. */
    float readSine (Chain& chain, float dbfs)
    {
        const float amplitude = std::pow (10.0f, dbfs / 20.0f);
        float steadiness = 0.0f;
        for (const float x : test::sine (rate44k, 196.0, amplitude, test::samplesFor (rate44k, 2.0)))
            steadiness = chain.process (x);
        return steadiness;
    }

    struct HistoryCase
    {
        const char* name;
        std::function<void (Chain&)> play;
    };

    const HistoryCase histories[] = {
        { "0.2 s of noise at +30 dBFS", [] (Chain& c)
          { playNoise (c, 0.2, 31.6f); } },
        { "0.2 s of noise at +30 dBFS, then 2 s of silence", [] (Chain& c)
          {
              playNoise (c, 0.2, 31.6f);
              playSilence (c, 2.0);
          } },
        { "an hour of full-scale noise", [] (Chain& c)
          { playNoise (c, 3600.0, 1.0f); } },
        { "a burst at +60 dBFS as the analysis sees it (held at +30 dBFS)", [] (Chain& c)
          {
              for (int i = 0; i < 4410; ++i)
                  c.process (i % 2 == 0 ? 32.0f : -32.0f);
          } },
    };

    TEST (SteadinessMeter, AQuietSteadyNoteReadsTheSameAfterAnyHistory)
    {
        const float levels[] = { -40.0f, -34.0f, -26.0f };
        std::vector<float> expected;
        for (const float dbfs : levels)
        {
            Chain fresh (rate44k);
            expected.push_back (readSine (fresh, dbfs));
            ASSERT_GT (expected.back(), 0.5f) << "a steady sine at " << dbfs << " dBFS reads as steady";
        }

        for (const auto& history : histories)
        {
            Chain played (rate44k);
            history.play (played);
            for (size_t k = 0; k < expected.size(); ++k)
            {
                auto copy = played;
                EXPECT_NEAR (readSine (copy, levels[k]), expected[k], 1.0e-3f) << "a sine at " << levels[k] << " dBFS after " << history.name;
            }
        }
    }

} // namespace
} // namespace squalion
