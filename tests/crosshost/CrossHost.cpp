// A console host built for Linux and for Windows (run there under Wine) from the same source:
// it loads a built VST3 bundle through the framework's VST3 hosting (on Linux an LV2 bundle,
// a folder ending in .lv2, through its LV2 hosting) and writes what it observed to a small
// report, so that a test can hold the builds of the plug-in to the same behaviour and move
// saved states between them.
//
//   squalion_cross_host tone BUNDLE REPORT STATE   held note: pitch and level of the tone, then
//                                                   a distinctive setting saved to STATE
//   squalion_cross_host restore BUNDLE STATE REPORT the parameters after restoring STATE
//   squalion_cross_host editor BUNDLE PNG           the editor in a real window, as a picture
//   squalion_cross_host renders BUNDLE DIR          the built-in phrase with every factory program
//                                                   and the golden phrase at the golden renders'
//                                                   settings (mono), each output as raw 32-bit
//                                                   floats in DIR/NAME.f32 (the names listed on
//                                                   stdout)
//
// Reports are lines of "key=value". The exit status is 0 when the plug-in loaded and the
// step ran, 1 otherwise (with the reason on stderr).

#include "GuitarPhrase.h"
#include "dsp/parameters/FactoryPresets.h"
#include "spectrum/Spectrum.h"
#include "support/GoldenPhrase.h"
#include "support/MessagePump.h"
#include "support/PluginHosting.h"
#include "support/Signals.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <vector>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace
{
using namespace squalion::test;
namespace spectrum = squalion::spectrum;

constexpr double fs = 44100.0;
constexpr int blockSize = 256;
constexpr double noteHz = 110.0;

int fail (const juce::String& message)
{
    std::fprintf (stderr, "squalion_cross_host: %s\n", message.toRawUTF8());
    return 1;
}

/** A loaded plug-in and, for an LV2 bundle, the format object that must outlive it. */
struct Hosted
{
#if JUCE_PLUGINHOST_LV2
    std::unique_ptr<juce::LV2PluginFormat> lv2;
#endif
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

/** A VST3 bundle, or on Linux an LV2 bundle (a folder ending in .lv2) of the plug-in's URI. */
Hosted load (const juce::String& bundlePath, juce::String& error, double sampleRate = fs, int blockLength = blockSize)
{
    Hosted hosted;
    juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (bundlePath));
    if (! bundle.exists())
    {
        error = "no bundle at " + bundle.getFullPathName();
        return hosted;
    }
#if JUCE_PLUGINHOST_LV2
    if (bundle.hasFileExtension (".lv2"))
    {
        hosted.lv2 = std::make_unique<juce::LV2PluginFormat>();
        hosted.instance = loadLv2 (*hosted.lv2, bundle, JucePlugin_LV2URI, sampleRate, blockLength, error);
        return hosted;
    }
#endif
#if JUCE_WINDOWS
    // The framework's Windows host (JUCE 7) loads the module file itself, not the bundle
    // folder around it, as hosts that predate bundles on Windows do.
    if (bundle.isDirectory())
        bundle = bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
#endif
    hosted.instance = loadVst3 (bundle, sampleRate, blockLength, error);
    return hosted;
}

bool writeReport (const juce::String& path, const juce::StringArray& lines)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    return file.replaceWithText (lines.joinIntoString ("\n") + "\n", false, false, "\n");
}

/** Every parameter's normalised value and its text, in the host's order. */
void describeParameters (juce::AudioPluginInstance& instance, juce::StringArray& lines)
{
    const auto& parameters = instance.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        lines.add ("param." + juce::String (i) + "=" + juce::String (p->getValue(), 6) + " " + p->getCurrentValueAsText());
    }
}

int tone (const juce::String& bundlePath, const juce::String& reportPath, const juce::String& statePath)
{
    juce::String error;
    const auto hosted = load (bundlePath, error);
    if (hosted.instance == nullptr)
        return fail (error);
    auto& instance = hosted.instance;

    // The Linux host test's held note: a picked A2 that blooms into sustained feedback.
    const auto input = renderNotes ({ { 0.1, noteHz, 6.0, 0.35f } }, fs, 3.0);
    const auto output = processHosted (*instance, input, fs, blockSize);

    std::vector<float> added (output.size());
    bool finite = true;
    for (size_t i = 0; i < output.size(); ++i)
    {
        finite = finite && std::isfinite (output[i]);
        added[i] = output[i] - input[i];
    }

    // The tone over the last 0.74 s (2^15 samples): its strongest partial and its RMS level.
    const size_t start = added.size() - (size_t { 1 } << 15);
    const auto peaks = spectrum::spectralPeaks (added, start, 15, fs, 40.0, 2000.0);
    double sum = 0.0;
    for (size_t i = start; i < added.size(); ++i)
        sum += static_cast<double> (added[i]) * static_cast<double> (added[i]);
    const double rms = std::sqrt (sum / static_cast<double> (added.size() - start));

    juce::StringArray lines;
    lines.add ("finite=" + juce::String (finite ? 1 : 0));
    lines.add ("pitchHz=" + juce::String (peaks.empty() ? 0.0 : peaks.front().hz, 4));
    lines.add ("levelDb=" + juce::String (20.0 * std::log10 (rms + 1e-12), 3));

    // A setting no default or preset has, so that a restore elsewhere shows it arrived. The
    // plug-in's own eleven parameters only (the host adds bypass and program); one more block
    // delivers the changes to the processor as a host's next process call would.
    const auto& parameters = instance->getParameters();
    for (int i = 0; i < parameters.size() && i < 11; ++i)
        parameters[i]->setValueNotifyingHost (std::fmod (0.137f * static_cast<float> (i + 1), 1.0f));
    processHosted (*instance, std::vector<float> (blockSize, 0.0f), fs, blockSize);
    pumpMessages (50);
    describeParameters (*instance, lines);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    const auto stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (statePath);
    if (state.isEmpty() || ! stateFile.replaceWithData (state.getData(), state.getSize()))
        return fail ("could not save the state to " + stateFile.getFullPathName());

    if (! writeReport (reportPath, lines))
        return fail ("could not write " + reportPath);
    return 0;
}

int restore (const juce::String& bundlePath, const juce::String& statePath, const juce::String& reportPath)
{
    juce::String error;
    const auto hosted = load (bundlePath, error);
    if (hosted.instance == nullptr)
        return fail (error);
    auto& instance = hosted.instance;

    juce::MemoryBlock state;
    if (! juce::File::getCurrentWorkingDirectory().getChildFile (statePath).loadFileAsData (state) || state.isEmpty())
        return fail ("could not read the state " + statePath);
    instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    pumpMessages (50);

    juce::StringArray lines;
    describeParameters (*instance, lines);
    if (! writeReport (reportPath, lines))
        return fail ("could not write " + reportPath);
    return 0;
}

/** What the screen shows of a window. The hosted editor is the plug-in's own native window
    inside the host's, so a snapshot of the host's component would miss it: the picture comes
    from the screen, as a user sees it. */
juce::Image captureWindow (juce::Component& window)
{
#if JUCE_WINDOWS
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return {};
    const auto hwnd = static_cast<HWND> (peer->getNativeHandle());
    RECT client {};
    GetClientRect (hwnd, &client);
    POINT origin { 0, 0 };
    ClientToScreen (hwnd, &origin);
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0)
        return {};

    HDC screen = GetDC (nullptr);
    HDC memory = CreateCompatibleDC (screen);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection (screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    juce::Image image;
    if (bitmap != nullptr && bits != nullptr)
    {
        auto* previous = SelectObject (memory, bitmap);
        BitBlt (memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
        GdiFlush();
        image = juce::Image (juce::Image::RGB, width, height, false);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        const auto* source = static_cast<const std::uint8_t*> (bits);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto* p = source + (static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)) * 4;
                pixels.setPixelColour (x, y, juce::Colour (p[2], p[1], p[0]));
            }
        SelectObject (memory, previous);
    }
    if (bitmap != nullptr)
        DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return image;
#else
    return window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
#endif
}

int editor (const juce::String& bundlePath, const juce::String& pngPath)
{
    juce::String error;
    const auto hosted = load (bundlePath, error);
    if (hosted.instance == nullptr)
        return fail (error);
    auto& instance = hosted.instance;

    std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditorIfNeeded());
    if (window == nullptr)
        return fail ("the plug-in made no editor");
    window->setOpaque (true);
    window->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window->setVisible (true);
    pumpMessages (1500);

    const auto image = captureWindow (*window);
    if (! image.isValid())
        return fail ("the editor's window could not be captured");
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (pngPath);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        return fail ("could not write " + file.getFullPathName());

    std::printf ("editor %dx%d written to %s\n", image.getWidth(), image.getHeight(), file.getFullPathName().toRawUTF8());

    // The panel is brushed metal: light on average, and far from one flat colour.
    double sum = 0.0, sumOfSquares = 0.0;
    int count = 0;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
        {
            const double b = image.getPixelAt (x, y).getBrightness();
            sum += b;
            sumOfSquares += b * b;
            ++count;
        }
    const double mean = sum / count, spread = std::sqrt (std::max (0.0, sumOfSquares / count - mean * mean));
    std::printf ("mean brightness %.3f, spread %.3f\n", mean, spread);
    if (mean < 0.4 || spread < 0.02)
        return fail ("the editor's window shows no panel (mean brightness " + juce::String (mean, 3) + ")");
    window->removeFromDesktop();
    window.reset();
    pumpMessages (100);
    return 0;
}

/** Each output sample's bits, so that the two builds' renders compare byte for byte. */
int renders (const juce::String& bundlePath, const juce::String& directoryPath)
{
    struct Take
    {
        juce::String name;
        double sampleRate;
        int blockLength, program;
        std::vector<float> input;
    };
    std::vector<Take> takes;
    constexpr double phraseRate = 48000.0;
    const auto phrase = squalion::render::synthesiseGuitarPhrase (phraseRate);
    for (int program = 0; program < squalion::params::numFactoryPresets; ++program)
        takes.push_back ({ "phrase-program-" + juce::String (program), phraseRate, 512, program, phrase });
    for (const auto& setting : goldenSettings)
        takes.push_back ({ "golden-" + juce::String (juce::roundToInt (setting.sampleRate)) + "-" + juce::String (setting.blockSize) + "-program-"
                               + juce::String (setting.preset),
                           setting.sampleRate, setting.blockSize, setting.preset, goldenPhrase (setting.sampleRate) });

    const auto directory = juce::File::getCurrentWorkingDirectory().getChildFile (directoryPath);
    if (! directory.createDirectory())
        return fail ("could not make " + directory.getFullPathName());
    for (const auto& take : takes)
    {
        juce::String error;
        const auto hosted = load (bundlePath, error, take.sampleRate, take.blockLength);
        if (hosted.instance == nullptr)
            return fail (error);
        if (take.program >= 0)
            hosted.instance->setCurrentProgram (take.program);
        const auto output = processHosted (*hosted.instance, take.input, take.sampleRate, take.blockLength);
        const auto file = directory.getChildFile (take.name + ".f32");
        // Raw little-endian floats: both builds run on x86-64.
        if (! file.replaceWithData (output.data(), output.size() * sizeof (float)))
            return fail ("could not write " + file.getFullPathName());
        std::printf ("%s\n", take.name.toRawUTF8());
    }
    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.size() == 4 && args[0] == "tone")
        return tone (args[1], args[2], args[3]);
    if (args.size() == 4 && args[0] == "restore")
        return restore (args[1], args[2], args[3]);
    if (args.size() == 3 && args[0] == "editor")
        return editor (args[1], args[2]);
    if (args.size() == 3 && args[0] == "renders")
        return renders (args[1], args[2]);

    std::fprintf (stderr, "usage: squalion_cross_host tone BUNDLE REPORT STATE | restore BUNDLE STATE REPORT | editor BUNDLE PNG | renders BUNDLE DIR\n");
    return 2;
}
