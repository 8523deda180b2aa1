/*
 * Unit tests for ResonatorBank and ResonatorFilter. The bank tests prepare a bank, tune it with a
 * base frequency and a mode index, and read back each partial's frequency, octave raise, gain,
 * energy share and filter centre. Through these they check harmonic placement, clamping, octave
 * hysteresis, wander modulation, gain glides and loop compensation. The filter tests check that
 * the first setParameters applies at once and later ones glide, the band-pass response around the
 * centre, and that reset clears the signal state but keeps the coefficients. Amplitude checks feed
 * a sine through a lambda via steadyPeak, and every test builds its own objects.
 */
#include "dsp/engine/ResonatorBank.h"
#include "EngineTestRig.h"
#include "dsp/engine/HarmonicMode.h"
#include "dsp/engine/ResonatorFilter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace squalion
{
namespace
{
    using enginetest::twoPi;

    constexpr double sampleRate = 44100.0;
    // Placement frequencies are exact multiples or octaves of a float base, so only rounding
    // separates them from the table values.
    constexpr float frequencyTolerance = 0.001f; // Hz
    constexpr float gainTolerance = 1.0e-6f;

    // tune takes a raw uint8_t, which also lets a case pass a value such as 7 that has no
    // enumerator.
    std::uint8_t modeIndex (HarmonicMode mode) { return static_cast<std::uint8_t> (mode); }

    // Every bank test starts here, so the sample rate is set before the first tune.
    ResonatorBank preparedBank (double fs = sampleRate)
    {
        ResonatorBank bank;
        bank.prepare (fs);
        return bank;
    }

    /** Peak output amplitude over the last quarter of a long sine through the filter. */
    template <typename Processor>
    double steadyPeak (Processor& process, double hz, double seconds, double fs = sampleRate)
    {
        // One second at 44100 Hz gives 44100 samples, of which samples 33075 to 44099 (the last
        // 11025) count towards the peak.
        const int total = static_cast<int> (seconds * fs);
        double peak = 0.0;
        for (int i = 0; i < total; ++i)
        {
            // The phase is computed from i, not accumulated, so it does not drift over a long run.
            const auto x = static_cast<float> (std::sin (twoPi * hz * i / fs));
            const float y = process (x);
            // Skipping the first three quarters leaves out the rise from silence, so the peak
            // reflects the steady response.
            if (i >= total * 3 / 4)
                peak = std::max (peak, static_cast<double> (std::abs (y)));
        }
        return peak;
    }

    //==============================================================================
    struct PlacementCase
    {
        // Label printed with each failure.
        const char* what;
        // Raw mode byte passed to tune.
        std::uint8_t mode;
        float baseHz;
        // Expected frequency, octaves raised and gain of partials 0 to 3.
        std::array<float, 4> hz;
        std::array<int, 4> octaveUp;
        std::array<float, 4> gain;
    };

    // The partial weights are 1, 0.6, 0.35 and 0.2. Partials that land on one frequency split the
    // largest weight among them in proportion to their own weights. In the Octave case, 1200 Hz
    // holds weights 0.35 and 0.2, so each gets w × 0.35 / 0.55 and the pair totals 0.35. In
    // UpperHarmonic at 60 Hz, harmonics 3 to 6 (180, 240, 300, 360 Hz) rise to 360, 480, 300 and
    // 360.
    const PlacementCase placementCases[] = {
        // Harmonics 1..4 of low E, raised above 250 Hz: 0, 1 and 3 coincide and
        // share one partial's worth of gain (weights 1, 0.6, 0.2 -> 1/1.8 each).
        { "Natural at 82.4 Hz", modeIndex (HarmonicMode::Natural), 82.4f, { 329.6f, 329.6f, 494.4f, 329.6f }, { 2, 1, 1, 0 }, { 1.0f / 1.8f, 0.6f / 1.8f, 0.35f, 0.2f / 1.8f } },
        { "Natural at 300 Hz", modeIndex (HarmonicMode::Natural), 300.0f, { 300.0f, 600.0f, 900.0f, 1200.0f }, { 0, 0, 0, 0 }, { 1.0f, 0.6f, 0.35f, 0.2f } },
        // All four identical: each shares 1/2.15, so together they are one partial at unity.
        { "Fundamental at 300 Hz", modeIndex (HarmonicMode::Fundamental), 300.0f, { 300.0f, 300.0f, 300.0f, 300.0f }, { 0, 0, 0, 0 }, { 1.0f / 2.15f, 0.6f / 2.15f, 0.35f / 2.15f, 0.2f / 2.15f } },
        { "Fundamental at 82.4 Hz", modeIndex (HarmonicMode::Fundamental), 82.4f, { 329.6f, 329.6f, 329.6f, 329.6f }, { 2, 2, 2, 2 }, { 1.0f / 2.15f, 0.6f / 2.15f, 0.35f / 2.15f, 0.2f / 2.15f } },
        // Pairs: 600 Hz shares 1 / 1.6, 1200 Hz shares 0.35 / 0.55.
        { "Octave at 300 Hz", modeIndex (HarmonicMode::Octave), 300.0f, { 600.0f, 600.0f, 1200.0f, 1200.0f }, { 0, 0, 0, 0 }, { 1.0f / 1.6f, 0.6f / 1.6f, 0.35f * 0.35f / 0.55f, 0.2f * 0.35f / 0.55f } },
        { "UpperHarmonic at 300 Hz", modeIndex (HarmonicMode::UpperHarmonic), 300.0f, { 900.0f, 1200.0f, 1500.0f, 1800.0f }, { 0, 0, 0, 0 }, { 1.0f, 0.6f, 0.35f, 0.2f } },
        { "UpperHarmonic at 60 Hz", modeIndex (HarmonicMode::UpperHarmonic), 60.0f, { 360.0f, 480.0f, 300.0f, 360.0f }, { 1, 1, 0, 0 }, { 1.0f / 1.2f, 0.6f, 0.35f, 0.2f / 1.2f } },
        { "an unknown mode uses the Natural harmonics", 7, 300.0f, { 300.0f, 600.0f, 900.0f, 1200.0f }, { 0, 0, 0, 0 }, { 1.0f, 0.6f, 0.35f, 0.2f } },
    };

    TEST (ResonatorBank, PlacesPartialsOnTheModesHarmonicsAboveTwoHundredFiftyHertzAndSharesCoincidingOnes)
    {
        for (const auto& c : placementCases)
        {
            // Each case gets a fresh bank because octave placement remembers the previous tuning
            // (see the hysteresis test), which could change octaveUp.
            auto bank = preparedBank();
            bank.tune (c.baseHz, c.mode);

            for (int i = 0; i < 4; ++i)
            {
                const auto k = static_cast<std::size_t> (i);
                const std::string where = std::string (c.what) + ", partial " + std::to_string (i);
                EXPECT_NEAR (bank.getPartialFrequency (i), c.hz[k], frequencyTolerance) << "frequency, " << where;
                EXPECT_EQ (bank.getOctaveUp (i), c.octaveUp[k]) << "octaves raised, " << where;
                EXPECT_NEAR (bank.getPartialGain (i), c.gain[k], gainTolerance) << "gain, " << where;
            }
        }
    }

    // All four partials sit on 329.6 Hz, which is above 250 Hz and so not raised, and their gains
    // sum to (1 + 0.6 + 0.35 + 0.2) / 2.15 = 1. A sine there should therefore pass at unity.
    TEST (ResonatorBank, InFundamentalModeTheBankHasUnityGainAtTheCentre)
    {
        auto bank = preparedBank();
        bank.tune (329.6f, modeIndex (HarmonicMode::Fundamental));

        // The lambda adapts the bank to steadyPeak's Processor parameter.
        auto process = [&] (float x)
        { return bank.processSample (x); };
        EXPECT_NEAR (steadyPeak (process, 329.6, 1.0), 1.0, 0.01) << "bank gain for a sine at the common centre frequency";
    }

    struct ClampCase
    {
        const char* what;
        double fs;
        float baseHz;
        std::uint8_t mode;
        // Expected frequency of partial 0 after clamping.
        float expectedPartial0Hz;
    };

    // 0.45 × 44100 = 19845 and 0.45 × 48000 = 21600. 3.75 Hz raised four octaves is 3.75 × 16 = 60
    // Hz, landing exactly on the floor.
    const ClampCase clampCases[] = {
        { "a partial above 0.45 fs is held at 0.45 fs (44.1 kHz)", 44100.0, 30000.0f, modeIndex (HarmonicMode::Fundamental), 19845.0f },
        { "a partial above 0.45 fs is held at 0.45 fs (48 kHz)", 48000.0, 30000.0f, modeIndex (HarmonicMode::Fundamental), 21600.0f },
        // 2 Hz raised by the maximum of four octaves is 32 Hz, still below the 60 Hz floor.
        { "a partial below 60 Hz is held at 60 Hz", 44100.0, 2.0f, modeIndex (HarmonicMode::Fundamental), 60.0f },
        { "a partial exactly at 60 Hz stays", 44100.0, 3.75f, modeIndex (HarmonicMode::Fundamental), 60.0f },
    };

    TEST (ResonatorBank, ClampsCentreFrequenciesToSixtyHertzAndFortyFivePercentOfTheSampleRate)
    {
        for (const auto& c : clampCases)
        {
            auto bank = preparedBank (c.fs);
            bank.tune (c.baseHz, c.mode);
            EXPECT_FLOAT_EQ (bank.getPartialFrequency (0), c.expectedPartial0Hz) << c.what;
        }

        // 2 Hz × 16 = 32 Hz is still below 250 Hz, yet the raise stops at 4.
        auto bank = preparedBank();
        bank.tune (2.0f, modeIndex (HarmonicMode::Fundamental));
        EXPECT_EQ (bank.getOctaveUp (0), 4) << "a partial is raised by at most four octaves";
    }

    // Both sweeps run on one bank, so each tune sees the placement left by the previous one.
    TEST (ResonatorBank, OctavePlacementHasHysteresisBetweenTwoHundredFiftyAndThreeHundredFifteenHertz)
    {
        auto bank = preparedBank();
        const auto mode = modeIndex (HarmonicMode::Fundamental);

        // Rising: raised by one octave below 250 Hz and kept up until the lower octave reaches 315 Hz.
        for (int hz = 240; hz <= 330; ++hz)
        {
            bank.tune (static_cast<float> (hz), mode);
            // Once raised at 240 Hz, the partial stays raised up to 314 Hz (628 Hz) and drops to
            // the fundamental from 315 Hz on. The shift doubles hz when expected is 1.
            const int expected = hz < 315 ? 1 : 0;
            EXPECT_EQ (bank.getOctaveUp (0), expected) << "octaves raised at " << hz << " Hz, rising";
            EXPECT_FLOAT_EQ (bank.getPartialFrequency (0), static_cast<float> (hz << expected)) << "partial frequency at " << hz << " Hz, rising";
        }

        // Falling: stays at the fundamental down to 250 Hz.
        for (int hz = 330; hz >= 240; --hz)
        {
            bank.tune (static_cast<float> (hz), mode);
            // Coming down from 330 Hz unraised, the partial stays at the fundamental down to 250
            // Hz and is raised again from 249 Hz.
            EXPECT_EQ (bank.getOctaveUp (0), hz < 250 ? 1 : 0) << "octaves raised at " << hz << " Hz, falling";
        }

        // The falling sweep ended raised at 240 Hz, so this tune keeps 300 Hz raised. Only after
        // reset does the same 300 Hz start at the fundamental, showing that reset clears the
        // placement memory.
        bank.tune (300.0f, mode);
        bank.reset();
        bank.tune (300.0f, mode);
        EXPECT_EQ (bank.getOctaveUp (0), 0) << "after reset 300 Hz is placed afresh, at the fundamental";
    }

    // setWander is never called, so this relies on the wander after prepare giving no effect.
    TEST (ResonatorBank, WithWanderZeroModulationChangesNeitherPitchNorGain)
    {
        auto modulated = preparedBank();
        for (int tick = 0; tick < 200; ++tick)
            modulated.updateModulation (221);

        // Without moved modulators the equality checks below would pass trivially, so the test
        // stops here instead.
        ASSERT_NE (modulated.getPartialModulation (0), 0.0f) << "precondition: the modulators have moved";

        auto still = preparedBank();
        const float baseHz = 110.0f;
        modulated.tune (baseHz, modeIndex (HarmonicMode::Natural));
        still.tune (baseHz, modeIndex (HarmonicMode::Natural));

        for (int i = 0; i < 4; ++i)
        {
            // EXPECT_EQ on floats demands bit-equal values: the modulation must multiply by
            // exactly 1, not merely close to it.
            EXPECT_EQ (modulated.getPartialFrequency (i), still.getPartialFrequency (i)) << "detune is exactly 1, partial " << i;
            EXPECT_EQ (modulated.getPartialGainTarget (i), still.getPartialGainTarget (i)) << "gain is exactly share x weight, partial " << i;
        }
    }

    TEST (ResonatorBank, FullWanderDetunesByAtMostFiveCentsAndVariesGainByAtMostHalf)
    {
        auto unmodulated = preparedBank();
        unmodulated.tune (300.0f, modeIndex (HarmonicMode::Natural));

        auto bank = preparedBank();
        // A value above the range, so the bank runs at full wander.
        bank.setWander (2.0f); // clamped to 1
        std::array<double, 4> largestCents {};

        for (int tick = 0; tick < 2000; ++tick)
        {
            // The new modulation shows in the partials only after the following tune, so every
            // tick retunes.
            bank.updateModulation (221);
            bank.tune (300.0f, modeIndex (HarmonicMode::Natural));

            for (int i = 0; i < 4; ++i)
            {
                const double cents = enginetest::centsBetween (bank.getPartialFrequency (i), unmodulated.getPartialFrequency (i));
                largestCents[static_cast<std::size_t> (i)] = std::max (largestCents[static_cast<std::size_t> (i)], std::abs (cents));
                // ASSERT ends the test at the first violation instead of reporting up to 8000
                // failures.
                ASSERT_LE (std::abs (cents), 5.0) << "detune of partial " << i << " at tick " << tick;

                const float relativeGain = bank.getPartialGainTarget (i) / unmodulated.getPartialGainTarget (i);
                ASSERT_GE (relativeGain, 0.5f) << "gain of partial " << i << " at tick " << tick;
                ASSERT_LE (relativeGain, 1.5f) << "gain of partial " << i << " at tick " << tick;
            }
        }

        // Requiring each partial to move more than 0.2 cents rules out a bank that meets the
        // bounds by ignoring wander.
        for (int i = 0; i < 4; ++i)
            EXPECT_GT (largestCents[static_cast<std::size_t> (i)], 0.2) << "partial " << i << " does wander";
    }

    TEST (ResonatorBank, EnergySharesFollowThePartialThatRings)
    {
        auto bank = preparedBank();
        bank.tune (300.0f, modeIndex (HarmonicMode::Natural));

        // Before any input, prepare leaves the four shares equal.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (bank.getEnergyShare (i), 0.25f) << "share of partial " << i << " after prepare";

        auto process = [&] (float x)
        { return bank.processSample (x); };
        // The peak is discarded; the call only drives the bank with one second of a 600 Hz sine.
        steadyPeak (process, 600.0, 1.0);

        EXPECT_GT (bank.getEnergyShare (1), 0.9f) << "a sine at 600 Hz rings the 600 Hz partial";
        float total = 0.0f;
        for (int i = 0; i < 4; ++i)
            total += bank.getEnergyShare (i);
        EXPECT_NEAR (total, 1.0f, 0.01f) << "the shares add up to the whole";

        // The shares return to the equal split after prepare, whatever was heard before.
        bank.forgetEnergyHistory();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (bank.getEnergyShare (i), 0.25f) << "share of partial " << i << " after forgetting the history";
    }

    //==============================================================================
    TEST (ResonatorFilter, TheFirstSettingTakesEffectAtOnceAndLaterOnesGlideOverEightMilliseconds)
    {
        ResonatorFilter filter;
        // The first setting gives g = tan(π f / fs) and damping k = 1 / Q immediately.
        filter.setParameters (1000.0f, 15.0f, sampleRate);

        const float g1000 = std::tan (3.14159265f * 1000.0f / 44100.0f);
        EXPECT_FLOAT_EQ (filter.getFrequencyCoefficient(), g1000) << "first frequency coefficient is immediate";
        EXPECT_FLOAT_EQ (filter.getDamping(), 1.0f / 15.0f) << "first damping is immediate";

        filter.setParameters (2000.0f, 5.0f, sampleRate);
        // The coefficient is still the 1000 Hz one, while getFrequencyHz already reports the new
        // request.
        EXPECT_EQ (filter.getFrequencyCoefficient(), g1000) << "a later setting does not jump";
        EXPECT_EQ (filter.getFrequencyHz(), 2000.0f) << "the requested frequency is remembered";

        const float g2000 = std::tan (3.14159265f * 2000.0f / 44100.0f);
        // 0.008 × 44100 = 352.8 truncates to 352 samples. The missing 0.8 sample changes the
        // expected fraction by under 0.001, inside the 0.005 tolerance.
        const int timeConstant = static_cast<int> (0.008 * sampleRate);
        for (int i = 0; i < timeConstant; ++i)
            filter.processSample (0.0f);

        // Fraction of the distance from g1000 to g2000 covered. A one-pole glide with an 8 ms time
        // constant covers 1 − e⁻¹ ≈ 0.632 of it in 8 ms.
        const double travelled = static_cast<double> ((filter.getFrequencyCoefficient() - g1000) / (g2000 - g1000));
        EXPECT_NEAR (travelled, 1.0 - std::exp (-1.0), 0.005) << "fraction of the glide done after 8 ms";
        // The damping glides from 1/15 to 1/5 at the same rate as g.
        const double dampingTravelled = (static_cast<double> (filter.getDamping()) - 1.0 / 15.0) / (1.0 / 5.0 - 1.0 / 15.0);
        EXPECT_NEAR (dampingTravelled, 1.0 - std::exp (-1.0), 0.005) << "fraction of the damping glide done after 8 ms";
    }

    struct ResponseCase
    {
        const char* what;
        double hz;
        // Expected steady peak for a unit sine at hz.
        double expectedGain;
        double tolerance;
    };

    // Q 15 at 1 kHz: -3 dB points at 1000 (sqrt(1 + 1/(4 Q^2)) -+ 1/(2 Q)).
    const ResponseCase responseCases[] = {
        { "unity at the centre", 1000.0, 1.0, 0.005 },
        { "-3 dB at the lower band edge", 1000.0 * (std::sqrt (1.0 + 1.0 / 900.0) - 1.0 / 30.0), std::sqrt (0.5), 0.02 },
        { "-3 dB at the upper band edge", 1000.0 * (std::sqrt (1.0 + 1.0 / 900.0) + 1.0 / 30.0), std::sqrt (0.5), 0.02 },
        { "an octave below is far down", 500.0, 0.0444, 0.003 },
    };

    TEST (ResonatorBank, ModulatedGainsGlideToTheirNewValuesAsTheFiltersTuningDoes)
    {
        // With wander 1 the modulation below moves the gain target visibly.
        auto bank = preparedBank();
        bank.setWander (1.0f);
        bank.tune (300.0f, modeIndex (HarmonicMode::Natural));
        // 4410 samples (100 ms) let the gain settle exactly on its target.
        for (int i = 0; i < 4410; ++i)
            bank.processSample (0.0f);
        const float before = bank.getPartialGain (0);
        ASSERT_EQ (before, bank.getPartialGainTarget (0)) << "settled on the first tuning's gain";

        for (int tick = 0; tick < 20; ++tick)
            bank.updateModulation (221);
        bank.tune (300.0f, modeIndex (HarmonicMode::Natural));
        const float target = bank.getPartialGainTarget (0);
        ASSERT_GT (std::abs (target - before), 0.01f) << "precondition: the modulation moved the gain";
        // tune only sets the target; the gain moves during processSample.
        EXPECT_EQ (bank.getPartialGain (0), before) << "a new tuning does not step the gain";

        ResonatorFilter reference;
        // A filter at 300 Hz and Q 15 provides the expected per-sample glide factor, so the gains
        // glide at the same rate as the filter coefficients.
        reference.setParameters (300.0f, 15.0f, sampleRate);
        bank.processSample (0.0f);
        EXPECT_FLOAT_EQ (bank.getPartialGain (0), before + (target - before) * reference.getCoefficientSmoothing())
            << "one sample moves the gain by the filters' glide factor";
        for (int i = 0; i < 4410; ++i)
            bank.processSample (0.0f);
        // The tolerance allows for a single-precision glide stalling once its step falls below
        // float rounding near the target.
        EXPECT_NEAR (bank.getPartialGain (0), target, 5.0e-5f) << "100 ms later the gain has arrived (a single-precision glide stops within a few steps of its own size)";
    }

    TEST (ResonatorBank, InTheVoicesLoopEachFilterIsCentredAboveItsPartialMoreSoHigherUp)
    {
        auto alone = preparedBank();
        alone.tune (659.25f, modeIndex (HarmonicMode::Natural));
        auto inLoop = preparedBank();
        // The loop value is exp(−2π·20/44100), about 0.9972.
        inLoop.setLoop (std::exp (-static_cast<float> (twoPi) * 20.0f / static_cast<float> (sampleRate)));
        // In Natural mode at 659.25 Hz the partials are 659.25, 1318.5, 1977.75 and 2637 Hz, none
        // raised.
        inLoop.tune (659.25f, modeIndex (HarmonicMode::Natural));

        // Starting from 0 means partial 0's centre must also lie above its partial.
        double lastCents = 0.0;
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (alone.getCentreFrequency (i), alone.getPartialFrequency (i)) << "a bank alone is centred on its partials, " << i;
            EXPECT_EQ (inLoop.getPartialFrequency (i), alone.getPartialFrequency (i)) << "the partials are the same, " << i;
            const double cents = enginetest::centsBetween (inLoop.getCentreFrequency (i), inLoop.getPartialFrequency (i));
            EXPECT_GT (cents, lastCents) << "the loop's delay needs more the higher the partial, " << i;
            lastCents = cents;
        }
        EXPECT_GT (lastCents, 10.0) << "the fourth partial at 2.6 kHz sits well above its partial";
    }

    // The expected values follow a second-order band-pass with Q 15. At the edges 1000 × (√(1 +
    // 1/900) ∓ 1/30) ≈ 967.2 and 1033.9 Hz the gain is √0.5. At 500 Hz it is (0.5/15) / √(0.75² +
    // (0.5/15)²) ≈ 0.0444.
    TEST (ResonatorFilter, IsABandPassWithUnityGainAtTheCentreAndTheBandwidthOfItsQ)
    {
        for (const auto& c : responseCases)
        {
            // A fresh filter per case, so the steady peak of one case does not carry into the
            // next.
            ResonatorFilter filter;
            filter.setParameters (1000.0f, 15.0f, sampleRate);
            auto process = [&] (float x)
            { return filter.processSample (x); };
            EXPECT_NEAR (steadyPeak (process, c.hz, 1.0), c.expectedGain, c.tolerance) << c.what;
        }
    }

    TEST (ResonatorFilter, ResetSilencesTheFilterButKeepsItsTuning)
    {
        ResonatorFilter filter;
        filter.setParameters (440.0f, 15.0f, sampleRate);
        // 0.0627 rad per sample at 44100 Hz is about 440 Hz, so the input rings the filter at its
        // centre.
        for (int i = 0; i < 1000; ++i)
            filter.processSample (std::sin (static_cast<float> (i) * 0.0627f));

        const float g = filter.getFrequencyCoefficient();
        filter.reset();
        // Exact zero: no residue of the ringing survives reset.
        EXPECT_EQ (filter.processSample (0.0f), 0.0f) << "no ringing after reset";
        // Bit-equal g after reset, so the tuning is kept, not just restored approximately.
        EXPECT_EQ (filter.getFrequencyCoefficient(), g) << "coefficients are kept";
    }

} // namespace
} // namespace squalion
