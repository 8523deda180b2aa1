/*
 * Tests OutputStage::processSample, which mixes a dry and a wet sample by mix and gain under an
 * additive or crossfade law and then soft-limits the result. The limiter tests set wet and mix to
 * 0 and gain to 1 so that the first argument reaches the limiter unchanged. They check that it is
 * transparent up to unity, stays below 1.5, rises monotonically and is odd-symmetric; the mix
 * tests then check both laws, with and without limiting.
 */
#include "dsp/engine/OutputStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace squalion
{
namespace
{
    constexpr float tolerance = 1.0e-6f;

    struct LimitCase
    {
        const char* what;
        // Above unity the expected values fit 1 + 0.5 tanh(2(|y| - 1)) with the sign of y, so -3
        // gives -(1 + 0.5 tanh 4).
        float y; // the mixed and scaled sample before limiting
        float expected;
    };

    // With mix 0 and additive mixing the stage passes dry x gain, so dry = y.
    const LimitCase limitCases[] = {
        { "zero passes", 0.0f, 0.0f },
        { "half passes", 0.5f, 0.5f },
        { "exactly unity passes unchanged", 1.0f, 1.0f },
        { "exactly minus unity passes unchanged", -1.0f, -1.0f },
        { "2 becomes 1 + 0.5 tanh 2", 2.0f, 1.0f + 0.5f * std::tanh (2.0f) },
        { "-3 becomes about -1.4997", -3.0f, -1.49966466f },
        { "just above unity leaves with slope 1", 1.001f, 1.001f },
    };

    TEST (OutputStage, PassesSamplesUpToUnityAndSoftlyLimitsAboveIt)
    {
        const OutputStage stage;
        for (const auto& c : limitCases)
            EXPECT_NEAR (stage.processSample (c.y, 0.0f, 0.0f, 1.0f, false), c.expected, tolerance) << c.what;

        // EXPECT_EQ rather than EXPECT_NEAR, so the boundary sample must not be altered by even
        // one rounding step.
        EXPECT_EQ (stage.processSample (1.0f, 0.0f, 0.0f, 1.0f, false), 1.0f) << "unity is passed bit for bit";
        // A literal check of the table's formula: 1 + 0.5 tanh 2 = 1 + 0.5 x 0.96403, about
        // 1.48201.
        EXPECT_NEAR (stage.processSample (2.0f, 0.0f, 0.0f, 1.0f, false), 1.482f, 0.0005f) << "2 -> about 1.482";
    }

    TEST (OutputStage, NoOutputEverReachesOnePointFive)
    {
        const OutputStage stage;
        // The inputs run up to the largest finite float, so the ceiling must hold even where the
        // curve has fully saturated.
        const float inputs[] = { 1.5f, 3.0f, 5.2f, 6.0f, 10.0f, 1000.0f, 1.0e30f, std::numeric_limits<float>::max() };

        for (const float y : inputs)
        {
            EXPECT_LT (stage.processSample (y, 0.0f, 0.0f, 1.0f, false), 1.5f) << "limited magnitude of " << y;
            EXPECT_GT (stage.processSample (-y, 0.0f, 0.0f, 1.0f, false), -1.5f) << "limited magnitude of " << -y;
        }

        // A lower bound near the ceiling, so a limiter that clips far below 1.5 also fails.
        EXPECT_GT (stage.processSample (1000.0f, 0.0f, 0.0f, 1.0f, false), 1.4999f) << "the limit is approached";
    }

    TEST (OutputStage, LimitingIsMonotonicAndOddSymmetric)
    {
        const OutputStage stage;
        float previous = 0.0f;
        // Steps y from 0 to 10 in 0.01 steps, 1001 samples across both the linear and the limited
        // regions.
        for (int i = 0; i <= 1000; ++i)
        {
            const float y = static_cast<float> (i) * 0.01f;
            const float out = stage.processSample (y, 0.0f, 0.0f, 1.0f, false);
            EXPECT_GE (out, previous) << "output never falls as the input rises, at " << y;
            // Exact equality, so the negative half must mirror the positive half bit for bit.
            EXPECT_EQ (stage.processSample (-y, 0.0f, 0.0f, 1.0f, false), -out) << "odd symmetry at " << y;
            previous = out;
        }
    }

    struct MixCase
    {
        const char* what;
        float dry, wet, mix, gain;
        bool crossfade;
        float expected;
    };

    // Additive gives (dry + mix x wet) x gain, and crossfade gives ((1 - mix) x dry + mix x wet) x
    // gain. For example, crossfade at mix 0.25 gives 0.75 x 0.4 + 0.25 x 0.8 = 0.5.
    const MixCase mixCases[] = {
        { "additive, mix 0: dry x gain", 0.4f, 0.7f, 0.0f, 1.5f, false, 0.6f },
        { "additive, mix 1: (dry + wet) x gain", 0.3f, 0.2f, 1.0f, 2.0f, false, 1.0f },
        { "additive, mix 0.5: dry + half the wet", 0.3f, 0.4f, 0.5f, 1.0f, false, 0.5f },
        { "crossfade, mix 1: wet x gain", 0.9f, 0.25f, 1.0f, 2.0f, true, 0.5f },
        { "crossfade, mix 0: dry x gain", 0.9f, 0.25f, 0.0f, 0.5f, true, 0.45f },
        { "crossfade, silent voice, mix 0.5 halves the dry", 0.8f, 0.0f, 0.5f, 1.0f, true, 0.4f },
        { "crossfade, mix 0.25: three quarters dry plus a quarter wet", 0.4f, 0.8f, 0.25f, 1.0f, true, 0.5f },
        { "additive, mix 1 above unity is limited", 0.8f, 1.2f, 1.0f, 1.0f, false, 1.0f + 0.5f * std::tanh (2.0f) },
        { "crossfade, mix 1 above unity is limited", 0.0f, -1.5f, 1.0f, 2.0f, true, -(1.0f + 0.5f * std::tanh (4.0f)) },
    };

    TEST (OutputStage, MixesDryAndWetWithTheChosenMixLaw)
    {
        const OutputStage stage;
        for (const auto& c : mixCases)
            EXPECT_NEAR (stage.processSample (c.dry, c.wet, c.mix, c.gain, c.crossfade), c.expected, tolerance) << c.what;
    }

} // namespace
} // namespace squalion
