#include "plugin/ProcessorHarness.h"

#include <cctype>
#include <cfloat>
#include <limits>

namespace squalion::test
{
namespace
{
    constexpr double fs = 48000.0;
    constexpr int blockSize = 256;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    /** Blooms within a second, so that the voice is ringing when a bad block arrives. */
    void configureQuickBloom (PluginProcessor& processor)
    {
        setParameter (processor, "attack", 0.1f);
        setParameter (processor, "feedback_amount", 0.6f);
        setParameter (processor, "mix", 1.0f);
    }

    /** Uniform noise of the given peak from the minimal-standard generator. */
    std::vector<float> whiteNoiseBlock (int numSamples, float peak)
    {
        return whiteNoise (numSamples, peak, 4242u);
    }

    /** Index of the first sample that is not finite; -1 when all are. */
    std::int64_t firstNonFinite (const std::vector<float>& samples)
    {
        for (size_t i = 0; i < samples.size(); ++i)
            if (! std::isfinite (samples[i]))
                return static_cast<std::int64_t> (i);
        return -1;
    }

    /** True when some block locked a target within 2 % of the given pitch. */
    bool lockedNear (const RunResult& result, double hz)
    {
        for (const auto& b : result.blocks)
            if (b.locked && std::abs (static_cast<double> (b.targetHz) - hz) < 0.02 * hz)
                return true;
        return false;
    }

    /** One block straight from the "host", with every input channel filled by fill(channel, i). */
    template <typename Fill>
    std::vector<std::vector<float>> deliverBlock (PluginProcessor& processor, int numSamples, Fill&& fill)
    {
        const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, numSamples);
        buffer.clear();
        for (int ch = 0; ch < processor.getTotalNumInputChannels(); ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, fill (ch, i));

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        std::vector<std::vector<float>> outputs;
        for (int ch = 0; ch < processor.getTotalNumOutputChannels(); ++ch)
            outputs.emplace_back (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + numSamples);
        return outputs;
    }

    struct PoisonCase
    {
        const char* description;
        float value;
        bool wholeBlock; // else one sample in the middle of the block
        int inputs; // 2: stereo in and out, the bad value in the right channel only
        double pickAfterSeconds = 0.1; // silence before the next note
    };

    const PoisonCase poisonCases[] = {
        { "one quiet NaN", nan, false, 1 },
        { "a block of quiet NaN", nan, true, 1 },
        { "one signalling NaN", std::numeric_limits<float>::signaling_NaN(), false, 1 },
        { "one +infinity", infinity, false, 1 },
        { "a block of -infinity", -infinity, true, 1 },
        { "NaN in the right channel of a stereo input", nan, true, 2 },
        { "+infinity in the right channel of a stereo input", infinity, false, 2 },
        // Hot but finite: loud audio, not a fault. The analysis hears it held at +30 dBFS,
        // and the next note locks once the envelope has decayed from there.
        { "one -1e30", -1.0e30f, false, 1 },
        { "a block at the analysis limit", 32.0f, true, 1, 2.0 },
        { "a block at minus the analysis limit", -32.0f, true, 1, 2.0 },
        { "a block of 1e5", 1.0e5f, true, 1, 2.0 },
        { "a block of 1e30", 1.0e30f, true, 1, 2.0 },
        { "a block of the largest float", FLT_MAX, true, 1, 2.0 },
        { "1e30 in the right channel of a stereo input", 1.0e30f, true, 2, 2.0 },
    };

    class PoisonedInput : public ::testing::TestWithParam<PoisonCase>
    {
    };

    TEST_P (PoisonedInput, LeavesEveryOutputSampleFiniteAndTheNextNoteLocks)
    {
        const auto& c = GetParam();
        PluginProcessor processor;
        ASSERT_TRUE (setLayout (processor, c.inputs, c.inputs)) << "accepted layout";
        configureQuickBloom (processor);
        processor.prepareToPlay (fs, blockSize);

        const auto first = renderNotes ({ { 0.05, 110.0, 4.0, 0.25f } }, fs, 1.2);
        const auto before = runProcessor (processor, first, {}, fs, blockSize, 0, false);
        ASSERT_EQ (before.stateAt (static_cast<std::int64_t> (first.size()) - 1), EngineState::Sustain)
            << "the voice rings when the bad block arrives";

        const auto poisoned = deliverBlock (processor, blockSize,
                                            [&c] (int channel, int i)
                                            {
                                                const bool poisonedChannel = c.inputs == 1 || channel == 1;
                                                const bool poisonedSample = c.wholeBlock || i == blockSize / 2;
                                                return poisonedChannel && poisonedSample ? c.value : 0.0f;
                                            });
        for (size_t ch = 0; ch < poisoned.size(); ++ch)
            EXPECT_EQ (firstNonFinite (poisoned[ch]), -1) << c.description << ": first non-finite sample of the bad block, channel " << ch;

        // Finite input again: a different note, picked after a silence.
        const auto second = renderNotes ({ { c.pickAfterSeconds, 164.81, 4.0, 0.25f } }, fs, c.pickAfterSeconds + 1.9);
        const auto after = runProcessor (processor, second, {}, fs, blockSize, 0, false);

        EXPECT_EQ (firstNonFinite (after.left), -1) << c.description << ": first non-finite sample after finite input returned (left)";
        EXPECT_EQ (firstNonFinite (after.right), -1) << c.description << ": first non-finite sample after finite input returned (right)";
        EXPECT_TRUE (lockedNear (after, 164.81)) << c.description << ": the engine locks the next note (164.81 Hz)";
        EXPECT_GE (after.firstEntry (EngineState::Sustain), 0) << c.description << ": and sustains it";
    }

    INSTANTIATE_TEST_SUITE_P (HostileInput, PoisonedInput, ::testing::ValuesIn (poisonCases),
                              [] (const ::testing::TestParamInfo<PoisonCase>& paramInfo)
                              {
                                  // "a block of 1e30" becomes "ABlockOf1e30".
                                  std::string name;
                                  bool startOfWord = true;
                                  for (const char* p = paramInfo.param.description; *p != 0; ++p)
                                  {
                                      if (*p == '+' || *p == '-')
                                      {
                                          name += *p == '+' ? "Plus" : "Minus";
                                          continue;
                                      }
                                      if (std::isalnum (static_cast<unsigned char> (*p)) == 0)
                                      {
                                          startOfWord = true;
                                          continue;
                                      }
                                      name += startOfWord ? static_cast<char> (std::toupper (static_cast<unsigned char> (*p))) : *p;
                                      startOfWord = false;
                                  }
                                  return name;
                              });

    TEST (HostileInput, EveryFiniteSampleIsAudioAndOnlyNonFiniteOnesAreDropouts)
    {
        struct LevelCase
        {
            float input;
            float output;
            const char* description;
        };
        // Dry only (mix 0) at unity gain: the output stage limits loud audio towards 1.5, and
        // no finite sample, however hot the floating-point bus, turns into a gap.
        constexpr float limited = OutputStage::largestLimitedMagnitude;
        const LevelCase cases[] = {
            { 0.5f, 0.5f, "an ordinary sample" },
            { 32.0f, limited, "+30 dBFS, limited by the output stage" },
            { 32.000004f, limited, "just beyond +30 dBFS" },
            { 63.0f, limited, "+36 dBFS" },
            { -1000.0f, -limited, "-1000, +60 dBFS" },
            { -3.0e38f, -limited, "the float range's end" },
            { nan, 0.0f, "a NaN, a dropout" },
            { -infinity, 0.0f, "minus infinity, a dropout" },
        };

        PluginProcessor processor;
        setParameter (processor, "mix", 0.0f);
        processor.prepareToPlay (fs, blockSize);

        for (const auto& c : cases)
        {
            const auto out = deliverBlock (processor, 8, [&c] (int, int)
                                           { return c.input; });
            EXPECT_EQ (out[0][3], c.output) << c.description;
        }
    }

    TEST (HostileInput, AfterABurstAtPlusSixtyDecibelsANoteBloomsAsOnAFreshInstance)
    {
        // 0.2 s of noise at +60 dBFS and 2 s of silence, then a note; beside it an instance
        // that hears 2.2 s of silence instead (so that the analysis schedule is in the same
        // phase), and a fresh one. The burst must leave no trace: the note locks, blooms and
        // sustains at the same sample as after silence, and within a block or two of a fresh
        // instance.
        // A quietly picked note (peak about -26 dBFS), where a steadiness reading spoilt by
        // the burst would keep the note from ever locking.
        const auto note = renderNotes ({ { 0.05, 110.0, 4.0, 0.05f } }, fs, 2.5);
        const auto historyLength = static_cast<size_t> (2.2 * fs);

        const auto play = [&note] (const std::vector<float>& history)
        {
            PluginProcessor processor;
            configureQuickBloom (processor);
            processor.prepareToPlay (fs, blockSize);
            if (! history.empty())
                runProcessor (processor, history, {}, fs, blockSize, 0, false);
            return runProcessor (processor, note, {}, fs, blockSize, 0, false);
        };

        const auto afterSilence = play (std::vector<float> (historyLength, 0.0f));
        const auto fresh = play ({});
        ASSERT_GE (afterSilence.firstEntry (EngineState::Bloom), 0) << "the note blooms after silence";

        for (const float peak : { 31.6f, 1000.0f }) // +30 and +60 dBFS
        {
            auto burst = whiteNoiseBlock (static_cast<int> (0.2 * fs), peak);
            burst.resize (historyLength, 0.0f);
            const auto afterBurst = play (burst);
            for (const auto state : { EngineState::Lock, EngineState::Bloom, EngineState::Sustain })
            {
                const auto what = "first sample in " + ::testing::PrintToString (state) + " after a burst peaking at " + std::to_string (peak);
                EXPECT_EQ (afterBurst.firstEntry (state), afterSilence.firstEntry (state)) << what;
                EXPECT_NEAR (static_cast<double> (afterBurst.firstEntry (state)), static_cast<double> (fresh.firstEntry (state)), 2.0 * blockSize)
                    << what << ", against a fresh instance";
            }
        }
    }

    TEST (HostileInput, DenormalInputIsHarmless)
    {
        PluginProcessor processor;
        configureQuickBloom (processor);
        processor.prepareToPlay (fs, blockSize);

        // A second of the smallest subnormal numbers, alternating in sign, before a note.
        for (int block = 0; block < static_cast<int> (fs) / blockSize; ++block)
        {
            const auto out = deliverBlock (processor, blockSize,
                                           [] (int, int i)
                                           { return (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min(); });
            ASSERT_EQ (firstNonFinite (out[0]), -1) << "denormal block " << block;
        }

        const auto note = renderNotes ({ { 0.05, 110.0, 4.0, 0.25f } }, fs, 1.5);
        const auto result = runProcessor (processor, note, {}, fs, blockSize, 0, false);
        EXPECT_EQ (firstNonFinite (result.left), -1) << "first non-finite sample of the note";
        EXPECT_TRUE (lockedNear (result, 110.0)) << "the note after the denormals locks";
    }

} // namespace
} // namespace squalion::test
