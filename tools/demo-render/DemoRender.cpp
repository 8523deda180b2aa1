// Renders a synthesized held guitar note through an installed Squalion VST3 into a WAV
// file, through the framework's own VST3 hosting.
//
//   squalion-demo-render --vst3 ~/.vst3/Squalion.vst3 --out demo/held-note.wav

#include "common/GuitarSignals.h"
#include "common/PluginHosting.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
// Prints the message to standard error with the tool's prefix and returns exit status 1, so each
// failure path is a single return statement.
int fail (const juce::String& message)
{
    std::cerr << "squalion-demo-render: " << message << std::endl;
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    // Keeps the framework initialised for the whole of main; loading and running the hosted
    // plug-in happen inside its lifetime.
    juce::ScopedJuceInitialiser_GUI framework;

    juce::String vst3Path, outPath;
    // Each flag takes the next argument as its value. A flag given last, with no value, falls to
    // the unknown-argument branch, and a repeated flag keeps the later value.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--vst3" && i + 1 < argc)
            vst3Path = argv[++i];
        else if (arg == "--out" && i + 1 < argc)
            outPath = argv[++i];
        else
            return fail ("unknown argument '" + arg + "' (usage: --vst3 BUNDLE --out FILE.wav)");
    }
    if (vst3Path.isEmpty() || outPath.isEmpty())
        return fail ("usage: --vst3 BUNDLE --out FILE.wav");

    // Relative paths resolve against the working directory, and absolute paths pass through
    // getChildFile unchanged.
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile (vst3Path);
    const juce::File outFile = juce::File::getCurrentWorkingDirectory().getChildFile (outPath);
    // A VST3 bundle is a folder, so a plain file at this path is refused before any loading is
    // tried.
    if (! bundle.isDirectory())
        return fail ("no VST3 bundle at " + bundle.getFullPathName());

    // The same rate and block size go to loading, rendering, processing and the WAV header, so
    // they must stay in step.
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 256;
    juce::String error;
    auto instance = squalion::test::loadVst3 (bundle, sampleRate, blockSize, error);
    if (instance == nullptr)
        return fail ("could not load " + bundle.getFullPathName() + ": " + error);

    // A held low E, picked again, then an A left to die away.
    const auto input = squalion::test::renderNotes ({ { 0.2, 82.41, 6.0, 0.35f },
                                                      { 4.5, 82.41, 6.0, 0.35f },
                                                      { 8.0, 110.0, 1.6, 0.35f } },
                                                    sampleRate, 12.0);
    const auto output = squalion::test::processHosted (*instance, input, sampleRate, blockSize);

    juce::AudioBuffer<float> stereo (2, static_cast<int> (output.size()));
    stereo.copyFrom (0, 0, input.data(), static_cast<int> (input.size())); // left: the dry DI
    stereo.copyFrom (1, 0, output.data(), static_cast<int> (output.size())); // right: through Squalion

    // The result is not checked; if the folder cannot be made, the stream below fails to open and
    // reports it.
    outFile.getParentDirectory().createDirectory();
    // Writing beside the target and renaming afterwards keeps a failed run from leaving a
    // truncated WAV under the final name.
    const auto temporary = outFile.getSiblingFile (outFile.getFileName() + ".partial");
    {
        // The inner scope destroys the writer, which closes the stream, before the move below, so
        // only a finished file is renamed.
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (temporary);
        if (! static_cast<juce::FileOutputStream*> (stream.get())->openedOk())
            return fail ("cannot write " + temporary.getFullPathName());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return fail ("cannot create a WAV writer");
        // Released only after the null check, so on that failure the unique_ptr still deletes the
        // stream.
        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (stereo, 0, stereo.getNumSamples()))
            return fail ("writing " + temporary.getFullPathName() + " failed");
    }
    if (! temporary.moveFileTo (outFile))
        return fail ("cannot move the output to " + outFile.getFullPathName());

    std::cout << outFile.getFullPathName() << " (left: dry DI, right: through Squalion)" << std::endl;
    return 0;
}
