// Cost of the whole plug-in per second of audio: the processor with every analysis and
// engine object, on a held note that blooms into sustained feedback and on digital silence
// after a note has died away, at three sample rates and four block sizes; the worst single
// block against its deadline; and, on the same audio, aubio's YIN pitch tracker (buffer 2048,
// hop 512) as an outside yardstick.
//
//   scripts/bench
//   build-bench/bench/squalion_bench --benchmark_repetitions=3 --benchmark_filter='44100/64'
//
// The summary at the end takes the best repetition of each benchmark (see bench/README.md).

#include "BenchSummary.h"
#include "plugin/PluginProcessor.h"
#include "support/Signals.h"

#include <aubio/aubio.h>
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <limits>

namespace
{
using squalion::plugin::PluginProcessor;

constexpr double audioSeconds = 4.0;
constexpr int worstBlockPasses = 10; // each block's time is its fastest of this many passes

// Four seconds of one low A picked at 50 ms and left ringing (6 s decay): the controller locks
// it, the feedback blooms over the default 1.5 s attack and sustains to the end.
const squalion::test::PluckedNote heldA { 0.05, 110.0, 6.0, 0.35f };

std::vector<float> makeInput (bool heldNote, double sampleRate)
{
    if (heldNote)
        return squalion::test::renderNotes ({ heldA }, sampleRate, audioSeconds);
    return std::vector<float> (static_cast<size_t> (audioSeconds * sampleRate), 0.0f);
}

struct Config
{
    double sampleRate;
    int blockSize;
    size_t numBlocks;
};

Config configFor (const benchmark::State& state, const std::vector<float>& input)
{
    const auto blockSize = static_cast<int> (state.range (1));
    return { static_cast<double> (state.range (0)), blockSize, input.size() / static_cast<size_t> (blockSize) };
}

void copyBlock (juce::AudioBuffer<float>& buffer, const std::vector<float>& input, size_t block)
{
    const auto length = buffer.getNumSamples();
    buffer.copyFrom (0, 0, input.data() + block * static_cast<size_t> (length), length);
}

void processorThroughput (benchmark::State& state, bool heldNote)
{
    const auto input = makeInput (heldNote, static_cast<double> (state.range (0)));
    const auto config = configFor (state, input);

    PluginProcessor processor;
    juce::AudioBuffer<float> buffer (1, config.blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.prepareToPlay (config.sampleRate, config.blockSize);
        for (size_t block = 0; block < config.numBlocks; ++block)
        {
            copyBlock (buffer, input, block);
            processor.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // Seconds of audio per second of CPU: "x real time" on one core.
    state.counters["x_real_time"] = benchmark::Counter (audioSeconds * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

// Times every block on its own. A block's cost is the same in every pass (each pass starts
// from prepareToPlay with the same input), so the fastest of several passes is its cost
// without the other load on the machine; the worst block is the largest of those.
void processorWorstBlock (benchmark::State& state, bool heldNote)
{
    const auto input = makeInput (heldNote, static_cast<double> (state.range (0)));
    const auto config = configFor (state, input);

    PluginProcessor processor;
    juce::AudioBuffer<float> buffer (1, config.blockSize);
    juce::MidiBuffer midi;
    std::vector<double> fastest (config.numBlocks, std::numeric_limits<double>::max());
    size_t feedbackBlocks = 0;

    for (auto _ : state)
    {
        processor.prepareToPlay (config.sampleRate, config.blockSize);
        feedbackBlocks = 0;
        for (size_t block = 0; block < config.numBlocks; ++block)
        {
            copyBlock (buffer, input, block);
            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            fastest[block] = std::min (fastest[block], elapsed.count());

            const auto engineState = static_cast<squalion::EngineState> (processor.engineState.load (std::memory_order_relaxed));
            if (engineState == squalion::EngineState::Bloom || engineState == squalion::EngineState::Sustain)
                ++feedbackBlocks;
        }
    }

    const double worst = *std::max_element (fastest.begin(), fastest.end());
    const double deadline = static_cast<double> (config.blockSize) / config.sampleRate;
    state.counters["worst_block"] = worst / deadline; // fraction of the block's own duration
    state.counters["worst_block_us"] = worst * 1.0e6;
    // Share of the blocks in which the feedback tone blooms or sustains: the situation is the intended one.
    state.counters["feedback_share"] = static_cast<double> (feedbackBlocks) / static_cast<double> (config.numBlocks);
}

// aubio's YIN on the same held note, called as its documentation describes: one hop of 512
// new samples per call into a 2048-sample buffer. Denormals are flushed as in our driver.
void aubioYin (benchmark::State& state)
{
    const double sampleRate = static_cast<double> (state.range (0));
    const auto input = makeInput (true, sampleRate);
    constexpr unsigned bufferSize = 2048;
    constexpr unsigned hopSize = 512;

    aubio_pitch_t* pitch = new_aubio_pitch ("yin", bufferSize, hopSize, static_cast<unsigned> (sampleRate));
    fvec_t* hop = new_fvec (hopSize);
    fvec_t* result = new_fvec (1);

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        for (size_t position = 0; position + hopSize <= input.size(); position += hopSize)
        {
            std::copy_n (input.data() + position, hopSize, hop->data);
            aubio_pitch_do (pitch, hop, result);
        }
        benchmark::DoNotOptimize (result->data[0]);
    }

    state.counters["x_real_time"] = benchmark::Counter (audioSeconds * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);

    del_fvec (result);
    del_fvec (hop);
    del_aubio_pitch (pitch);
}

// Digital silence on a track where a note was played and has died away: the processor first
// hears the held note let go after 2 s and 20 s of silence (untimed; the pitch analysis stops
// about 50 ms after the input, the level followers settle about 8 s after it, the voice's
// last leftovers about 17 s after it), then every iteration times 4 s more of silence.
void processorSilenceAfterANote (benchmark::State& state)
{
    const double sampleRate = static_cast<double> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));
    auto letGo = heldA;
    letGo.dieAtSeconds = 2.0;
    auto before = squalion::test::renderNotes ({ letGo }, sampleRate, 2.5);
    before.resize (before.size() + static_cast<size_t> (20.0 * sampleRate), 0.0f);
    const std::vector<float> silence (static_cast<size_t> (audioSeconds * sampleRate), 0.0f);

    PluginProcessor processor;
    juce::AudioBuffer<float> buffer (1, blockSize);
    juce::MidiBuffer midi;
    processor.prepareToPlay (sampleRate, blockSize);
    for (size_t block = 0; block < before.size() / static_cast<size_t> (blockSize); ++block)
    {
        copyBlock (buffer, before, block);
        processor.processBlock (buffer, midi);
    }

    const size_t numBlocks = silence.size() / static_cast<size_t> (blockSize);
    for (auto _ : state)
    {
        for (size_t block = 0; block < numBlocks; ++block)
        {
            copyBlock (buffer, silence, block);
            processor.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["x_real_time"] = benchmark::Counter (audioSeconds * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ProcessorHeldNote (benchmark::State& state) { processorThroughput (state, true); }
void BM_ProcessorSilence (benchmark::State& state) { processorSilenceAfterANote (state); }
void BM_WorstBlockHeldNote (benchmark::State& state) { processorWorstBlock (state, true); }
void BM_WorstBlockSilence (benchmark::State& state) { processorWorstBlock (state, false); }
void BM_AubioYin (benchmark::State& state) { aubioYin (state); }

constexpr long sampleRates[] = { 44100, 48000, 96000 };
constexpr long blockSizes[] = { 16, 64, 256, 1024 };

void ratesAndBlockSizes (benchmark::internal::Benchmark* b)
{
    for (const long rate : sampleRates)
        for (const long block : blockSizes)
            b->Args ({ rate, block });
    b->Unit (benchmark::kMillisecond);
}

void rates (benchmark::internal::Benchmark* b)
{
    for (const long rate : sampleRates)
        b->Arg (rate);
    b->Unit (benchmark::kMillisecond);
}

std::string argsName (const char* function, long rate, long block)
{
    return std::string (function) + "/" + std::to_string (rate) + "/" + std::to_string (block);
}

void printSummary (const squalion::bench::RecordingReporter& results)
{
    std::printf ("\nSummary: best repetition of each benchmark; x real time = seconds of audio per CPU second on one core;\n"
                 "worst block = the slowest block's fastest pass as a fraction of its duration; ratio = our CPU / aubio YIN's CPU.\n\n");
    std::printf ("%-10s %7s %6s %12s %12s %14s %16s\n", "situation", "rate", "block", "x real time", "worst block", "feedback share", "ratio to aubio");

    for (const bool heldNote : { true, false })
        for (const long rate : sampleRates)
        {
            const auto aubioName = "BM_AubioYin/" + std::to_string (rate);
            const double aubioSpeed = results.bestCounter (aubioName, "x_real_time", true);

            for (const long block : blockSizes)
            {
                const auto throughput = argsName (heldNote ? "BM_ProcessorHeldNote" : "BM_ProcessorSilence", rate, block);
                const auto worst = argsName (heldNote ? "BM_WorstBlockHeldNote" : "BM_WorstBlockSilence", rate, block);
                if (! results.has (throughput) && ! results.has (worst))
                    continue;

                const double speed = results.bestCounter (throughput, "x_real_time", true);
                std::printf ("%-10s %7ld %6ld", heldNote ? "held note" : "silence", rate, block);
                if (results.has (throughput))
                    std::printf (" %11.1fx", speed);
                else
                    std::printf (" %12s", "-");
                if (results.has (worst))
                    std::printf (" %11.2f%% %14.2f", 100.0 * results.bestCounter (worst, "worst_block", false),
                                 results.bestCounter (worst, "feedback_share", true));
                else
                    std::printf (" %12s %14s", "-", "-");
                if (heldNote && results.has (throughput) && results.has (aubioName) && speed > 0.0)
                    std::printf (" %16.3f", aubioSpeed / speed);
                std::printf ("\n");
            }
        }

    for (const long rate : sampleRates)
    {
        const auto aubioName = "BM_AubioYin/" + std::to_string (rate);
        if (results.has (aubioName))
            std::printf ("aubio YIN (2048/512) alone at %ld Hz: %.1fx real time\n", rate, results.bestCounter (aubioName, "x_real_time", true));
    }

    // The targets, at 44.1 kHz with 64-sample blocks.
    const auto throughput = argsName ("BM_ProcessorHeldNote", 44100, 64);
    const auto worst = argsName ("BM_WorstBlockHeldNote", 44100, 64);
    const auto aubioName = std::string ("BM_AubioYin/44100");
    using squalion::bench::verdict;
    std::printf ("\n");
    if (results.has (throughput))
    {
        const double speed = results.bestCounter (throughput, "x_real_time", true);
        std::printf ("target: whole plug-in >= 150x real time (44.1 kHz, 64, held note): %.1fx, %s\n", speed, verdict (speed >= 150.0));
        if (results.has (aubioName))
        {
            const double ratio = results.bestCounter (aubioName, "x_real_time", true) / speed;
            std::printf ("target: whole plug-in CPU <= 0.5 x aubio YIN alone (44.1 kHz, 64): %.3f, %s\n", ratio, verdict (ratio <= 0.5));
        }
    }
    if (results.has (worst))
    {
        const double fraction = results.bestCounter (worst, "worst_block", false);
        std::printf ("target: worst block <= 5 %% of its deadline (44.1 kHz, 64, held note): %.2f %%, %s\n", 100.0 * fraction, verdict (fraction <= 0.05));
    }
    const auto silence = argsName ("BM_ProcessorSilence", 44100, 64);
    if (results.has (silence))
    {
        const double speed = results.bestCounter (silence, "x_real_time", true);
        std::printf ("target: digital silence after a note >= 2000x real time (44.1 kHz, 64): %.1fx, %s\n", speed, verdict (speed >= 2000.0));
    }
}
} // namespace

BENCHMARK (BM_ProcessorHeldNote)->Apply (ratesAndBlockSizes);
BENCHMARK (BM_ProcessorSilence)->Apply (ratesAndBlockSizes);
BENCHMARK (BM_WorstBlockHeldNote)->Apply (ratesAndBlockSizes)->Iterations (worstBlockPasses);
BENCHMARK (BM_WorstBlockSilence)->Apply (ratesAndBlockSizes)->Iterations (worstBlockPasses);
BENCHMARK (BM_AubioYin)->Apply (rates);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    squalion::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    printSummary (reporter);
    benchmark::Shutdown();
    return 0;
}
