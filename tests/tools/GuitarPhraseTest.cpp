/*
 * Checks the synthesised guitar phrase in four ways: each note's pitch by autocorrelation; its
 * level, and the silences between the times named in render::phrase, by RMS; that one seed always
 * gives the same samples; and its length, first pick and finiteness at other sample rates.
 * phrase() synthesises the phrase once at 48 kHz, and every test that uses it shares that cached
 * vector.
 */
#include "GuitarPhrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// The built-in phrase is what a newcomer hears first and what the demo plots: it must be in
// tune, at a DI level, and the same on every machine.

namespace squalion::test
{
namespace
{
    constexpr double fs = 48000.0;

    // A function-local static is made on the first call and then shared by every test that asks
    // for it.
    const std::vector<float>& phrase()
    {
        static const auto samples = render::synthesiseGuitarPhrase (fs);
        return samples;
    }

    /** The period by normalised autocorrelation: the shortest lag whose correlation comes
        within 3 % of the best one (so not a multiple of the period), refined by a parabola. */
    double pitchAt (const std::vector<float>& x, double seconds)
    {
        // Lags run from fs/600 = 80 to fs/60 = 800 samples, covering 60 to 600 Hz. r is filled
        // from 79 to 801, so every tested lag has both neighbours for the parabola. The caller
        // must leave start + 4096 + 801 samples in x.
        constexpr size_t window = 4096;
        const auto start = static_cast<size_t> (seconds * fs);
        const auto minLag = static_cast<size_t> (fs / 600.0), maxLag = static_cast<size_t> (fs / 60.0);
        std::vector<double> r (maxLag + 2, 0.0);
        for (size_t lag = minLag - 1; lag <= maxLag + 1; ++lag)
        {
            double xy = 0.0, xx = 0.0, yy = 0.0;
            for (size_t i = 0; i < window; ++i)
            {
                const double a = x[start + i], b = x[start + i + lag];
                xy += a * b;
                xx += a * a;
                yy += b * b;
            }
            // The tiny term keeps a silent window from dividing by zero.
            r[lag] = xy / std::sqrt (xx * yy + 1.0e-30);
        }
        const double best = *std::max_element (r.begin() + static_cast<std::ptrdiff_t> (minLag), r.begin() + static_cast<std::ptrdiff_t> (maxLag));
        for (size_t lag = minLag; lag < maxLag; ++lag)
        {
            // The first lag that is a local peak close to the best wins, so a peak at twice the
            // period is never chosen over the period itself. Example: the low E at 82.41 Hz has a
            // period of 48000/82.41 ≈ 582.45 samples, so lag 582 peaks and the parabola adds about
            // half a sample.
            if (r[lag] >= 0.97 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
            {
                const double denominator = r[lag - 1] - 2.0 * r[lag] + r[lag + 1];
                const double offset = denominator != 0.0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / denominator : 0.0;
                return fs / (static_cast<double> (lag) + offset);
            }
        }
        // Returning 0 means no peak qualified, and that fails any EXPECT_NEAR on a real note.
        return 0.0;
    }

    double rmsDb (const std::vector<float>& x, double from, double to)
    {
        double sum = 0.0;
        const auto a = static_cast<size_t> (from * fs), b = static_cast<size_t> (to * fs);
        for (size_t i = a; i < b; ++i)
            sum += static_cast<double> (x[i]) * static_cast<double> (x[i]);
        // This is the mean square in dB. The 1e-30 floor puts digital silence at -300 dB instead
        // of minus infinity.
        return 10.0 * std::log10 (sum / static_cast<double> (b - a) + 1.0e-30);
    }
} // namespace

TEST (GuitarPhrase, EveryNoteIsInTune)
{
    struct Note
    {
        double seconds, hz;
        const char* what;
    };
    using namespace render::phrase;
    const Note notes[] = {
        { heldLowE + 2.0, 82.41, "the held low E" },
        { repickedLowE + 1.0, 82.41, "the low E picked again" },
        { noteChange + 1.0, 110.0, "the A after the note change" },
        { bentNote + 1.0, 293.66, "the D before the bend" },
        { bendStart + 1.0, 329.63, "the D bent up a whole tone" },
        { dyingNote + 1.0, 246.94, "the B that is left to die" },
    };
    for (const auto& n : notes)
        EXPECT_NEAR (pitchAt (phrase(), n.seconds), n.hz, n.hz * 0.003) << n.what << " at " << n.seconds << " s (within 5 cents)";
}

TEST (GuitarPhrase, PlaysAtADirectInputLevelAndFallsSilentBetweenTheDyingNoteAndTheChord)
{
    const auto& x = phrase();
    // The length is lengthSeconds × fs, truncated; the test at 22050 Hz checks the same formula.
    ASSERT_EQ (x.size(), static_cast<size_t> (render::phrase::lengthSeconds * fs)) << "phrase length";
    float peak = 0.0f;
    for (const auto v : x)
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.25f) << "a strong pick, like a DI'd guitar";
    EXPECT_LT (peak, 0.8f) << "headroom below full scale";

    EXPECT_LT (rmsDb (x, 0.0, render::phrase::heldLowE - 0.05), -75.0) << "only hiss before the first pick";
    EXPECT_GT (rmsDb (x, render::phrase::heldLowE + 1.0, render::phrase::heldLowE + 3.0), -30.0) << "the held note rings";
    EXPECT_LT (rmsDb (x, render::phrase::dyingNoteLetGo + 3.0, render::phrase::chordStab - 0.05), -75.0)
        << "the note that was let go is gone before the chord";
    EXPECT_GT (rmsDb (x, render::phrase::chordStab, render::phrase::chordStab + 0.3), -25.0) << "the chord stab is loud";
    EXPECT_LT (rmsDb (x, render::phrase::chordStab + 1.0, render::phrase::lengthSeconds), -75.0) << "the stab is choked";
}

TEST (GuitarPhrase, IsTheSameForTheSameSeedAndDiffersForAnother)
{
    const auto again = render::synthesiseGuitarPhrase (fs);
    // vector == compares every float exactly.
    EXPECT_TRUE (again == phrase()) << "same rate and seed, same samples";
    const auto other = render::synthesiseGuitarPhrase (fs, render::phrase::defaultSeed + 1);
    EXPECT_FALSE (other == phrase()) << "another seed, other pick noise";
    EXPECT_NEAR (pitchAt (other, render::phrase::heldLowE + 2.0), 82.41, 0.25) << "but the same notes";
}

TEST (GuitarPhrase, StaysFiniteAndBelowFullScaleAtEveryRateTheToolOffers)
{
    // Low rates only, starting at 8000 Hz, the lowest rate the render tool accepts.
    for (const double rate : { 8000.0, 9000.0, 11025.0 })
    {
        const auto x = render::synthesiseGuitarPhrase (rate);
        float peak = 0.0f;
        bool finite = true;
        for (const auto v : x)
        {
            finite = finite && std::isfinite (v);
            peak = std::max (peak, std::abs (v));
        }
        EXPECT_TRUE (finite) << "every sample a number at " << rate << " Hz";
        EXPECT_LT (peak, 1.0f) << "the pickup's resonance stays stable at " << rate << " Hz";
        EXPECT_GT (peak, 0.1f) << "and the strings still sound at " << rate << " Hz";
    }
}

TEST (GuitarPhrase, KeepsItsTimingAtOtherSampleRates)
{
    constexpr double rate = 22050.0;
    const auto x = render::synthesiseGuitarPhrase (rate);
    EXPECT_EQ (x.size(), static_cast<size_t> (render::phrase::lengthSeconds * rate)) << "same length in seconds";
    // The first sample above 0.01 marks the first pick. 5 ms at 22050 Hz is about 110 samples of
    // slack.
    const auto firstLoud = std::find_if (x.begin(), x.end(), [] (float v)
                                         { return std::abs (v) > 0.01f; });
    ASSERT_NE (firstLoud, x.end()) << "the phrase is not silent";
    EXPECT_NEAR (static_cast<double> (firstLoud - x.begin()) / rate, render::phrase::heldLowE, 0.005) << "first pick on time";
}

} // namespace squalion::test
