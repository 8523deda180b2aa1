#include "RenderPlot.h"
#include "tools/RenderTestSupport.h"

#include <map>
#include <set>

// The picture: the size asked for, and really drawn: many colours, and the lane colour of
// every engine state the log reports.

namespace squalion::test
{

TEST (RenderPlot, HasTheRequestedSizeAndShowsEveryStateTheLogReports)
{
    TemporaryFolder folder;
    constexpr double fs = 44100.0;
    writeWav (folder.file ("take.wav"), phraseStart (4.0, fs), fs);

    const auto run = runCommand ({ "take.wav", "--plot", "picture.png", "--plot-size", "900x560", "--states", "states.csv", "--set",
                                   "attack=0.5" },
                                 folder.path());
    ASSERT_EQ (run.exitCode, render::exitCode::ok) << run.err;

    const auto image = juce::ImageFileFormat::loadFrom (folder.file ("picture.png"));
    ASSERT_TRUE (image.isValid()) << "a PNG the framework can read back";
    EXPECT_EQ (image.getWidth(), 900) << "requested width";
    EXPECT_EQ (image.getHeight(), 560) << "requested height";

    std::map<juce::uint32, int> counts;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];
    EXPECT_GT (counts.size(), 500u) << "waveforms, spectrogram and text, not a blank page";

    std::set<int> states;
    for (const auto& row : readStateCsv (folder.file ("states.csv")))
        states.insert (row.state);
    ASSERT_TRUE (states.count (static_cast<int> (EngineState::Sustain)) == 1) << "the held note reached Sustain";
    for (const int s : states)
    {
        const auto colour = render::stateColour (static_cast<EngineState> (s)).getARGB();
        EXPECT_GT (counts[colour], 20) << "lane colour of " << render::engineStateName (static_cast<EngineState> (s));
    }
}

TEST (RenderPlot, SaysSoWhenThereAreNoEngineStates)
{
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
        EXPECT_LE (pixels, 49) << "no lane in " << render::engineStateName (static_cast<EngineState> (s)) << " without states";
    }
}

} // namespace squalion::test
