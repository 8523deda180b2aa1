#pragma once

#include "GuitarPhrase.h"
#include "Renderer.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>

namespace squalion::render
{

/** What the picture shows and how, known before the render starts. */
struct PlotSetup
{
    int width = 1600, height = 1000;
    double sampleRate = 48000.0;
    std::int64_t totalSamples = 0; // of the input (with any tail) and of the output alike
    int inputChannels = 1, outputChannels = 1;
    juce::String title;
    juce::StringArray subtitleLines; // source, settings
    std::vector<PhraseMoment> moments; // captions along the input (the built-in phrase's events)

    double fromSeconds = 0.0, toSeconds = -1.0; // the stretch shown; toSeconds not after fromSeconds: to the end
    int lanes = plotLane::all; // plotLane bits
    double lowHz = 40.0, highHz = 10000.0; // the spectrogram's range (at most half the sample rate)
    bool compact = false; // title and lanes only, waveforms on a full-scale axis
    float scale = 0.0f; // text and margins; 0: from the picture's size

    std::size_t exactStateLimit = std::size_t { 1 } << 21; // block records kept one by one up to this many
};

/** Gathers what the picture needs while the render streams past, at the picture's own
    resolution: per pixel column the peaks and RMS of every input and output channel over the
    samples that column covers; the output spectrogram's columns, each reduced to the picture's
    rows as soon as the stream has passed its frame; the engine's state after every block.
    Block records are kept one by one while there are at most exactStateLimit of them (64 MB
    at the default, about three hours in blocks of 256 at 48 kHz, so that pictures of ordinary
    renders are exact); past that they are thinned to what the
    picture can show: runs of one state shorter than an eighth of a pixel column take the
    colour of the run after them, and the pitch overlay keeps the last block of every quarter
    column. So memory follows the picture's size, never the length of the render. */
class PlotRecorder
{
public:
    explicit PlotRecorder (const PlotSetup& setup);
    ~PlotRecorder();

    PlotRecorder (const PlotRecorder&) = delete;
    PlotRecorder& operator= (const PlotRecorder&) = delete;

    /** The next numSamples of input (inputChannels pointers) and output (outputChannels). */
    void add (const float* const* input, const float* const* output, int numSamples);

    /** The engine's state after a block; none at all: the state lane says so. */
    void addState (const BlockState& state);

    /** True once the block records were thinned. */
    bool isThinned() const noexcept;

    /** The picture, once every sample has been added. */
    juce::Image draw() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

/** Everything the picture shows, as whole buffers (input and output of the same length). */
struct PlotData
{
    const juce::AudioBuffer<float>* input = nullptr;
    const juce::AudioBuffer<float>* output = nullptr;
    double sampleRate = 48000.0;
    const std::vector<BlockState>* blocks = nullptr; // null or empty: the state lane says so
    juce::String title;
    juce::StringArray subtitleLines; // source, settings
    std::vector<PhraseMoment> moments; // captions along the input (the built-in phrase's events)

    double fromSeconds = 0.0, toSeconds = -1.0; // the stretch shown; toSeconds not after fromSeconds: to the end
    int lanes = plotLane::all; // plotLane bits
    double lowHz = 40.0, highHz = 10000.0; // the spectrogram's range (at most half the sample rate)
    bool compact = false; // title and lanes only, waveforms on a full-scale axis
    float scale = 0.0f; // text and margins; 0: from the picture's size
};

/** One picture of a render, drawn with the framework's software renderer (no display needed):
    the input and output waveforms on one amplitude scale, a log-frequency spectrogram of the
    output with the published pitch and the locked target drawn over it, and a lane coloured by
    the engine state, all on one time axis, with a legend. Any of the four lanes can be left
    out and the time axis narrowed to a stretch of the render; a compact picture keeps only a
    title, the lanes and their axes, with text sized for the picture's width. The phrase's
    captions go over the input lane when it is shown. The spectrogram's colours run 90 dB down
    from its loudest bin, or from -30 dB when nothing is louder, so that silence looks silent.
    (PlotRecorder draws the same picture from a stream.) */
juce::Image drawRenderPlot (const PlotData& data, int width, int height);

/** Writes the picture as PNG to a stream; false when the stream failed. */
bool writePng (const juce::Image& image, juce::OutputStream& stream);

/** Writes the picture as PNG; false and a message on failure. */
bool writePng (const juce::Image& image, const juce::File& file, juce::String& error);

/** The lane colour of an engine state (also the legend's). */
juce::Colour stateColour (EngineState state) noexcept;

} // namespace squalion::render
