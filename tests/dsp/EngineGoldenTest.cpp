/*
 * Renders one test phrase through the envelope follower, steadiness meter, pitch detector, pick
 * detector, feedback controller and feedback voice, chained block by block, and compares FNV-1a
 * checksums of every wet sample and of each block's states against a recorded table. Each case
 * builds fresh objects, so cases do not affect one another. The phrase comes from test signal
 * helpers and is about 6.05 s long at any rate. With SQUALION_PRINT_GOLDEN set, the test prints
 * table rows in the table's own format instead of checking them.
 */
#include "dsp/AnalysisFrame.h"
#include "dsp/EnvelopeFollower.h"
#include "dsp/FeedbackController.h"
#include "dsp/FeedbackVoice.h"
#include "dsp/PickDetector.h"
#include "dsp/PitchDetector.h"
#include "dsp/SteadinessMeter.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

// Exact renders of every analysis and engine class together, chained the way the block
// driver chains them: each wet sample the voice returns and, after every block, the engine
// state and the pitch the controller was given, pinned by checksums of their bits. Faster
// code must keep every one of them; the RMS beside each checksum says how far a render
// moved when one changes.
//
// The checksums pin this toolchain (Debian 12: GCC 12, glibc 2.36 maths library). After a
// change of compiler or maths library, first check that the RMS values still agree within
// rmsTolerance, then print fresh values with SQUALION_PRINT_GOLDEN=1 and paste them here.

namespace squalion
{
namespace
{
    // One recorded render: the settings it feeds the chain, then the two checksums and the wet RMS
    // it produced.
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
        { 44100.0, 64, 0, 0.35f, 0.35f, 1.5f, 0.5f, 0x867606a05add2089ull, 0x92a52572e32df26dull, 0.191457154 },
        { 44100.0, 16, 0, 0.35f, 0.35f, 0.3f, 0.5f, 0xfbc38696d60f6f55ull, 0xbf0f5895838a7b52ull, 0.22523295 },
        { 48000.0, 256, 1, 0.0f, 0.0f, 0.5f, 0.0f, 0xfb40bbdece632aa7ull, 0xccf3e32f84502f70ull, 0.231882577 },
        { 48000.0, 128, 2, 1.0f, 1.0f, 0.2f, 1.0f, 0xc3dc21cc2da5c220ull, 0x39679aac6dd31bc3ull, 0.290060193 },
        { 96000.0, 512, 3, 0.6f, 0.5f, 1.0f, 0.3f, 0x94b5e2b9a54702edull, 0x2208bdd2b2e6c75bull, 0.220084888 },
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
            test::PluckedNote n;
            n.hz = hz;
            n.decaySeconds = decaySeconds;
            return test::pluckedNote (sampleRate, n, test::samplesFor (sampleRate, seconds));
        };
        auto signal = test::silence (test::samplesFor (sampleRate, 0.05));
        test::append (signal, note (82.41, 1.6, 4.0));
        test::append (signal, note (82.41, 0.9, 4.0));
        test::append (signal, note (110.0, 1.2, 3.0));
        test::append (signal, note (196.0, 0.8, 0.15));
        test::append (signal, test::silence (test::samplesFor (sampleRate, 1.5)));
        return signal;
    }

    /** FNV-1a over 32-bit words. */
    struct Checksum
    {
        // FNV-1a's 64-bit offset basis, so an empty checksum equals the standard hash of no bytes.
        std::uint64_t value = 14695981039346656037ull;

        void add (std::uint32_t word)
        {
            // Feeds the word's bytes least significant first, so the hash does not depend on the
            // machine's byte order.
            for (int byte = 0; byte < 4; ++byte)
            {
                value ^= (word >> (8 * byte)) & 0xFFu;
                value *= 1099511628211ull;
            }
        }

        void add (float x)
        {
            std::uint32_t bits = 0;
            // Hashes the float's exact bit pattern, so -0.0f and 0.0f, or two NaNs with different
            // payloads, give different checksums.
            std::memcpy (&bits, &x, sizeof bits);
            add (bits);
        }
    };

    /** Flushes denormals for its lifetime, as the block driver does. */
    struct ScopedFlushDenormals
    {
#if defined(__SSE2__)
        ScopedFlushDenormals() : saved (_mm_getcsr())
        {
            // Sets the SSE control bits that flush denormals, keeping the old control word so the
            // destructor can restore it exactly.
            _mm_setcsr (saved | 0x8040u);
        }
        ~ScopedFlushDenormals() { _mm_setcsr (saved); }
        unsigned saved;
#endif
    };

    struct Render
    {
        Checksum wet, states;
        double sumOfSquares = 0.0;
        size_t samples = 0;
    };

    Render render (const EngineCase& c)
    {
        // Without flushing, denormal samples in decaying tails would round differently from the
        // block driver and move the checksums.
        const ScopedFlushDenormals flush;

        EnvelopeFollower envelope;
        SteadinessMeter meter;
        auto pitch = std::make_unique<PitchDetector>();
        PickDetector pick;
        FeedbackController controller;
        auto voice = std::make_unique<FeedbackVoice>();
        envelope.prepare (c.sampleRate, 0.005f, 0.1f);
        meter.prepare (c.sampleRate);
        pitch->prepare (c.sampleRate);
        pick.prepare (c.sampleRate);
        controller.prepare (c.sampleRate);
        voice->prepare (c.sampleRate);

        // The driver's pitch scheduling (the block driver's own tests pin these numbers).
        const int analysisHop = static_cast<int> (c.sampleRate * 0.011600000381469727);
        // For example, at 44100 Hz with 64-sample blocks a block lasts 1.451 ms, giving 7.99
        // blocks per hop and a lag budget of ceil(1024 / 7.99) = 129. At 48000 Hz with 256-sample
        // blocks the budget is 471.
        const double blocksPerHop = std::max (static_cast<double> (11.6f) / (c.blockSize * 1000.0 / c.sampleRate), 1.0);
        const int lagBudget = std::clamp (static_cast<int> (std::ceil (1024.0 / blocksPerHop)), 16, 1024);
        // Starting at a full hop makes the first block start an analysis at once.
        int hopCounter = analysisHop;

        const auto input = phrase (c.sampleRate);
        AnalysisFrame frame;
        Render result;

        // Only whole blocks are processed. A trailing partial block is dropped, so the sample
        // count is a multiple of the block size.
        for (size_t start = 0; start + static_cast<size_t> (c.blockSize) <= input.size(); start += static_cast<size_t> (c.blockSize))
        {
            const float* const x = input.data() + start;
            float level = 0.0f;
            float steadiness = 0.0f;
            for (int i = 0; i < c.blockSize; ++i)
            {
                // The level is the block's peak envelope, but the steadiness kept is the meter's
                // value after the block's last sample.
                const float e = envelope.processSample (x[i]);
                level = std::max (level, e);
                steadiness = meter.processSample (e);
                pitch->pushSample (x[i]);
                pick.processSample (x[i]);
            }

            hopCounter += c.blockSize;
            // A new analysis starts only once the previous one is finished and at least a hop of
            // samples has passed since the last start.
            if (pitch->isIdle() && hopCounter >= analysisHop)
            {
                pitch->startAnalysis();
                hopCounter = 0;
            }
            // The analysis runs a bounded amount per block; the frame's pitch fields change only
            // on a block where advance returns true and otherwise keep their earlier values.
            if (! pitch->isIdle() && pitch->advance (lagBudget))
            {
                frame.pitchHz = pitch->getPublishedHz();
                frame.pitchValid = pitch->isPublishedValid();
                frame.pitchConfidence = pitch->getConfidence();
            }

            pick.processBlock (level, steadiness, gateLevel, c.blockSize);
            frame.steadiness = steadiness;
            frame.level = level;
            frame.pickRelease = pick.isPickRelease();
            frame.pickOnset = pick.isPickOnset();
            frame.sensitivity = sensitivity;
            frame.stability = c.stability;
            frame.feedbackAmount = feedbackAmount;
            frame.attackSeconds = c.attackSeconds;
            frame.releaseSeconds = releaseSeconds;
            frame.gateLevel = gateLevel;

            // Tracking is cleared before the controller on a pick onset, and again after it if the
            // controller has returned to idle.
            if (frame.pickOnset)
                pitch->clearTracking();
            controller.processBlock (frame, c.blockSize);
            if (controller.getState() == EngineState::Idle)
                pitch->clearTracking();
            // The pick duck is reset only when a bloom has started and no pick event is recent.
            if (controller.isBloomStarted() && ! pick.isRecentEvent())
                pick.resetDuck();

            // The voice settings are reapplied every block before beginBlock, as the driver does
            // when parameters may have changed.
            voice->setGrowlAndWander (c.growl, c.wander);
            voice->setAttackTime (c.attackSeconds);
            voice->beginBlock (controller, c.mode, c.stability, c.blockSize);

            for (int i = 0; i < c.blockSize; ++i)
            {
                const float wet = voice->processSample (x[i], controller);
                result.wet.add (wet);
                result.sumOfSquares += static_cast<double> (wet) * static_cast<double> (wet);
                ++result.samples;
            }

            // Seven values per block enter the state checksum in this fixed order; reordering them
            // changes every recorded value.
            result.states.add (static_cast<std::uint32_t> (controller.getState()));
            result.states.add (frame.pitchHz);
            result.states.add (frame.pitchConfidence);
            result.states.add (controller.getAmplitude());
            result.states.add (pick.getDuckEnd());
            result.states.add (steadiness);
            result.states.add (level);
        }
        return result;
    }

    /** The shortest C++ literal that reads back as x: "0.35f", "1.0f". */
    std::string floatLiteral (float x)
    {
        char text[32];
        // Nine significant digits always round-trip a float, so the loop ends with a text that
        // reads back exactly. For example, 0.35f fails at "%.1g" ("0.3") and stops at "0.35".
        for (int digits = 1; digits <= 9; ++digits)
        {
            std::snprintf (text, sizeof text, "%.*g", digits, static_cast<double> (x));
            if (std::strtof (text, nullptr) == x)
                break;
        }
        std::string literal (text);
        // Integer-looking text such as "1" from 1.0f gets ".0" so the suffix makes a valid float
        // literal, "1.0f".
        if (literal.find_first_of (".e") == std::string::npos)
            literal += ".0";
        return literal + "f";
    }

    std::string describe (const EngineCase& c)
    {
        // The mode is an integer type, so it prints as a number rather than as a character.
        return std::to_string (c.sampleRate) + " Hz, blocks of " + std::to_string (c.blockSize) + ", mode " + std::to_string (c.mode)
               + ", wander " + std::to_string (c.wander) + ", growl " + std::to_string (c.growl);
    }

} // namespace

TEST (EngineGolden, APhraseThroughEveryClassGivesExactlyTheRecordedWetSignalAndStates)
{
    const bool printGolden = std::getenv ("SQUALION_PRINT_GOLDEN") != nullptr;

    for (const auto& c : engineCases)
    {
        const auto result = render (c);
        // The max with 1 keeps a render with no whole block from dividing by zero.
        const double rms = std::sqrt (result.sumOfSquares / static_cast<double> (std::max<size_t> (result.samples, 1)));

        if (printGolden)
        {
            std::printf ("        { %.1f, %d, %d, %s, %s, %s, %s, 0x%016llxull, 0x%016llxull, %.9g },\n", c.sampleRate, c.blockSize,
                         static_cast<int> (c.mode), floatLiteral (c.wander).c_str(), floatLiteral (c.growl).c_str(),
                         floatLiteral (c.attackSeconds).c_str(), floatLiteral (c.stability).c_str(),
                         static_cast<unsigned long long> (result.wet.value), static_cast<unsigned long long> (result.states.value), rms);
            // In printing mode nothing is checked, so fresh values can be taken even when every
            // case now fails.
            continue;
        }

        EXPECT_GT (rms, 0.01) << describe (c) << ": the phrase makes the voice sound";
        // The RMS is checked before the checksums so a failure shows how far the render moved as
        // well as that it changed.
        EXPECT_NEAR (rms, c.wetRms, rmsTolerance) << describe (c) << ": RMS of the wet signal";
        EXPECT_EQ (result.wet.value, c.wetChecksum) << describe (c) << ": checksum of every wet sample";
        EXPECT_EQ (result.states.value, c.stateChecksum) << describe (c) << ": checksum of the states and analysis results after every block";
    }
}

} // namespace squalion
