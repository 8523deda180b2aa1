/*
 * Tests the envelope follower at 44.1, 48 and 96 kHz. It checks the attack and release
 * coefficients against exp(-1/(fs * time)), the response to a unit step after one time constant in
 * each direction, rectification of negative input, and that the output stays between zero and the
 * input's peak.
 */
#include "dsp/analysis/EnvelopeFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace squalion
{
namespace
{

    // A 5 ms attack and a 100 ms release, the times every test here prepares with.
    constexpr float driverAttackSeconds = 0.005f;
    constexpr float driverReleaseSeconds = 0.1f;
    constexpr double coefTolerance = 1.0e-6; // single-precision coefficient against a double reference
    constexpr float stepTolerance = 0.01f; // envelope after one time constant, against 1 - 1/e

    struct RateCase
    {
        double sampleRate;
    };

    // A fixture parameterised by sample rate; each TEST_P runs once per instantiated rate.
    class EnvelopeFollowerAtRate : public ::testing::TestWithParam<RateCase>
    {
    };

    TEST_P (EnvelopeFollowerAtRate, CoefficientsAreOnePolesOfTheAttackAndReleaseTimes)
    {
        const double fs = GetParam().sampleRate;
        EnvelopeFollower follower;
        follower.prepare (fs, driverAttackSeconds, driverReleaseSeconds);

        EXPECT_NEAR (follower.getAttackCoef(), std::exp (-1.0 / (fs * 0.005)), coefTolerance) << "attack coefficient at " << fs << " Hz";
        EXPECT_NEAR (follower.getReleaseCoef(), std::exp (-1.0 / (fs * 0.1)), coefTolerance) << "release coefficient at " << fs << " Hz";
        // prepare must leave the envelope at zero, since the step test starts from there.
        EXPECT_EQ (follower.getValue(), 0.0f) << "envelope after prepare";
    }

    TEST_P (EnvelopeFollowerAtRate, StepRisesAndFallsByOneOverEAfterEachTimeConstant)
    {
        const double fs = GetParam().sampleRate;
        EnvelopeFollower follower;
        follower.prepare (fs, driverAttackSeconds, driverReleaseSeconds);

        // One attack time constant in whole samples; at 44.1 kHz, 220.5 rounds to 221.
        const int attackSamples = static_cast<int> (std::lround (fs * 0.005));
        float value = 0.0f;
        for (int i = 0; i < attackSamples; ++i)
            value = follower.processSample (1.0f);
        // Starting from 0, a one-pole reaches 1 - 1/e, about 0.632, after one time constant.
        EXPECT_NEAR (value, 1.0f - std::exp (-1.0f), stepTolerance) << "envelope 5 ms into a unit step";

        for (int i = 0; i < static_cast<int> (fs); ++i)
            value = follower.processSample (1.0f);
        // In single precision the one-pole stalls a few ulps short of its target when
        // (1 - coef) times the remaining distance drops below half an ulp of 1.
        EXPECT_NEAR (value, 1.0f, 1.0e-4f) << "envelope after a second of a unit step";

        // One release time constant, 4410 samples at 44.1 kHz; from nearly 1 the envelope falls to
        // 1/e, about 0.368.
        const int releaseSamples = static_cast<int> (std::lround (fs * 0.1));
        for (int i = 0; i < releaseSamples; ++i)
            value = follower.processSample (0.0f);
        EXPECT_NEAR (value, std::exp (-1.0f), stepTolerance) << "envelope 100 ms after the step ended";
    }

    // Each instance is named by its integer rate, as in "44100Hz".
    INSTANTIATE_TEST_SUITE_P (Rates, EnvelopeFollowerAtRate, ::testing::Values (RateCase { 44100.0 }, RateCase { 48000.0 }, RateCase { 96000.0 }), [] (const auto& rateInfo)
                              { return std::to_string (static_cast<int> (rateInfo.param.sampleRate)) + "Hz"; });

    TEST (EnvelopeFollower, NegativeInputIsRectified)
    {
        EnvelopeFollower positive, negative;
        positive.prepare (44100.0, driverAttackSeconds, driverReleaseSeconds);
        negative.prepare (44100.0, driverAttackSeconds, driverReleaseSeconds);

        for (int i = 0; i < 500; ++i)
        {
            const float x = (i % 7 == 0) ? 0.8f : 0.1f * static_cast<float> (i % 5);
            // The two followers must agree exactly at every sample, not just within a tolerance.
            ASSERT_EQ (positive.processSample (x), negative.processSample (-x)) << "envelope of x and -x at sample " << i;
        }
    }

    TEST (EnvelopeFollower, EnvelopeStaysBetweenZeroAndThePeakInput)
    {
        EnvelopeFollower follower;
        follower.prepare (44100.0, driverAttackSeconds, driverReleaseSeconds);

        for (int i = 0; i < 20000; ++i)
        {
            // A 0.7 sine switched on and off every 3000 samples. The envelope must never go
            // negative or above the 0.7 peak, through the attacks and through the releases.
            const float x = 0.7f * std::sin (0.05f * static_cast<float> (i)) * ((i / 3000) % 2 == 0 ? 1.0f : 0.0f);
            const float value = follower.processSample (x);
            ASSERT_GE (value, 0.0f) << "envelope at sample " << i;
            ASSERT_LE (value, 0.7f) << "envelope at sample " << i;
        }
    }

} // namespace
} // namespace squalion
