/*
 * Tests the render tool's picture, both through the whole command and by calling drawRenderPlot or
 * PlotRecorder directly. The pixels of the drawn images are counted against each engine state's
 * lane colour, so the state lane, the legend and the lane and window selection can be checked
 * without reference images. A 1 kHz tone checks the spectrogram's logarithmic frequency axis.
 * Synthetic block records and a gliding tone check that streaming in any chunk size, and thinning
 * of the block records, leave the picture unchanged or close to it.
 */
#include "RenderPlot.h"
#include "tools/RenderTestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

// The picture: the size asked for, and really drawn: many colours, and the lane colour of
// every engine state the log reports; a compact picture of a stretch shows only the lanes and
// the time and frequency ranges asked for.

namespace squalion::test
{

TEST (RenderPlot, HasTheRequestedSizeAndShowsEveryStateTheLogReports)
{
    TemporaryFolder folder;
    constexpr double fs = 44100.0;
    // A 4-second take at 44.1 kHz, which with attack=0.5 is long enough for the engine to reach
    // Sustain.
    writeWav (folder.file ("take.wav"), phraseStart (4.0, fs), fs);

    const auto run = runCommand ({ "take.wav", "--plot", "picture.png", "--plot-size", "900x560", "--states", "states.csv", "--set",
                                   "attack=0.5" },
                                 folder.path());
    ASSERT_EQ (run.exitCode, render::exitCode::ok) << run.err;

    const auto image = juce::ImageFileFormat::loadFrom (folder.file ("picture.png"));
    ASSERT_TRUE (image.isValid()) << "a PNG the framework can read back";
    EXPECT_EQ (image.getWidth(), 900) << "requested width";
    EXPECT_EQ (image.getHeight(), 560) << "requested height";

    // A histogram of exact ARGB values, used both for the count of distinct colours and for
    // looking up each state colour.
    std::map<juce::uint32, int> counts;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];
    // More than 500 distinct colours rules out an empty or flat image.
    EXPECT_GT (counts.size(), 500u) << "waveforms, spectrogram and text, not a blank page";

    std::set<int> states;
    for (const auto& row : readStateCsv (folder.file ("states.csv")))
        states.insert (row.state);
    // Sustain must appear in the log, or the colour check below would not cover the state the held
    // note reaches.
    ASSERT_TRUE (states.count (static_cast<int> (EngineState::Sustain)) == 1) << "the held note reached Sustain";
    for (const int s : states)
    {
        const auto colour = render::stateColour (static_cast<EngineState> (s)).getARGB();
        // More than 20 pixels per logged state, which is more than a small legend swatch would
        // supply on its own.
        EXPECT_GT (counts[colour], 20) << "lane colour of " << render::engineStateName (static_cast<EngineState> (s));
    }
}

TEST (RenderPlot, SaysSoWhenThereAreNoEngineStates)
{
    // Silent audio with no block records, so no state lane has anything to draw.
    juce::AudioBuffer<float> silence (1, 4800);
    silence.clear();
    render::PlotData data;
    data.input = &silence;
    data.output = &silence;
    data.title = "silence";
    const auto image = render::drawRenderPlot (data, 640, 400);
    EXPECT_EQ (image.getWidth(), 640) << "requested width";

    // Each state colour appears only in its legend swatch (14 px a side at full size, 7 here).
    for (int s = 0; s <= static_cast<int> (EngineState::Decay); ++s)
    {
        int pixels = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                pixels += image.getPixelAt (x, y) == render::stateColour (static_cast<EngineState> (s)) ? 1 : 0;
        // 49 is a 7 by 7 swatch, so any state colour beyond its legend swatch fails this check.
        EXPECT_LE (pixels, 49) << "no lane in " << render::engineStateName (static_cast<EngineState> (s)) << " without states";
    }
}

namespace
{
    /** How many pixels of the picture have the lane colour of each engine state. */
    std::map<int, int> statePixels (const juce::Image& image)
    {
        // A pixel is counted under every state whose colour it matches exactly; anti-aliased edges
        // with blended colours are not counted.
        std::map<int, int> counts;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                for (int state = 0; state <= static_cast<int> (EngineState::Decay); ++state)
                    if (image.getPixelAt (x, y) == render::stateColour (static_cast<EngineState> (state)))
                        ++counts[state];
        return counts;
    }
} // namespace

TEST (RenderPlot, ACompactWindowShowsOnlyTheStatesInsideItAndOnlyTheLanesAskedFor)
{
    TemporaryFolder folder;
    constexpr double fs = 44100.0;
    writeWav (folder.file ("take.wav"), phraseStart (4.0, fs), fs);
    // A first run writes only the state log, to find where Sustain begins before the window is
    // chosen.
    ASSERT_EQ (runCommand ({ "take.wav", "--states", "states.csv", "--set", "attack=0.5" }, folder.path()).exitCode, render::exitCode::ok);

    // The held note listens and locks first, then blooms and sustains to the end of the take.
    double firstSustain = -1.0;
    for (const auto& row : readStateCsv (folder.file ("states.csv")))
    {
        if (firstSustain < 0.0 && row.state == static_cast<int> (EngineState::Sustain))
            firstSustain = row.seconds;
        if (firstSustain >= 0.0)
        {
            // Every row from the first Sustain onwards must still be Sustain, so any window that
            // starts after that point contains nothing else.
            ASSERT_EQ (row.state, static_cast<int> (EngineState::Sustain)) << "the note sustains to the end, at " << row.seconds << " s";
        }
    }
    ASSERT_GT (firstSustain, 0.5) << "the note reached Sustain after listening";

    // The window starts 0.1 s after Sustain begins, so no earlier state lies inside it. For
    // example, a first Sustain at 1.2 s gives "1.3:4".
    const auto window = juce::String (firstSustain + 0.1) + ":4";
    const auto run = runCommand ({ "take.wav", "--plot", "states.png", "--plot-size", "600x300", "--plot-compact", "--plot-lanes", "states",
                                   "--plot-window", window, "--set", "attack=0.5" },
                                 folder.path());
    ASSERT_EQ (run.exitCode, render::exitCode::ok) << run.err;
    const auto states = statePixels (juce::ImageFileFormat::loadFrom (folder.file ("states.png")));
    // 20000 pixels is about 11% of the 180000 in a 600x300 picture. The count() guard reads a
    // missing Sustain entry as 0 instead of throwing from at().
    EXPECT_GT (states.count (static_cast<int> (EngineState::Sustain)) ? states.at (static_cast<int> (EngineState::Sustain)) : 0, 20000)
        << "the state lane fills most of a 600x300 picture with Sustain";
    for (const auto state : { EngineState::Idle, EngineState::Listen, EngineState::Lock, EngineState::Bloom, EngineState::Decay })
        EXPECT_EQ (states.count (static_cast<int> (state)), 0u) << render::engineStateName (state) << " lies before the window (and a compact picture has no legend)";

    ASSERT_EQ (runCommand ({ "take.wav", "--plot", "output.png", "--plot-size", "600x300", "--plot-compact", "--plot-lanes", "output", "--set", "attack=0.5" },
                           folder.path())
                   .exitCode,
               render::exitCode::ok);
    // An empty map means no pixel has any state colour, so neither a state lane nor a legend was
    // drawn.
    EXPECT_TRUE (statePixels (juce::ImageFileFormat::loadFrom (folder.file ("output.png"))).empty()) << "no state lane and no legend when only the output is asked for";

    const auto late = runCommand ({ "take.wav", "--plot", "late.png", "--plot-window", "10:12" }, folder.path());
    EXPECT_EQ (late.exitCode, render::exitCode::usage) << "a window after the end of the take";
    // The window is checked against the input's length, here 4 s, and the run fails before any
    // picture is written.
    EXPECT_EQ (late.err, "squalion-render: --plot-window starts at 10 s, after the end of the input\n");
    EXPECT_FALSE (folder.file ("late.png").exists()) << "no picture written";
}

TEST (RenderPlot, TheSpectrogramPlacesAToneOnItsLogarithmicFrequencyAxis)
{
    // A steady 1 kHz tone: its brightest row sits where log(1000 / low) / log(high / low) puts it.
    constexpr double fs = 48000.0;
    // One second of a 1 kHz sine at half amplitude, used as both input and output.
    juce::AudioBuffer<float> tone (1, 48000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * std::sin (2.0f * 3.14159265f * 1000.0f * static_cast<float> (i) / static_cast<float> (fs)));

    struct RangeCase
    {
        double low, high;
    };
    // Three frequency ranges that put 1 kHz at different heights: about 0.58 of the lane for
    // 40..10000, 0.5 for 500..2000 and about 0.51 for 700..1400.
    for (const auto c : { RangeCase { 40.0, 10000.0 }, RangeCase { 500.0, 2000.0 }, RangeCase { 700.0, 1400.0 } })
    {
        render::PlotData data;
        data.input = &tone;
        data.output = &tone;
        data.sampleRate = fs;
        data.compact = true;
        data.lanes = render::plotLane::spectrogram;
        data.lowHz = c.low;
        data.highHz = c.high;
        const auto image = render::drawRenderPlot (data, 600, 400);

        // The spectrogram's rows in the middle column: the dark background spans the lane.
        const int x = image.getWidth() / 2;
        int top = -1, bottom = -1, brightest = -1;
        float brightness = -1.0f;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Rows darker than 0.2 brightness are taken as the spectrogram's background, so top
            // and bottom are the first and last dark rows in the middle column.
            if (pixel.getBrightness() < 0.2f)
            {
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
        // More than 200 of the 400 rows must be dark, which shows the lane was found and not just
        // a stray dark pixel.
        ASSERT_GT (bottom - top, 200) << "a dark spectrogram lane for " << c.low << ".." << c.high << " Hz";
        // The tone's row is the brightest one between the lane's edges.
        for (int y = top; y <= bottom; ++y)
            if (const float b = image.getPixelAt (x, y).getBrightness(); b > brightness)
            {
                brightness = b;
                brightest = y;
            }
        const double expected = std::log (1000.0 / c.low) / std::log (c.high / c.low);
        // Height measured up from the bottom, matching low frequencies at the bottom. Within 0.03
        // of the lane's span is about 7 to 12 rows here.
        const double measured = static_cast<double> (bottom - brightest) / static_cast<double> (bottom - top);
        EXPECT_NEAR (measured, expected, 0.03) << "height of the 1 kHz row in " << c.low << ".." << c.high << " Hz";
    }
}

} // namespace squalion::test

namespace squalion::test
{
namespace
{
    /** Engine records for a render of `blocks` blocks: runs of each state in turn, each
        `runBlocks(k)` blocks long, with a published pitch gliding over them. */
    std::vector<render::BlockState> syntheticStates (int blocks, int blockSize, const std::function<int (int)>& runBlocks)
    {
        // Each run lasts runBlocks(k) blocks. When left reaches 0 the post-decrement has already
        // used up the triggering block, hence the -1. For example, with runBlocks giving 20 and
        // then 27, run 0 covers blocks 0..19 and run 1 covers blocks 20..46.
        std::vector<render::BlockState> states;
        int run = 0, left = runBlocks (0);
        for (int b = 0; b < blocks; ++b)
        {
            if (left-- == 0)
            {
                ++run;
                left = runBlocks (run) - 1;
            }
            // Runs cycle through six states by index, starting again from index 0.
            const auto state = static_cast<EngineState> (run % 6);
            // The pitch rises two octaves, from 110 Hz to just under 440 Hz, every 2000 blocks and
            // then starts again at 110 Hz.
            const float hz = 110.0f * std::pow (2.0f, static_cast<float> (b % 2000) / 1000.0f);
            render::BlockState s;
            s.endSample = static_cast<std::int64_t> (b + 1) * blockSize;
            s.numSamples = blockSize;
            s.state = state;
            s.pitchHz = hz;
            // Every third run, starting with run 0, has no valid pitch, and the confidence steps
            // between 0.4 and 0.8 over five runs.
            s.pitchValid = run % 3 != 0;
            s.pitchConfidence = 0.4f + 0.1f * static_cast<float> (run % 5);
            s.locked = state == EngineState::Sustain;
            s.targetHz = 220.0f;
            states.push_back (s);
        }
        return states;
    }

    // A 900x600 picture covering the whole signal, with input and output taken to have the same
    // channels.
    render::PlotSetup setupFor (const juce::AudioBuffer<float>& signal, double sampleRate)
    {
        render::PlotSetup setup;
        setup.width = 900;
        setup.height = 600;
        setup.sampleRate = sampleRate;
        setup.totalSamples = signal.getNumSamples();
        setup.inputChannels = signal.getNumChannels();
        setup.outputChannels = signal.getNumChannels();
        setup.title = "streamed";
        setup.subtitleLines.add ("a test");
        return setup;
    }

    juce::Image drawStreamed (const render::PlotSetup& setup, const juce::AudioBuffer<float>& signal, const std::vector<render::BlockState>& states, int chunk)
    {
        render::PlotRecorder recorder (setup);
        // The same pointers are passed as input and output, so both lanes draw the same signal.
        std::vector<const float*> pointers (static_cast<size_t> (signal.getNumChannels()));
        for (int position = 0; position < signal.getNumSamples(); position += chunk)
        {
            for (int ch = 0; ch < signal.getNumChannels(); ++ch)
                pointers[static_cast<size_t> (ch)] = signal.getReadPointer (ch, position);
            // The last chunk is cut to the samples that remain, so a chunk size that does not
            // divide the length still covers every sample exactly once.
            recorder.add (pointers.data(), pointers.data(), std::min (chunk, signal.getNumSamples() - position));
        }
        // Block records are added only after all audio, so the picture must not depend on the two
        // arriving interleaved.
        for (const auto& s : states)
            recorder.addState (s);
        return recorder.draw();
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        // Images of different size or pixel format are never equal, and that is checked before any
        // memory is compared.
        if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
            return false;
        const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), static_cast<size_t> (pa.pixelStride * a.getWidth())) != 0)
                return false;
        return true;
    }
} // namespace

TEST (RenderPlot, APictureDrawnFromAStreamIsTheSameInBlocksOfAnyLength)
{
    constexpr double fs = 22050.0;
    // Two channels of a gliding, decaying tone.
    juce::AudioBuffer<float> signal (2, static_cast<int> (0.75 * fs));
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const float t = static_cast<float> (i) / static_cast<float> (fs);
        // An exponentially decaying chirp whose frequency rises with time. The second channel is
        // its square, so the two channels differ.
        const float tone = std::exp (-t) * std::sin (2.0f * 3.14159265f * (110.0f + 200.0f * t) * t);
        signal.setSample (0, i, 0.8f * tone);
        signal.setSample (1, i, 0.5f * tone * tone);
    }
    auto setup = setupFor (signal, fs);
    setup.width = 600;
    setup.height = 400;
    // setup.fromSeconds and setup.toSeconds mark a 0.4 s stretch inside the 0.75 s signal.
    setup.fromSeconds = 0.2; // a stretch, so that frames reach outside it
    setup.toSeconds = 0.6;
    // About 258 blocks of 64 samples, with runs of 20 to 48 blocks.
    const auto states = syntheticStates (signal.getNumSamples() / 64, 64, [] (int k)
                                         { return 20 + 7 * (k % 5); });

    const auto whole = drawStreamed (setup, signal, states, signal.getNumSamples());
    // Chunks of 1 and 63 samples never line up with the 64-sample blocks, unlike the whole signal
    // taken in one piece.
    for (const int chunk : { 1, 63 })
        EXPECT_TRUE (samePixels (drawStreamed (setup, signal, states, chunk), whole)) << "every pixel the same in blocks of " << chunk;
}

TEST (RenderPlot, ThinnedBlockRecordsDrawTheSameStateLaneAndStillThePitch)
{
    constexpr double fs = 8000.0;
    // Ten seconds at 8 kHz, which is 80000 samples, or about 89 samples per column of the
    // 900-pixel picture.
    juce::AudioBuffer<float> silence (1, static_cast<int> (fs) * 10);
    silence.clear();
    auto setup = setupFor (silence, fs);
    setup.lanes = render::plotLane::states;
    setup.compact = true;
    // Runs of at least 8 blocks of 64 samples: longer than an eighth of a pixel column here.
    const auto states = syntheticStates (silence.getNumSamples() / 64, 64, [] (int k)
                                         { return 8 + (k * 13) % 40; });
    auto thinnedSetup = setup;
    // With a limit of 200 block records, the 1250 records here are thinned, while the plain setup
    // keeps them all.
    thinnedSetup.exactStateLimit = 200;

    render::PlotRecorder thinning (thinnedSetup);
    // 201 records, one more than the limit, are enough to switch thinning on.
    for (size_t i = 0; i <= thinnedSetup.exactStateLimit; ++i)
        thinning.addState (states[i]);
    EXPECT_TRUE (thinning.isThinned()) << "past the limit the records are thinned";

    // Chunks of 65536 samples, so the 80000 samples arrive in two calls.
    EXPECT_TRUE (samePixels (drawStreamed (thinnedSetup, silence, states, 1 << 16), drawStreamed (setup, silence, states, 1 << 16)))
        << "the state lane is the same to the pixel from thinned records";

    // The same records drawn on the spectrogram, whose pitch line must survive thinning.
    setup.lanes = thinnedSetup.lanes = render::plotLane::spectrogram;
    const auto pitchPixels = [] (const juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto colour = pixels.getPixelColour (x, y);
                // Bright green with little red is taken as the pitch line's colour, which the dark
                // silent spectrogram does not produce.
                count += colour.getGreen() > 200 && colour.getRed() < 120 ? 1 : 0;
            }
        return count;
    };
    const auto exactPitch = pitchPixels (drawStreamed (setup, silence, states, 1 << 16));
    const auto thinnedPitch = pitchPixels (drawStreamed (thinnedSetup, silence, states, 1 << 16));
    EXPECT_GT (exactPitch, 300) << "the pitch line is drawn";
    // Thinning may move the line slightly, so the thinned count only has to be within a tenth of
    // the exact count.
    EXPECT_NEAR (thinnedPitch, exactPitch, exactPitch / 10) << "and drawn much the same from a quarter column's records";
}

} // namespace squalion::test
