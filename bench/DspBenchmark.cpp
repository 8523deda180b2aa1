// Per-class costs of the DSP library, without the framework: the envelope follower with the
// steadiness meter, the pick detector, one whole pitch analysis (and its difference function
// alone, for every kernel), the controller's block step, the voice and the resonator bank.
// The inputs come from the whole engine run on a held note, so every class sees the states it
// sees in the plug-in (the voice blooms and sustains); the engine's own block cost is measured
// too, on the held note and on a held power chord.
//
//   scripts/bench
//   build-bench/bench/squalion_dsp_bench --benchmark_repetitions=3
//
// Denormals are flushed for the whole run, as the plug-in does for every block.

#include "BenchSummary.h"
#include "dsp/analysis/AnalysisFrame.h"
#include "dsp/analysis/DifferenceFunction.h"
#include "dsp/analysis/EnvelopeFollower.h"
#include "dsp/analysis/PickDetector.h"
#include "dsp/analysis/PitchDetector.h"
#include "dsp/analysis/SteadinessMeter.h"
#include "dsp/engine/FeedbackController.h"
#include "dsp/engine/FeedbackEngine.h"
#include "dsp/engine/FeedbackVoice.h"
#include "dsp/engine/ResonatorBank.h"
#include "support/FloatBits.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace squalion;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 64;
constexpr double audioSeconds = 4.0;

// The defaults of the plug-in's parameters.
constexpr float feedbackAmount = 0.5f;
constexpr float sensitivity = 0.6f;
constexpr float attackSeconds = 1.5f;
constexpr float releaseSeconds = 1.2f;
constexpr std::uint8_t naturalMode = 0;
constexpr float gateLevel = 0.01f; // -40 dB
constexpr float stability = 0.5f;
constexpr float growl = 0.35f;
constexpr float wander = 0.35f;

/** A held low A, 4 s, the same note the whole-plug-in benchmark plays. */
const std::vector<float>& heldNote()
{
    static const auto input = test::renderNotes ({ { 0.05, 110.0, 6.0, 0.35f } }, sampleRate, audioSeconds);
    return input;
}

/** An E5 power chord (E2 B2 E3, each string picked 12 ms after the one above it), 4 s: it
    takes off on one of its partials. */
const std::vector<float>& heldChord()
{
    static const auto input = []
    {
        std::vector<float> sum (static_cast<size_t> (audioSeconds * sampleRate), 0.0f);
        const double strings[] = { 82.41, 123.47, 164.81 };
        for (std::uint32_t s = 0; s < 3; ++s)
        {
            const auto string = test::renderNotes ({ { 0.05 + 0.012 * s, strings[s], 6.0, 0.25f } }, sampleRate, audioSeconds, 100u + s);
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += string[i];
        }
        return sum;
    }();
    return input;
}

size_t numBlocks() { return heldNote().size() / static_cast<size_t> (blockSize); }

/** What the engine hands on per block: the analysis frame and the controller after its step. */
struct EngineRun
{
    std::vector<AnalysisFrame> frames;
    std::vector<FeedbackController> controllers;
};

EngineParameters defaultParameters()
{
    EngineParameters parameters;
    parameters.feedbackAmount = feedbackAmount;
    parameters.sensitivity = sensitivity;
    parameters.attackSeconds = attackSeconds;
    parameters.releaseSeconds = releaseSeconds;
    parameters.harmonicMode = naturalMode;
    parameters.gateLevel = gateLevel;
    parameters.stability = stability;
    parameters.growl = growl;
    parameters.wander = wander;
    return parameters;
}

/** The whole engine run on the held note once, block by block, recording what each class sees. */
const EngineRun& engineRun()
{
    static const EngineRun run = []
    {
        EngineRun result;
        auto engine = std::make_unique<FeedbackEngine>();
        engine->prepare (sampleRate, blockSize);
        std::vector<float> wet (static_cast<size_t> (blockSize));
        for (size_t block = 0; block < numBlocks(); ++block)
        {
            engine->process (heldNote().data() + block * static_cast<size_t> (blockSize), wet.data(), blockSize, defaultParameters());
            result.frames.push_back (engine->getLastFrame());
            result.controllers.push_back (engine->getController());
        }
        return result;
    }();
    return run;
}

/** ns per sample and seconds of audio per CPU second, from the samples one iteration processes. */
void countSamples (benchmark::State& state, size_t samplesPerIteration)
{
    const auto samples = static_cast<double> (samplesPerIteration) * static_cast<double> (state.iterations());
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_real_time"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}

void BM_EnvelopeAndSteadiness (benchmark::State& state)
{
    const auto& input = heldNote();
    EnvelopeFollower envelope;
    SteadinessMeter meter;

    for (auto _ : state)
    {
        envelope.prepare (sampleRate, 0.005f, 0.1f);
        meter.prepare (sampleRate);
        float steadiness = 0.0f;
        for (const float x : input)
            steadiness = meter.processSample (envelope.processSample (x));
        benchmark::DoNotOptimize (steadiness);
    }
    countSamples (state, input.size());
}

void BM_PickDetector (benchmark::State& state)
{
    const auto& input = heldNote();
    const auto& run = engineRun();
    PickDetector pick;

    for (auto _ : state)
    {
        pick.prepare (sampleRate);
        for (size_t block = 0; block < numBlocks(); ++block)
        {
            for (int i = 0; i < blockSize; ++i)
                pick.processSample (input[block * blockSize + static_cast<size_t> (i)]);
            pick.processBlock (run.frames[block].level, run.frames[block].steadiness, gateLevel, blockSize);
        }
        benchmark::DoNotOptimize (pick.getDuckEnd());
    }
    countSamples (state, numBlocks() * blockSize);
}

const char* kernelName (DifferenceFunction::Kernel kernel)
{
    switch (kernel)
    {
        case DifferenceFunction::Kernel::plain:
            return "plain";
        case DifferenceFunction::Kernel::sse2:
            return "sse2";
        case DifferenceFunction::Kernel::avx:
            return "avx";
    }
    return "?";
}

bool selectKernel (benchmark::State& state, DifferenceFunction::Kernel& kernel)
{
    kernel = static_cast<DifferenceFunction::Kernel> (state.range (0));
    state.SetLabel (std::string (kernelName (kernel)) + (state.range (1) != 0 ? ", as defined" : ", fast paths"));
    if (DifferenceFunction::isAvailable (kernel))
        return true;
    state.SkipWithError ("kernel not available on this processor");
    return false;
}

/** One whole analysis of a frame of the ringing note: the lags and the finishing steps. The
    plain kernel "as defined" (every lag, one Goertzel energy at a time) is what the detector
    did before it had vector kernels, skipped the lags no result depends on and computed its
    Goertzel energies side by side. */
void BM_PitchAnalysis (benchmark::State& state)
{
    DifferenceFunction::Kernel kernel {};
    if (! selectKernel (state, kernel))
        return;

    auto pitch = std::make_unique<PitchDetector>();
    pitch->prepare (sampleRate);
    pitch->setDifferenceKernel (kernel);
    pitch->setDefinitionMode (state.range (1) != 0);
    const auto& input = heldNote();
    for (size_t i = static_cast<size_t> (sampleRate); i < static_cast<size_t> (sampleRate) + PitchDetector::frameLength; ++i)
        pitch->pushSample (input[i]);

    for (auto _ : state)
    {
        pitch->startAnalysis();
        benchmark::DoNotOptimize (pitch->advance (PitchDetector::differenceLength));
    }
    state.counters["published_hz"] = static_cast<double> (pitch->getPublishedHz());
}

/** The difference function alone: every lag ("as defined"), or the searched ones at 44.1 kHz. */
void BM_DifferenceFunction (benchmark::State& state)
{
    DifferenceFunction::Kernel kernel {};
    if (! selectKernel (state, kernel))
        return;

    const auto& input = heldNote();
    std::vector<float> frame (input.begin() + static_cast<std::ptrdiff_t> (sampleRate),
                              input.begin() + static_cast<std::ptrdiff_t> (sampleRate) + DifferenceFunction::frameLength);
    std::vector<float> difference (DifferenceFunction::windowLength);

    // The searched lags at 44.1 kHz end at 735 (60 Hz), the last one read.
    const int endLag = state.range (1) != 0 ? DifferenceFunction::windowLength : static_cast<int> (sampleRate / 60.0) + 1;
    for (auto _ : state)
    {
        DifferenceFunction::compute (kernel, frame.data(), difference.data(), 1, endLag);
        benchmark::ClobberMemory();
    }
}

void BM_ControllerBlock (benchmark::State& state)
{
    const auto& run = engineRun();
    FeedbackController controller;

    for (auto _ : state)
    {
        controller.prepare (sampleRate);
        for (const auto& frame : run.frames)
            controller.processBlock (frame, blockSize);
        benchmark::DoNotOptimize (controller.getAmplitude());
    }
    state.counters["per_block"] = benchmark::Counter (static_cast<double> (run.frames.size() * static_cast<size_t> (state.iterations())),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_VoicePerSample (benchmark::State& state)
{
    const auto& input = heldNote();
    const auto& run = engineRun();
    auto voice = std::make_unique<FeedbackVoice>();

    for (auto _ : state)
    {
        voice->prepare (sampleRate);
        float sum = 0.0f;
        for (size_t block = 0; block < numBlocks(); ++block)
        {
            const auto& controller = run.controllers[block];
            voice->setGrowlAndWander (growl, wander);
            voice->setAttackTime (attackSeconds);
            voice->beginBlock (controller, naturalMode, stability, blockSize);
            for (int i = 0; i < blockSize; ++i)
                sum += voice->processSample (input[block * blockSize + static_cast<size_t> (i)], controller);
        }
        benchmark::DoNotOptimize (sum);
    }
    countSamples (state, numBlocks() * blockSize);

    size_t sounding = 0;
    for (const auto& controller : run.controllers)
        if (controller.getState() == EngineState::Bloom || controller.getState() == EngineState::Sustain)
            ++sounding;
    state.counters["feedback_share"] = static_cast<double> (sounding) / static_cast<double> (run.controllers.size());
}

/** The whole engine, block by block: the analysis chain, the controller and the voice, on the
    held note (0) or the held chord (1). */
void BM_EngineBlocks (benchmark::State& state)
{
    const bool chord = state.range (0) != 0;
    state.SetLabel (chord ? "held chord" : "held note");
    const auto& input = chord ? heldChord() : heldNote();
    auto engine = std::make_unique<FeedbackEngine>();
    std::vector<float> wet (static_cast<size_t> (blockSize));
    const auto parameters = defaultParameters();

    for (auto _ : state)
    {
        engine->prepare (sampleRate, blockSize);
        for (size_t block = 0; block < numBlocks(); ++block)
            engine->process (input.data() + block * static_cast<size_t> (blockSize), wet.data(), blockSize, parameters);
        benchmark::DoNotOptimize (wet.data());
    }
    countSamples (state, numBlocks() * static_cast<size_t> (blockSize));

    // The share of blocks in which the feedback sounds (untimed).
    engine->prepare (sampleRate, blockSize);
    size_t sounding = 0;
    for (size_t block = 0; block < numBlocks(); ++block)
    {
        engine->process (input.data() + block * static_cast<size_t> (blockSize), wet.data(), blockSize, parameters);
        if (engine->getState() == EngineState::Bloom || engine->getState() == EngineState::Sustain)
            ++sounding;
    }
    state.counters["feedback_share"] = static_cast<double> (sounding) / static_cast<double> (numBlocks());
}

/** The whole engine on digital silence after the held note has been let go and 20 s of silence
    have passed (untimed), with the skipping of settled silence (1) or the full path (0). */
void BM_EngineSilence (benchmark::State& state)
{
    const bool skipping = state.range (0) != 0;
    state.SetLabel (skipping ? "silence skipped" : "full path");
    auto engine = std::make_unique<FeedbackEngine>();
    engine->setSilenceSkipping (skipping);
    engine->prepare (sampleRate, blockSize);
    std::vector<float> wet (static_cast<size_t> (blockSize));
    const auto parameters = defaultParameters();

    auto letGo = test::PluckedNote { 0.05, 110.0, 6.0, 0.35f };
    letGo.dieAtSeconds = 2.0;
    auto before = test::renderNotes ({ letGo }, sampleRate, 2.5);
    before.resize (before.size() + static_cast<size_t> (20.0 * sampleRate), 0.0f);
    for (size_t start = 0; start + static_cast<size_t> (blockSize) <= before.size(); start += static_cast<size_t> (blockSize))
        engine->process (before.data() + start, wet.data(), blockSize, parameters);

    const std::vector<float> silence (static_cast<size_t> (blockSize), 0.0f);
    const size_t blocks = numBlocks();
    for (auto _ : state)
    {
        for (size_t block = 0; block < blocks; ++block)
            engine->process (silence.data(), wet.data(), blockSize, parameters);
        benchmark::DoNotOptimize (wet.data());
    }
    countSamples (state, blocks * static_cast<size_t> (blockSize));
}

void BM_ResonatorBankPerSample (benchmark::State& state)
{
    const auto& input = heldNote();
    ResonatorBank bank;
    const int tickSamples = static_cast<int> (std::round (sampleRate * 0.005));

    for (auto _ : state)
    {
        bank.prepare (sampleRate);
        bank.setWander (wander);
        bank.tune (110.0f, naturalMode);
        float sum = 0.0f;
        int countdown = tickSamples;
        for (const float x : input)
        {
            if (--countdown <= 0)
            {
                countdown = tickSamples;
                bank.updateModulation (tickSamples);
                bank.tune (110.0f, naturalMode);
            }
            sum += bank.processSample (x);
        }
        benchmark::DoNotOptimize (sum);
    }
    countSamples (state, input.size());
}

constexpr DifferenceFunction::Kernel allKernels[] = { DifferenceFunction::Kernel::plain, DifferenceFunction::Kernel::sse2,
                                                      DifferenceFunction::Kernel::avx };

/** Kernel, and 1 for the computation as defined or 0 for the fast paths. */
void kernelsAndLags (benchmark::internal::Benchmark* b)
{
    for (const long asDefined : { 1L, 0L })
        for (const auto kernel : allKernels)
            b->Args ({ static_cast<long> (kernel), asDefined });
    b->Unit (benchmark::kMicrosecond);
}

void printSummary (const bench::RecordingReporter& results)
{
    const auto name = [] (const char* function, DifferenceFunction::Kernel kernel, bool asDefined)
    { return std::string (function) + "/" + std::to_string (static_cast<int> (kernel)) + "/" + (asDefined ? "1" : "0"); };

    std::printf ("\nSummary: best repetition of each benchmark.\n");
    for (const bool asDefined : { true, false })
        for (const auto kernel : allKernels)
        {
            const auto analysis = name ("BM_PitchAnalysis", kernel, asDefined);
            if (results.has (analysis) && results.has (name ("BM_DifferenceFunction", kernel, asDefined)))
                std::printf ("one pitch analysis, %-5s kernel, %-11s: %8.1f us; its difference function (%s) %8.1f us\n", kernelName (kernel),
                             asDefined ? "as defined" : "fast paths", 1.0e6 * results.fastestCpuSeconds (analysis),
                             asDefined ? "every lag" : "searched lags",
                             1.0e6 * results.fastestCpuSeconds (name ("BM_DifferenceFunction", kernel, asDefined)));
        }

    // The detector as built (fastest kernel, fast paths) against the definition it replaced.
    const auto definition = name ("BM_PitchAnalysis", DifferenceFunction::Kernel::plain, true);
    const auto fastest = DifferenceFunction::fastestAvailable();
    const auto built = name ("BM_PitchAnalysis", fastest, false);
    const auto kernelOnly = name ("BM_PitchAnalysis", fastest, true);
    if (results.has (definition) && results.has (built) && results.has (kernelOnly))
    {
        const double speedUp = results.fastestCpuSeconds (definition) / results.fastestCpuSeconds (built);
        std::printf ("target: one pitch analysis >= 8x faster than as defined with the plain loop (%s kernel, fast paths): %.1fx "
                     "(the kernel alone %.1fx), %s\n",
                     kernelName (fastest), speedUp, results.fastestCpuSeconds (definition) / results.fastestCpuSeconds (kernelOnly),
                     bench::verdict (speedUp >= 8.0));
    }
}
} // namespace

BENCHMARK (BM_EnvelopeAndSteadiness)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PickDetector)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PitchAnalysis)->Apply (kernelsAndLags);
BENCHMARK (BM_DifferenceFunction)->Apply (kernelsAndLags);
BENCHMARK (BM_ControllerBlock)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_VoicePerSample)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ResonatorBankPerSample)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EngineBlocks)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EngineSilence)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    const test::ScopedDenormalMode flushDenormals (true); // as the plug-in runs its blocks
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    printSummary (reporter);
    benchmark::Shutdown();
    return 0;
}
