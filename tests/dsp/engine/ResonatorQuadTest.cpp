/*
 * Checks that ResonatorQuad's lanes are bit-identical to independent ResonatorFilter objects. Each
 * case pairs an input signal with a schedule of Settings applied at given sample indices. The main
 * loop applies every due setting to the quad and to one filter per lane, processes one sample on
 * both, and compares output, g, k and stored frequency by bit pattern. Every case runs twice, with
 * denormals kept and with them flushed through ScopedDenormalMode. A second test compares a
 * default-constructed quad against a default filter.
 */
#include "dsp/engine/ResonatorQuad.h"
#include "dsp/engine/ResonatorFilter.h"

#include "support/FloatBits.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

// The resonator bank runs its four partials as the lanes of one ResonatorQuad; every lane
// must give exactly the bits of a ResonatorFilter with the same settings and input.

namespace squalion
{
namespace
{
    using test::bitsOf;
    using test::fromBits;
    using test::ScopedDenormalMode;
    // Taken from the quad, so the per-lane arrays always match its width.
    constexpr int lanes = ResonatorQuad::lanes;

    /** One retuning of all four lanes at a given sample, and whether the filters are reset then. */
    struct Setting
    {
        // Settings must be listed in ascending atSample order and fall before the end of the
        // input. The loop only ever looks at the next pending one, and the final check reports any
        // that were skipped.
        int atSample;
        std::array<float, lanes> hz;
        std::array<float, lanes> q;
        double sampleRate;
        // Reset follows the retuning on both sides.
        bool reset;
    };

    struct QuadCase
    {
        const char* name;
        std::vector<Setting> settings;
        std::vector<float> input;
    };

    std::vector<float> impulses (int numSamples)
    {
        auto signal = test::silence (numSamples);
        // A unit impulse every 1500 samples, at 0, 1500, ..., 7500. This lets the filters ring
        // down and be struck again, so the reset at 5000 falls mid-ring.
        for (size_t i = 0; i < signal.size(); i += 1500)
            signal[i] = 1.0f;
        return signal;
    }

    std::vector<float> denormalLaden (int numSamples)
    {
        auto signal = test::whiteNoise (numSamples, 1.0e-37f, 77u); // mostly denormal
        // The 0.5 spikes every 2000 samples excite the filters, whose state then decays through
        // tiny magnitudes until the next spike.
        for (size_t i = 0; i < signal.size(); i += 2000)
            signal[i] = 0.5f;
        return signal;
    }

    // Base tuning applied at sample 0, so both sides start from the same explicit setting.
    const Setting partials { 0, { 110.0f, 220.0f, 330.0f, 440.0f }, { 15.0f, 15.0f, 15.0f, 15.0f }, 44100.0, false };

    // The repeats at 3001 and 6000 check that asking again for the current setting matches the
    // filter both mid-glide and later. The 21600 Hz in the second case is exactly 0.45 × 48000.
    const QuadCase quadCases[] = {
        { "four partials, then a glide to new ones and the same setting asked for again",
          { partials,
            { 3000, { 123.0f, 250.0f, 371.0f, 493.0f }, { 15.0f, 15.0f, 15.0f, 15.0f }, 44100.0, false },
            { 3001, { 123.0f, 250.0f, 371.0f, 493.0f }, { 15.0f, 15.0f, 15.0f, 15.0f }, 44100.0, false },
            { 6000, { 123.0f, 250.0f, 371.0f, 493.0f }, { 15.0f, 15.0f, 15.0f, 15.0f }, 44100.0, false } },
          test::whiteNoise (9000, 0.5f, 1u) },
        { "clamped settings: below 10 Hz, above 0.45 fs, q below 0.1, zero and negative",
          { { 0, { 2.0f, 30000.0f, 0.0f, -50.0f }, { 0.01f, 15.0f, 0.0f, -3.0f }, 48000.0, false },
            { 2000, { 19000.0f, 12.0f, 80.0f, 21600.0f }, { 2.0f, 0.1f, 40.0f, 15.0f }, 48000.0, false } },
          test::whiteNoise (5000, 0.9f, 2u) },
        { "a new sample rate with the same frequencies, and a reset",
          { partials,
            { 2500, { 110.0f, 220.0f, 330.0f, 440.0f }, { 15.0f, 15.0f, 15.0f, 15.0f }, 96000.0, false },
            { 5000, { 110.0f, 220.0f, 330.0f, 440.0f }, { 15.0f, 15.0f, 15.0f, 15.0f }, 96000.0, true } },
          impulses (8000) },
        { "denormal-laden input", { partials }, denormalLaden (6000) },
    };

    struct DenormalMode
    {
        const char* name;
        bool flush;
    };

    const DenormalMode denormalModes[] = { { "denormals kept", false }, { "denormals flushed (FTZ and DAZ)", true } };

    TEST (ResonatorQuad, EveryLaneGivesTheBitsOfAResonatorFilterWithTheSameSettingsAndInput)
    {
        for (const auto& c : quadCases)
        {
            for (const auto& mode : denormalModes)
            {
                // The previous denormal mode comes back when scopedMode leaves scope at the end of
                // each pass.
                const ScopedDenormalMode scopedMode (mode.flush);
                const std::string what = std::string (c.name) + ", " + mode.name;

                ResonatorQuad quad;
                std::array<ResonatorFilter, lanes> filters;
                size_t nextSetting = 0;
                int mismatches = 0;

                // The loop stops after the first mismatch, so a lane that has diverged reports
                // once instead of on every later sample.
                for (size_t n = 0; n < c.input.size() && mismatches == 0; ++n)
                {
                    // A while, not an if, so several settings sharing one atSample are all
                    // applied.
                    while (nextSetting < c.settings.size() && static_cast<size_t> (c.settings[nextSetting].atSample) == n)
                    {
                        const auto& s = c.settings[nextSetting++];
                        for (int lane = 0; lane < lanes; ++lane)
                        {
                            const auto i = static_cast<size_t> (lane);
                            quad.setParameters (lane, s.hz[i], s.q[i], s.sampleRate);
                            filters[i].setParameters (s.hz[i], s.q[i], s.sampleRate);
                            // Each filter is reset after its retuning, and the quad after all four
                            // lanes, keeping the same set-then-reset order on both sides.
                            if (s.reset)
                                filters[i].reset();
                        }
                        if (s.reset)
                            quad.reset();
                    }

                    const Float4 y = quad.processSample (c.input[n]);
                    for (int lane = 0; lane < lanes; ++lane)
                    {
                        const auto i = static_cast<size_t> (lane);
                        const float expected = filters[i].processSample (c.input[n]);
                        // Comparing bit patterns treats −0 and +0 as different and allows no
                        // tolerance, so lanes must match exactly.
                        if (bitsOf (y[i]) != bitsOf (expected)
                            || bitsOf (quad.getFrequencyCoefficient (lane)) != bitsOf (filters[i].getFrequencyCoefficient())
                            || bitsOf (quad.getDamping (lane)) != bitsOf (filters[i].getDamping())
                            || bitsOf (quad.getFrequencyHz (lane)) != bitsOf (filters[i].getFrequencyHz()))
                        {
                            ADD_FAILURE() << what << ": lane " << lane << " at sample " << n << " gives " << y[i] << " (g " << quad.getFrequencyCoefficient (lane)
                                          << ", k " << quad.getDamping (lane) << "), the filter " << expected << " (g "
                                          << filters[i].getFrequencyCoefficient() << ", k " << filters[i].getDamping() << ")";
                            ++mismatches;
                            // Leaves the lane loop; the mismatch count then ends the sample loop.
                            break;
                        }
                    }
                }
                // Catches settings that were never reached because they were out of order or past
                // the input's end.
                EXPECT_EQ (nextSetting, c.settings.size()) << what << ": every setting was applied";
            }
        }
    }

    TEST (ResonatorQuad, AFreshQuadHoldsTheDefaultsOfAResonatorFilterInEveryLane)
    {
        // Both sides are default-constructed and never tuned, so the comparison covers the
        // defaults alone.
        const ResonatorQuad quad;
        const ResonatorFilter filter;
        for (int lane = 0; lane < lanes; ++lane)
        {
            EXPECT_EQ (quad.getFrequencyCoefficient (lane), filter.getFrequencyCoefficient()) << "g of lane " << lane;
            EXPECT_EQ (quad.getDamping (lane), filter.getDamping()) << "k of lane " << lane;
            EXPECT_EQ (quad.getFrequencyHz (lane), filter.getFrequencyHz()) << "frequency of lane " << lane;
        }
    }

} // namespace
} // namespace squalion
