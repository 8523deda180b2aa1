#include "plugin/ProcessorHarness.h"
#include "support/Checksum.h"
#include "support/GoldenPhrase.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

// Exact renders of a guitar phrase through the whole processor: every output sample and,
// after every block, the published pitch, its flag and confidence and the engine state,
// each pinned by a checksum of their bits. Optimisations of the audio path must keep all of
// them; the RMS level beside each checksum says how far a render moved when one changes.
//
// The checksums pin this toolchain (Debian 12: GCC 12, glibc 2.36 maths library). After a
// change of compiler or maths library, first check that the RMS values still agree within
// rmsTolerance, then print fresh values with SQUALION_PRINT_GOLDEN=1 and paste them here.

namespace squalion::test
{
namespace
{
    struct GoldenValues
    {
        std::uint64_t outputChecksum;
        std::uint64_t analysisChecksum;
        double outputRms;
    };

    // One line per entry of goldenSettings (tests/support/GoldenPhrase.h), in its order.
    // Refresh with SQUALION_PRINT_GOLDEN=1 (see above).
    const GoldenValues goldenValues[] = {
        { 0x59884c328c8bd970ull, 0x333a4eadf7bda7d6ull, 0.135342618 },
        { 0xaf484b8426ec918full, 0x892a47b32078285bull, 0.135320895 },
        { 0xbb6af670cfc5fb97ull, 0x8416c77ac2846840ull, 0.135642568 },
        { 0x912c7b6b7c1ffef3ull, 0xe5da117bddb6310aull, 0.131248049 },
        { 0xae4a27e846eb2249ull, 0xe14dfc1d8300f37aull, 0.135509601 },
        { 0x679f0c46a8ad4b2eull, 0x93ac1b1c290b217dull, 0.147187516 },
        { 0xa4ea2ce41a2ef77dull, 0xad7b7abc720f00aaull, 0.168820249 },
        { 0x95387039b22fcb9dull, 0xe5da117bddb6310aull, 0.131081301 },
        { 0x16830d5e7287d31cull, 0xf441494edf087237ull, 0.108004705 },
        { 0x0378406dbfc79ab8ull, 0x79ced588cc84531dull, 0.147769085 },
    };
    static_assert (std::size (goldenValues) == std::size (goldenSettings));

    constexpr double rmsTolerance = 1.0e-6;

    struct Render
    {
        Checksum output, analysis;
        double sumOfSquares = 0.0;
        size_t samples = 0;
    };

    Render render (const GoldenSetting& c)
    {
        PluginProcessor processor;
        EXPECT_TRUE (setLayout (processor, c.channels, c.channels)) << "bus layout";
        if (c.preset >= 0)
            processor.setCurrentProgram (c.preset);
        processor.prepareToPlay (c.sampleRate, c.blockSize);

        const auto input = goldenPhrase (c.sampleRate);
        juce::AudioBuffer<float> buffer (c.channels, c.blockSize);
        juce::MidiBuffer midi;
        Render result;

        for (size_t position = 0; position + static_cast<size_t> (c.blockSize) <= input.size(); position += static_cast<size_t> (c.blockSize))
        {
            for (int i = 0; i < c.blockSize; ++i)
            {
                const float x = input[position + static_cast<size_t> (i)];
                buffer.setSample (0, i, x);
                if (c.channels > 1)
                    buffer.setSample (1, i, -0.5f * x);
            }

            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                {
                    const float y = buffer.getSample (ch, i);
                    result.output.add (y);
                    result.sumOfSquares += static_cast<double> (y) * static_cast<double> (y);
                    ++result.samples;
                }

            result.analysis.add (processor.getEngine().getPublishedPitch().hz);
            result.analysis.add (processor.getEngine().getPublishedPitch().valid ? 1u : 0u);
            result.analysis.add (processor.getEngine().getPublishedPitch().confidence);
            result.analysis.add (static_cast<std::uint32_t> (processor.engineState.load()));
        }
        return result;
    }

    std::string describe (const GoldenSetting& c)
    {
        return std::to_string (c.sampleRate) + " Hz, blocks of " + std::to_string (c.blockSize) + ", preset " + std::to_string (c.preset)
               + ", " + std::to_string (c.channels) + " channel(s)";
    }

} // namespace

TEST (GoldenRender, ThePhraseRendersToExactlyTheRecordedOutputAndAnalysisAtEveryRateBlockSizeAndPreset)
{
    const bool printGolden = std::getenv ("SQUALION_PRINT_GOLDEN") != nullptr;

    for (std::size_t i = 0; i < std::size (goldenSettings); ++i)
    {
        const auto& c = goldenSettings[i];
        const auto& golden = goldenValues[i];
        const auto result = render (c);
        const double rms = std::sqrt (result.sumOfSquares / static_cast<double> (std::max<size_t> (result.samples, 1)));

        if (printGolden)
        {
            std::printf ("        { 0x%016llxull, 0x%016llxull, %.9g }, // %s\n",
                         static_cast<unsigned long long> (result.output.value), static_cast<unsigned long long> (result.analysis.value), rms, describe (c).c_str());
            continue;
        }

        EXPECT_NEAR (rms, golden.outputRms, rmsTolerance) << describe (c) << ": RMS of the output";
        EXPECT_EQ (result.output.value, golden.outputChecksum) << describe (c) << ": checksum of every output sample";
        EXPECT_EQ (result.analysis.value, golden.analysisChecksum) << describe (c) << ": checksum of the published pitch, confidence and state after every block";
    }
}

} // namespace squalion::test
