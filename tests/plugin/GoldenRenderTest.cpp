#include "plugin/ProcessorHarness.h"
#include "support/Checksum.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    /** A low E picked and held, picked again, a note change with a whole-tone bend, a note
        left to die, and a high note: locks, blooms, bends, releases and ring-outs. */
    std::vector<float> phrase (double sampleRate)
    {
        PluckedNote lowE { 0.05, 82.41, 5.0, 0.4f };
        PluckedNote lowEAgain { 1.3, 82.41, 5.0, 0.4f };
        PluckedNote bentA { 2.2, 110.0, 4.0, 0.35f };
        bentA.bendAtSeconds = 2.9;
        bentA.bendCents = 200.0;
        bentA.bendGlideSeconds = 0.15;
        PluckedNote dyingD { 3.6, 146.83, 3.0, 0.3f };
        dyingD.dieAtSeconds = 4.3;
        PluckedNote highB { 5.0, 493.88, 3.0, 0.3f };
        return renderNotes ({ lowE, lowEAgain, bentA, dyingD, highB }, sampleRate, 6.0);
    }

    struct GoldenRender
    {
        double sampleRate;
        int blockSize;
        int preset; // factory program, -1 for the defaults
        int channels; // 1: mono in and out; 2: stereo in and out (the right input is the left, inverted and halved)
        std::uint64_t outputChecksum;
        std::uint64_t analysisChecksum;
        double outputRms;
    };

    // Refresh with SQUALION_PRINT_GOLDEN=1 (see above).
    const GoldenRender goldenRenders[] = {
        { 44100.0, 64, -1, 1, 0x3ba1b3b9253960a1ull, 0x8e5b35269906b1edull, 0.133884082 },
        { 44100.0, 16, -1, 1, 0xf19e94b638d5d6bcull, 0xad1d34808d612f2dull, 0.133883438 },
        { 44100.0, 1024, -1, 1, 0x61985da08ca86416ull, 0xaf26df6cf2899fb8ull, 0.133574943 },
        { 48000.0, 256, 0, 1, 0xcca7e3cccba70294ull, 0x69792d4cc99b213cull, 0.131050335 },
        { 48000.0, 256, 1, 1, 0x0d86911678b918b8ull, 0x7c9122848af2e44cull, 0.1334955 },
        { 48000.0, 256, 2, 1, 0xcbba4b153693703bull, 0xecdcb40050d73e7cull, 0.139387981 },
        { 48000.0, 256, 3, 1, 0x6d51985b5b2c92bdull, 0x8245756872b0759full, 0.151973575 },
        { 48000.0, 256, 4, 1, 0xd8f2280bea63d305ull, 0x69792d4cc99b213cull, 0.130937601 },
        { 96000.0, 128, -1, 2, 0x9ae6164d359fc41cull, 0x06f274d838d50851ull, 0.106480246 },
        { 96000.0, 480, 2, 1, 0x805637053bbd3890ull, 0x401b9c9f1280e6c2ull, 0.139581719 },
    };

    constexpr double rmsTolerance = 1.0e-6;

    struct Render
    {
        Checksum output, analysis;
        double sumOfSquares = 0.0;
        size_t samples = 0;
    };

    Render render (const GoldenRender& c)
    {
        PluginProcessor processor;
        EXPECT_TRUE (setLayout (processor, c.channels, c.channels)) << "bus layout";
        if (c.preset >= 0)
            processor.setCurrentProgram (c.preset);
        processor.prepareToPlay (c.sampleRate, c.blockSize);

        const auto input = phrase (c.sampleRate);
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

    std::string describe (const GoldenRender& c)
    {
        return std::to_string (c.sampleRate) + " Hz, blocks of " + std::to_string (c.blockSize) + ", preset " + std::to_string (c.preset)
               + ", " + std::to_string (c.channels) + " channel(s)";
    }

} // namespace

TEST (GoldenRender, ThePhraseRendersToExactlyTheRecordedOutputAndAnalysisAtEveryRateBlockSizeAndPreset)
{
    const bool printGolden = std::getenv ("SQUALION_PRINT_GOLDEN") != nullptr;

    for (const auto& c : goldenRenders)
    {
        const auto result = render (c);
        const double rms = std::sqrt (result.sumOfSquares / static_cast<double> (std::max<size_t> (result.samples, 1)));

        if (printGolden)
        {
            std::printf ("        { %.1f, %d, %d, %d, 0x%016llxull, 0x%016llxull, %.9g },\n", c.sampleRate, c.blockSize, c.preset, c.channels,
                         static_cast<unsigned long long> (result.output.value), static_cast<unsigned long long> (result.analysis.value), rms);
            continue;
        }

        EXPECT_NEAR (rms, c.outputRms, rmsTolerance) << describe (c) << ": RMS of the output";
        EXPECT_EQ (result.output.value, c.outputChecksum) << describe (c) << ": checksum of every output sample";
        EXPECT_EQ (result.analysis.value, c.analysisChecksum) << describe (c) << ": checksum of the published pitch, confidence and state after every block";
    }
}

} // namespace squalion::test
