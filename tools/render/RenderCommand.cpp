/*
 * Runs one renderer command line from parsed options to an exit code. Help, version, listings and
 * --save-preset return before any audio is read; otherwise the input is opened (a file or the
 * synthesised phrase), every output is checked, disk space is counted and each output is opened as
 * a pending temporary. The loop then feeds blocks through a BlockRenderer into the audio, dry, CSV
 * and plot writers. Files are closed and checked, warnings printed, and only then are the pending
 * outputs committed one after another, the committed ones discarded again if a later one fails.
 */
#include "RenderCommand.h"

#include "AudioFiles.h"
#include "GuitarPhrase.h"
#include "OutputFiles.h"
#include "ParameterCatalogue.h"
#include "ProgressMeter.h"
#include "RenderOptions.h"
#include "RenderPlot.h"
#include "Renderer.h"
#include "StateCsv.h"

#include "dsp/parameters/FactoryPresets.h"
#include "plugin/UserPresets.h"
#include "presets/PresetFiles.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <tuple>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace squalion::render
{
namespace
{
    // Compared with the renderer's largest difference between the hosted and linked outputs at the
    // end of the run.
    constexpr float twinTolerance = 1.0e-6f; // hosted and linked renders agree to within this

    // Joins parts of plot titles, subtitles and the settings line; the escaped bytes are read as
    // UTF-8.
    const juce::String separator = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));

    /** One problem, one line. */
    int report (std::ostream& err, int code, const juce::String& message)
    {
        // Returning the code lets callers write "return report (...)"; warnings pass exitCode::ok
        // and ignore it.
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
        // Only outputs that were given are kept, in this order, which is also the order their
        // paths are printed on success.
        for (const auto& [file, flag] : { std::pair<juce::File, const char*> { o.output, "-o" }, { o.plot, "--plot" }, { o.states, "--states" }, { o.dry, "--dry" } })
            if (file != juce::File())
                outputs.push_back ({ file, flag });
        return outputs;
    }

    /** The same file under another name (a link) is still the input. */
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        // Resolved link targets catch symbolic links; equal file identifiers catch hard links,
        // where 0 means no identifier and is never taken as a match.
        if (a == b || a.getLinkedTarget() == b.getLinkedTarget())
            return true;
        return a.exists() && b.exists() && a.getFileIdentifier() != 0 && a.getFileIdentifier() == b.getFileIdentifier();
    }

    /** Fails early, before any work, when an output cannot be written where it is asked for. */
    bool checkWritable (const Output& o, juce::String& error)
    {
        const auto folder = o.file.getParentDirectory();
        struct stat existing
        {
        };
        // The first failing check sets the message; stat fails for a file that does not exist yet,
        // so a new file passes that test.
        if (o.file.isDirectory())
            error = juce::String (o.flag) + " " + o.file.getFullPathName() + " is a folder";
        else if (::stat (o.file.getFullPathName().toRawUTF8(), &existing) == 0 && ! S_ISREG (existing.st_mode))
            // The finished file is renamed into place: it would replace a device or a pipe.
            error = "cannot write " + o.file.getFullPathName() + ": it is not a regular file (a device, pipe or socket)";
        else if (! folder.isDirectory())
            error = "cannot write " + o.file.getFullPathName() + ": there is no folder " + folder.getFullPathName();
        else if (! folder.hasWriteAccess() || (o.file.exists() && ! o.file.hasWriteAccess()))
            error = "cannot write " + o.file.getFullPathName() + ": permission denied";
        // error is only written on failure, so the caller must pass an empty string.
        return error.isEmpty();
    }

    juce::String describeSettings (plugin::PluginProcessor& processor)
    {
        const auto& catalogue = parameterCatalogue();
        juce::StringArray parts;
        for (const auto& p : catalogue)
        {
            auto* parameter = processor.parameters.getParameter (p.identifier);
            // Each catalogue identifier must name a parameter of the processor, since the pointer
            // is used unchecked; the value is stored in 0..1 and converted to its plain range
            // before formatting.
            parts.add (p.identifier + " " + formatValue (p, parameter->convertFrom0to1 (parameter->getValue())));
        }
        return parts.joinIntoString (separator);
    }

    /** Replaces every NaN and infinity by 0, as the engine itself treats them; returns how many. */
    std::int64_t silenceNonFinite (float* samples, int numSamples)
    {
        // The totals feed the warnings printed after the render.
        std::int64_t count = 0;
        for (int i = 0; i < numSamples; ++i)
        {
            if (! std::isfinite (samples[i]))
            {
                samples[i] = 0.0f;
                ++count;
            }
        }
        return count;
    }

    /** The uncompressed audio files' sizes are known before the render: a disk too small for
        them fails the run at once, not an hour into it. */
    bool checkFreeSpace (const RenderOptions& o, std::int64_t total, std::int64_t inputLength, int inputChannels, int outputChannels,
                         juce::String& error)
    {
        struct Need
        {
            juce::File file;
            dev_t device;
            std::int64_t bytes;
        };
        std::vector<Need> needs;
        // 3 bytes for 24-bit integer samples, 4 for float; 10 s at 48 kHz stereo in 24 bits needs
        // 480000 × 2 × 3 = 2 880 000 bytes. FLAC is skipped because its compressed size is
        // unknown.
        const int sampleBytes = o.floatOutput ? 4 : 3;
        for (const auto& [file, frames, channels] : { std::tuple { o.output, total, outputChannels }, std::tuple { o.dry, inputLength, inputChannels } })
        {
            if (file == juce::File() || file.hasFileExtension ("flac"))
                continue;
            struct stat folder
            {
            };
            // A folder that cannot be examined is left out; checkWritable has already rejected
            // missing folders.
            if (::stat (file.getParentDirectory().getFullPathName().toRawUTF8(), &folder) != 0)
                continue;
            needs.push_back ({ file, folder.st_dev, frames * channels * sampleBytes });
        }
        for (const auto& need : needs)
        {
            std::int64_t bytes = 0;
            // Needs on the same device are summed, so output and dry file on one disk must fit
            // there together.
            for (const auto& other : needs)
                bytes += other.device == need.device ? other.bytes : 0;
            struct statvfs disk
            {
            };
            // When the disk cannot be asked, this output is not checked rather than failed.
            if (::statvfs (need.file.getParentDirectory().getFullPathName().toRawUTF8(), &disk) != 0)
                continue;
            // Blocks free to an unprivileged user times the fragment size gives bytes.
            const auto available = static_cast<std::int64_t> (disk.f_bavail) * static_cast<std::int64_t> (disk.f_frsize);
            if (available < bytes)
            {
                error = "cannot write " + need.file.getFullPathName() + ": the audio needs " + juce::File::descriptionOfSizeInBytes (bytes)
                        + " and the disk has " + juce::File::descriptionOfSizeInBytes (available) + " free";
                return false;
            }
        }
        return true;
    }

    juce::String channelsText (int channels) { return channels == 1 ? "mono" : "stereo"; }

    juce::String fromUtf8 (const std::string& text) { return juce::String (juce::CharPointer_UTF8 (text.c_str())); }

    /** The preset the settings start from: a factory preset's name, a user preset's file name
        without its extension, or empty. */
    juce::String presetName (const RenderOptions& o)
    {
        // A negative index means no factory preset; one that is set wins over a preset file here.
        if (o.preset >= 0)
            return params::factoryPresets[static_cast<size_t> (o.preset)].name;
        if (o.presetFile != juce::File())
            return o.presetFile.getFileNameWithoutExtension();
        return {};
    }

    /** The user's presets, one a line: name (with its sub-folders) and file, and why a file
        cannot be used. */
    juce::String describeUserPresets()
    {
        const auto folder = plugin::userPresetFolder();
        juce::String text;
        text << "user presets in " << folder.getFullPathName() << ":\n";
        // Only files carrying this plug-in's class id are listed.
        const auto listed = presets::listPresetFiles (plugin::toPath (folder), presets::squalionIdentity().classId);
        if (listed.empty())
            text << "  none" << (folder.isDirectory() ? "" : " (the folder does not exist yet)") << "\n";
        for (const auto& preset : listed)
        {
            juce::String name;
            for (const auto& sub : preset.folders)
                name << fromUtf8 (sub) << "/";
            name << fromUtf8 (preset.name);
            text << "  " << name << "  " << plugin::toFile (preset.file).getFullPathName();
            // Unreadable files are still listed, with the reason, so the user can find them.
            if (! preset.problem.empty())
                text << "  (unreadable: " << fromUtf8 (preset.problem) << ")";
            text << "\n";
        }
        return text;
    }

    /** What a compact picture is of: the preset and every --set, by display name ("Attack 0.30 s"). */
    juce::String compactTitle (const RenderOptions& o)
    {
        const auto& catalogue = parameterCatalogue();
        juce::StringArray parts;
        if (presetName (o).isNotEmpty())
            parts.add (presetName (o));
        for (const auto& setting : o.settings)
        {
            // Each setting holds an index into the catalogue and a plain value.
            const auto& p = catalogue[static_cast<size_t> (setting.parameter)];
            parts.add (p.name + " " + formatValue (p, setting.value));
        }
        return parts.isEmpty() ? juce::String ("default settings") : parts.joinIntoString (", ");
    }
} // namespace

int runRenderCommand (const juce::StringArray& arguments, const juce::File& workingDirectory, std::ostream& out,
                      std::ostream& err, bool errIsTerminal)
{
    // Help is honoured even when the options hold an error; version only when they are valid.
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
        // A blank line separates the two listings when both are asked for.
        if (options.listParams && options.listPresets)
            out << "\n";
        if (options.listPresets)
            out << "factory presets:\n"
                << describePresets() << "\n"
                << describeUserPresets();
        return exitCode::ok;
    }

    // A user preset is read whole and checked before anything else happens.
    presets::PresetFileContents userPreset;
    // The preset is read before --save-preset so a saved preset can start from it, and a bad one
    // stops the run before any output is created.
    if (options.presetFile != juce::File())
    {
        userPreset = plugin::readPresetFile (options.presetFile);
        if (! userPreset.problem.empty())
            return report (err, exitCode::failure, "cannot use the preset " + options.presetFile.getFullPathName() + ": " + fromUtf8 (userPreset.problem));
    }

    // --save-preset: the settings as a preset file, and no render.
    if (options.savePreset != juce::File())
    {
        // One channel is enough here: the processor only supplies its parameter values to the
        // preset file.
        const auto processor = createLinkedProcessor (1, options.preset, options.settings, options.presetFile != juce::File() ? &userPreset : nullptr);
        // The preset's name is the target's file name without its extension.
        const auto result = presets::writeFileAtomically (plugin::toPath (options.savePreset),
                                                          plugin::presetFileOf (*processor, options.savePreset.getFileNameWithoutExtension()));
        if (! result.ok)
            return report (err, exitCode::failure, fromUtf8 (result.problem));
        out << options.savePreset.getFullPathName() << std::endl;
        return exitCode::ok;
    }

    // The input: a file, read as the render goes, or the built-in phrase.
    const bool fromFile = options.input != juce::File();
    AudioFileInput file;
    std::vector<float> phrase;
    int channels = 1;
    // The phrase's rate is used unless a file supplies its own.
    double sampleRate = options.phraseSampleRate;
    std::int64_t inputLength = 0;
    if (fromFile)
    {
        juce::String error;
        if (! file.open (options.input, error))
            return report (err, exitCode::failure, error);
        channels = file.getNumChannels();
        sampleRate = file.getSampleRate();
        inputLength = file.getLength();
    }
    else
    {
        // The phrase is mono, so channels stays 1; a given seed replaces the default one.
        phrase = synthesiseGuitarPhrase (options.phraseSampleRate, options.phraseSeedGiven ? options.phraseSeed : phrase::defaultSeed);
        inputLength = static_cast<std::int64_t> (phrase.size());
    }

    // --tail auto: the tail a host is told, for this rate and block length.
    const double tailSeconds = options.tailToRingOut
                                   ? FeedbackEngine::longestRingOutSeconds (static_cast<double> (parameterCatalogue()[static_cast<size_t> (findParameter ("release"))].maximum),
                                                                            sampleRate,
                                                                            options.blockSize)
                                   : options.tailSeconds;

    // Compared in samples against input plus tail: a 10 s input at 48 kHz with a 2 s tail is
    // 576000 samples, and a window from 12 s (576000) is rejected.
    if (options.plot != juce::File() && options.plotFromSeconds * sampleRate >= static_cast<double> (inputLength) + tailSeconds * sampleRate)
        return report (err, exitCode::usage, "--plot-window starts at " + juce::String (options.plotFromSeconds) + " s, after the end of the input");

    const auto outputs = requestedOutputs (options);
    for (const auto& o : outputs)
    {
        // Only a file input can be overwritten; the phrase has no file.
        if (fromFile && isSameFile (o.file, options.input))
            return report (err, exitCode::usage, juce::String (o.flag) + " " + o.file.getFullPathName() + " is the input file; choose another output");
        juce::String error;
        if (! checkWritable (o, error))
            return report (err, exitCode::failure, error);
    }

    // The tail is truncated to whole samples before being added to the input length.
    const auto tailSamples = static_cast<std::int64_t> (tailSeconds * sampleRate);
    const auto total = inputLength + tailSamples;

    // The linked processor is always set up: it renders, or it reports the engine states beside
    // the hosted plug-in (which cannot show them), or it lends its parameter values to it.
    auto linked = createLinkedProcessor (channels, options.preset, options.settings, options.presetFile != juce::File() ? &userPreset : nullptr);
    std::unique_ptr<juce::AudioPluginInstance> hosted;
    const bool viaVst3 = options.vst3 != juce::File();
    if (viaVst3)
    {
        juce::String error;
        // The hosted instance takes its parameter values from the linked processor and is given
        // the preset file.
        hosted = createHostedInstance (options.vst3, channels, sampleRate, options.blockSize, *linked, error, options.presetFile);
        if (hosted == nullptr)
            return report (err, exitCode::failure, error);
    }
    // Engine states are needed only for the plot or the states CSV.
    const bool wantStates = options.plot != juce::File() || options.states != juce::File();
    // The audible processor is the one whose output goes to -o: the hosted plug-in if one is
    // given, else the linked engine.
    auto& audible = viaVst3 ? static_cast<juce::AudioProcessor&> (*hosted) : *linked;
    // The output may have a different channel count from the input, so buffers and files use this
    // count.
    const int outputChannels = audible.getTotalNumOutputChannels();

    // Every output is opened before the work starts, in a temporary beside its target, so that
    // a name, a folder, a format or a disk that cannot take it fails at once. Nothing is renamed
    // unless all of them were written. (The pending outputs outlive the streams into them.)
    std::vector<std::unique_ptr<PendingOutput>> pending;
    // Each PendingOutput is kept in pending even when create fails, so every temporary made is
    // owned there; null with error set means failure.
    const auto pendingFor = [&pending] (const juce::File& target, juce::String& error) -> PendingOutput*
    {
        pending.push_back (std::make_unique<PendingOutput> (target));
        return pending.back()->create (error) ? pending.back().get() : nullptr;
    };
    {
        juce::String error;
        // Space is checked before any temporary is created.
        if (! checkFreeSpace (options, total, inputLength, channels, outputChannels, error))
            return report (err, exitCode::failure, error);
    }

    AudioFileOutput audioOut, dryOut;
    std::unique_ptr<juce::OutputStream> csvStream;
    std::unique_ptr<StateCsvWriter> csv;
    PendingOutput *audioFile = nullptr, *dryFile = nullptr, *csvFile = nullptr, *plotFile = nullptr;
    {
        juce::String error;
        if (options.output != juce::File())
        {
            audioFile = pendingFor (options.output, error);
            // The output is declared with every frame, tail included; the dry file below gets only
            // the input's frames.
            if (audioFile == nullptr || ! audioOut.open (*audioFile, sampleRate, outputChannels, total, options.floatOutput, error))
                return report (err, exitCode::failure, error);
        }
        if (options.dry != juce::File())
        {
            dryFile = pendingFor (options.dry, error);
            if (dryFile == nullptr || ! dryOut.open (*dryFile, sampleRate, channels, inputLength, options.floatOutput, error))
                return report (err, exitCode::failure, error);
        }
        if (options.states != juce::File())
        {
            csvFile = pendingFor (options.states, error);
            if (csvFile == nullptr)
                return report (err, exitCode::failure, error);
            // csv writes through csvStream, so csv must be destroyed before the stream is.
            csvStream = csvFile->openStream();
            csv = std::make_unique<StateCsvWriter> (*csvStream, sampleRate);
        }
        if (options.plot != juce::File())
        {
            // The picture's file is created now but written only after the render, from the
            // recorded data.
            plotFile = pendingFor (options.plot, error);
            if (plotFile == nullptr)
                return report (err, exitCode::failure, error);
        }
    }

    std::unique_ptr<PlotRecorder> plot;
    if (options.plot != juce::File())
    {
        PlotSetup setup;
        setup.width = options.plotWidth;
        setup.height = options.plotHeight;
        setup.sampleRate = sampleRate;
        setup.totalSamples = total;
        setup.inputChannels = channels;
        setup.outputChannels = outputChannels;
        // The compact title lists the preset and each --set by display name; the full one names
        // the preset (or "default settings"), notes changes and names the input.
        setup.title = options.plotCompact ? compactTitle (options)
                                          : "Squalion" + separator
                                                + (presetName (options).isNotEmpty() ? presetName (options) : juce::String ("default settings"))
                                                + (options.settings.empty() ? juce::String() : juce::String (" with changes"))
                                                + separator + (fromFile ? options.input.getFileName() : juce::String ("built-in guitar phrase"));
        setup.fromSeconds = options.plotFromSeconds;
        setup.toSeconds = options.plotToSeconds;
        setup.lanes = options.plotLanes;
        setup.lowHz = options.plotLowHz;
        setup.highHz = options.plotHighHz;
        setup.compact = options.plotCompact;
        setup.scale = options.plotScale;
        const double seconds = static_cast<double> (total) / sampleRate;
        setup.subtitleLines.add (juce::String (juce::roundToInt (sampleRate)) + " Hz " + channelsText (channels) + ", " + juce::String (seconds, 1)
                                 + " s, blocks of " + juce::String (options.blockSize) + separator
                                 + (viaVst3 ? "through " + options.vst3.getFullPathName() + " (engine states: the linked engine run beside it)"
                                            : juce::String ("linked engine")));
        // Settings are read from the linked processor even when the hosted plug-in renders, as it
        // holds the values both use.
        setup.subtitleLines.add (describeSettings (*linked));
        // Marked moments exist only for the built-in phrase.
        if (! fromFile)
            setup.moments = guitarPhraseMoments();
        // The picture is allocated at construction, so a size too large for memory fails here,
        // before the render.
        try
        {
            plot = std::make_unique<PlotRecorder> (setup);
        }
        catch (const std::bad_alloc&)
        {
            return report (err, exitCode::failure, "not enough memory for a " + juce::String (options.plotWidth) + "x" + juce::String (options.plotHeight) + " picture; choose a smaller --plot-size");
        }
    }

    // Warnings gathered while opening the input are printed once all setup has succeeded.
    for (const auto& warning : file.getWarnings())
        report (err, exitCode::ok, "warning: " + warning);

    // The render: a block at a time from the input to every output.
    const auto failure = [&err] (const juce::String& message)
    { return report (err, exitCode::failure, message); };
    // The stream's own failure is reported when it has one; otherwise the writer is blamed.
    const auto writeFailure = [] (const PendingOutput& target)
    {
        return "cannot write " + target.getTarget().getFullPathName() + ": "
               + (target.status().failed() ? target.status().describe() : juce::String ("the writer failed"));
    };

    ProgressMeter meter (err, errIsTerminal, sampleRate);
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    std::int64_t nonFiniteInput = 0, nonFiniteOutput = 0;
    float twinDifference = 0.0f;
    {
        // The linked engine is passed in when it renders itself or must run beside the plug-in for
        // the states; otherwise null and no states are observed.
        BlockRenderer renderer (audible, (! viaVst3 || wantStates) ? linked.get() : nullptr, channels, sampleRate, options.blockSize);
        juce::AudioBuffer<float> in (channels, options.blockSize), result (outputChannels, options.blockSize);
        // 8192 samples between progress updates.
        constexpr std::int64_t progressEvery = 1 << 13; // samples between progress updates
        std::int64_t lastProgress = 0;
        for (std::int64_t position = 0; position < total;)
        {
            // The last block may be short: blocks of 512 over 1000 samples are 512 then 488.
            const int n = static_cast<int> (std::min<std::int64_t> (options.blockSize, total - position));
            // Input samples in this block: with inputLength 1000 at position 512 and n 512 that is
            // 488; in the tail it is 0.
            const int fromInput = static_cast<int> (std::clamp<std::int64_t> (inputLength - position, 0, n));
            if (fromFile)
            {
                juce::String error;
                if (! file.read (in, fromInput, error))
                    return failure (error);
            }
            else if (fromInput > 0)
            {
                // The phrase is mono, so only channel 0 is filled.
                in.copyFrom (0, 0, phrase.data() + position, fromInput);
            }
            for (int ch = 0; ch < channels; ++ch)
            {
                // The rest of the block is zeroed so the tail is fed silence and no samples from
                // an earlier block remain.
                in.clear (ch, fromInput, n - fromInput);
                nonFiniteInput += silenceNonFinite (in.getWritePointer (ch), fromInput);
            }
            // The dry file receives the input after cleaning and before processing, and never the
            // tail.
            if (dryFile != nullptr && fromInput > 0 && ! dryOut.write (in, fromInput))
                return failure (writeFailure (*dryFile));

            renderer.process (in, n, result);
            for (int ch = 0; ch < outputChannels; ++ch)
                nonFiniteOutput += silenceNonFinite (result.getWritePointer (ch), n);

            if (audioFile != nullptr && ! audioOut.write (result, n))
                return failure (writeFailure (*audioFile));
            // States are recorded only when the renderer runs the linked engine.
            if (renderer.observesEngine())
            {
                const auto& state = renderer.lastState();
                if (csv != nullptr && ! csv->write (state))
                    return failure (writeFailure (*csvFile));
                if (plot != nullptr)
                    plot->addState (state);
            }
            if (plot != nullptr)
                plot->add (in.getArrayOfReadPointers(), result.getArrayOfReadPointers(), n);

            position += n;
            // Updating at the end too lets the meter draw a full bar.
            if (position - lastProgress >= progressEvery || position == total)
            {
                meter.update (position, total);
                lastProgress = position;
            }
        }
        // The difference is read before the renderer goes out of scope.
        twinDifference = renderer.getTwinDifference();
    }
    // Timed before the files are closed and the picture is drawn.
    const double renderSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    meter.finish();

    // Every file finished and closed, each close checked.
    {
        juce::String error;
        if (audioFile != nullptr && ! audioOut.close (error))
            return failure (error);
        if (dryFile != nullptr && ! dryOut.close (error))
            return failure (error);
        // The writer goes before its stream; destroying the stream writes the last buffer and
        // closes it, so the status is only checked after.
        csv.reset();
        csvStream.reset(); // the last buffer and the close
        if (csvFile != nullptr && csvFile->status().failed())
            return failure (writeFailure (*csvFile));
        if (plotFile != nullptr)
        {
            {
                // The inner scope closes the stream before its status is checked.
                auto stream = plotFile->openStream();
                writePng (plot->draw(), *stream);
            }
            if (plotFile->status().failed())
                return failure (writeFailure (*plotFile));
        }
    }

    // Reported only when both processors ran, the only case with two outputs to compare.
    if (viaVst3 && wantStates && twinDifference > twinTolerance)
        report (err, exitCode::ok, "warning: the VST3 output differs from the linked engine by up to " + juce::String (twinDifference) + "; the engine states shown are the linked engine's");
    if (nonFiniteInput > 0)
        report (err, exitCode::ok, "warning: " + (fromFile ? options.input.getFullPathName() : juce::String ("the built-in phrase")) + " holds " + juce::String (nonFiniteInput) + " samples that are not numbers or are infinite; they were rendered as silence");
    if (nonFiniteOutput > 0)
        report (err, exitCode::ok, "warning: " + options.vst3.getFullPathName() + " gave " + juce::String (nonFiniteOutput) + " output samples that are not numbers or are infinite; they were written as silence");
    // Clipped counts concern 24-bit files; float output keeps values past full scale.
    for (const auto* audio : { &audioOut, &dryOut })
        if (audio->getClippedSamples() > 0)
            report (err, exitCode::ok, "warning: " + (audio == &audioOut ? options.output : options.dry).getFullPathName() + ": " + juce::String (audio->getClippedSamples()) + " samples went past full scale (peak " + juce::String::formatted ("%+.1f", static_cast<double> (juce::Decibels::gainToDecibels (audio->getPeak()))) + " dBFS) and were clipped in the 24-bit file; " + (audio == &audioOut ? "lower output_gain (--set output_gain=...), or write " : "write ") + "32-bit float with --float");

    // All written: move them into place together, or leave none. An interruption now waits
    // until they are all in place.
    const ScopedInterruptBlock renaming;
    // Outputs are committed in creation order: -o, --dry, --states, --plot.
    for (size_t i = 0; i < pending.size(); ++i)
    {
        juce::String error;
        if (! pending[i]->commit (error))
        {
            // Outputs already moved into place are discarded so a failure leaves none of this
            // run's files.
            for (size_t k = 0; k < i; ++k)
                pending[k]->discard();
            return failure (error);
        }
    }

    // Paths go to stdout, one a line, so scripts can read them; messages stay on err.
    for (const auto& o : outputs)
        out << o.file.getFullPathName() << std::endl;

    // The summary is only written to a terminal.
    if (errIsTerminal)
    {
        const double audioSeconds = static_cast<double> (total) / sampleRate;
        // The floor of 1 µs keeps a near-instant render from dividing by zero.
        err << "squalion-render: " << juce::String (audioSeconds, 1) << " s of audio in " << juce::String (renderSeconds, 2) << " s ("
            << juce::roundToInt (audioSeconds / std::max (renderSeconds, 1.0e-6)) << "x real time)" << std::endl;
    }
    return exitCode::ok;
}

} // namespace squalion::render
