#pragma once

#include "GuitarPhrase.h"
#include "Renderer.h"

#include <juce_graphics/juce_graphics.h>

namespace squalion::render
{

/** Everything the picture shows. */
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
    captions go over the input lane when it is shown. */
juce::Image drawRenderPlot (const PlotData& data, int width, int height);

/** Writes the picture as PNG; false and a message on failure. */
bool writePng (const juce::Image& image, const juce::File& file, juce::String& error);

/** The lane colour of an engine state (also the legend's). */
juce::Colour stateColour (EngineState state) noexcept;

} // namespace squalion::render
