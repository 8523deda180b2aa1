/*
 * Loads the built plug-in bundles the way a host does, and checks what a host would see and hear
 * from them. The first test opens the VST3 binary with dlopen and reads its factory directly. The
 * other VST3 tests use the HostedVst3 fixture, which loads a fresh instance through loadVst3
 * before each test. The audio tests render a held note, push it through processHosted in fixed
 * blocks, and measure with addedRms what was added to the input. A parameterised ring-out suite
 * compares the reported tail length with what the plug-in still writes into silence, and one LV2
 * test repeats the loading and tone checks for the LV2 bundle.
 */
#include "dsp/engine/FeedbackEngine.h"
#include "support/MessagePump.h"
#include "support/PluginHosting.h"
#include "support/RingOutCases.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <dlfcn.h>

#include <cstring>

// The shipped binaries, loaded the way a host loads them.

namespace squalion::test
{
namespace
{
    // The fixture, heldNote and addedRms all share this rate, because addedRms turns seconds into
    // sample indices with fs; the ring-out suite uses its own 48 kHz rate instead.
    constexpr double fs = 44100.0;
    constexpr int blockSize = 256;

    /** The build's own bundle, or an installed copy named in the environment: the package test
        points SQUALION_INSTALLED_VST3 and SQUALION_INSTALLED_LV2 at the Debian package's files
        installed into a scratch root, so that the same checks run on what a user gets. */
    juce::File bundleUnderTest (const char* variable, const char* built)
    {
        // If the variable is unset or empty, the result is an empty string, and the build-time
        // path is used instead.
        const auto installed = juce::SystemStats::getEnvironmentVariable (variable, {});
        return juce::File (installed.isNotEmpty() ? installed : juce::String (built));
    }

    // These paths are namespace-scope constants read once at static initialisation, so the
    // environment variables must be set before the test binary starts.
    const juce::File vst3Bundle = bundleUnderTest ("SQUALION_INSTALLED_VST3", SQUALION_TEST_VST3_BUNDLE);
    const juce::File lv2Bundle = bundleUnderTest ("SQUALION_INSTALLED_LV2", SQUALION_TEST_LV2_BUNDLE);
    const juce::String lv2Uri { JucePlugin_LV2URI };

    /** The VST3 class ID as the four 32-bit words give it, first character most significant. */
    std::array<std::uint8_t, 16> classId (std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
    {
        // Each word is split with its most significant byte first. For a word 0x11223344, i = 0
        // shifts by 24 and gives 0x11, and i = 3 shifts by 0 and gives 0x44, so the bytes run 11
        // 22 33 44.
        std::array<std::uint8_t, 16> bytes {};
        const std::uint32_t words[] = { a, b, c, d };
        for (size_t w = 0; w < 4; ++w)
            for (size_t i = 0; i < 4; ++i)
                bytes[w * 4 + i] = static_cast<std::uint8_t> (words[w] >> (24 - 8 * i));
        return bytes;
    }

    // The first character goes into the top byte. Casting through unsigned char stops a character
    // above 127 from sign-extending into the higher bits. The code must have at least four
    // characters.
    std::uint32_t fourCharacters (const char* code)
    {
        return static_cast<std::uint32_t> (static_cast<unsigned char> (code[0])) << 24
               | static_cast<std::uint32_t> (static_cast<unsigned char> (code[1])) << 16
               | static_cast<std::uint32_t> (static_cast<unsigned char> (code[2])) << 8
               | static_cast<std::uint32_t> (static_cast<unsigned char> (code[3]));
    }

    // Renders the single note listed here at fs for the given number of seconds; the callers ask
    // for 2.5 s so that every window addedRms reads stays inside the buffer.
    std::vector<float> heldNote (double seconds)
    {
        return renderNotes ({ { 0.1, 110.0, 6.0, 0.35f } }, fs, seconds);
    }

    /** RMS of what the plug-in added to the input between two times. */
    double addedRms (const std::vector<float>& input, const std::vector<float>& output, double from, double to)
    {
        double sum = 0.0;
        // Times become sample indices by truncation: from 0.1 and to 0.3 at 44100 give 4410 and
        // 13230, which is 8820 samples. Both vectors need at least end samples, and equal times
        // would divide by zero.
        const auto begin = static_cast<size_t> (from * fs), end = static_cast<size_t> (to * fs);
        for (size_t i = begin; i < end; ++i)
        {
            // The difference is taken in double so that small added signals are not lost to float
            // rounding before squaring.
            const double d = static_cast<double> (output[i]) - static_cast<double> (input[i]);
            sum += d * d;
        }
        return std::sqrt (sum / static_cast<double> (end - begin));
    }

    // SetUp loads a new instance before every test, and loadVst3 fills description. A fatal
    // assertion in SetUp stops the test body from running when the bundle is missing or the load
    // fails.
    class HostedVst3 : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (vst3Bundle.isDirectory()) << "bundle missing: " << vst3Bundle.getFullPathName();
            juce::String error;
            instance = loadVst3 (vst3Bundle, fs, blockSize, error, &description);
            ASSERT_NE (instance, nullptr) << error;
        }

        juce::PluginDescription description;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };
} // namespace

TEST (Vst3Module, FactoryListsTheProcessorAndControllerClassesWithTheirIdentity)
{
    // The path names the x86_64-linux architecture folder, so this test finds the binary only in a
    // bundle built for that platform.
    const auto library = vst3Bundle.getChildFile ("Contents/x86_64-linux/Squalion.so");
    ASSERT_TRUE (library.existsAsFile()) << library.getFullPathName();

    // RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here and not
    // during a later call. RTLD_LOCAL keeps the module's symbols out of the global namespace.
    void* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    using ModuleEntry = bool (*) (void*);
    using ModuleExit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*) ();
    auto entry = reinterpret_cast<ModuleEntry> (dlsym (handle, "ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExit> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
    ASSERT_NE (entry, nullptr);
    ASSERT_NE (exit, nullptr);
    ASSERT_NE (getFactory, nullptr);
    // ModuleEntry must succeed before the factory is fetched. At the end, ModuleExit runs before
    // dlclose unloads the library.
    ASSERT_TRUE (entry (handle));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "KORVANE");
    EXPECT_TRUE (juce::String (info.url).startsWith ("https://")) << info.url;
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode) << "factory flags";
    // The loop below expects exactly two classes, in this order: the processor first, then the
    // controller.
    ASSERT_EQ (factory->countClasses(), 2);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // A successful queryInterface hands back a counted reference, which is released separately
    // from the factory at the end.
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);

    const std::uint32_t manufacturer = fourCharacters ("Krvq"), plugin = fourCharacters ("Sqln");
    struct ClassCase
    {
        const char* category;
        std::array<std::uint8_t, 16> id;
    };
    // The two expected IDs differ only in their second word. The last two words are the
    // manufacturer and plug-in codes packed by fourCharacters.
    const ClassCase classes[] = { { "Audio Module Class", classId (0xABCDEF01, 0x9182FAEB, manufacturer, plugin) },
                                  { "Component Controller Class", classId (0xABCDEF01, 0x1234ABCD, manufacturer, plugin) } };
    for (Steinberg::int32 i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 classInfo {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &classInfo), Steinberg::kResultOk);
        const auto& expected = classes[i];
        EXPECT_STREQ (classInfo.category, expected.category);
        EXPECT_STREQ (classInfo.name, "Squalion");
        EXPECT_STREQ (classInfo.vendor, "KORVANE");
        EXPECT_STREQ (classInfo.version, "1.1.0");
        // The framework's SDK decides this string; Debian's copy reports its own SDK version.
        EXPECT_STREQ (classInfo.sdkVersion, kVstVersionString);
        EXPECT_STREQ (classInfo.subCategories, "Fx|Distortion");
        EXPECT_EQ (classInfo.classFlags, 0u);
        EXPECT_EQ (classInfo.cardinality, Steinberg::PClassInfo::kManyInstances);
        // memcmp compares the raw 16 bytes, so byte order matters; classId builds the same
        // most-significant-first order.
        EXPECT_EQ (std::memcmp (classInfo.cid, expected.id.data(), 16), 0) << "class ID of " << expected.category;
    }
    factory2->release();
    factory->release();
    exit();
    dlclose (handle);
}

TEST_F (HostedVst3, ReportsNameVendorCategoryVersionAndHostContract)
{
    EXPECT_EQ (description.name, "Squalion");
    EXPECT_EQ (description.manufacturerName, "KORVANE");
    EXPECT_EQ (description.category, "Fx|Distortion");
    EXPECT_EQ (description.version, "1.1.0");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (instance->getName(), "Squalion");
    instance->prepareToPlay (fs, blockSize);
    // The tail depends on the rate and block length, so it is read only after prepareToPlay. The
    // tolerance is one sample period.
    EXPECT_NEAR (instance->getTailLengthSeconds(), squalion::FeedbackEngine::longestRingOutSeconds (6.0, fs, blockSize), 1.0 / fs)
        << "the tail is the longest ring-out, with the longest release, at the prepared rate and block length";
    instance->releaseResources();
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
}

TEST_F (HostedVst3, ExposesTheElevenParametersInOrderWithTheirTextPlusBypassAndProgram)
{
    const char* names[] = { "Feedback Amount", "Sensitivity", "Attack", "Release", "Harmonic Mode", "Mix",
                            "Output Gain", "Gate Threshold", "Stability", "Growl", "Wander" };
    const auto& params = instance->getParameters();
    // This is a fatal check, so that the indexing of positions 0 to 10 below stays in range.
    ASSERT_GE (params.size(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (params[i]->getName (64), names[i]) << "position " << i;

    juce::StringArray allNames;
    for (auto* p : params)
        allNames.add (p->getName (64));
    EXPECT_TRUE (allNames.contains ("Bypass")) << allNames.joinIntoString (", ");
    EXPECT_TRUE (allNames.contains ("Program")) << allNames.joinIntoString (", ");
    // Exactly thirteen parameters: the eleven of the plug-in plus the Bypass and Program
    // parameters checked above.
    EXPECT_EQ (params.size(), 13) << allNames.joinIntoString (", ");

    auto* attack = params[2];
    EXPECT_EQ (attack->getText (0.5f, 64), "1.46") << "attack at normalised 0.5";
    EXPECT_EQ (attack->getLabel(), "s");
    EXPECT_EQ (params[6]->getLabel(), "dB");

    auto* mode = params[4];
    // Index 2 maps to 2/3 and getText (1.0) gives the last entry, so normalised values step by 1/3
    // across four choices: 0, 1/3, 2/3, 1.
    EXPECT_NEAR (mode->getValueForText ("Octave"), 2.0f / 3.0f, 1e-4f) << "\"Octave\" selects index 2";
    EXPECT_EQ (mode->getText (1.0f, 64), "Upper Harmonic");
    EXPECT_NEAR (params[0]->getValue(), 0.5f, 1e-6f) << "feedback amount default";
}

TEST_F (HostedVst3, ListsTheFactoryPresetsUnderTheirProgramList)
{
    ASSERT_EQ (instance->getNumPrograms(), 5);
    const char* programs[] = { "Natural Sustain", "Classic Rock Feedback", "Octave Squeal", "Harmonic Chaos", "Ambient Drone" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (instance->getProgramName (i), programs[i]);

    // getExtensions calls visitVST3Client only for a VST3 instance; for any other format the
    // pointer stays null and the assertion below fails.
    struct ComponentFinder final : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } finder;
    instance->getExtensions (finder);
    auto* component = finder.component;
    ASSERT_NE (component, nullptr);
    Steinberg::Vst::IUnitInfo* units = nullptr;
    // The IUnitInfo reference obtained here is released at the end. The component pointer is not
    // released, because it was borrowed, not queried.
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)), Steinberg::kResultOk);
    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    // The list name is a UTF-16 array, converted through CharPointer_UTF16 before it is compared.
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (list.name))), "Factory Presets");
    EXPECT_EQ (list.programCount, 5);
    units->release();
}

TEST_F (HostedVst3, AcceptsAndRefusesTheSameBusLayoutsAsTheProcessor)
{
    using Set = juce::AudioChannelSet;
    struct LayoutCase
    {
        Set in, out;
        bool accepted;
    };
    // Widening mono to stereo is accepted; folding stereo down to mono is refused.
    const LayoutCase cases[] = { { Set::mono(), Set::mono(), true },
                                 { Set::mono(), Set::stereo(), true },
                                 { Set::stereo(), Set::stereo(), true },
                                 { Set::stereo(), Set::mono(), false } };
    for (const auto& c : cases)
    {
        // Each case builds one input bus and one output bus.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (HostedVst3, RestoresItsStateThroughTheHost)
{
    auto& params = instance->getParameters();
    params[5]->setValueNotifyingHost (0.83f); // mix
    params[4]->setValueNotifyingHost (1.0f); // Upper Harmonic
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // The parameters are moved away from the saved values, so that only a working restore can
    // bring them back.
    params[5]->setValueNotifyingHost (0.1f);
    params[4]->setValueNotifyingHost (0.0f);
    instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // Runs the message loop so that updates delivered on the message thread arrive before the
    // values are read.
    pumpMessages (100);
    EXPECT_NEAR (params[5]->getValue(), 0.83f, 1e-6f) << "mix restored";
    EXPECT_NEAR (params[4]->getValue(), 1.0f, 1e-6f) << "harmonic mode restored";
}

TEST_F (HostedVst3, AHeldNoteGrowsASustainedTone)
{
    // The attack is set through its text "0.3", so the parameter's own text mapping picks the
    // normalised value.
    instance->getParameters()[2]->setValueNotifyingHost (instance->getParameters()[2]->getValueForText ("0.3")); // attack
    const auto input = heldNote (2.5);
    const auto output = processHosted (*instance, input, fs, blockSize);

    // The note starts at 0.1 s. The early window covers its first 0.2 s, and the late window sits
    // near the end of the 2.5 s render.
    const double early = addedRms (input, output, 0.1, 0.3);
    const double late = addedRms (input, output, 1.8, 2.4);
    EXPECT_LT (early, 0.01) << "nothing is added while the note is picked";
    EXPECT_GT (late, 0.05) << "a sustained feedback tone once the note has bloomed";
    for (auto v : output)
        ASSERT_TRUE (std::isfinite (v));
}

namespace
{
    class HostedRingOut : public ::testing::TestWithParam<RingOutCase>
    {
    };

    // Searches linearly by name, truncated to 100 characters, and returns null when no parameter
    // matches.
    juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (100) == name)
                return parameter;
        return nullptr;
    }
} // namespace

// A host that stops processing a silent track once the reported tail has passed loses nothing
// of the feedback tone: everything the plug-in would still have written is below -100 dBFS.
TEST_P (HostedRingOut, AHostThatStopsAfterTheReportedTailLosesNothingAudible)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    const auto c = GetParam();
    juce::String error;
    auto hosted = loadVst3 (vst3Bundle, rate, block, error);
    ASSERT_NE (hosted, nullptr) << error;

    // The values are passed as text, so each parameter's own text conversion turns them into
    // normalised values.
    const std::pair<const char*, juce::String> settings[] = { { "Release", juce::String (c.releaseSeconds) },
                                                              { "Feedback Amount", juce::String (c.feedbackAmount) },
                                                              { "Sensitivity", juce::String (c.sensitivity) },
                                                              { "Attack", "0.3" } };
    for (const auto& [name, text] : settings)
    {
        auto* parameter = parameterNamed (*hosted, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }

    // The tail is read after prepareToPlay at this rate and block size, then resources are
    // released before processing.
    hosted->setRateAndBufferSizeDetails (rate, block);
    hosted->prepareToPlay (rate, block);
    const double tail = hosted->getTailLengthSeconds();
    hosted->releaseResources();
    ASSERT_GT (tail, 30.0) << "the tail covers a decay with the longest release";

    auto input = noteDyingIntoSilence (rate, 196.0, c.noteAmplitude, c.fadeDecibels);
    const size_t silenceStart = input.size();
    // tailEnd is the sample where the reported tail runs out: a 40 s tail at 48000 puts it
    // 1,920,000 samples after silenceStart. Five more seconds of zeros are appended so there is
    // output to inspect beyond it.
    const size_t tailEnd = silenceStart + static_cast<size_t> (tail * rate);
    input.resize (tailEnd + static_cast<size_t> (samplesFor (rate, 5.0)), 0.0f);
    const auto output = processHosted (*hosted, input, rate, block);

    float lost = 0.0f;
    // lost is the peak magnitude written after the reported tail has ended.
    for (size_t i = tailEnd; i < output.size(); ++i)
        lost = std::max (lost, std::abs (output[i]));
    // lastSounding ends one past the last sample at or above belowHearing. If nothing sounds in
    // the silence, it stays at silenceStart.
    size_t lastSounding = silenceStart;
    for (size_t i = silenceStart; i < output.size(); ++i)
        if (std::abs (output[i]) >= belowHearing)
            lastSounding = i + 1;

    EXPECT_LT (lost, belowHearing) << "output after the reported tail of " << tail << " s (" << c << ")";
    // Requiring at least 0.5 s of ringing keeps a silent output from passing the tail check
    // trivially.
    EXPECT_GT (lastSounding, silenceStart + static_cast<size_t> (samplesFor (rate, 0.5)))
        << "the tone rings on into the silence (" << c << ")";
    std::printf ("[ hosted ring-out ] %s: the output rang %.3f s into the silence; the tail is %.3f s\n",
                 ::testing::PrintToString (c).c_str(), static_cast<double> (lastSounding - silenceStart) / rate, tail);
}

// One test is instantiated for each entry in ringOutCases.
INSTANTIATE_TEST_SUITE_P (ReleaseByFeedback, HostedRingOut, ::testing::ValuesIn (ringOutCases));

TEST (HostedLv2, TheBuiltBundleLoadsAndGrowsTheSameTone)
{
    ASSERT_TRUE (lv2Bundle.isDirectory()) << lv2Bundle.getFullPathName();
    const auto manifest = lv2Bundle.getChildFile ("manifest.ttl").loadFileAsString();
    // The angle brackets require the URI to appear in the manifest as a full URI reference.
    EXPECT_TRUE (manifest.contains ("<" + lv2Uri + ">")) << "the manifest names the absolute URI";

    juce::LV2PluginFormat format;
    juce::String error;
    auto instance = loadLv2 (format, lv2Bundle, lv2Uri, fs, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getName(), "Squalion");

    const auto input = heldNote (2.5);
    const auto output = processHosted (*instance, input, fs, blockSize);
    EXPECT_LT (addedRms (input, output, 0.1, 0.3), 0.01);
    // Unlike the VST3 test, the attack stays at its default here, and the late window starts at
    // 2.0 s.
    EXPECT_GT (addedRms (input, output, 2.0, 2.4), 0.05) << "a sustained feedback tone";
}

} // namespace squalion::test
