/*
 * Tests how the processor drives the engine block by block. They cover the analysis hop and lag
 * budget chosen at prepare time, how stereo and mono layouts share one analysed signal, and how
 * gain and mix ramp across block boundaries. They also cover zero-length, over-long and
 * re-prepared blocks. Each test builds a fresh PluginProcessor, sets parameters through the
 * harness before or after prepareToPlay, and feeds audio through runMono, runProcessor or
 * processBlock directly. Several tests read the published engineState, where 0 stands for Idle.
 */
#include "plugin/ProcessorHarness.h"

namespace squalion::test
{
namespace
{
    // Sample rate for every test here except the hop and budget tables and the re-prepare step.
    constexpr double fs = 44100.0;

    /** A note that blooms quickly, so that a generated tone is present in the output. */
    std::vector<float> quickBloomNote (double seconds)
    {
        // A single 110 Hz note picked at 0.05 s, rendered for the requested length at 44.1 kHz.
        return renderNotes ({ { 0.05, 110.0, 4.0, 0.25f } }, fs, seconds);
    }

    // Short attack, moderate feedback and full mix, so a tone appears within the one- to
    // one-and-a-half-second renders used below.
    void configureQuickBloom (PluginProcessor& processor)
    {
        setParameter (processor, "attack", 0.1f);
        setParameter (processor, "feedback_amount", 0.6f);
        setParameter (processor, "mix", 1.0f);
    }

    // Largest sample-wise gap over the shorter of the two buffers; if either is empty the result
    // is 0.
    double maxAbsDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        double worst = 0.0;
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            worst = std::max (worst, std::abs (static_cast<double> (a[i]) - static_cast<double> (b[i])));
        return worst;
    }
} // namespace

TEST (BlockDriver, SchedulesOneAnalysisPerElevenPointSixMilliseconds)
{
    struct HopCase
    {
        double sampleRate;
        int hop;
    };
    // Each expected hop is 11.6 ms of samples rounded down: 44100 × 0.0116 = 511.56 gives 511, and
    // 96000 × 0.0116 = 1113.6 gives 1113.
    const HopCase cases[] = { { 44100.0, 511 }, { 48000.0, 556 }, { 88200.0, 1023 }, { 96000.0, 1113 }, { 192000.0, 2227 } };
    for (const auto& c : cases)
    {
        PluginProcessor processor;
        processor.prepareToPlay (c.sampleRate, 64);
        EXPECT_EQ (processor.getEngine().getPitchSchedule().getAnalysisHop(), c.hop) << "analysis hop at " << c.sampleRate << " Hz";
        // The static helper must agree with the hop the prepared engine actually uses.
        EXPECT_EQ (PitchSchedule::analysisHopFor (c.sampleRate), c.hop);
    }
}

TEST (BlockDriver, ScalesTheLagBudgetSoThatOneAnalysisFitsOneHop)
{
    struct BudgetCase
    {
        double sampleRate;
        int blockSize, budget;
    };
    // The expected budgets fit twice the block plus one, scaled by 44100 over the rate and held
    // between 16 and 1024. At 48000 Hz a 64-sample block gives 129 × 0.91875 = 118.5, so 118.
    // Blocks of 1 or 0 meet the floor of 16, and 4096 samples at 192 kHz meets the ceiling.
    const BudgetCase cases[] = {
        { 44100.0, 64, 129 },
        { 48000.0, 64, 118 },
        { 44100.0, 512, 1024 },
        { 44100.0, 511, 1023 },
        { 48000.0, 256, 471 },
        { 96000.0, 64, 59 },
        { 44100.0, 32, 65 },
        { 44100.0, 1, 16 },
        { 44100.0, 0, 16 },
        { 192000.0, 4096, 1024 },
    };
    for (const auto& c : cases)
    {
        PluginProcessor processor;
        processor.prepareToPlay (c.sampleRate, c.blockSize);
        EXPECT_EQ (processor.getEngine().getPitchSchedule().getLagBudget(), c.budget) << c.blockSize << " samples at " << c.sampleRate << " Hz";
    }
}

TEST (BlockDriver, StereoInputAnalysesTheAverageAndKeepsEachChannelsOwnDry)
{
    const auto note = quickBloomNote (1.5);
    // The left input gets the doubled note and the right gets silence, so their average is exactly
    // the note.
    std::vector<float> doubled (note.size()), silent (note.size(), 0.0f);
    for (size_t i = 0; i < note.size(); ++i)
        doubled[i] = 2.0f * note[i];

    PluginProcessor mono;
    configureQuickBloom (mono);
    // Mono reference run with the same settings; its output minus the note is the tone alone.
    const auto reference = runMono (mono, note, fs, 64);

    PluginProcessor stereo;
    ASSERT_TRUE (setLayout (stereo, 2, 2));
    configureQuickBloom (stereo);
    // Left carries twice the note, right nothing: the analysis must see their average, the note.
    const auto result = runProcessor (stereo, doubled, silent, fs, 64);

    ASSERT_GT (stereo.getEngine().getController().getNoteSerial(), 0) << "the averaged note was locked";
    std::vector<float> monoWet (note.size()), leftWet (note.size());
    for (size_t i = 0; i < note.size(); ++i)
    {
        // Subtracting each run's own dry input leaves only the generated tone, because these
        // settings pass the dry signal at unity alongside it.
        monoWet[i] = reference.left[i] - note[i];
        leftWet[i] = result.left[i] - doubled[i];
    }
    EXPECT_GT (peakOf (result.right), 0.01) << "a generated tone is present";
    // The right input is silent, so its output must be the tone alone, matching the mono tone to
    // within 1e-6.
    EXPECT_LT (maxAbsDifference (result.right, monoWet), 1e-6) << "right channel: silent dry plus the shared tone";
    EXPECT_LT (maxAbsDifference (leftWet, monoWet), 1e-6) << "left channel: its own dry plus the same tone";
}

TEST (BlockDriver, MonoInputWithStereoOutputGivesIdenticalChannels)
{
    PluginProcessor processor;
    ASSERT_TRUE (setLayout (processor, 1, 2));
    configureQuickBloom (processor);
    const auto note = quickBloomNote (1.0);
    // Mono input with stereo output: the tolerance below is exactly 0, so both channels must be
    // bit-identical.
    const auto result = runMono (processor, note, fs, 128);

    ASSERT_EQ (result.right.size(), result.left.size());
    EXPECT_GT (peakOf (result.left), 0.0);
    EXPECT_EQ (maxAbsDifference (result.left, result.right), 0.0) << "both outputs come from the same dry and wet";
}

TEST (BlockDriver, RampsGainChangesLinearlyOverTwentyMillisecondsAcrossBlocks)
{
    PluginProcessor processor;
    // With no feedback the output is the dry input times the ramped gain, so the ramp can be read
    // straight from the samples.
    setParameter (processor, "feedback_amount", 0.0f); // dry only
    const std::vector<float> dc (4096, 0.5f);
    const int block = 64;
    processor.prepareToPlay (fs, block);

    // Settle one block at 0 dB, then ask for -6 dB.
    runProcessor (processor, std::vector<float> (static_cast<size_t> (block), 0.5f), {}, fs, block, block, false);
    setParameter (processor, "output_gain", -6.0f);
    const auto result = runProcessor (processor, dc, {}, fs, block, block, false);

    const int rampLength = static_cast<int> (std::floor (0.02 * fs)); // 882 samples
    // 10^(-0.3) ≈ 0.5012, the linear gain for -6 dB, computed in single precision.
    const float target = std::pow (10.0f, -6.0f * 0.05f);
    for (int i = 0; i < 1200; ++i)
    {
        // The first output sample already takes one step, since progress is (i+1)/882. Sample 881
        // reaches the target, and samples up to 1199 stay there. The 1200 samples span almost 19
        // blocks of 64, so the ramp must carry across block boundaries.
        const double progress = std::min (1.0, static_cast<double> (i + 1) / rampLength);
        const double expected = 0.5 * (1.0 + (static_cast<double> (target) - 1.0) * progress);
        ASSERT_NEAR (result.left[static_cast<size_t> (i)], expected, 1e-5) << "gain ramp at sample " << i;
    }
}

TEST (BlockDriver, RampsTheMixWithTheCrossfadeLaw)
{
    PluginProcessor processor;
    // Under the crossfade law the dry gain is 1 - mix. With no feedback the voice is silent, so
    // the output shows the dry gain alone.
    useCrossfadeMixLaw (processor);
    setParameter (processor, "feedback_amount", 0.0f);
    setParameter (processor, "mix", 0.0f);
    const int block = 100;
    processor.prepareToPlay (fs, block);
    // The mix change arrives after prepare, so it ramps from 0 to 0.5 over 882 samples, spanning
    // nine blocks of 100.
    setParameter (processor, "mix", 0.5f);
    const auto result = runProcessor (processor, std::vector<float> (2000, 1.0f), {}, fs, block, block, false);

    const int rampLength = static_cast<int> (std::floor (0.02 * fs));
    for (int i = 0; i < 1000; ++i)
    {
        // At sample 440, m = 0.5 × 441 / 882 = 0.25, so the expected output is 0.75.
        const double m = 0.5 * std::min (1.0, static_cast<double> (i + 1) / rampLength);
        ASSERT_NEAR (result.left[static_cast<size_t> (i)], 1.0 - m, 1e-5) << "dry gain 1 - mix at sample " << i;
    }
    EXPECT_FLOAT_EQ (result.left.back(), 0.5f) << "a silent voice with mix 0.5 halves the dry signal";
}

TEST (BlockDriver, AZeroSampleBlockWritesNothingAndKeepsRunning)
{
    PluginProcessor processor;
    processor.prepareToPlay (fs, 64);
    // A one-channel buffer holding zero samples.
    juce::AudioBuffer<float> empty (1, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);
    EXPECT_EQ (processor.engineState.load(), 0) << "still idle";

    // The ramps did not move during the empty block: a following block starts from the prepared values.
    const auto result = runProcessor (processor, std::vector<float> (64, 0.25f), {}, fs, 64, 64, false);
    // If the empty block had advanced a ramp, the first sample would differ from the input at
    // unity gain.
    EXPECT_FLOAT_EQ (result.left[0], 0.25f);
}

TEST (BlockDriver, ProcessesABlockLongerThanAnnouncedInFull)
{
    PluginProcessor processor;
    configureQuickBloom (processor);
    const auto note = quickBloomNote (1.5);
    // Blocks of 1024 samples are delivered while prepare announced only 64.
    const auto result = runMono (processor, note, fs, 1024, 64);

    ASSERT_EQ (result.blocks.front().numSamples, 1024);
    EXPECT_GT (processor.getEngine().getController().getNoteSerial(), 0) << "the note was still analysed and locked";
    for (auto v : result.left)
        ASSERT_TRUE (std::isfinite (v));
    // Any clear difference from the dry note shows the tone was generated despite the over-long
    // blocks.
    EXPECT_GT (maxAbsDifference (result.left, note), 0.01) << "the tail of each long block carries the tone too";
}

TEST (BlockDriver, PublishesTheControllersStateAfterEveryBlockAndIdleAfterPreparing)
{
    PluginProcessor processor;
    configureQuickBloom (processor);
    const auto note = quickBloomNote (1.0);
    processor.prepareToPlay (fs, 256);
    juce::AudioBuffer<float> buffer (1, 256);
    juce::MidiBuffer midi;
    bool sawNonIdle = false;
    // Only whole 256-sample blocks are fed; a shorter tail of the note is dropped.
    for (size_t position = 0; position + 256 <= note.size(); position += 256)
    {
        buffer.copyFrom (0, 0, note.data() + position, 256);
        processor.processBlock (buffer, midi);
        const int published = processor.engineState.load();
        // After every block the published value must equal the controller's state cast to int.
        EXPECT_EQ (published, static_cast<int> (processor.getEngine().getController().getState()));
        sawNonIdle = sawNonIdle || published != 0;
    }
    EXPECT_TRUE (sawNonIdle);

    // A host that prepares again (a new rate or block size) starts the engine afresh: the lamp
    // shows that at once, not the state from before.
    ASSERT_NE (processor.engineState.load(), 0) << "the note is still feeding back before the new prepare";
    // Preparing again with a new rate and block size must reset the published state to Idle at
    // once.
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.engineState.load(), 0) << "the published state after preparing again: Idle";
}

TEST (BlockDriver, ConvertsDecibelsInSinglePrecision)
{
    EXPECT_EQ (decibelsToGain (0.0f), 1.0f);
    // Exact equality holds only if the conversion is done in float, as the expected value here is.
    EXPECT_EQ (decibelsToGain (-40.0f), std::pow (10.0f, -40.0f * 0.05f));
    // +6 dB is just under a doubling of gain.
    EXPECT_NEAR (decibelsToGain (6.0f), 1.9952623f, 1e-6f);
}

} // namespace squalion::test
