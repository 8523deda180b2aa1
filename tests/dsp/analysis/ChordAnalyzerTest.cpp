#include "dsp/analysis/ChordAnalyzer.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The chord analysis on its own: a single string, whatever its note and the sample rate, is
// never a chord (it must leave single notes to the pitch detector), and a chord's chosen
// partial lies within a cent of one of its strings' partials.

namespace squalion
{
namespace
{
    constexpr double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };

    /** Every analysis over the input (one per 11.6 ms, as the engine starts them), calling
        check after each one that finishes from fromSeconds on. */
    template <typename Check>
    void analyse (const std::vector<float>& input, double sampleRate, double fromSeconds, Check check)
    {
        ChordAnalyzer analyzer;
        analyzer.prepare (sampleRate);
        const auto hop = static_cast<size_t> (sampleRate * 0.0116);
        for (size_t i = 0; i < input.size(); ++i)
        {
            analyzer.pushSample (input[i]);
            if (i % hop == hop - 1)
            {
                analyzer.start();
                ASSERT_TRUE (analyzer.advance (ChordAnalyzer::stepsPerAnalysis));
                if (static_cast<double> (i) / sampleRate >= fromSeconds)
                    check (analyzer, static_cast<double> (i) / sampleRate);
            }
        }
    }

    std::vector<float> strum (const std::vector<double>& strings, double sampleRate, double seconds)
    {
        std::vector<float> sum (static_cast<size_t> (sampleRate * seconds), 0.0f);
        for (size_t s = 0; s < strings.size(); ++s)
        {
            const auto string = test::renderNotes ({ { 0.05 + 0.012 * static_cast<double> (s), strings[s], 4.0, 0.25f } }, sampleRate,
                                                   seconds, 100u + static_cast<std::uint32_t> (s));
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += string[i];
        }
        return sum;
    }

    TEST (ChordAnalyzer, ASingleStringIsNeverAChordAtAnyNoteOrRate)
    {
        for (const double rate : rates)
        {
            for (const double hz : { 73.42, 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 440.0, 659.26, 987.77 })
            {
                auto input = test::renderNotes ({ { 0.05, hz, 2.0, 0.4f } }, rate, 2.0);
                test::addHiss (input, 0.001f);
                test::addHum (input, rate, 60.0, 0.003f);
                analyse (input, rate, 0.25, [&] (const ChordAnalyzer& a, double t)
                         { ASSERT_FALSE (a.isChord()) << hz << " Hz at " << rate << " Hz, " << t << " s"; });
            }
        }
    }

    TEST (ChordAnalyzer, AChordsChosenPartialIsWithinACentOfOneOfItsStringsPartials)
    {
        const std::vector<std::vector<double>> chords { { 82.41, 123.47, 164.81 }, { 110.0, 164.81, 220.0, 261.63, 329.63 }, { 98.0, 123.47, 146.83, 196.0, 246.94, 392.0 }, { 146.83, 220.0, 293.66, 369.99 }, { 261.63, 329.63 } };
        for (const double rate : rates)
        {
            for (const auto& strings : chords)
            {
                analyse (strum (strings, rate, 1.5), rate, 0.3, [&] (const ChordAnalyzer& a, double t)
                         {
                             ASSERT_TRUE (a.isChord()) << strings.front() << " Hz chord at " << rate << " Hz, " << t << " s";
                             double nearest = 1.0e9;
                             for (const double string : strings)
                                 for (int k = 1; k <= 10; ++k)
                                     nearest = std::min (nearest, std::abs (1200.0 * std::log2 (static_cast<double> (a.getPartialHz()) / (string * k))));
                             ASSERT_LE (nearest, 1.0) << strings.front() << " Hz chord at " << rate << " Hz, " << t << " s: " << a.getPartialHz();
                             ASSERT_GE (a.getPartialHz(), 150.0f); });
            }
        }
    }
} // namespace
} // namespace squalion
