#include "dsp/engine/SignalPath.h"
#include "support/FloatBits.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace squalion
{
namespace
{
    constexpr double rate = 48000.0;

    SignalParameters withValue (params::Index index, float value, SignalParameters parameters = {})
    {
        parameters.values[static_cast<size_t> (index)] = value;
        return parameters;
    }

    /** Channels of a block, in place, as a host hands them over. */
    struct Block
    {
        explicit Block (const std::vector<std::vector<float>>& signals) : data (signals)
        {
            for (auto& channel : data)
                pointers.push_back (channel.data());
        }
        std::vector<std::vector<float>> data;
        std::vector<float*> pointers;
    };

    /** Runs the channels through a prepared path in blocks of blockSize; returns what it wrote. */
    std::vector<std::vector<float>> run (SignalPath& path, std::vector<std::vector<float>> channels, int numInputs, int numOutputs,
                                         int blockSize, const SignalParameters& parameters = {})
    {
        const size_t length = channels.front().size();
        for (size_t start = 0; start < length; start += static_cast<size_t> (blockSize))
        {
            const auto n = std::min (static_cast<size_t> (blockSize), length - start);
            std::vector<float*> pointers;
            for (auto& channel : channels)
                pointers.push_back (channel.data() + start);
            path.process (pointers.data(), numInputs, numOutputs, static_cast<int> (n), parameters);
        }
        return channels;
    }

    std::vector<float> heldNote (double seconds)
    {
        test::StringPluck note;
        note.hz = 196.0;
        note.decaySeconds = 8.0;
        auto signal = test::silence (test::samplesFor (rate, 0.05));
        test::append (signal, test::pluckedString (rate, note, test::samplesFor (rate, seconds)));
        return signal;
    }

    struct ChannelCase
    {
        int inputs, outputs;
        const char* what;
    };

    // The same note in one input, or in both inputs of a stereo pair, gives the same tone: the
    // analysis hears the inputs' average; every output carries its own dry signal plus that tone.
    TEST (SignalPath, EveryOutputCarriesItsOwnDrySignalAndTheOneTone)
    {
        const auto note = heldNote (2.5);
        const auto parameters = withValue (params::attack, 0.3f);
        auto monoPath = std::make_unique<SignalPath>();
        monoPath->prepare (rate, 256, parameters);
        const auto mono = run (*monoPath, { note }, 1, 1, 256, parameters);

        const ChannelCase cases[] = { { 1, 2, "mono in, stereo out" }, { 2, 2, "stereo in, stereo out" } };
        for (const auto& c : cases)
        {
            auto path = std::make_unique<SignalPath>();
            path->prepare (rate, 256, parameters);
            const auto out = run (*path, { note, c.inputs == 2 ? note : std::vector<float> (note.size(), 0.0f) }, c.inputs, c.outputs, 256, parameters);
            EXPECT_EQ (out[0], mono[0]) << c.what << ": the first output is the mono output";
            EXPECT_EQ (out[1], mono[0]) << c.what << ": the second output carries the same dry signal and tone";
        }

        // Stereo with the note on the left only: the right output is the tone alone.
        auto path = std::make_unique<SignalPath>();
        path->prepare (rate, 256, parameters);
        const auto out = run (*path, { note, std::vector<float> (note.size(), 0.0f) }, 2, 2, 256, parameters);
        EXPECT_EQ (path->getState(), EngineState::Sustain) << "the note at half level in the average still sustains";
        const auto halfway = note.size() - 4800;
        double leftDifference = 0.0;
        for (size_t i = halfway; i < note.size(); ++i)
            leftDifference = std::max (leftDifference, std::abs (static_cast<double> (out[0][i] - out[1][i]) - 1.0 * static_cast<double> (note[i])));
        EXPECT_LT (leftDifference, 1.0e-6) << "left minus right is the left's dry signal (additive law, unity gain)";
    }

    // However long a host says its blocks will be, the path holds no more than the longest
    // block the engine judges at once, and runs a longer block in pieces of that length.
    TEST (SignalPath, AnyAnnouncedBlockLengthIsPreparedAndALongerBlockRunsAsItsPieces)
    {
        constexpr int piece = FeedbackEngine::longestJudgedBlock;
        constexpr int block = 3 * piece; // its pieces are the blocks of the other path
        const auto note = heldNote (3.0);
        const auto parameters = withValue (params::attack, 0.3f);
        auto whole = std::make_unique<SignalPath>();
        auto pieces = std::make_unique<SignalPath>();
        whole->prepare (rate, std::numeric_limits<int>::max(), parameters);
        pieces->prepare (rate, std::numeric_limits<int>::max(), parameters);
        const auto left = note;
        std::vector<float> right (note.size());
        for (size_t i = 0; i < right.size(); ++i)
            right[i] = -0.5f * note[i];
        const auto wholeOut = run (*whole, { left, right }, 2, 2, block, parameters);
        const auto piecesOut = run (*pieces, { left, right }, 2, 2, piece, parameters);
        EXPECT_EQ (whole->getState(), EngineState::Sustain) << "the note sustains in blocks of " << block;
        EXPECT_EQ (wholeOut, piecesOut) << "blocks of " << block << " against the same samples in blocks of " << piece;
    }

    /** The note through a 1-in, 1-out path until it sustains, then 0.2 s of silence as the
        given channels: inputs input channels holding zeros, outputs output channels, the first
        outputs of them holding what the host left there, shared or not. Returns output 0. */
    std::vector<float> sustainThenSilence (int inputs, int outputs, bool shared, float leftOver)
    {
        const auto note = heldNote (2.5);
        const auto parameters = withValue (params::attack, 0.3f);
        auto path = std::make_unique<SignalPath>();
        path->prepare (rate, 256, parameters);
        run (*path, { note }, 1, 1, 256, parameters);
        EXPECT_EQ (path->getState(), EngineState::Sustain) << "the note sustains";

        std::vector<float> out;
        std::vector<float> a (256), b (256);
        for (int block = 0; block < 40; ++block)
        {
            std::fill (a.begin(), a.end(), inputs > 0 ? 0.0f : leftOver);
            std::fill (b.begin(), b.end(), inputs > 1 ? 0.0f : leftOver);
            float* channels[] = { a.data(), shared ? a.data() : b.data() };
            path->process (channels, inputs, outputs, 256, parameters);
            out.insert (out.end(), a.begin(), a.end());
        }
        return out;
    }

    struct SilenceCase
    {
        int inputs, outputs;
        bool shared;
        float leftOver;
        const char* what;
    };

    // Without an input there is no dry signal: whatever a host left in its output channels is
    // not heard, and channels that share one buffer get the output once, not twice.
    TEST (SignalPath, OutputsCarryOnlyTheirOwnDrySignalWhateverTheChannelsHold)
    {
        const auto expected = sustainThenSilence (1, 1, false, 0.0f);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const SilenceCase cases[] = {
            { 0, 1, false, 0.9f, "no input, one output that held 0.9" },
            { 0, 1, false, nan, "no input, one output that held NaN" },
            { 0, 2, false, 0.9f, "no input, two outputs that held 0.9" },
            { 1, 2, true, 0.0f, "one input, two outputs in one buffer" },
            { 2, 2, true, 0.0f, "two inputs and two outputs in one buffer" },
            { 2, 2, false, 0.0f, "two inputs and two outputs" },
        };
        for (const auto& c : cases)
        {
            const auto out = sustainThenSilence (c.inputs, c.outputs, c.shared, c.leftOver);
            size_t same = 0;
            while (same < out.size() && test::bitsOf (out[same]) == test::bitsOf (expected[same]))
                ++same;
            EXPECT_EQ (same, out.size()) << c.what << ": samples of the ringing tone before the first that differs from a silent mono input's";
        }
    }

    TEST (SignalPath, ABlockOfNoSamplesChangesNothing)
    {
        const auto note = heldNote (2.0);
        auto a = std::make_unique<SignalPath>();
        auto b = std::make_unique<SignalPath>();
        a->prepare (rate, 128, {});
        b->prepare (rate, 128, {});
        std::vector<float> outA = note, outB = note;
        for (size_t start = 0; start < note.size(); start += 128)
        {
            const int n = static_cast<int> (std::min<size_t> (128, note.size() - start));
            float* pa = outA.data() + start;
            float* pb = outB.data() + start;
            a->process (&pa, 1, 1, n, {});
            b->process (&pb, 1, 1, 0, withValue (params::mix, 1.0f)); // nothing, even with other controls
            b->process (&pb, 1, 1, n, {});
        }
        EXPECT_EQ (outA, outB) << "empty blocks between the blocks";
    }

    TEST (SignalPath, NonFiniteSamplesAreDropoutsAndHotOnesAreLimitedNotCut)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        auto path = std::make_unique<SignalPath>();
        const auto dryOnly = withValue (params::mix, 0.0f);
        path->prepare (rate, 8, dryOnly);
        Block block ({ { 0.5f, nan, -inf, inf, 1000.0f, -3.0e38f, 0.25f, 0.0f } });
        path->process (block.pointers.data(), 1, 1, 8, dryOnly);
        const float limited = OutputStage::largestLimitedMagnitude;
        const float expected[] = { 0.5f, 0.0f, 0.0f, 0.0f, limited, -limited, 0.25f, 0.0f };
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ (block.data[0][i], expected[i]) << "sample " << i;
    }

    TEST (SignalPath, ANonFiniteControlPlaysItsDefault)
    {
        const auto note = heldNote (2.0);
        auto a = std::make_unique<SignalPath>();
        auto b = std::make_unique<SignalPath>();
        SignalParameters broken;
        for (auto& v : broken.values)
            v = std::numeric_limits<float>::quiet_NaN();
        a->prepare (rate, 256, {});
        b->prepare (rate, 256, broken);
        EXPECT_EQ (run (*a, { note }, 1, 1, 256), run (*b, { note }, 1, 1, 256, broken));
    }

    // The path's controls come from anywhere (a host, the render tool, a page): one outside its
    // range plays the range's nearest end, never a tone or gain the controls cannot reach.
    TEST (SignalPath, AControlOutsideItsRangePlaysTheNearestEndOfTheRange)
    {
        const auto note = heldNote (2.0);
        for (const bool above : { false, true })
        {
            SignalParameters beyond, atTheEnd;
            for (size_t i = 0; i < params::table.size(); ++i)
            {
                const auto& spec = params::table[i];
                beyond.values[i] = above ? 1.0e30f : -1.0e30f;
                atTheEnd.values[i] = above ? spec.end : spec.start;
            }
            // Above: 1e30 of everything (+1e30 dB of output gain); below: -1e30 (a negative release).
            auto a = std::make_unique<SignalPath>();
            auto b = std::make_unique<SignalPath>();
            a->prepare (rate, 256, beyond);
            b->prepare (rate, 256, atTheEnd);
            const auto out = run (*a, { note }, 1, 1, 256, beyond);
            const auto expected = run (*b, { note }, 1, 1, 256, atTheEnd);
            size_t same = 0;
            while (same < note.size() && test::bitsOf (out[0][same]) == test::bitsOf (expected[0][same]))
                ++same;
            EXPECT_EQ (same, note.size()) << (above ? "every control far above its range" : "every control far below its range")
                                          << ": samples before the first that differs from every control at that end";
        }
    }

    /** The output of a constant dry input of 0.25, for which the engine plays no tone. */
    std::vector<float> constantThrough (SignalPath& path, const std::vector<std::pair<int, SignalParameters>>& blocks)
    {
        std::vector<float> out;
        for (const auto& [n, parameters] : blocks)
        {
            std::vector<float> samples (static_cast<size_t> (n), 0.25f);
            float* p = samples.data();
            path.process (&p, 1, 1, n, parameters);
            out.insert (out.end(), samples.begin(), samples.end());
        }
        return out;
    }

    // The mix and the output gain move in straight 20 ms ramps, sample by sample across blocks,
    // from wherever they stand; a new prepare starts them at the current controls.
    TEST (SignalPath, MixAndGainMoveInTwentyMillisecondRampsAcrossBlocks)
    {
        const auto quieter = withValue (params::outputGain, -6.0f);
        const auto crossfadeHalf = []
        {
            auto p = withValue (params::mix, 0.25f);
            p.crossfadeMix = true;
            return p;
        }();

        auto path = std::make_unique<SignalPath>();
        path->prepare (rate, 512, {});
        const int rampSteps = static_cast<int> (std::floor (SignalPath::rampSeconds * rate));
        const auto out = constantThrough (*path, { { 100, {} }, { 300, quieter }, { 1000, quieter }, { 700, crossfadeHalf } });

        LinearRamp gain, mix;
        gain.reset (rate, SignalPath::rampSeconds);
        mix.reset (rate, SignalPath::rampSeconds);
        gain.setCurrentAndTargetValue (1.0f);
        mix.setCurrentAndTargetValue (0.5f);
        for (size_t i = 0; i < out.size(); ++i)
        {
            if (i == 100)
                gain.setTargetValue (decibelsToGain (-6.0f));
            if (i == 1400)
            {
                gain.setTargetValue (1.0f);
                mix.setTargetValue (0.25f);
            }
            const float g = gain.getNextValue(), m = mix.getNextValue();
            const float dryGain = i >= 1400 ? 1.0f - m : 1.0f;
            ASSERT_EQ (out[i], dryGain * 0.25f * g) << "sample " << i;
        }
        EXPECT_EQ (out[100 + static_cast<size_t> (rampSteps) - 1], 0.25f * decibelsToGain (-6.0f)) << "the gain ramp lands after 20 ms";

        // Prepared again mid-ramp: no ramp, the current controls at once.
        auto again = std::make_unique<SignalPath>();
        again->prepare (rate, 512, {});
        constantThrough (*again, { { 100, quieter } });
        again->prepare (rate, 512, quieter);
        const auto after = constantThrough (*again, { { 10, quieter } });
        for (const float y : after)
            EXPECT_EQ (y, 0.25f * decibelsToGain (-6.0f)) << "a prepare starts the ramps at the current controls";
    }
} // namespace
} // namespace squalion
