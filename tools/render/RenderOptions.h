#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace squalion::render
{

/** Exit codes of squalion-render. */
namespace exitCode
{
    inline constexpr int ok = 0;
    inline constexpr int failure = 1; // the command line was fine but the work failed (files, plug-in)
    inline constexpr int usage = 2; // the command line itself is wrong
} // namespace exitCode

/** The lanes of the picture, top to bottom, as bits for --plot-lanes. */
namespace plotLane
{
    inline constexpr int input = 1;
    inline constexpr int output = 2;
    inline constexpr int spectrogram = 4;
    inline constexpr int states = 8;
    inline constexpr int all = input | output | spectrogram | states;
} // namespace plotLane

/** One --set: a parameter by its catalogue index and a real-world value inside its range. */
struct ParameterSetting
{
    int parameter = 0;
    float value = 0.0f;
};

/** The command line, parsed and checked without touching the file system. */
struct RenderOptions
{
    juce::File input; // none: the built-in guitar phrase
    juce::File output; // WAV, AIFF or FLAC
    juce::File plot; // PNG
    juce::File states; // CSV
    juce::File dry; // the input as it went in (mostly for the built-in phrase)
    juce::File vst3; // render through this bundle instead of the linked processor

    bool floatOutput = false; // --float: -o and --dry as 32-bit float WAV, which keeps peaks above full scale

    int blockSize = 256;
    int preset = -1; // -1: the parameters' defaults
    juce::File presetFile; // --preset-file: a user preset (.vstpreset) instead of a factory one
    juce::File savePreset; // --save-preset: write the settings as this preset file instead of rendering
    std::vector<ParameterSetting> settings; // applied after the preset, in order
    double tailSeconds = 0.0; // silence appended to the input, to hear the tone ring out
    bool tailToRingOut = false; // --tail auto: the tail the plug-in reports, instead of tailSeconds
    int plotWidth = 1600;
    int plotHeight = 1000;
    double plotFromSeconds = 0.0; // --plot-window: the stretch the picture shows, of the whole render
    double plotToSeconds = -1.0; // below plotFromSeconds: to the end
    int plotLanes = plotLane::all; // --plot-lanes
    double plotLowHz = 40.0, plotHighHz = 10000.0; // --plot-hz: the spectrogram's range
    bool plotCompact = false; // --plot-compact: a small figure (title, lanes and axes only)
    float plotScale = 0.0f; // --plot-scale: text and margins; 0: from the picture's size
    double phraseSampleRate = 48000.0;
    std::uint32_t phraseSeed = 0;
    bool phraseSeedGiven = false;

    bool showHelp = false;
    bool showVersion = false;
    bool listPresets = false;
    bool listParams = false;

    juce::String error; // empty when the command line is good; else one line naming the problem
};

/** Parses the arguments after the program name; relative paths are taken from workingDirectory. */
RenderOptions parseRenderOptions (const juce::StringArray& arguments, const juce::File& workingDirectory);

/** The --help text. */
juce::String usageText();

} // namespace squalion::render
