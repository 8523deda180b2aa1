/*
 * Turns the arguments after the program name into a RenderOptions value, and supplies the --help
 * text. parseRenderOptions first scans for -h or --help, then walks the arguments once, handing
 * each valued option to a Parser that converts and range-checks it into the options struct; a bare
 * argument becomes the one input path. The first problem found is kept in RenderOptions::error and
 * stops the walk. Parser::finish then checks the rules that span several options, and runs only
 * when the walk found nothing wrong. Paths are only resolved against the working directory here.
 */
#include "RenderOptions.h"

#include "ParameterCatalogue.h"

#include "presets/PresetName.h"
#include "presets/VstPresetFile.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>

namespace squalion::render
{
namespace
{
    // Limits on option values; each bound is inclusive, as parseInteger and parseReal test them.
    // maxPlotSide caps width and height alike.
    constexpr int maxBlockSize = 16384;
    constexpr double maxTailSeconds = 600.0;
    constexpr int minPlotWidth = 400, minPlotHeight = 300, maxPlotSide = 10000;
    constexpr double minPhraseRate = 8000.0, maxPhraseRate = 384000.0;
    constexpr double maxWindowSeconds = 86400.0;
    constexpr double minPlotHz = 10.0, maxPlotHz = 192000.0;
    constexpr double minPlotScale = 0.25, maxPlotScale = 8.0;

    /** The lane names of --plot-lanes, in the order the picture stacks them. */
    const std::pair<const char*, int> laneNames[] = { { "input", plotLane::input }, { "output", plotLane::output }, { "spectrogram", plotLane::spectrogram }, { "states", plotLane::states } };

    // Extensions allowed for -o and --dry, lowercase with the leading dot, compared against the
    // file's lowercased extension.
    const juce::StringArray audioExtensions { ".wav", ".aif", ".aiff", ".flac" };

    // Reads a whole number, in hex when it starts with 0x or 0X and in decimal otherwise. It
    // accepts the number only when every character after trimming was consumed and the value lies
    // in [minimum, maximum]. A bare "0x" is too short for hex and fails as decimal at the x. Text
    // too large for long long clamps to its limits, which lie outside every range passed here.
    // value may be written even when false is returned.
    bool parseInteger (const juce::String& text, long long minimum, long long maximum, long long& value)
    {
        const auto s = text.trim().toStdString();
        if (s.empty())
            return false;
        char* end = nullptr;
        const int base = (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? 16 : 10;
        value = std::strtoll (s.c_str(), &end, base);
        return end == s.c_str() + s.size() && value >= minimum && value <= maximum;
    }

    // Same contract for a real number: the whole trimmed text must parse, and infinities and NaN
    // are turned away by the finiteness test before the range check.
    bool parseReal (const juce::String& text, double minimum, double maximum, double& value)
    {
        const auto s = text.trim().toStdString();
        if (s.empty())
            return false;
        char* end = nullptr;
        value = std::strtod (s.c_str(), &end);
        return end == s.c_str() + s.size() && std::isfinite (value) && value >= minimum && value <= maximum;
    }

    /** Options that take a value, as given after the option or after '='. */
    bool takesValue (const juce::String& option)
    {
        // Every name here must also be handled in Parser::option: a name listed here but matching
        // no branch there would be consumed with its value and accepted without effect.
        static const juce::StringArray withValue { "-o", "--output", "--preset", "--set", "--block", "--tail", "--plot",
                                                   "--plot-size", "--plot-window", "--plot-lanes", "--plot-hz", "--plot-scale",
                                                   "--states", "--dry", "--vst3", "--rate", "--seed",
                                                   "--preset-file", "--save-preset" };
        return withValue.contains (option);
    }

    // Collects what later checks need: whether an input path or --rate appeared, and the last
    // --plot-… name. o and cwd are references, so a Parser must not outlive the RenderOptions and
    // directory it was built on.
    struct Parser
    {
        RenderOptions& o;
        const juce::File& cwd;
        bool inputGiven = false, rateGiven = false;
        juce::String plotShapeOption; // the last --plot-… option given, which needs --plot

        // Keeps only the first message, so the error names the earliest problem; returning false
        // lets callers write return fail (…) and stop.
        bool fail (const juce::String& message)
        {
            if (o.error.isEmpty())
                o.error = message;
            return false;
        }

        // Relative text is resolved against the working directory, after surrounding spaces are
        // trimmed.
        juce::File path (const juce::String& text) const { return cwd.getChildFile (text.trim()); }

        // Converts one valued option into its field. A later occurrence of the same option
        // overwrites the earlier one, except --set, which appends. Returns false after recording
        // an error; a name matching no branch falls through to true.
        bool option (const juce::String& name, const juce::String& value)
        {
            if (name == "-o" || name == "--output")
                o.output = path (value);
            else if (name == "--plot")
                o.plot = path (value);
            else if (name == "--states")
                o.states = path (value);
            else if (name == "--dry")
                o.dry = path (value);
            else if (name == "--vst3")
                o.vst3 = path (value);
            else if (name == "--preset")
            {
                juce::String message;
                // findPreset signals a miss with a negative index and explains it in message.
                o.preset = findPreset (value, message);
                if (o.preset < 0)
                    return fail (message);
            }
            else if (name == "--preset-file")
                o.presetFile = path (value);
            else if (name == "--save-preset")
                return savePreset (value);
            else if (name == "--set")
                return setting (value);
            else if (name == "--block")
            {
                long long n = 0;
                if (! parseInteger (value, 1, maxBlockSize, n))
                    return fail ("--block needs a whole number of samples from 1 to " + juce::String (maxBlockSize) + ", not '" + value + "'");
                o.blockSize = static_cast<int> (n);
            }
            else if (name == "--tail")
            {
                // Any value other than "auto" must be seconds, and a later numeric --tail clears
                // an earlier auto: the last --tail wins.
                o.tailToRingOut = value == "auto";
                if (! o.tailToRingOut && ! parseReal (value, 0.0, maxTailSeconds, o.tailSeconds))
                    return fail ("--tail needs seconds from 0 to " + juce::String (juce::roundToInt (maxTailSeconds)) + " or auto, not '" + value + "'");
            }
            else if (name == "--plot-size")
                return plotSize (value);
            else if (name == "--plot-window")
            {
                if (! range (value, 0.0, maxWindowSeconds, o.plotFromSeconds, o.plotToSeconds))
                    return fail ("--plot-window needs FROM:TO in seconds, FROM before TO, not '" + value + "'");
            }
            else if (name == "--plot-hz")
            {
                if (! range (value, minPlotHz, maxPlotHz, o.plotLowHz, o.plotHighHz))
                    return fail ("--plot-hz needs LOW:HIGH in Hz from 10 to 192000, LOW below HIGH, not '" + value + "'");
            }
            else if (name == "--plot-lanes")
                return lanes (value);
            else if (name == "--plot-scale")
            {
                double scale = 0.0;
                if (! parseReal (value, minPlotScale, maxPlotScale, scale))
                    return fail ("--plot-scale needs a factor from 0.25 to 8, not '" + value + "'");
                o.plotScale = static_cast<float> (scale);
            }
            else if (name == "--rate")
            {
                // Recorded before the value is parsed, so finish can reject --rate alongside an
                // input file.
                rateGiven = true;
                if (! parseReal (value, minPhraseRate, maxPhraseRate, o.phraseSampleRate))
                    return fail ("--rate needs a sample rate in Hz from 8000 to 384000, not '" + value + "'");
            }
            else if (name == "--seed")
            {
                long long n = 0;
                // The upper bound is the largest 32-bit unsigned value, so the cast below cannot
                // wrap; hex such as 0xffffffff is accepted too.
                if (! parseInteger (value, 0, std::numeric_limits<std::uint32_t>::max(), n))
                    return fail ("--seed needs a whole number from 0 to 4294967295, not '" + value + "'");
                o.phraseSeed = static_cast<std::uint32_t> (n);
                // phraseSeedGiven tells an explicit seed of 0 apart from no seed at all.
                o.phraseSeedGiven = true;
            }
            return true;
        }

        // Splits at the first '=', so the value itself may contain '=', and both halves are
        // trimmed: "output_gain = -6dB" names output_gain with the value -6dB. The same parameter
        // may be set twice, and both entries are kept in order.
        bool setting (const juce::String& text)
        {
            if (! text.containsChar ('='))
                return fail ("--set needs identifier=value, not '" + text + "'");
            const auto name = text.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto value = text.fromFirstOccurrenceOf ("=", false, false).trim();
            const int index = findParameter (name);
            if (index < 0)
                return fail ("unknown parameter '" + name + "' (see --list-params)");
            ParameterSetting s { index, 0.0f };
            juce::String message;
            // parseParameterValue reads the text in the parameter's own units and explains a
            // rejection in message.
            if (! parseParameterValue (parameterCatalogue()[static_cast<size_t> (index)], value, s.value, message))
                return fail (message);
            o.settings.push_back (s);
            return true;
        }

        /** The preset's name is its file's name: it has to be one that every system can keep. */
        bool savePreset (const juce::String& text)
        {
            // Stored before the checks, so that their messages can quote the file name.
            o.savePreset = path (text);
            const auto extension = juce::String (presets::presetFileExtension.data());
            if (! o.savePreset.hasFileExtension (extension))
                return fail ("--save-preset " + o.savePreset.getFileName() + ": a preset file must end in " + extension);
            // checkPresetName judges the name without its extension; on failure it supplies a
            // problem and a suggested name, which the message offers with the extension added
            // back.
            const auto check = presets::checkPresetName (o.savePreset.getFileNameWithoutExtension().toStdString());
            if (! check.ok)
                return fail ("--save-preset " + o.savePreset.getFileName() + ": " + juce::String (juce::CharPointer_UTF8 (check.problem.c_str()))
                             + "; try '" + juce::String (juce::CharPointer_UTF8 (check.suggestion.c_str())) + extension + "'");
            return true;
        }

        bool plotSize (const juce::String& text)
        {
            // Lowercased so that 800X600 works like 800x600. The split is at the first x, so a
            // second x makes the height unparsable. Width runs from 400 and height from 300, both
            // up to 10000.
            const auto lower = text.trim().toLowerCase();
            long long w = 0, h = 0;
            if (! lower.containsChar ('x')
                || ! parseInteger (lower.upToFirstOccurrenceOf ("x", false, false), minPlotWidth, maxPlotSide, w)
                || ! parseInteger (lower.fromFirstOccurrenceOf ("x", false, false), minPlotHeight, maxPlotSide, h))
                return fail ("--plot-size needs WIDTHxHEIGHT in pixels, at least " + juce::String (minPlotWidth) + "x"
                             + juce::String (minPlotHeight) + " and at most " + juce::String (maxPlotSide) + " a side, not '" + text + "'");
            o.plotWidth = static_cast<int> (w);
            o.plotHeight = static_cast<int> (h);
            return true;
        }

        /** "A:B" with minimum <= A < B <= maximum. */
        static bool range (const juce::String& text, double minimum, double maximum, double& from, double& to)
        {
            if (! text.containsChar (':'))
                return false;
            // Both ends must pass the same bounds, and the strict a < b rejects an empty range:
            // "2:2" fails, while "0.5:2" gives 0.5 to 2. from and to stay untouched on failure.
            double a = 0.0, b = 0.0;
            if (! parseReal (text.upToFirstOccurrenceOf (":", false, false), minimum, maximum, a)
                || ! parseReal (text.fromFirstOccurrenceOf (":", false, false), minimum, maximum, b) || ! (a < b))
                return false;
            from = a;
            to = b;
            return true;
        }

        bool lanes (const juce::String& text)
        {
            juce::StringArray names;
            // Names are split at commas and trimmed; an empty name between two commas matches no
            // lane and fails.
            names.addTokens (text, ",", {});
            names.trim();
            int bits = 0;
            for (const auto& name : names)
            {
                int bit = 0;
                // Scans every lane name without stopping, comparing while ignoring case. A name
                // given twice sets the same bit again.
                for (const auto& [laneName, laneBit] : laneNames)
                    bit = name.equalsIgnoreCase (laneName) ? laneBit : bit;
                if (bit == 0)
                    return fail ("--plot-lanes takes input, output, spectrogram and states, separated by commas, not '" + text + "'");
                bits |= bit;
            }
            // Reached only when the list yields no names at all.
            if (bits == 0)
                return fail ("--plot-lanes needs at least one lane of input, output, spectrogram and states");
            o.plotLanes = bits;
            return true;
        }

        /** Checks that need the whole command line. */
        bool finish()
        {
            // Information requests skip the rules below.
            if (o.showHelp || o.showVersion || o.listParams || o.listPresets)
                return true;

            // The checks run in this order, and the first failing one supplies the message.
            if (o.preset >= 0 && o.presetFile != juce::File())
                return fail ("give one preset: --preset or --preset-file, not both");
            // Saving a preset renders nothing, so it needs no output and forbids every output and
            // the input.
            if (o.savePreset != juce::File())
            {
                if (o.output != juce::File() || o.plot != juce::File() || o.states != juce::File() || o.dry != juce::File() || o.vst3 != juce::File() || inputGiven)
                    return fail ("--save-preset writes the settings as a preset and renders nothing: leave out the input and -o, --plot, --states, --dry and --vst3");
                return true;
            }

            // --vst3 does not count as an output here; at least one of the four written files must
            // be named.
            if (o.output == juce::File() && o.plot == juce::File() && o.states == juce::File() && o.dry == juce::File())
                return fail ("nothing to write: give -o OUT.wav, --plot OUT.png or --states OUT.csv (see --help)");

            const auto audioExtension = [] (const juce::File& f)
            { return audioExtensions.contains (f.getFileExtension().toLowerCase()); };
            if (o.output != juce::File() && ! audioExtension (o.output))
                return fail ("-o " + o.output.getFileName() + ": the output must end in .wav, .aiff or .flac");
            if (o.dry != juce::File() && ! audioExtension (o.dry))
                return fail ("--dry " + o.dry.getFileName() + ": the file must end in .wav, .aiff or .flac");
            if (o.plot != juce::File() && ! o.plot.hasFileExtension ("png"))
                return fail ("--plot " + o.plot.getFileName() + ": the picture must end in .png");
            // --float changes only the audio files, and each audio output given must then end in
            // .wav.
            if (o.floatOutput)
            {
                if (o.output == juce::File() && o.dry == juce::File())
                    return fail ("--float shapes the audio files: give -o OUT.wav or --dry OUT.wav too");
                for (const auto& [file, flag] : { std::pair<const juce::File*, const char*> { &o.output, "-o" }, { &o.dry, "--dry" } })
                    if (*file != juce::File() && ! file->hasFileExtension ("wav"))
                        return fail (juce::String ("--float writes 32-bit float WAV: ") + flag + " " + file->getFileName() + " must end in .wav");
            }

            // Each named output is compared with the input and with each later entry of this table
            // (-o, --plot, --states, --dry), so every pair is tested once, and the message names
            // the earlier one first.
            const std::pair<const juce::File*, const char*> outputs[] = { { &o.output, "-o" }, { &o.plot, "--plot" }, { &o.states, "--states" }, { &o.dry, "--dry" } };
            for (size_t i = 0; i < std::size (outputs); ++i)
            {
                const auto& [file, flag] = outputs[i];
                if (*file == juce::File())
                    continue;
                if (inputGiven && *file == o.input)
                    return fail (juce::String (flag) + " " + file->getFullPathName() + " is the input file; choose another output");
                for (size_t k = i + 1; k < std::size (outputs); ++k)
                    if (*outputs[k].first == *file)
                        return fail (juce::String (flag) + " and " + outputs[k].second + " both name " + file->getFullPathName());
            }

            // When both are given with an input, the message names --rate.
            if (inputGiven && (rateGiven || o.phraseSeedGiven))
                return fail (juce::String (rateGiven ? "--rate" : "--seed") + " applies only to the built-in phrase, not to an input file");
            // plotShapeOption is set for every name starting with --plot-, including the flag
            // --plot-compact.
            if (plotShapeOption.isNotEmpty() && o.plot == juce::File())
                return fail (plotShapeOption + " shapes the picture: give --plot OUT.png too");
            return true;
        }
    };
} // namespace

// o is returned even when error is set, so the caller sees the error together with any help or
// information flags.
RenderOptions parseRenderOptions (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    RenderOptions o;
    // Aggregate initialisation in member order: o, cwd, inputGiven, rateGiven, plotShapeOption.
    Parser parser { o, workingDirectory, false, false, {} };
    bool onlyFiles = false;

    // Asking for help anywhere gets help, whatever else is wrong on the line.
    for (const auto& argument : arguments)
    {
        // Arguments after -- are file names, so a literal --help there does not ask for help.
        if (argument == "--")
            break;
        o.showHelp = o.showHelp || argument == "-h" || argument == "--help";
    }

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // A lone "-" is taken as a file name, like anything after --.
        if (! onlyFiles && argument.startsWith ("-") && argument != "-")
        {
            if (argument == "--")
            {
                onlyFiles = true;
                continue;
            }
            auto name = argument;
            juce::String value;
            bool hasValue = false;
            // Only long options take name=value; "-o=x" stays one name and is reported as an
            // unknown option.
            if (argument.startsWith ("--") && argument.containsChar ('='))
            {
                name = argument.upToFirstOccurrenceOf ("=", false, false);
                value = argument.fromFirstOccurrenceOf ("=", false, false);
                hasValue = true;
            }
            // Recorded for every --plot-… name, whether flag or valued, before the name is
            // dispatched.
            if (name.startsWith ("--plot-"))
                parser.plotShapeOption = name;

            if (name == "-h" || name == "--help")
                o.showHelp = true;
            else if (name == "--version")
                o.showVersion = true;
            else if (name == "--list-presets")
                o.listPresets = true;
            else if (name == "--list-params")
                o.listParams = true;
            else if (name == "--plot-compact")
                o.plotCompact = true;
            else if (name == "--float")
                o.floatOutput = true;
            else if (takesValue (name))
            {
                if (! hasValue)
                {
                    // A valued option at the end of the line has nothing to take.
                    if (i + 1 >= arguments.size())
                    {
                        parser.fail (name + " needs a value (see --help)");
                        break;
                    }
                    // The next argument is taken as the value even when it begins with '-', so
                    // --rate -1 reaches the range check instead of being read as an option.
                    value = arguments[++i];
                }
                if (! parser.option (name, value))
                    break;
                continue;
            }
            else
            {
                parser.fail ("unknown option '" + argument + "' (see --help)");
                break;
            }
            // Reached only by the flags above; a flag written as --float=yes is refused.
            if (hasValue)
            {
                parser.fail (name + " takes no value");
                break;
            }
            continue;
        }

        // A second bare argument is an error; it does not replace the first.
        if (parser.inputGiven)
        {
            parser.fail ("one input file at a time: '" + o.input.getFileName() + "' and '" + argument + "'");
            break;
        }
        o.input = workingDirectory.getChildFile (argument);
        parser.inputGiven = true;
    }

    // finish is skipped after an error, so its messages never replace the one found while walking.
    if (o.error.isEmpty())
        parser.finish();
    return o;
}

// The defaults it names (block 256, picture 1600x1000, --plot-hz 40:10000, rate 48000) are those
// of the RenderOptions initialisers, and the ranges it names are those checked above.
juce::String usageText()
{
    return R"(usage: squalion-render [IN.wav] [-o OUT.wav] [options]

Plays a guitar recording (WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo, 8 to 768 kHz)
through the Squalion feedback engine, as a host would: same bus layout as the file, one
prepare, fixed blocks. Without IN it plays its own clean DI guitar phrase (a held low E, the same note picked
again, a note change, a bend, a note left to die and a chord stab).

outputs (at least one):
  -o, --output OUT.wav     the processed audio (.wav, .aiff or .flac, 24-bit, the input's rate)
  --float                  write -o and --dry as 32-bit float WAV, which keeps peaks above full
                           scale (a 24-bit file clips them, and the tool says how many)
  --plot OUT.png           input and output waveforms, output spectrogram with the detected
                           pitch, and the engine state over time
  --states OUT.csv         per block: time, engine state, published pitch and confidence
  --dry OUT.wav            the input as it went in (the built-in phrase, for listening)
  --save-preset NAME.vstpreset
                           instead of rendering: write the settings (--preset or --preset-file,
                           then --set) as a VST3 preset file that the plug-in, its page and VST3
                           hosts open; the file's name is the preset's

settings:
  --preset NAME|INDEX      a factory preset ("Octave Squeal", "octave", 2); see --list-presets
  --preset-file PATH       a user preset (.vstpreset), saved by the plug-in or --save-preset
  --set ID=VALUE           any parameter in its own units, repeatable: --set attack=0.8
                           --set harmonic_mode=octave --set output_gain=-6dB; see --list-params
  --block N                block size in samples (default 256)
  --tail SECONDS|auto      silence appended to the input so the tone can ring out (default 0);
                           auto: the tail the plug-in reports to hosts, its longest ring-out
  --plot-size WxH          picture size in pixels (default 1600x1000)
  --plot-window FROM:TO    show only this stretch, in seconds (the whole input is still rendered)
  --plot-lanes LIST        the lanes to show, of input,output,spectrogram,states (default all)
  --plot-hz LOW:HIGH       the spectrogram's frequency range (default 40:10000)
  --plot-compact           a small figure: a title naming the preset and --set values, the lanes
                           and their axes; no legend or settings lines, and waveforms on a fixed
                           full-scale axis so that pictures compare
  --plot-scale X           text and margin size factor (default: from the picture's size)
  --rate HZ                sample rate of the built-in phrase (default 48000)
  --seed N                 seed of the built-in phrase's pick noise
  --vst3 PATH              render through a built Squalion.vst3 instead of the linked engine

information:
  --list-presets           the factory presets, then the user presets with their files (and why
                           a file cannot be used)
  --list-params, --version, -h, --help

Any length of recording streams through in a bounded amount of memory. A file whose header
claims more than it holds, damaged FLAC, non-finite samples and clipped output get a warning
on stderr; the render goes on.

exit codes: 0 done, 1 the work failed (unreadable or unusable input or preset file, unwritable
output or a full disk, plug-in not loadable), 2 the command line is wrong. A failed or interrupted run leaves no
output file behind and never changes the input.
)";
}

} // namespace squalion::render
