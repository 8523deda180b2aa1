#include "RenderCommand.h"

#include "AudioFiles.h"
#include "GuitarPhrase.h"
#include "ParameterCatalogue.h"
#include "ProgressMeter.h"
#include "RenderOptions.h"
#include "RenderPlot.h"
#include "Renderer.h"
#include "StateCsv.h"

#include "dsp/parameters/FactoryPresets.h"

#include <memory>

namespace squalion::render
{
namespace
{
    constexpr float twinTolerance = 1.0e-6f; // hosted and linked renders agree to within this

    const juce::String separator = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));

    /** One problem, one line. */
    int report (std::ostream& err, int code, const juce::String& message)
    {
        err << "squalion-render: " << message << std::endl;
        return code;
    }

    /** An output the command line asked for, and the flag that named it. */
    struct Output
    {
        juce::File file;
        const char* flag;
    };

    std::vector<Output> requestedOutputs (const RenderOptions& o)
    {
        std::vector<Output> outputs;
        for (const auto& [file, flag] : { std::pair<juce::File, const char*> { o.output, "-o" }, { o.plot, "--plot" }, { o.states, "--states" }, { o.dry, "--dry" } })
            if (file != juce::File())
                outputs.push_back ({ file, flag });
        return outputs;
    }

    /** The same file under another name (a link) is still the input. */
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b || a.getLinkedTarget() == b.getLinkedTarget())
            return true;
        return a.exists() && b.exists() && a.getFileIdentifier() != 0 && a.getFileIdentifier() == b.getFileIdentifier();
    }

    /** Fails early, before any work, when an output cannot be written where it is asked for. */
    bool checkWritable (const Output& o, juce::String& error)
    {
        const auto folder = o.file.getParentDirectory();
        if (o.file.isDirectory())
            error = juce::String (o.flag) + " " + o.file.getFullPathName() + " is a folder";
        else if (! folder.isDirectory())
            error = "cannot write " + o.file.getFullPathName() + ": there is no folder " + folder.getFullPathName();
        else if (! folder.hasWriteAccess() || (o.file.exists() && ! o.file.hasWriteAccess()))
            error = "cannot write " + o.file.getFullPathName() + ": permission denied";
        return error.isEmpty();
    }

    juce::String describeSettings (plugin::PluginProcessor& processor)
    {
        const auto& catalogue = parameterCatalogue();
        juce::StringArray parts;
        for (const auto& p : catalogue)
        {
            auto* parameter = processor.parameters.getParameter (p.identifier);
            parts.add (p.identifier + " " + formatValue (p, parameter->convertFrom0to1 (parameter->getValue())));
        }
        return parts.joinIntoString (separator);
    }

    juce::String channelsText (int channels) { return channels == 1 ? "mono" : "stereo"; }

    /** What a compact picture is of: the preset and every --set, by display name ("Attack 0.30 s"). */
    juce::String compactTitle (const RenderOptions& o)
    {
        const auto& catalogue = parameterCatalogue();
        juce::StringArray parts;
        if (o.preset >= 0)
            parts.add (params::factoryPresets[static_cast<size_t> (o.preset)].name);
        for (const auto& setting : o.settings)
        {
            const auto& p = catalogue[static_cast<size_t> (setting.parameter)];
            parts.add (p.name + " " + formatValue (p, setting.value));
        }
        return parts.isEmpty() ? juce::String ("default settings") : parts.joinIntoString (", ");
    }
} // namespace

int runRenderCommand (const juce::StringArray& arguments, const juce::File& workingDirectory, std::ostream& out,
                      std::ostream& err, bool errIsTerminal)
{
    const auto options = parseRenderOptions (arguments, workingDirectory);
    if (options.showHelp)
    {
        out << usageText();
        return exitCode::ok;
    }
    if (options.error.isNotEmpty())
        return report (err, exitCode::usage, options.error);
    if (options.showVersion)
    {
        out << "squalion-render " << SQUALION_VERSION << std::endl;
        return exitCode::ok;
    }
    if (options.listParams || options.listPresets)
    {
        if (options.listParams)
            out << describeParameters();
        if (options.listParams && options.listPresets)
            out << "\n";
        if (options.listPresets)
            out << describePresets();
        return exitCode::ok;
    }

    // The input: a file, or the built-in phrase.
    const bool fromFile = options.input != juce::File();
    AudioClip clip;
    if (fromFile)
    {
        juce::String error;
        if (! readAudioFile (options.input, clip, error))
            return report (err, exitCode::failure, error);
    }
    else
    {
        const auto phrase = synthesiseGuitarPhrase (options.phraseSampleRate,
                                                    options.phraseSeedGiven ? options.phraseSeed : phrase::defaultSeed);
        clip.sampleRate = options.phraseSampleRate;
        clip.samples.setSize (1, static_cast<int> (phrase.size()));
        clip.samples.copyFrom (0, 0, phrase.data(), static_cast<int> (phrase.size()));
    }

    // --tail auto: the tail a host is told, for this rate and block length.
    const double tailSeconds = options.tailToRingOut
                                   ? FeedbackEngine::longestRingOutSeconds (static_cast<double> (parameterCatalogue()[static_cast<size_t> (findParameter ("release"))].maximum),
                                                                            clip.sampleRate,
                                                                            options.blockSize)
                                   : options.tailSeconds;

    if (options.plot != juce::File() && options.plotFromSeconds * clip.sampleRate >= static_cast<double> (clip.samples.getNumSamples()) + tailSeconds * clip.sampleRate)
        return report (err, exitCode::usage, "--plot-window starts at " + juce::String (options.plotFromSeconds) + " s, after the end of the input");

    const auto outputs = requestedOutputs (options);
    for (const auto& o : outputs)
    {
        if (fromFile && isSameFile (o.file, options.input))
            return report (err, exitCode::usage, juce::String (o.flag) + " " + o.file.getFullPathName() + " is the input file; choose another output");
        juce::String error;
        if (! checkWritable (o, error))
            return report (err, exitCode::failure, error);
    }

    const int channels = clip.samples.getNumChannels();
    const double sampleRate = clip.sampleRate;
    const int inputLength = clip.samples.getNumSamples();
    const auto tailSamples = static_cast<int> (tailSeconds * sampleRate);
    juce::AudioBuffer<float> input (channels, inputLength + tailSamples);
    input.clear();
    for (int ch = 0; ch < channels; ++ch)
        input.copyFrom (ch, 0, clip.samples, ch, 0, inputLength);

    // The linked processor is always set up: it renders, or it reports the engine states beside
    // the hosted plug-in (which cannot show them), or it lends its parameter values to it.
    auto linked = createLinkedProcessor (channels, options.preset, options.settings);
    std::unique_ptr<juce::AudioPluginInstance> hosted;
    const bool viaVst3 = options.vst3 != juce::File();
    if (viaVst3)
    {
        juce::String error;
        hosted = createHostedInstance (options.vst3, channels, sampleRate, options.blockSize, *linked, error);
        if (hosted == nullptr)
            return report (err, exitCode::failure, error);
    }
    const bool wantStates = options.plot != juce::File() || options.states != juce::File();

    ProgressMeter meter (err, errIsTerminal, sampleRate);
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    const auto result = render (viaVst3 ? static_cast<juce::AudioProcessor&> (*hosted) : *linked,
                                (! viaVst3 || wantStates) ? linked.get() : nullptr, input, sampleRate, options.blockSize,
                                [&meter] (std::int64_t done, std::int64_t total)
                                { meter.update (done, total); });
    const double renderSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    meter.finish();

    if (viaVst3 && wantStates && result.twinDifference > twinTolerance)
        report (err, exitCode::ok, "warning: the VST3 output differs from the linked engine by up to " + juce::String (result.twinDifference) + "; the engine states shown are the linked engine's");

    // Everything goes to temporary siblings first; nothing is renamed unless all were written.
    std::vector<std::unique_ptr<juce::TemporaryFile>> temporaries;
    const auto temporaryFor = [&temporaries] (const juce::File& target) -> const juce::File&
    {
        temporaries.push_back (std::make_unique<juce::TemporaryFile> (target));
        return temporaries.back()->getFile();
    };

    juce::String error;
    if (options.output != juce::File()
        && ! writeAudioFile (temporaryFor (options.output), options.output.getFileExtension(), result.output, sampleRate, error, options.floatOutput))
        return report (err, exitCode::failure, error);

    if (options.dry != juce::File()
        && ! writeAudioFile (temporaryFor (options.dry), options.dry.getFileExtension(), clip.samples, sampleRate, error, options.floatOutput))
        return report (err, exitCode::failure, error);

    if (options.states != juce::File())
    {
        const auto& file = temporaryFor (options.states);
        if (! file.replaceWithText (formatStatesCsv (result.blocks, sampleRate)))
            return report (err, exitCode::failure, "cannot write " + options.states.getFullPathName());
    }

    if (options.plot != juce::File())
    {
        PlotData plot;
        plot.input = &input;
        plot.output = &result.output;
        plot.sampleRate = sampleRate;
        plot.blocks = &result.blocks;
        plot.title = options.plotCompact ? compactTitle (options)
                                         : "Squalion" + separator
                                               + (options.preset >= 0 ? juce::String (params::factoryPresets[static_cast<size_t> (options.preset)].name)
                                                                      : juce::String ("default settings"))
                                               + (options.settings.empty() ? juce::String() : juce::String (" with changes"))
                                               + separator + (fromFile ? options.input.getFileName() : juce::String ("built-in guitar phrase"));
        plot.fromSeconds = options.plotFromSeconds;
        plot.toSeconds = options.plotToSeconds;
        plot.lanes = options.plotLanes;
        plot.lowHz = options.plotLowHz;
        plot.highHz = options.plotHighHz;
        plot.compact = options.plotCompact;
        plot.scale = options.plotScale;
        const double seconds = static_cast<double> (input.getNumSamples()) / sampleRate;
        plot.subtitleLines.add (juce::String (juce::roundToInt (sampleRate)) + " Hz " + channelsText (channels) + ", " + juce::String (seconds, 1)
                                + " s, blocks of " + juce::String (options.blockSize) + separator
                                + (viaVst3 ? "through " + options.vst3.getFullPathName() + " (engine states: the linked engine run beside it)"
                                           : juce::String ("linked engine")));
        plot.subtitleLines.add (describeSettings (*linked));
        if (! fromFile)
            plot.moments = guitarPhraseMoments();

        const auto image = drawRenderPlot (plot, options.plotWidth, options.plotHeight);
        if (! writePng (image, temporaryFor (options.plot), error))
            return report (err, exitCode::failure, error);
    }

    for (auto& temporary : temporaries)
        if (! temporary->overwriteTargetFileWithTemporary())
            return report (err, exitCode::failure, "cannot move the result into " + temporary->getTargetFile().getFullPathName());

    for (const auto& o : outputs)
        out << o.file.getFullPathName() << std::endl;

    if (errIsTerminal)
    {
        const double audioSeconds = static_cast<double> (input.getNumSamples()) / sampleRate;
        err << "squalion-render: " << juce::String (audioSeconds, 1) << " s of audio in " << juce::String (renderSeconds, 2) << " s ("
            << juce::roundToInt (audioSeconds / std::max (renderSeconds, 1.0e-6)) << "x real time)" << std::endl;
    }
    return exitCode::ok;
}

} // namespace squalion::render
