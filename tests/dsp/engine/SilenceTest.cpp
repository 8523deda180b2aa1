#include "dsp/engine/FeedbackEngine.h"
#include "support/FloatBits.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Digital silence skips the work that cannot change the result. These tests hold the skipping
// engine to the full path bit for bit: every tone sample, the state, the published pitch and
// its confidence after every block, on takes with silent gaps of every kind.

namespace squalion
{
namespace
{
    /** A take and the parameters in force from each of its moments on. */
    struct Take
    {
        std::vector<float> input;
        std::vector<std::pair<double, EngineParameters>> parameters; // (from second, parameters), in time order
    };

    EngineParameters quickBloom()
    {
        EngineParameters p;
        p.attackSeconds = 0.3f;
        p.feedbackAmount = 0.7f;
        return p;
    }

    std::vector<float> note (double rate, double hz, double seconds)
    {
        test::StringPluck pluck;
        pluck.hz = hz;
        pluck.decaySeconds = 3.0;
        return test::pluckedString (rate, pluck, test::samplesFor (rate, seconds));
    }

    /** Notes with a gap shorter than one analysis frame, a gap of exactly one frame (at the
        ring's rate, so decimation included), and a long gap in which the engine settles, with
        negative zeros in it, parameter changes, a few denormal samples, then a last note. The
        gaps end wherever they end, mostly in the middle of a block. */
    Take gapsOfEveryKind (double rate)
    {
        const int decimation = std::max (1, static_cast<int> (std::ceil (rate / 60000.0)));
        Take take;
        auto& x = take.input;
        test::append (x, test::silence (test::samplesFor (rate, 0.013)));
        test::append (x, note (rate, 110.0, 1.4));
        test::append (x, test::silence (test::samplesFor (rate, 0.02)));
        test::append (x, note (rate, 146.83, 0.9));
        test::append (x, test::silence (PitchDetector::frameLength * decimation));
        test::append (x, note (rate, 196.0, 1.0));
        const auto longGap = x.size();
        test::append (x, test::silence (test::samplesFor (rate, 13.0)));
        for (size_t i = longGap + static_cast<size_t> (rate * 11.0); i < longGap + static_cast<size_t> (rate * 11.2); i += 7)
            x[i] = -0.0f;
        const auto denormals = longGap + static_cast<size_t> (rate * 11.5);
        x[denormals] = std::numeric_limits<float>::denorm_min();
        x[denormals + 3] = -1.0e-39f;
        test::append (x, note (rate, 82.41, 1.5));

        const double gapStart = static_cast<double> (longGap) / rate;
        auto changed = quickBloom();
        take.parameters.push_back ({ 0.0, changed });
        changed.feedbackAmount = 0.0f; // stops everything, as a host automating it would
        take.parameters.push_back ({ gapStart + 9.0, changed });
        changed.feedbackAmount = 0.9f;
        changed.wander = 1.0f;
        changed.growl = 0.8f;
        changed.harmonicMode = 2;
        changed.gateLevel = 0.003f;
        changed.stability = 0.9f;
        take.parameters.push_back ({ gapStart + 10.0, changed });
        changed.attackSeconds = 0.1f;
        take.parameters.push_back ({ gapStart + 12.9, changed });
        return take;
    }

    struct BlockRecord
    {
        EngineState state;
        std::uint32_t hz, confidence;
        bool valid;
        std::uint32_t level, steadiness, amplitude, duckEnd; // what the controller was given and decided, the duck
        bool atRest; // the skipping engine skipped all per-sample work

        bool operator== (const BlockRecord& other) const
        {
            return state == other.state && hz == other.hz && confidence == other.confidence && valid == other.valid && level == other.level
                   && steadiness == other.steadiness && amplitude == other.amplitude && duckEnd == other.duckEnd;
        }
    };

    struct Render
    {
        std::vector<float> wet;
        std::vector<BlockRecord> blocks;
        std::vector<size_t> blockEnds;
    };

    Render render (const Take& take, double rate, int blockSize, int announced, bool skipping)
    {
        const test::ScopedDenormalMode flush (true); // as the plug-in runs its blocks
        auto engine = std::make_unique<FeedbackEngine>();
        engine->setSilenceSkipping (skipping);
        engine->prepare (rate, announced);

        Render result;
        result.wet.resize (take.input.size());
        size_t next = 0;
        EngineParameters parameters = take.parameters.front().second;
        for (size_t start = 0; start < take.input.size(); start += static_cast<size_t> (blockSize))
        {
            while (next < take.parameters.size() && take.parameters[next].first * rate <= static_cast<double> (start))
                parameters = take.parameters[next++].second;

            const int n = static_cast<int> (std::min (take.input.size() - start, static_cast<size_t> (blockSize)));
            engine->process (take.input.data() + start, result.wet.data() + start, n, parameters);
            const bool atRest = engine->wasLastBlockAtRest();

            const auto& pitch = engine->getPublishedPitch();
            const auto& frame = engine->getLastFrame();
            result.blocks.push_back ({ engine->getState(), test::bitsOf (pitch.hz), test::bitsOf (pitch.confidence), pitch.valid, test::bitsOf (frame.level),
                                       test::bitsOf (frame.steadiness), test::bitsOf (engine->getController().getAmplitude()),
                                       test::bitsOf (engine->getPickDetector().getDuckEnd()), atRest });
            result.blockEnds.push_back (start + static_cast<size_t> (n));
        }
        return result;
    }

    struct SilenceCase
    {
        double rate;
        int blockSize;
        int announced;
    };

    std::string describe (const SilenceCase& c)
    {
        return std::to_string (static_cast<int> (c.rate)) + " Hz, blocks of " + std::to_string (c.blockSize) + " (" + std::to_string (c.announced)
               + " announced)";
    }

    // Every block size the playing scenarios use, a host delivering more than it announced,
    // and the rates where the pitch ring is decimated by 2 and by 4.
    const SilenceCase silenceCases[] = {
        { 44100.0, 1, 1 },
        { 44100.0, 32, 32 },
        { 44100.0, 64, 64 },
        { 44100.0, 512, 512 },
        { 44100.0, 4096, 4096 },
        { 44100.0, 1024, 256 },
        { 48000.0, 64, 64 },
        { 96000.0, 64, 64 },
        { 96000.0, 512, 512 },
        { 192000.0, 256, 256 },
    };

    class Silence : public ::testing::TestWithParam<SilenceCase>
    {
    };

    TEST_P (Silence, SkippingGivesExactlyTheFullPathsToneStatesAndPitch)
    {
        const auto& c = GetParam();
        const auto take = gapsOfEveryKind (c.rate);
        const auto full = render (take, c.rate, c.blockSize, c.announced, false);
        const auto skipping = render (take, c.rate, c.blockSize, c.announced, true);

        size_t same = 0;
        while (same < full.wet.size() && test::bitsOf (skipping.wet[same]) == test::bitsOf (full.wet[same]))
            ++same;
        EXPECT_EQ (same, full.wet.size()) << describe (c) << ": tone samples before the first that differs from the full path";

        ASSERT_EQ (skipping.blocks.size(), full.blocks.size());
        size_t sameBlocks = 0;
        while (sameBlocks < full.blocks.size() && skipping.blocks[sameBlocks] == full.blocks[sameBlocks])
            ++sameBlocks;
        EXPECT_EQ (sameBlocks, full.blocks.size()) << describe (c) << ": blocks with the full path's state, published pitch, level, steadiness, amplitude and duck before the first that differs";

        // The comparison means something only if the skipping engine did skip: it settles in
        // the long gap and stays settled to its end, but for the denormal samples.
        const auto settledBlocks = std::count_if (skipping.blocks.begin(), skipping.blocks.end(), [] (const BlockRecord& b)
                                                  { return b.atRest; });
        const double settledSeconds = static_cast<double> (settledBlocks) * c.blockSize / c.rate;
        EXPECT_GT (settledSeconds, 3.0) << describe (c) << ": seconds of settled silence";
    }

    INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, Silence, ::testing::ValuesIn (silenceCases),
                              [] (const ::testing::TestParamInfo<SilenceCase>& paramInfo)
                              {
                                  const auto& c = paramInfo.param;
                                  return std::to_string (static_cast<int> (c.rate)) + "Hz_" + std::to_string (c.blockSize) + "_of_" + std::to_string (c.announced);
                              });

} // namespace
} // namespace squalion
