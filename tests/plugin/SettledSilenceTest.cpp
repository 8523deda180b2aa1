#include "plugin/ProcessorHarness.h"
#include "support/FloatBits.h"

#include <functional>

// Digital silence into a settled processor skips the engine's per-sample work and the output
// stage. Held to the full path bit for bit: every output sample of every channel and the
// published state, across layouts, ramps moving during the silence and inputs that are silent
// in the mix but not on each channel.

namespace squalion::test
{
namespace
{
    struct Change
    {
        double atSeconds;
        const char* identifier;
        float value;
    };

    struct LayoutCase
    {
        const char* name;
        int inputs, outputs;
        double sampleRate;
        int blockSize;
    };

    struct Played
    {
        std::vector<std::vector<float>> outputs;
        std::vector<int> states;
        int settledBlocks = 0;
    };

    /** A note let go, 20 s of silence (the engine has settled after about 17 s) with negative
        zeros, a stretch where the two inputs cancel in the mix, and mix and gain moved; then a
        note. */
    std::vector<std::vector<float>> take (double rate, int inputs)
    {
        PluckedNote first { 0.05, 110.0, 4.0, 0.3f };
        first.dieAtSeconds = 1.5;
        auto left = renderNotes ({ first }, rate, 2.0);
        left.resize (left.size() + static_cast<size_t> (20.0 * rate), 0.0f);
        auto tail = renderNotes ({ { 0.0, 146.83, 4.0, 0.3f } }, rate, 1.0);
        left.insert (left.end(), tail.begin(), tail.end());
        for (size_t i = static_cast<size_t> (18.5 * rate); i < static_cast<size_t> (18.6 * rate); i += 3)
            left[i] = -0.0f;

        std::vector<std::vector<float>> channels { left };
        if (inputs > 1)
        {
            auto right = left;
            // Opposite signals: silence in the mono mix, not on either channel.
            for (size_t i = static_cast<size_t> (19.0 * rate); i < static_cast<size_t> (19.2 * rate); ++i)
            {
                left[i] = 0.25f * std::sin (0.05f * static_cast<float> (i));
                right[i] = -left[i];
            }
            channels = { left, right };
        }
        return channels;
    }

    Played play (const LayoutCase& c, bool skipping)
    {
        PluginProcessor processor;
        EXPECT_TRUE (setLayout (processor, c.inputs, c.outputs));
        processor.setSilenceSkipping (skipping);
        setParameter (processor, "attack", 0.3f);
        processor.prepareToPlay (c.sampleRate, c.blockSize);

        const auto input = take (c.sampleRate, c.inputs);
        const Change changes[] = { { 20.0, "mix", 0.8f }, { 20.5, "output_gain", -6.0f }, { 21.0, "mix", 0.3f } };
        const int channels = std::max (c.inputs, c.outputs);
        Played result;
        result.outputs.assign (static_cast<size_t> (c.outputs), {});
        juce::MidiBuffer midi;
        size_t nextChange = 0;
        for (size_t start = 0; start < input[0].size(); start += static_cast<size_t> (c.blockSize))
        {
            while (nextChange < std::size (changes) && changes[nextChange].atSeconds * c.sampleRate <= static_cast<double> (start))
            {
                setParameter (processor, changes[nextChange].identifier, changes[nextChange].value);
                ++nextChange;
            }
            const int n = static_cast<int> (std::min (input[0].size() - start, static_cast<size_t> (c.blockSize)));
            juce::AudioBuffer<float> buffer (channels, n);
            buffer.clear();
            for (int ch = 0; ch < c.inputs; ++ch)
                buffer.copyFrom (ch, 0, input[static_cast<size_t> (ch)].data() + start, n);
            processor.processBlock (buffer, midi);
            const bool settled = processor.getEngine().wasLastBlockAtRest();
            for (int ch = 0; ch < c.outputs; ++ch)
                result.outputs[static_cast<size_t> (ch)].insert (result.outputs[static_cast<size_t> (ch)].end(), buffer.getReadPointer (ch),
                                                                 buffer.getReadPointer (ch) + n);
            result.states.push_back (processor.engineState.load());
            result.settledBlocks += settled ? 1 : 0;
        }
        return result;
    }

    const LayoutCase layoutCases[] = {
        { "mono, 44.1 kHz, blocks of 64", 1, 1, 44100.0, 64 },
        { "mono to stereo, 48 kHz, blocks of 256", 1, 2, 48000.0, 256 },
        { "stereo, 96 kHz, blocks of 33", 2, 2, 96000.0, 33 },
    };

    TEST (SettledSilence, TheProcessorGivesExactlyTheFullPathsOutputOnEveryChannel)
    {
        for (const auto& c : layoutCases)
        {
            const auto full = play (c, false);
            const auto skipping = play (c, true);

            for (size_t ch = 0; ch < full.outputs.size(); ++ch)
            {
                size_t same = 0;
                while (same < full.outputs[ch].size() && bitsOf (skipping.outputs[ch][same]) == bitsOf (full.outputs[ch][same]))
                    ++same;
                EXPECT_EQ (same, full.outputs[ch].size()) << c.name << ": output samples of channel " << ch << " before the first that differs";
            }
            EXPECT_EQ (skipping.states, full.states) << c.name << ": published engine states";
            EXPECT_GT (skipping.settledBlocks * c.blockSize, static_cast<int> (2.0 * c.sampleRate)) << c.name << ": samples of settled silence";
        }
    }
} // namespace
} // namespace squalion::test
