/*
 * Renders a plucked, held note through FeedbackEngine, or through the whole SignalPath, block by
 * block, and judges what the tone puts above 8 kHz, measured in 1 ms frames. toneOfAHeldNote and
 * outputOfAHeldNote can apply a parameter change at the first block boundary at or after a given
 * time. highFrequencies, energy and decibels turn a rendered tone into energy ratios. The tests
 * compare wander off against wander on, set controls before a step and check the millisecond
 * frames around it against the median frame just before, and measure the saturator's folded
 * harmonics against the tone's own line.
 */
#include "dsp/engine/FeedbackEngine.h"
#include "dsp/engine/SignalPath.h"
#include "spectrum/Spectrum.h"
#include "support/FloatBits.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace squalion
{
namespace
{
    // Every analysis helper converts seconds to samples at this rate, so any tone they measure
    // must have been rendered at 48 kHz; the alias test renders at 44.1 kHz and uses its own
    // spectrum code.
    constexpr double rate = 48000.0;
    constexpr double hfCornerHz = 8000.0;

    // Clamping the ratio at 1e-30 turns a silent numerator into -300 dB instead of minus infinity.
    double decibels (double powerRatio) { return 10.0 * std::log10 (std::max (powerRatio, 1.0e-30)); }

    // Sums squares over the half-open range [from, to) with no bounds check, so callers keep to
    // within x.size().
    double energy (const std::vector<double>& x, size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += x[i] * x[i];
        return sum;
    }

    // Defaults are a 196 Hz note at 48 kHz in 256-sample blocks for 5 s; tests override them by
    // brace initialisation in field order.
    struct HeldNote
    {
        double hz = 196.0;
        double sampleRate = rate;
        int blockSize = 256;
        double seconds = 5.0;
    };

    /** A held note through the engine; change, when given, is applied to the parameters from
        changeAtSeconds on. Returns the tone. */
    std::vector<float> toneOfAHeldNote (const HeldNote& take, EngineParameters parameters, double changeAtSeconds = -1.0,
                                        const std::function<void (EngineParameters&)>& change = {})
    {
        // A 12 s decay keeps the pluck near full level across every take, so the note stays held;
        // 50 ms of silence comes before it.
        test::StringPluck note;
        note.hz = take.hz;
        note.decaySeconds = 12.0;
        auto input = test::silence (test::samplesFor (take.sampleRate, 0.05));
        test::append (input, test::pluckedString (take.sampleRate, note, test::samplesFor (take.sampleRate, take.seconds)));

        // The denormal mode stays set for the whole render and is restored when the scope ends.
        const test::ScopedDenormalMode flush (true);
        auto engine = std::make_unique<FeedbackEngine>();
        const int blockSize = take.blockSize;
        engine->prepare (take.sampleRate, blockSize);
        std::vector<float> wet (input.size());
        // A negative time sets changeAt to the input length, which no block start reaches, so no
        // change runs; 3.0 s at 48 kHz gives sample 144000.
        const auto changeAt = changeAtSeconds >= 0.0 ? static_cast<size_t> (changeAtSeconds * take.sampleRate) : input.size();
        for (size_t start = 0; start < input.size(); start += static_cast<size_t> (blockSize))
        {
            // The change is applied at the start of every block from changeAt on, not once; with
            // 1024-sample blocks, 144000 is not a multiple, so it first lands at 144384, 8 ms
            // late.
            if (start >= changeAt && change)
                change (parameters);
            // The last block is shortened to the samples that remain.
            const int n = static_cast<int> (std::min (input.size() - start, static_cast<size_t> (blockSize)));
            engine->process (input.data() + start, wet.data() + start, n, parameters);
        }
        return wet;
    }

    struct HighFrequencies
    {
        double reTone = 0.0; // dB: energy above the corner against the whole tone's
        double worstMillisecond = 0.0; // dB: the loudest millisecond above the corner against the median one
    };

    HighFrequencies highFrequencies (const std::vector<float>& tone, double fromSeconds, double toSeconds)
    {
        const auto from = static_cast<size_t> (fromSeconds * rate), to = static_cast<size_t> (toSeconds * rate);
        // The whole tone is high-passed before slicing, so the filter's start-up lies before the
        // measured span.
        const auto high = test::highPassed (tone, rate, hfCornerHz);
        std::vector<double> all (tone.begin(), tone.end());

        std::vector<double> frames;
        // 48 samples at 48 kHz; only whole frames are kept, so 2 to 5 s gives 3000 frames.
        const auto frame = static_cast<size_t> (rate / 1000.0);
        for (size_t i = from; i + frame <= to; i += frame)
            frames.push_back (energy (high, i, i + frame));
        auto sorted = frames;
        // nth_element works on a copy so that frames keeps its time order; the median is the upper
        // middle element, and the span must hold at least one frame.
        std::nth_element (sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t> (sorted.size() / 2), sorted.end());
        const double median = sorted[sorted.size() / 2];

        // reTone is high-band energy against full-band energy over the same span; worstMillisecond
        // is the loudest frame against the median frame.
        return { decibels (energy (high, from, to) / energy (all, from, to)), decibels (*std::max_element (frames.begin(), frames.end()) / median) };
    }

    TEST (ToneSmoothness, WanderMovesTheToneWithoutAddingHighFrequencies)
    {
        EngineParameters still, wandering;
        // Both takes share the 0.3 s attack, so the 2 to 5 s span is past the bloom for each and
        // only wander differs.
        still.attackSeconds = wandering.attackSeconds = 0.3f;
        still.wander = 0.0f;
        wandering.wander = 1.0f;
        const auto a = highFrequencies (toneOfAHeldNote ({}, still), 2.0, 5.0);
        const auto b = highFrequencies (toneOfAHeldNote ({}, wandering), 2.0, 5.0);
        std::printf ("[ wander ] above 8 kHz: %.1f dB re the tone at wander 0, %.1f dB at wander 1; loudest millisecond %.1f and %.1f dB over the median\n",
                     a.reTone, b.reTone, a.worstMillisecond, b.worstMillisecond);
        // Full wander may add up to 3 dB of high-band energy relative to the tone, and its worst
        // millisecond may be up to 6 dB above the still take's.
        EXPECT_LE (b.reTone - a.reTone, 3.0) << "energy above 8 kHz with full wander, against none";
        EXPECT_LE (b.worstMillisecond, a.worstMillisecond + 6.0) << "no millisecond of high frequencies stands out";
    }

    // before sets the control's starting value; after is applied at the step and on every later
    // block.
    struct StepCase
    {
        const char* what;
        std::function<void (EngineParameters&)> before, after;
        // Set to false for harmonic-mode switches, which are judged by the -60 dB bound against
        // the tone instead of the 20 dB rise.
        bool continuous = true; // a choice switches the tone to other partials: judged against the tone
    };

    // Gate levels are amplitudes: 20·log10(0.001) = -60 dB and 20·log10(0.1) = -20 dB; harmonic
    // modes follow the order 0 Natural, 1 Fundamental, 2 Octave, 3 Upper Harmonic.
    const StepCase stepCases[] = {
        { "feedback amount 0.2 to 1", [] (EngineParameters& p)
          { p.feedbackAmount = 0.2f; },
          [] (EngineParameters& p)
          { p.feedbackAmount = 1.0f; } },
        { "feedback amount 1 to 0.2", [] (EngineParameters& p)
          { p.feedbackAmount = 1.0f; },
          [] (EngineParameters& p)
          { p.feedbackAmount = 0.2f; } },
        { "growl 0 to 1", [] (EngineParameters& p)
          { p.growl = 0.0f; },
          [] (EngineParameters& p)
          { p.growl = 1.0f; } },
        { "growl 1 to 0", [] (EngineParameters& p)
          { p.growl = 1.0f; },
          [] (EngineParameters& p)
          { p.growl = 0.0f; } },
        { "wander 0 to 1", [] (EngineParameters& p)
          { p.wander = 0.0f; },
          [] (EngineParameters& p)
          { p.wander = 1.0f; } },
        { "wander 1 to 0", [] (EngineParameters& p)
          { p.wander = 1.0f; },
          [] (EngineParameters& p)
          { p.wander = 0.0f; } },
        { "stability 0 to 1", [] (EngineParameters& p)
          { p.stability = 0.0f; },
          [] (EngineParameters& p)
          { p.stability = 1.0f; } },
        { "sensitivity 0 to 1", [] (EngineParameters& p)
          { p.sensitivity = 0.0f; },
          [] (EngineParameters& p)
          { p.sensitivity = 1.0f; } },
        { "attack 0.05 to 8 s", [] (EngineParameters& p)
          { p.attackSeconds = 0.05f; },
          [] (EngineParameters& p)
          { p.attackSeconds = 8.0f; } },
        { "release 0.05 to 6 s", [] (EngineParameters& p)
          { p.releaseSeconds = 0.05f; },
          [] (EngineParameters& p)
          { p.releaseSeconds = 6.0f; } },
        { "gate -60 to -20 dB", [] (EngineParameters& p)
          { p.gateLevel = 0.001f; },
          [] (EngineParameters& p)
          { p.gateLevel = 0.1f; } },
        { "harmonic mode Natural to Octave", [] (EngineParameters& p)
          { p.harmonicMode = 0; },
          [] (EngineParameters& p)
          { p.harmonicMode = 2; },
          false },
        { "harmonic mode Fundamental to Upper Harmonic", [] (EngineParameters& p)
          { p.harmonicMode = 1; },
          [] (EngineParameters& p)
          { p.harmonicMode = 3; },
          false },
    };

    // A control moved at once, mid-sustain (as automation may), never clicks: the high
    // frequencies around the step stay within 20 dB of their level before it. A new harmonic
    // mode moves the tone to other partials, which the filters glide to; what that leaves above
    // 8 kHz stays 60 dB below the tone.
    TEST (ToneSmoothness, AControlThatJumpsMidSustainDoesNotClick)
    {
        constexpr double stepSeconds = 3.0;
        // At 64 samples the step at 144000 falls on a block boundary (block 2250); at 1024 it
        // lands 384 samples late, inside the window checked after it.
        for (const int block : { 64, 1024 })
        {
            for (const auto& c : stepCases)
            {
                EngineParameters parameters;
                parameters.attackSeconds = 0.3f;
                c.before (parameters);
                // 3.5 s of note after the 50 ms lead gives 170400 samples, enough for the window
                // after the 3 s step.
                const auto tone = toneOfAHeldNote ({ 196.0, rate, block, 3.5 }, parameters, stepSeconds, c.after);

                const auto high = test::highPassed (tone, rate, hfCornerHz);
                const auto frame = static_cast<size_t> (rate / 1000.0);
                const auto step = static_cast<size_t> (stepSeconds * rate);
                std::vector<double> before;
                // Baseline frames run from 200 ms before the step up to one frame before it:
                // starts 134400 to 143904, 199 frames, median at index 99.
                for (size_t i = step - static_cast<size_t> (0.2 * rate); i + frame <= step - frame; i += frame)
                    before.push_back (energy (high, i, i + frame));
                std::nth_element (before.begin(), before.begin() + static_cast<std::ptrdiff_t> (before.size() / 2), before.end());
                const double local = before[before.size() / 2];
                double loudest = 0.0;
                // Frames from 5 before the step to 20 after: starts 143760 to 144912, 25 frames,
                // which include the late landing with 1024-sample blocks.
                for (size_t i = step - 5 * frame; i + frame <= step + 20 * frame; i += frame)
                    loudest = std::max (loudest, energy (high, i, i + frame));
                const std::vector<double> all (tone.begin(), tone.end());
                // Full-band energy over the 200 ms before the step divided by 200 gives the mean
                // energy of one 1 ms frame of the tone.
                const double toneFrame = energy (all, step - static_cast<size_t> (0.2 * rate), step) / 200.0;

                const double rise = decibels (loudest / local), reTone = decibels (loudest / toneFrame);
                std::printf ("[ step ] %s, blocks of %d: high frequencies %.1f dB over their level before, %.1f dB re the tone\n", c.what,
                             block, rise, reTone);
                // Continuous controls may raise the high band by up to 20 dB over its median
                // before the step; mode switches must keep their loudest high frame 60 dB below a
                // tone frame.
                if (c.continuous)
                    EXPECT_LE (rise, 20.0) << c.what << ", blocks of " << block;
                else
                    EXPECT_LE (reTone, -60.0) << c.what << ", blocks of " << block;
            }
        }
    }

    /** The same held note through the whole signal path: its output, dry signal and tone. */
    std::vector<float> outputOfAHeldNote (int blockSize, SignalParameters parameters, double changeAtSeconds,
                                          const std::function<void (SignalParameters&)>& change)
    {
        // Same take as the engine test: 196 Hz, 12 s decay, 50 ms lead, 3.5 s of note.
        test::StringPluck note;
        note.hz = 196.0;
        note.decaySeconds = 12.0;
        auto signal = test::silence (test::samplesFor (rate, 0.05));
        test::append (signal, test::pluckedString (rate, note, test::samplesFor (rate, 3.5)));

        // The path is prepared with the starting parameters, so the step below is the first jump
        // it sees.
        auto path = std::make_unique<SignalPath>();
        path->prepare (rate, blockSize, parameters);
        // No negative sentinel here: change is always called from this sample on and must be
        // callable.
        const auto changeAt = static_cast<size_t> (changeAtSeconds * rate);
        for (size_t start = 0; start < signal.size(); start += static_cast<size_t> (blockSize))
        {
            if (start >= changeAt)
                change (parameters);
            // The path writes over the buffer in place, so the returned vector holds what it
            // produced.
            float* channel = signal.data() + start;
            path->process (&channel, 1, 1, static_cast<int> (std::min (signal.size() - start, static_cast<size_t> (blockSize))), parameters);
        }
        return signal;
    }

    // Mix and output gain move in ramps: a jump of either mid-sustain does not click.
    TEST (ToneSmoothness, AMixOrOutputGainJumpMidSustainDoesNotClick)
    {
        // before and after are in the parameter's own units: a 0 to 1 fraction for mix, decibels
        // for output gain.
        struct OutputCase
        {
            const char* what;
            params::Index index;
            float before, after;
        };
        const OutputCase cases[] = {
            { "mix 0 to 1", params::mix, 0.0f, 1.0f },
            { "mix 1 to 0", params::mix, 1.0f, 0.0f },
            { "output gain -18 to +6 dB", params::outputGain, -18.0f, 6.0f },
            { "output gain +6 to -18 dB", params::outputGain, 6.0f, -18.0f },
        };
        constexpr double stepSeconds = 3.0;
        for (const int block : { 64, 1024 })
        {
            for (const auto& c : cases)
            {
                SignalParameters parameters;
                parameters.values[params::attack] = 0.3f;
                // Only the control under test and the attack are set; every other value keeps its
                // default.
                parameters.values[static_cast<size_t> (c.index)] = c.before;
                const auto out = outputOfAHeldNote (block, parameters, stepSeconds, [&c] (SignalParameters& p)
                                                    { p.values[static_cast<size_t> (c.index)] = c.after; });

                const auto high = test::highPassed (out, rate, hfCornerHz);
                const auto frame = static_cast<size_t> (rate / 1000.0);
                const auto step = static_cast<size_t> (stepSeconds * rate);
                std::vector<double> before;
                for (size_t i = step - static_cast<size_t> (0.2 * rate); i + frame <= step - frame; i += frame)
                    before.push_back (energy (high, i, i + frame));
                std::nth_element (before.begin(), before.begin() + static_cast<std::ptrdiff_t> (before.size() / 2), before.end());
                double loudest = 0.0;
                // The window here runs 40 frames past the step (starts 143760 to 145872, 45
                // frames), longer than in the engine test.
                for (size_t i = step - 5 * frame; i + frame <= step + 40 * frame; i += frame)
                    loudest = std::max (loudest, energy (high, i, i + frame));
                // A louder output has louder high frequencies: judged against the level it moves to.
                const double levelChange = c.index == params::outputGain ? static_cast<double> (c.after - c.before) : 0.0;
                // Only a rise in gain is subtracted: -18 to +6 dB takes 24 dB off the measured
                // rise, while +6 to -18 subtracts nothing.
                const double rise = decibels (loudest / before[before.size() / 2]) - std::max (levelChange, 0.0);
                std::printf ("[ step ] %s, blocks of %d: high frequencies %.1f dB over their level\n", c.what, block, rise);
                EXPECT_LE (rise, 20.0) << c.what << ", blocks of " << block;
            }
        }
    }

    // The saturator in the loop makes harmonics of the tone, and those above half the sample rate
    // fold back between them. At the top of the range with everything up, the loudest of those
    // aliases stays far below the tone.
    TEST (ToneSmoothness, TheSaturatorsAliasesStayFarBelowTheTone)
    {
        // Harmonics of E6 pass 22050 Hz from the 17th (about 22415 Hz) on and fold back below
        // Nyquist.
        constexpr double hz = 1318.51, fs = 44100.0; // E6
        EngineParameters parameters;
        parameters.attackSeconds = 0.3f;
        parameters.growl = 1.0f;
        parameters.feedbackAmount = 1.0f;
        parameters.harmonicMode = 1; // Fundamental: one partial, so that every other line is an alias
        parameters.wander = 0.0f; // no modulation sidebands beside the lines
        // 4 s of note after the 50 ms lead at 44.1 kHz, in 256-sample blocks.
        const auto tone = toneOfAHeldNote ({ hz, fs, 256, 4.0 }, parameters);

        const int order = 16;
        // The last 2^16 = 65536 samples (about 1.49 s), taken from the end where the tone has
        // settled; the tone must be at least that long.
        const auto start = tone.size() - (std::size_t { 1 } << order);
        // Peaks are searched from 20 Hz to Nyquist, and the first one returned is taken as the
        // tone.
        const auto peaks = spectrum::spectralPeaks (tone, start, order, fs, 20.0, 0.5 * fs);
        ASSERT_FALSE (peaks.empty());
        const double toneHz = spectrum::refinedFrequencyHz (std::vector<float> (tone.begin() + static_cast<std::ptrdiff_t> (start), tone.end()), fs, peaks.front().hz);
        double loudestAlias = 0.0, aliasHz = 0.0;
        for (const auto& p : peaks)
        {
            const double harmonic = p.hz / toneHz;
            // A peak more than 20 Hz from every whole multiple of the tone counts as an alias: the
            // folded 17th, at 44100 - 22414.7 = 21685.3 Hz, is 16.447 times the tone, 589 Hz off
            // the 16th harmonic.
            if (std::abs (harmonic - std::round (harmonic)) * toneHz > 20.0 && p.amplitude > loudestAlias)
            {
                loudestAlias = p.amplitude;
                aliasHz = p.hz;
            }
        }
        // Amplitudes, so 20·log10; if no peak qualifies, loudestAlias stays 0, which gives minus
        // infinity and passes.
        const double aliasDecibels = 20.0 * std::log10 (loudestAlias / peaks.front().amplitude);
        std::printf ("[ aliasing ] E6, growl 1, feedback 1, 44.1 kHz: the tone at %.1f Hz; the loudest alias at %.1f Hz, %.1f dB re the tone\n",
                     toneHz, aliasHz, aliasDecibels);
        EXPECT_LE (aliasDecibels, -45.0) << "the loudest alias against the tone";
    }
} // namespace
} // namespace squalion
