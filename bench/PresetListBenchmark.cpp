// Listing the user's preset folder, as the preset menu does each time it opens: a thousand
// presets (a hundred of them in ten sub-folders, a few damaged), each file read and checked.
//
//   build/bench/squalion_preset_list_bench --benchmark_repetitions=3

#include "presets/PresetFiles.h"
#include "presets/PresetIdentity.h"
#include "presets/PresetTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace
{
using namespace squalion;
namespace fs = std::filesystem;

/** The processor's saved block as it writes it, with eleven parameters. */
presets::Bytes typicalState()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Squalion additiveMix=\"1\">";
    for (const char* id : { "feedback_amount", "sensitivity", "attack", "release", "harmonic_mode", "mix", "output_gain",
                            "gate_threshold", "stability", "growl", "wander" })
        xml += std::string ("<PARAM id=\"") + id + "\" value=\"0.4000000059604645\"/>";
    xml += "</Squalion>";
    return test::stateBlock (xml);
}

void BM_ListAThousandPresets (benchmark::State& state)
{
    char pattern[] = "/tmp/squalion-preset-bench-XXXXXX";
    const fs::path folder = ::mkdtemp (pattern);
    const auto& identity = presets::squalionIdentity();
    const auto file = presets::writePresetFile (identity.classId, presets::componentStateFromPluginState (typicalState()),
                                                { "x", identity.version }, identity.product, identity.category);
    for (int i = 0; i < 1000; ++i)
    {
        const auto sub = i < 900 ? fs::path() : fs::path ("Folder " + std::to_string (i % 10));
        const auto bytes = i % 97 == 0 ? presets::Bytes (file.begin(), file.begin() + 80) : file;
        presets::writeFileAtomically (folder / sub / ("Preset " + std::to_string (i) + ".vstpreset"), bytes);
    }

    for (auto _ : state)
    {
        const auto listed = presets::listPresetFiles (folder, identity.classId);
        benchmark::DoNotOptimize (listed.data());
        if (listed.size() != 1000)
            state.SkipWithError ("the list does not hold the thousand presets");
    }
    std::error_code ignored;
    fs::remove_all (folder, ignored);
}
BENCHMARK (BM_ListAThousandPresets)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
