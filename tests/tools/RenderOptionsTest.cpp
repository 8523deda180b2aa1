/*
 * Tests the render tool's command-line parser and its parameter catalogue. Each good invocation is
 * parsed against one fixed working folder and its RenderOptions are checked field by field. Each
 * bad invocation is checked twice: once for the exact one-line error that parseRenderOptions
 * returns, and once through runCommand for the usage exit code, the prefixed message on stderr and
 * an empty stdout. The catalogue test pins the order, ranges, defaults and units of the eleven
 * parameters, and the text of the preset and parameter listings.
 */
#include "RenderOptions.h"
#include "ParameterCatalogue.h"
#include "tools/RenderTestSupport.h"

#include <functional>

// The command line: what good invocations mean, and the one-line message and exit code of
// every kind of bad one.

namespace squalion::test
{
namespace
{
    using render::parseRenderOptions;
    using render::RenderOptions;

    // Relative paths in every case are resolved against this folder, and the absolute paths in the
    // bad-case messages are built from it, so changing it means changing those expected messages
    // too.
    const juce::File cwd ("/home/player/takes");

    // One accepted invocation. The description labels failures through SCOPED_TRACE, and check
    // receives the parsed options only if no error was reported.
    struct GoodCase
    {
        const char* description;
        juce::StringArray arguments;
        std::function<void (const RenderOptions&)> check;
    };

    /** The catalogue index of a parameter identifier, to read the parsed settings by name. */
    int parameterIndex (const char* identifier) { return render::findParameter (identifier); }

    // Built on the first call and then reused. Each lambda reads only the fields its case is
    // about, so the other fields are left unchecked there.
    const std::vector<GoodCase>& goodCases()
    {
        static const std::vector<GoodCase> cases {
            { "an input and an output, everything else at its default",
              { "take.wav", "-o", "out/processed.wav" },
              [] (const RenderOptions& o)
              {
                  // A bare file name as the first argument becomes the input, joined to cwd rather
                  // than left relative.
                  EXPECT_EQ (o.input, cwd.getChildFile ("take.wav")) << "relative input taken from the working folder";
                  EXPECT_EQ (o.output, cwd.getChildFile ("out/processed.wav")) << "relative output taken from the working folder";
                  EXPECT_EQ (o.blockSize, 256) << "default block size";
                  // -1 is the value that selects no preset, so every parameter keeps its catalogue
                  // default.
                  EXPECT_EQ (o.preset, -1) << "no preset: the parameters' defaults";
                  EXPECT_TRUE (o.settings.empty()) << "no settings";
                  EXPECT_DOUBLE_EQ (o.tailSeconds, 0.0) << "no tail";
              } },
            { "no input means the built-in phrase",
              { "--output=phrase.flac", "--block", "64" },
              [] (const RenderOptions& o)
              {
                  // A default-constructed File marks the absence of an input, and that absence
                  // selects the built-in phrase.
                  EXPECT_EQ (o.input, juce::File()) << "no input file";
                  EXPECT_EQ (o.output, cwd.getChildFile ("phrase.flac")) << "--output=FILE form";
                  EXPECT_EQ (o.blockSize, 64) << "--block";
                  EXPECT_DOUBLE_EQ (o.phraseSampleRate, 48000.0) << "the phrase's default rate";
              } },
            { "a preset by its full name in another case",
              { "--preset", "octave SQUEAL", "--plot", "p.png" },
              [] (const RenderOptions& o)
              { EXPECT_EQ (o.preset, 2) << "Octave Squeal"; } },
            { "a preset by the start of its name",
              { "--preset", "ambient", "--states", "s.csv" },
              [] (const RenderOptions& o)
              { EXPECT_EQ (o.preset, 4) << "Ambient Drone"; } },
            { "a preset by index",
              { "--preset=1", "--states", "s.csv" },
              [] (const RenderOptions& o)
              { EXPECT_EQ (o.preset, 1) << "Classic Rock Feedback"; } },
            { "settings in real-world units, with units, choice names in any case, and display names",
              { "-o", "x.wav", "--set", "harmonic_mode=Octave", "--set", "Harmonic Mode=upper harmonic", "--set",
                "output_gain=-6dB", "--set", "attack=500ms", "--set", "RELEASE=2.5 s", "--set", "feedback-amount=0.8" },
              [] (const RenderOptions& o)
              {
                  // ASSERT stops this check before the indexed loop if the count is wrong. Both
                  // harmonic_mode entries are kept, so a parameter set twice appears twice, in
                  // argument order.
                  ASSERT_EQ (o.settings.size(), 6u) << "every --set kept, in order";
                  // Expected values in catalogue units. "Octave" and "upper harmonic" become the
                  // choice indices 2 and 3. "500ms" becomes 0.5 because attack is in seconds.
                  // "RELEASE" and "feedback-amount" resolve to release and feedback_amount, and
                  // "Harmonic Mode" resolves by display name.
                  const std::pair<const char*, float> expected[] = { { "harmonic_mode", 2.0f }, { "harmonic_mode", 3.0f }, { "output_gain", -6.0f }, { "attack", 0.5f }, { "release", 2.5f }, { "feedback_amount", 0.8f } };
                  for (size_t i = 0; i < o.settings.size(); ++i)
                  {
                      // Compared by catalogue index, so the identifier forms are all checked to
                      // land on the same parameter.
                      EXPECT_EQ (o.settings[i].parameter, parameterIndex (expected[i].first)) << "setting " << i;
                      EXPECT_FLOAT_EQ (o.settings[i].value, expected[i].second) << "setting " << i << " (" << expected[i].first << ")";
                  }
              } },
            { "range ends are inside the range",
              { "-o", "x.wav", "--set", "gate_threshold=-60", "--set", "attack=8" },
              [] (const RenderOptions& o)
              {
                  ASSERT_EQ (o.settings.size(), 2u);
                  // Both ends are inclusive: -60 is the gate threshold's minimum and 8 is attack's
                  // maximum, each accepted as given.
                  EXPECT_FLOAT_EQ (o.settings[0].value, -60.0f) << "lowest gate threshold";
                  EXPECT_FLOAT_EQ (o.settings[1].value, 8.0f) << "longest attack";
              } },
            { "picture size, tail, phrase rate and seed",
              { "--plot", "p.png", "--plot-size", "800x500", "--tail", "2.5", "--rate", "44100", "--seed", "0x10" },
              [] (const RenderOptions& o)
              {
                  EXPECT_EQ (o.plotWidth, 800) << "plot width";
                  EXPECT_EQ (o.plotHeight, 500) << "plot height";
                  EXPECT_DOUBLE_EQ (o.tailSeconds, 2.5) << "tail";
                  EXPECT_FALSE (o.tailToRingOut) << "a tail in seconds";
                  EXPECT_DOUBLE_EQ (o.phraseSampleRate, 44100.0) << "phrase rate";
                  // "0x10" is read as hexadecimal, which gives 16.
                  EXPECT_EQ (o.phraseSeed, 16u) << "hexadecimal seed";
              } },
            { "the tail the plug-in reports",
              { "-o", "x.wav", "--tail", "auto" },
              [] (const RenderOptions& o)
              { EXPECT_TRUE (o.tailToRingOut) << "--tail auto"; } },
            { "a compact picture of a stretch, some lanes, a frequency range and a text size",
              { "--plot", "p.png", "--plot-window", "0.5:4.25", "--plot-lanes", "output, States", "--plot-hz=60:2000",
                "--plot-compact", "--plot-scale", "1.5" },
              [] (const RenderOptions& o)
              {
                  EXPECT_DOUBLE_EQ (o.plotFromSeconds, 0.5) << "window start";
                  EXPECT_DOUBLE_EQ (o.plotToSeconds, 4.25) << "window end";
                  // "output, States" parses to the bitwise OR of two lane flags, which shows that
                  // names are case-insensitive and spaces after commas are skipped.
                  EXPECT_EQ (o.plotLanes, render::plotLane::output | render::plotLane::states) << "lanes by name, any case, spaces ignored";
                  EXPECT_DOUBLE_EQ (o.plotLowHz, 60.0) << "lowest frequency";
                  EXPECT_DOUBLE_EQ (o.plotHighHz, 2000.0) << "highest frequency";
                  EXPECT_TRUE (o.plotCompact) << "--plot-compact";
                  EXPECT_FLOAT_EQ (o.plotScale, 1.5f) << "--plot-scale";
              } },
            { "a picture without the new options shows everything, as before",
              { "--plot", "p.png" },
              [] (const RenderOptions& o)
              {
                  EXPECT_EQ (o.plotLanes, render::plotLane::all) << "every lane";
                  // With no --plot-window the end is left below the start, and that inverted pair
                  // stands for "to the end of the take".
                  EXPECT_LT (o.plotToSeconds, o.plotFromSeconds) << "no window: to the end";
                  EXPECT_DOUBLE_EQ (o.plotLowHz, 40.0) << "default lowest frequency";
                  EXPECT_DOUBLE_EQ (o.plotHighHz, 10000.0) << "default highest frequency";
                  EXPECT_FALSE (o.plotCompact) << "the full picture";
                  // A scale of 0 means no explicit factor, so the text size is derived from the
                  // picture size.
                  EXPECT_FLOAT_EQ (o.plotScale, 0.0f) << "text sized from the picture";
              } },
            { "a file name that starts with a dash after --",
              { "-o", "x.wav", "--", "-take.wav" },
              [] (const RenderOptions& o)
              { EXPECT_EQ (o.input, cwd.getChildFile ("-take.wav")) << "taken as the input"; } },
            { "the dry phrase alone is something to write",
              { "--dry", "phrase.wav" },
              [] (const RenderOptions& o)
              { EXPECT_EQ (o.dry, cwd.getChildFile ("phrase.wav")) << "--dry"; } },
            { "float output for the audio and the dry input",
              { "-o", "out.wav", "--dry", "in.wav", "--float" },
              [] (const RenderOptions& o)
              { EXPECT_TRUE (o.floatOutput) << "--float"; } },
            { "listing needs no output",
              { "--list-params", "--list-presets" },
              [] (const RenderOptions& o)
              {
                  EXPECT_TRUE (o.listParams) << "--list-params";
                  EXPECT_TRUE (o.listPresets) << "--list-presets";
              } },
            { "an absolute output path stays as it is",
              { "/tmp/a.wav", "-o", "/var/tmp/b.aiff", "--vst3", "/opt/Squalion.vst3" },
              [] (const RenderOptions& o)
              {
                  // Absolute paths are kept as given; only relative ones are joined to cwd.
                  EXPECT_EQ (o.output, juce::File ("/var/tmp/b.aiff")) << "absolute output";
                  EXPECT_EQ (o.vst3, juce::File ("/opt/Squalion.vst3")) << "absolute bundle";
              } },
        };
        return cases;
    }

    // One rejected invocation, paired with the exact text that must follow the program prefix.
    struct BadCase
    {
        juce::StringArray arguments;
        const char* message; // the whole message after "squalion-render: "
    };

    // Shared by two tests, one for the returned error string and one for the whole command's
    // output and exit code. Each entry holds a single fault, so only that fault's message is
    // expected.
    const BadCase badCases[] = {
        { { "--frobnicate" }, "unknown option '--frobnicate' (see --help)" },
        { { "-o" }, "-o needs a value (see --help)" },
        { { "--list-params=yes" }, "--list-params takes no value" },
        { {}, "nothing to write: give -o OUT.wav, --plot OUT.png or --states OUT.csv (see --help)" },
        { { "take.wav" }, "nothing to write: give -o OUT.wav, --plot OUT.png or --states OUT.csv (see --help)" },
        { { "a.wav", "b.wav", "-o", "x.wav" }, "one input file at a time: 'a.wav' and 'b.wav'" },
        { { "--preset", "Metal Zone", "-o", "x.wav" }, "unknown preset 'Metal Zone' (see --list-presets)" },
        { { "--preset", "5", "-o", "x.wav" }, "there is no preset 5: the factory presets are 0 to 4" },
        { { "--set", "volume=3", "-o", "x.wav" }, "unknown parameter 'volume' (see --list-params)" },
        { { "--set", "attack", "-o", "x.wav" }, "--set needs identifier=value, not 'attack'" },
        { { "--set", "attack=9", "-o", "x.wav" }, "attack=9 is outside 0.05 .. 8 s" },
        { { "--set", "gate_threshold=-61dB", "-o", "x.wav" }, "gate_threshold=-61dB is outside -60 .. -20 dB" },
        { { "--set", "mix=-0.1", "-o", "x.wav" }, "mix=-0.1 is outside 0 .. 1" },
        { { "--set", "mix=loud", "-o", "x.wav" }, "mix needs a number, not 'loud'" },
        { { "--set", "attack=2 dB", "-o", "x.wav" }, "attack needs a number, not '2 dB'" },
        { { "--set", "harmonic_mode=sideways", "-o", "x.wav" },
          "harmonic_mode cannot be 'sideways': choose Natural, Fundamental, Octave, Upper Harmonic (or 0 to 3)" },
        { { "--block", "0", "-o", "x.wav" }, "--block needs a whole number of samples from 1 to 16384, not '0'" },
        { { "--block", "12.5", "-o", "x.wav" }, "--block needs a whole number of samples from 1 to 16384, not '12.5'" },
        { { "--tail", "-1", "-o", "x.wav" }, "--tail needs seconds from 0 to 600 or auto, not '-1'" },
        { { "--plot", "p.png", "--plot-size", "10x10" },
          "--plot-size needs WIDTHxHEIGHT in pixels, at least 400x300 and at most 10000 a side, not '10x10'" },
        { { "--plot", "p.png", "--plot-window", "3:2" }, "--plot-window needs FROM:TO in seconds, FROM before TO, not '3:2'" },
        { { "--plot", "p.png", "--plot-window", "-1:2" }, "--plot-window needs FROM:TO in seconds, FROM before TO, not '-1:2'" },
        { { "--plot", "p.png", "--plot-window", "2" }, "--plot-window needs FROM:TO in seconds, FROM before TO, not '2'" },
        { { "--plot", "p.png", "--plot-hz", "100:50" }, "--plot-hz needs LOW:HIGH in Hz from 10 to 192000, LOW below HIGH, not '100:50'" },
        { { "--plot", "p.png", "--plot-lanes", "output,levels" },
          "--plot-lanes takes input, output, spectrogram and states, separated by commas, not 'output,levels'" },
        { { "--plot", "p.png", "--plot-lanes", "output," },
          "--plot-lanes takes input, output, spectrogram and states, separated by commas, not 'output,'" },
        { { "--plot", "p.png", "--plot-scale", "0" }, "--plot-scale needs a factor from 0.25 to 8, not '0'" },
        { { "--plot", "p.png", "--plot-compact=yes" }, "--plot-compact takes no value" },
        { { "-o", "x.wav", "--plot-window", "1:2" }, "--plot-window shapes the picture: give --plot OUT.png too" },
        { { "-o", "x.wav", "--plot-size", "800x500", "--plot-compact" }, "--plot-compact shapes the picture: give --plot OUT.png too" },
        { { "-o", "x.mp3" }, "-o x.mp3: the output must end in .wav, .aiff or .flac" },
        { { "-o", "x.flac", "--float" }, "--float writes 32-bit float WAV: -o x.flac must end in .wav" },
        { { "-o", "x.wav", "--dry", "d.aiff", "--float" }, "--float writes 32-bit float WAV: --dry d.aiff must end in .wav" },
        { { "--plot", "p.jpg" }, "--plot p.jpg: the picture must end in .png" },
        { { "take.wav", "-o", "take.wav" }, "-o /home/player/takes/take.wav is the input file; choose another output" },
        { { "take.wav", "-o", "x.wav", "--states", "./x.wav" }, "-o and --states both name /home/player/takes/x.wav" },
        { { "take.wav", "-o", "x.wav", "--rate", "44100" }, "--rate applies only to the built-in phrase, not to an input file" },
        { { "--rate", "1000", "-o", "x.wav" }, "--rate needs a sample rate in Hz from 8000 to 384000, not '1000'" },
    };
} // namespace

// The ASSERT on the error string returns from the whole test, so one failing case stops the cases
// listed after it.
TEST (RenderOptions, GoodInvocationsParseIntoTheirSettings)
{
    for (const auto& c : goodCases())
    {
        SCOPED_TRACE (c.description);
        const auto options = parseRenderOptions (c.arguments, cwd);
        ASSERT_TRUE (options.error.isEmpty()) << "unexpected error: " << options.error;
        c.check (options);
    }
}

TEST (RenderOptions, BadInvocationsNameTheProblemInOneLine)
{
    for (const auto& c : badCases)
    {
        const auto options = parseRenderOptions (c.arguments, cwd);
        // The arguments are joined with spaces in the failure note so the failing invocation can
        // be identified.
        EXPECT_EQ (options.error, juce::String (c.message)) << "arguments: " << c.arguments.joinIntoString (" ");
    }
}

TEST (RenderOptions, BadInvocationsExitWithTheUsageCodeAndWriteOnlyTheMessage)
{
    for (const auto& c : badCases)
    {
        // runCommand gives back the exit code and the captured stderr and stdout, so the test
        // covers how errors reach the user and not only what the parser returns.
        const auto run = runCommand (c.arguments, cwd);
        const auto arguments = c.arguments.joinIntoString (" ");
        EXPECT_EQ (run.exitCode, render::exitCode::usage) << arguments;
        // Exactly one line: the prefix, the message, a single newline and nothing else.
        EXPECT_EQ (run.err, "squalion-render: " + std::string (c.message) + "\n") << arguments;
        EXPECT_EQ (run.out, "") << "nothing on stdout for " << arguments;
    }
}

TEST (RenderOptions, HelpWinsOverEverythingElse)
{
    // The unknown option comes first, so this shows --help is honoured even after an argument that
    // would otherwise be an error.
    const auto run = runCommand ({ "--frobnicate", "--help" }, cwd);
    EXPECT_EQ (run.exitCode, render::exitCode::ok) << "--help succeeds";
    EXPECT_TRUE (juce::String (run.out).startsWith ("usage: squalion-render")) << run.out;
    EXPECT_TRUE (juce::String (run.out).contains ("exit codes")) << "the help documents the exit codes";
}

TEST (ParameterCatalogue, MatchesTheProcessorLayoutAndPresetTable)
{
    const auto& catalogue = render::parameterCatalogue();
    // ASSERT guards the indexed loop below against reading past the end of a shorter catalogue.
    ASSERT_EQ (catalogue.size(), 11u) << "eleven parameters";
    struct Expected
    {
        const char* identifier;
        float minimum, maximum, defaultValue;
        const char* unit;
    };
    // Listed in the processor's parameter order, so a reordered catalogue fails at the first index
    // that moved.
    const Expected expected[] = { { "feedback_amount", 0.0f, 1.0f, 0.5f, "" }, { "sensitivity", 0.0f, 1.0f, 0.6f, "" }, { "attack", 0.05f, 8.0f, 1.5f, "s" }, { "release", 0.05f, 6.0f, 1.2f, "s" }, { "harmonic_mode", 0.0f, 3.0f, 0.0f, "" }, { "mix", 0.0f, 1.0f, 0.5f, "" }, { "output_gain", -18.0f, 6.0f, 0.0f, "dB" }, { "gate_threshold", -60.0f, -20.0f, -40.0f, "dB" }, { "stability", 0.0f, 1.0f, 0.5f, "" }, { "growl", 0.0f, 1.0f, 0.35f, "" }, { "wander", 0.0f, 1.0f, 0.35f, "" } };
    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        EXPECT_EQ (catalogue[i].identifier, juce::String (expected[i].identifier)) << "layout order at " << i;
        EXPECT_FLOAT_EQ (catalogue[i].minimum, expected[i].minimum) << expected[i].identifier << " minimum";
        EXPECT_FLOAT_EQ (catalogue[i].maximum, expected[i].maximum) << expected[i].identifier << " maximum";
        // Compared within 1e-6, a small tolerance on the stored defaults, where the ranges above
        // are compared with EXPECT_FLOAT_EQ.
        EXPECT_NEAR (catalogue[i].defaultValue, expected[i].defaultValue, 1.0e-6f) << expected[i].identifier << " default";
        EXPECT_EQ (catalogue[i].unit, juce::String (expected[i].unit)) << expected[i].identifier << " unit";
    }
    // Index 4 is harmonic_mode in the order above, and its choice names are also the names the
    // --set cases parse.
    EXPECT_EQ (catalogue[4].choices, juce::StringArray ({ "Natural", "Fundamental", "Octave", "Upper Harmonic" })) << "harmonic modes";

    const auto listing = render::describePresets();
    // The two spaces between index and name are part of the listing format being pinned.
    EXPECT_TRUE (listing.contains ("2  Octave Squeal")) << listing;
    EXPECT_TRUE (listing.contains ("harmonic_mode=Octave mix=0.45 output_gain=0 gate_threshold=-35")) << listing;
    const auto parameters = render::describeParameters();
    // Attack's range, printed with its step size.
    EXPECT_TRUE (parameters.contains ("0.05 .. 8 (step 0.01)")) << parameters;
}

} // namespace squalion::test
