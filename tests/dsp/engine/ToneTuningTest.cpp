/*
 * Checks that a self-sustaining tone sits within two cents of a resonator partial for every case
 * built by tuningCases: four sample rates, four harmonic modes and five notes, 80 in all. For each
 * case, sustainedTone drives an EngineRig with a held note until the engine reaches Sustain, cuts
 * the input gain, lets the tone run on and records the last 100 blocks. It takes the strongest
 * spectral peak of that recording, refines its frequency, and picks the partial of the voice's
 * bank that is nearest in cents. The parameterised test prints both frequencies and checks the
 * gap.
 */
#include "EngineTestRig.h"
#include "dsp/engine/FeedbackVoice.h"
#include "dsp/engine/HarmonicMode.h"
#include "spectrum/Spectrum.h"
#include "support/FloatBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace squalion
{
namespace
{
    using enginetest::EngineRig;

    struct TuningCase
    {
        double sampleRate;
        std::uint8_t mode;
        double noteHz;
    };

    std::string describe (const TuningCase& c)
    {
        // Indexed directly by c.mode, which tuningCases keeps to 0 to 3.
        const char* modes[] = { "Natural", "Fundamental", "Octave", "Upper Harmonic" };
        char text[96];
        std::snprintf (text, sizeof (text), "%.2f Hz, %s, %.0f Hz", c.noteHz, modes[c.mode], c.sampleRate);
        return text;
    }

    struct Sustained
    {
        double hz = 0.0; // the tone's strongest component
        double targetHz = 0.0; // the partial target nearest to it
    };

    /** A held note that blooms into a sustained tone; then the input stops driving the voice (the
        controller still hears the note held), and the tone carries itself for two seconds. */
    Sustained sustainedTone (const TuningCase& c)
    {
        const test::ScopedDenormalMode flush (true);
        // A block is a hundredth of a second (441 samples at 44.1 kHz), so the block counts below
        // are in 10 ms steps: up to 3 s to reach Sustain, 0.3 s more, 1.5 s with no input, then 1
        // s recorded.
        const int block = static_cast<int> (c.sampleRate / 100.0);
        EngineRig rig (c.mode, c.sampleRate, block);
        auto note = enginetest::heldNote (static_cast<float> (c.noteHz), 0.5f);
        note.attackSeconds = 0.2f;
        EXPECT_TRUE (rig.runUntil (note, EngineState::Sustain, 300)) << describe (c);
        rig.runFor (note, 30);
        rig.inputGain = 0.0;
        rig.runFor (note, 150);
        // Clearing drops everything before the last second, so the spectrum sees only the
        // self-carried tone.
        rig.output.clear();
        rig.runFor (note, 100);

        Sustained result;
        // The transform order is the power of two above 0.7 of the sample rate, for example 2^15
        // at 44.1 kHz; peaks are searched from 40 Hz to 0.45 of the rate.
        const auto peaks = spectrum::spectralPeaks (rig.output, 0, static_cast<int> (std::ceil (std::log2 (0.7 * c.sampleRate))), c.sampleRate, 40.0,
                                                    0.45 * c.sampleRate);
        if (peaks.empty())
            return result;
        result.hz = spectrum::refinedFrequencyHz (rig.output, c.sampleRate, peaks.front().hz);

        const auto& bank = rig.voice.getBank();
        // Starting far above any partial means the first partial always replaces it, and each
        // later one wins only if it is closer in cents.
        double nearest = 1.0e9;
        for (int i = 0; i < ResonatorBank::numPartials; ++i)
        {
            const double target = static_cast<double> (bank.getPartialFrequency (i));
            if (std::abs (enginetest::centsBetween (result.hz, target)) < std::abs (enginetest::centsBetween (result.hz, nearest)))
                nearest = target;
        }
        result.targetHz = nearest;
        return result;
    }

    class ToneTuning : public ::testing::TestWithParam<TuningCase>
    {
    };

    TEST_P (ToneTuning, ASelfSustainingToneIsWithinTwoCentsOfItsPartial)
    {
        const auto c = GetParam();
        const auto tone = sustainedTone (c);
        const double cents = enginetest::centsBetween (tone.hz, tone.targetHz);
        std::printf ("[ tuning ] %s: %.3f Hz against %.3f Hz, %+.2f cents\n", describe (c).c_str(), tone.hz, tone.targetHz, cents);
        EXPECT_LE (std::abs (cents), 2.0) << describe (c) << ": " << tone.hz << " Hz against the partial at " << tone.targetHz << " Hz";
    }

    std::vector<TuningCase> tuningCases()
    {
        std::vector<TuningCase> cases;
        for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            for (std::uint8_t mode = 0; mode < 4; ++mode)
                for (const double hz : { 82.407, 164.814, 329.628, 659.255, 1318.51 })
                    cases.push_back ({ rate, mode, hz });
        return cases;
    }
    INSTANTIATE_TEST_SUITE_P (NotesModesAndRates, ToneTuning, ::testing::ValuesIn (tuningCases()));
} // namespace
} // namespace squalion
