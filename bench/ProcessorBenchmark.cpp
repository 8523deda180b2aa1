// Cost of the whole plug-in per second of audio: the block driver with every analysis and
// engine object, on silence and on a held note that blooms into sustained feedback.
//
//   build/bench/squalion_bench --benchmark_counters_tabular=true

#include "common/GuitarSignals.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
void processorRealTime (benchmark::State& state, bool heldNote)
{
    const double sampleRate = static_cast<double> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    constexpr double seconds = 4.0;

    const auto input = heldNote ? squalion::test::renderNotes ({ { 0.05, 110.0, 6.0, 0.35f } }, sampleRate, seconds)
                                : std::vector<float> (static_cast<size_t> (seconds * sampleRate), 0.0f);

    squalion::plugin::PluginProcessor processor;
    juce::AudioBuffer<float> buffer (1, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.prepareToPlay (sampleRate, blockSize);
        for (size_t position = 0; position + static_cast<size_t> (blockSize) <= input.size(); position += static_cast<size_t> (blockSize))
        {
            buffer.copyFrom (0, 0, input.data() + position, blockSize);
            processor.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Seconds of audio processed per second of CPU: "x real time".
    state.counters["x_real_time"] = benchmark::Counter (seconds * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ProcessorHeldNote (benchmark::State& state) { processorRealTime (state, true); }
void BM_ProcessorSilence (benchmark::State& state) { processorRealTime (state, false); }

void rateAndBlockSizes (benchmark::internal::Benchmark* b)
{
    for (long rate : { 44100L, 48000L, 96000L })
        for (long block : { 16L, 64L, 256L, 1024L })
            b->Args ({ rate, block });
    b->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK (BM_ProcessorHeldNote)->Apply (rateAndBlockSizes);
BENCHMARK (BM_ProcessorSilence)->Apply (rateAndBlockSizes);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
