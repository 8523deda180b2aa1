// Opening the panel's preset menu over a folder of a thousand presets (a hundred of them in ten
// sub-folders, a few damaged): the folder listed and every file read and checked, then the menu
// built with its sub-menus, as a click on the preset selector does. Also one ▶ step, which
// lists the folder too.
//
//   build/bench/squalion_preset_menu_bench --benchmark_repetitions=3
//
// It runs in a temporary home folder of its own, never the user's.

#include "plugin/PluginProcessor.h"
#include "plugin/UserPresets.h"
#include "ui/controls/PresetSelect.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
using squalion::plugin::PluginProcessor;

/** A home folder of its own holding a thousand presets in the user's preset folder. */
struct PresetHome
{
    juce::File home = juce::File::createTempFile ("squalion-menu-bench");

    PresetHome()
    {
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        PluginProcessor source;
        const auto folder = squalion::plugin::userPresetFolder();
        const auto bytes = squalion::plugin::presetFileOf (source, "x");
        for (int i = 0; i < 1000; ++i)
        {
            const auto sub = i < 900 ? folder : folder.getChildFile ("Folder " + juce::String (i % 10));
            const auto size = i % 97 == 0 ? size_t { 80 } : bytes.size();
            squalion::presets::writeFileAtomically (squalion::plugin::toPath (sub.getChildFile ("Preset " + juce::String (i) + ".vstpreset")),
                                                    squalion::presets::Bytes (bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t> (size)));
        }
    }
    ~PresetHome() { home.deleteRecursively(); }
};

void BM_OpenThePresetMenuOverAThousandPresets (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    PresetHome presets;
    PluginProcessor processor;
    squalion::ui::PresetSelect select (processor);
    for (auto _ : state)
    {
        auto menu = select.createMenu();
        benchmark::DoNotOptimize (menu.getNumItems());
        if (select.getMenuListing().size() != 1000)
            state.SkipWithError ("the menu does not hold the thousand presets");
    }
}
BENCHMARK (BM_OpenThePresetMenuOverAThousandPresets)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_StepToTheNextPresetOverAThousandPresets (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    PresetHome presets;
    PluginProcessor processor;
    squalion::ui::PresetSelect select (processor);
    for (auto _ : state)
    {
        select.choose (0);
        select.step (1);
        benchmark::DoNotOptimize (select.getShown().program);
    }
}
BENCHMARK (BM_StepToTheNextPresetOverAThousandPresets)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
