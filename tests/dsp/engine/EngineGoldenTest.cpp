#include "dsp/engine/FeedbackEngine.h"
#include "support/Checksum.h"
#include "support/FloatBits.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

// Exact renders of the whole engine, block by block: each sample of the feedback tone it
// returns (faded by the pick duck, as the output stage receives it) and, after every block,
// the engine state and what the controller was given, pinned by checksums of their bits.
// Faster code must keep every one of them; the RMS beside each checksum says how far a
// render moved when one changes.
//
// The checksums pin this toolchain (Debian 12: GCC 12, glibc 2.36 maths library). After a
// change of compiler or maths library, first check that the RMS values still agree within
// rmsTolerance, then print fresh values with SQUALION_PRINT_GOLDEN=1 and paste them here.

namespace squalion
{
namespace
{
    struct EngineCase
    {
        double sampleRate;
        int blockSize;
        std::uint8_t mode;
        float wander;
        float growl;
        float attackSeconds;
        float stability;
        std::uint64_t wetChecksum;
        std::uint64_t stateChecksum;
        double wetRms;
    };

    // Refresh with SQUALION_PRINT_GOLDEN=1 (see above).
    const EngineCase engineCases[] = {
        { 44100.0, 64, 0, 0.35f, 0.35f, 1.5f, 0.5f, 0x44a988e06ff169edull, 0x2551b2da13394cd4ull, 0.105292026 },
        { 44100.0, 16, 0, 0.35f, 0.35f, 0.3f, 0.5f, 0x5225ddf2c80863ddull, 0x458fc94612128398ull, 0.172626228 },
        { 48000.0, 256, 1, 0.0f, 0.0f, 0.5f, 0.0f, 0x8131bcb05a9bf030ull, 0xf51a48a90902ce73ull, 0.188092633 },
        { 48000.0, 128, 2, 1.0f, 1.0f, 0.2f, 1.0f, 0xaf1cb590d2d41f1eull, 0xed2267d7183bb8d0ull, 0.198106389 },
        { 96000.0, 512, 3, 0.6f, 0.5f, 1.0f, 0.3f, 0xb286a132ca977b30ull, 0x73b1f26dbdbda673ull, 0.149842864 },
    };

    constexpr double rmsTolerance = 1.0e-6;

    // The plug-in's defaults for what the cases do not set.
    constexpr float feedbackAmount = 0.8f;
    constexpr float sensitivity = 0.6f;
    constexpr float releaseSeconds = 0.6f;
    constexpr float gateLevel = 0.01f; // -40 dB

    /** Notes picked, held, re-picked, changed, left to die and followed by silence. */
    std::vector<float> phrase (double sampleRate)
    {
        const auto note = [sampleRate] (double hz, double seconds, double decaySeconds)
        {
            test::StringPluck n;
            n.hz = hz;
            n.decaySeconds = decaySeconds;
            return test::pluckedString (sampleRate, n, test::samplesFor (sampleRate, seconds));
        };
        auto signal = test::silence (test::samplesFor (sampleRate, 0.05));
        test::append (signal, note (82.41, 1.6, 4.0));
        test::append (signal, note (82.41, 0.9, 4.0));
        test::append (signal, note (110.0, 1.2, 3.0));
        test::append (signal, note (196.0, 0.8, 0.15));
        test::append (signal, test::silence (test::samplesFor (sampleRate, 1.5)));
        return signal;
    }

    struct Render
    {
        test::Checksum wet, states;
        double sumOfSquares = 0.0;
        size_t samples = 0;
    };

    Render render (const EngineCase& c)
    {
        const test::ScopedDenormalMode flush (true); // as the plug-in runs its blocks

        auto engine = std::make_unique<FeedbackEngine>();
        engine->prepare (c.sampleRate, c.blockSize);

        EngineParameters parameters;
        parameters.feedbackAmount = feedbackAmount;
        parameters.sensitivity = sensitivity;
        parameters.attackSeconds = c.attackSeconds;
        parameters.releaseSeconds = releaseSeconds;
        parameters.harmonicMode = c.mode;
        parameters.gateLevel = gateLevel;
        parameters.stability = c.stability;
        parameters.growl = c.growl;
        parameters.wander = c.wander;

        const auto input = phrase (c.sampleRate);
        std::vector<float> wet (static_cast<size_t> (c.blockSize));
        Render result;

        for (size_t start = 0; start + static_cast<size_t> (c.blockSize) <= input.size(); start += static_cast<size_t> (c.blockSize))
        {
            engine->process (input.data() + start, wet.data(), c.blockSize, parameters);

            for (const float y : wet)
            {
                result.wet.add (y);
                result.sumOfSquares += static_cast<double> (y) * static_cast<double> (y);
                ++result.samples;
            }

            const auto& frame = engine->getLastFrame();
            result.states.add (static_cast<std::uint32_t> (engine->getState()));
            result.states.add (frame.pitchHz);
            result.states.add (frame.pitchConfidence);
            result.states.add (engine->getController().getAmplitude());
            result.states.add (engine->getPickDetector().getDuckEnd());
            result.states.add (frame.steadiness);
            result.states.add (frame.level);
        }
        return result;
    }

    /** The shortest C++ literal that reads back as x: "0.35f", "1.0f". */
    std::string floatLiteral (float x)
    {
        char text[32];
        for (int digits = 1; digits <= 9; ++digits)
        {
            std::snprintf (text, sizeof text, "%.*g", digits, static_cast<double> (x));
            if (std::strtof (text, nullptr) == x)
                break;
        }
        std::string literal (text);
        if (literal.find_first_of (".e") == std::string::npos)
            literal += ".0";
        return literal + "f";
    }

    std::string describe (const EngineCase& c)
    {
        return std::to_string (c.sampleRate) + " Hz, blocks of " + std::to_string (c.blockSize) + ", mode " + std::to_string (c.mode)
               + ", wander " + std::to_string (c.wander) + ", growl " + std::to_string (c.growl);
    }

} // namespace

TEST (EngineGolden, APhraseThroughTheEngineGivesExactlyTheRecordedToneAndStates)
{
    const bool printGolden = std::getenv ("SQUALION_PRINT_GOLDEN") != nullptr;

    for (const auto& c : engineCases)
    {
        const auto result = render (c);
        const double rms = std::sqrt (result.sumOfSquares / static_cast<double> (std::max<size_t> (result.samples, 1)));

        if (printGolden)
        {
            std::printf ("        { %.1f, %d, %d, %s, %s, %s, %s, 0x%016llxull, 0x%016llxull, %.9g },\n", c.sampleRate, c.blockSize,
                         static_cast<int> (c.mode), floatLiteral (c.wander).c_str(), floatLiteral (c.growl).c_str(),
                         floatLiteral (c.attackSeconds).c_str(), floatLiteral (c.stability).c_str(),
                         static_cast<unsigned long long> (result.wet.value), static_cast<unsigned long long> (result.states.value), rms);
            continue;
        }

        EXPECT_GT (rms, 0.01) << describe (c) << ": the phrase makes the voice sound";
        EXPECT_NEAR (rms, c.wetRms, rmsTolerance) << describe (c) << ": RMS of the wet signal";
        EXPECT_EQ (result.wet.value, c.wetChecksum) << describe (c) << ": checksum of every wet sample";
        EXPECT_EQ (result.states.value, c.stateChecksum) << describe (c) << ": checksum of the states and analysis results after every block";
    }
}

} // namespace squalion
