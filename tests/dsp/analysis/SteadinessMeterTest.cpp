#include "dsp/analysis/SteadinessMeter.h"
#include "dsp/analysis/EnvelopeFollower.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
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
        // For these constant envelopes the single-precision running sums leave
        // mean-of-squares minus squared-mean slightly below zero (between -1e-6 and
        // -7e-5); the meter must read that as no variation, not take the root of a
        // negative number. (Other levels round the other way and read about 0.99.)
        for (const float level : { 0.1f, 0.3f, 0.6f, 0.85f })
        {
            SteadinessMeter meter;
            meter.prepare (rate44k);
            const float steadiness = feedPattern (meter, { level }, 4 * settleSamples);
            EXPECT_FALSE (std::isnan (steadiness)) << "steadiness of a constant " << level;
            EXPECT_GT (steadiness, 0.999f) << "steadiness of a constant " << level;
        }
    }

} // namespace
} // namespace squalion
