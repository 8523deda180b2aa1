// The built-in phrase through the whole signal path at 48 kHz in blocks of 256, with the
// plug-in's default controls: the native figure the browser edition's offline render is
// measured against (scripts/bench --web runs both in the same run).
//
//   build-bench/bench/squalion_phrase_bench --benchmark_repetitions=5

#include "GuitarPhrase.h"
#include "dsp/engine/SignalPath.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
using namespace squalion;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256; // the render tool's and the page's block

void BM_PhraseThroughSignalPath (benchmark::State& state)
{
    const auto phrase = render::synthesiseGuitarPhrase (sampleRate);
    std::vector<float> block (blockSize);
    const SignalParameters parameters;
    auto path = std::make_unique<SignalPath>();

    for (auto _ : state)
    {
        path->prepare (sampleRate, blockSize, parameters);
        float* channels[] = { block.data() };
        for (std::size_t position = 0; position < phrase.size(); position += blockSize)
        {
            const auto n = std::min<std::size_t> (blockSize, phrase.size() - position);
            std::copy_n (phrase.begin() + static_cast<std::ptrdiff_t> (position), n, block.begin());
            path->process (channels, 1, 1, static_cast<int> (n), parameters);
        }
        benchmark::DoNotOptimize (block.data());
    }
    const double audioSeconds = static_cast<double> (phrase.size()) / sampleRate;
    state.counters["x_real_time"] = benchmark::Counter (audioSeconds * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (BM_PhraseThroughSignalPath)->Unit (benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
