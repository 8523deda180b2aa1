// The engine as the browser page sees it: a plain C interface over the signal path, the
// parameter and preset tables and the built-in phrase, compiled to WebAssembly. The page's
// JavaScript only moves samples and values through it; every number the plug-in would compute
// (stored parameter values, value texts, the signal itself) is computed here, by the same code.

#include "GuitarPhrase.h"
#include "dsp/engine/SignalPath.h"
#include "dsp/parameters/FactoryPresets.h"
#include "dsp/parameters/ParameterTable.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace squalion::web
{
namespace
{
    // The longest block the page asks for: a render quantum is 128 frames, offline renders use
    // the render tool's 256; anything up to this is accepted.
    constexpr int largestBlock = 8192;
    constexpr int maxChannels = 2;

    /** What the engine published after the last block, and the peaks since the page last
        cleared them, laid out as floats for the page to read in place. */
    struct Report
    {
        float state = 0.0f; // EngineState as a number
        float pitchHz = 0.0f;
        float pitchValid = 0.0f; // 0 or 1
        float pitchConfidence = 0.0f;
        float locked = 0.0f; // 0 or 1
        float targetHz = 0.0f;
        float inputPeak = 0.0f; // largest |sample| in, since the last clear
        float outputPeak = 0.0f; // largest |sample| out, since the last clear
        float blocks = 0.0f; // blocks processed since the last clear
    };

    /** One engine with its controls and its block memory: the page makes one for the live
        worklet and one for offline renders. */
    struct Instance
    {
        SignalPath path;
        SignalParameters parameters;
        float channelMemory[maxChannels][largestBlock] {};
        float* channels[maxChannels] { channelMemory[0], channelMemory[1] };
        int blockCapacity = 0; // 0 until prepared
        Report report;
    };

    const params::Spec* specAt (int index) noexcept
    {
        return index >= 0 && index < params::count ? &params::table[static_cast<std::size_t> (index)] : nullptr;
    }

    /** The value a parameter of the plug-in holds after it was given this real-world value:
        the host's normalised position and back, onto the interval grid (a choice: its index). */
    float storedValue (const params::Spec& spec, float value) noexcept
    {
        if (! std::isfinite (value))
            value = spec.defaultValue;
        if (spec.isChoice())
            return static_cast<float> (params::choiceIndex (spec, value));
        return params::snapped (spec, params::fromNormalised (spec, params::toNormalised (spec, value)));
    }

    /** A text handed to the page: valid until the next text is asked for. */
    const char* handOver (const std::string& text)
    {
        static std::string held;
        held = text;
        return held.c_str();
    }

    std::uint32_t lastPhraseLength = 0;
} // namespace
} // namespace squalion::web

using namespace squalion;
using namespace squalion::web;

extern "C"
{
    EMSCRIPTEN_KEEPALIVE float squalion_parameter_initial (int index);

    //==============================================================================
    // Memory the page fills (file names aside, only sample blocks and the phrase).

    EMSCRIPTEN_KEEPALIVE void* squalion_alloc (int bytes) { return bytes > 0 ? std::malloc (static_cast<std::size_t> (bytes)) : nullptr; }
    EMSCRIPTEN_KEEPALIVE void squalion_free (void* memory) { std::free (memory); }

    //==============================================================================
    // An engine.

    EMSCRIPTEN_KEEPALIVE Instance* squalion_create()
    {
        return new (std::nothrow) Instance();
    }

    EMSCRIPTEN_KEEPALIVE void squalion_destroy (Instance* instance) { delete instance; }

    /** True for a rate the engine runs at as it is: 8 kHz to 768 kHz. */
    EMSCRIPTEN_KEEPALIVE int squalion_accepts_rate (double sampleRate)
    {
        return FeedbackEngine::usableSampleRate (sampleRate) == sampleRate ? 1 : 0;
    }

    /** Prepares for a sample rate and the longest block to come, as a host's prepareToPlay
        does, with the controls as they are now. 0 (and nothing prepared) for a rate the engine
        does not run at as it is, or a block size outside 1 .. 8192. */
    EMSCRIPTEN_KEEPALIVE int squalion_prepare (Instance* instance, double sampleRate, int maximumBlockSize)
    {
        if (instance == nullptr || squalion_accepts_rate (sampleRate) == 0 || maximumBlockSize < 1 || maximumBlockSize > largestBlock)
            return 0;
        instance->path.prepare (sampleRate, maximumBlockSize, instance->parameters);
        instance->blockCapacity = maximumBlockSize;
        instance->report = {};
        return 1;
    }

    /** Where the page writes channel ch (0 or 1) of a block before squalion_process and reads
        the output from after it. */
    EMSCRIPTEN_KEEPALIVE float* squalion_channel (Instance* instance, int ch)
    {
        return instance != nullptr && ch >= 0 && ch < maxChannels ? instance->channels[ch] : nullptr;
    }

    /** One block in place in the channel memory: numInputs (1 or 2) channels in, numOutputs
        (1 or 2) out. Returns the samples processed: 0 before a prepare, at most the size
        announced there. */
    EMSCRIPTEN_KEEPALIVE int squalion_process (Instance* instance, int numInputs, int numOutputs, int numSamples)
    {
        if (instance == nullptr || instance->blockCapacity == 0)
            return 0;
        const int n = std::clamp (numSamples, 0, instance->blockCapacity);
        const int numIn = std::clamp (numInputs, 1, maxChannels);
        const int numOut = std::clamp (numOutputs, numIn, maxChannels);
        if (n == 0)
            return 0;

        auto& report = instance->report;
        for (int ch = 0; ch < numIn; ++ch)
            for (int i = 0; i < n; ++i)
                report.inputPeak = std::max (report.inputPeak, std::abs (instance->channels[ch][i]));

        instance->path.process (instance->channels, numIn, numOut, n, instance->parameters);

        for (int ch = 0; ch < numOut; ++ch)
            for (int i = 0; i < n; ++i)
                report.outputPeak = std::max (report.outputPeak, std::abs (instance->channels[ch][i]));

        const auto& engine = instance->path.getEngine();
        const auto& pitch = engine.getPublishedPitch();
        report.state = static_cast<float> (static_cast<int> (engine.getState()));
        report.pitchHz = pitch.hz;
        report.pitchValid = pitch.valid ? 1.0f : 0.0f;
        report.pitchConfidence = pitch.confidence;
        report.locked = engine.getController().isLocked() ? 1.0f : 0.0f;
        report.targetHz = engine.getController().getTargetHz();
        report.blocks += 1.0f;
        return n;
    }

    /** The report of the last block (see Report), read in place. */
    EMSCRIPTEN_KEEPALIVE const float* squalion_report (Instance* instance)
    {
        return instance != nullptr ? &instance->report.state : nullptr;
    }

    /** The last block as a row of the render tool's state log (--states): the block's end in
        seconds, the state as a number and a name, the published pitch, whether it is valid, its
        confidence and, while locked, the target. */
    EMSCRIPTEN_KEEPALIVE const char* squalion_state_row (Instance* instance, double endSample, double sampleRate)
    {
        if (instance == nullptr)
            return "";
        static constexpr const char* stateNames[] = { "Idle", "Listen", "Lock", "Bloom", "Sustain", "Decay" };
        const auto& engine = instance->path.getEngine();
        const auto& pitch = engine.getPublishedPitch();
        const auto state = static_cast<int> (engine.getState());
        char row[192];
        const int length = std::snprintf (row, sizeof row, "%.6f,%d,%s,%.3f,%d,%.4f,", endSample / sampleRate, state,
                                          state >= 0 && state < 6 ? stateNames[state] : "?", static_cast<double> (pitch.hz),
                                          pitch.valid ? 1 : 0, static_cast<double> (pitch.confidence));
        std::string text (row, static_cast<std::size_t> (std::max (length, 0)));
        if (engine.getController().isLocked())
        {
            std::snprintf (row, sizeof row, "%.3f", static_cast<double> (engine.getController().getTargetHz()));
            text += row;
        }
        return handOver (text);
    }

    /** Starts the peaks and the block count again from the next block. */
    EMSCRIPTEN_KEEPALIVE void squalion_clear_peaks (Instance* instance)
    {
        if (instance != nullptr)
        {
            instance->report.inputPeak = instance->report.outputPeak = 0.0f;
            instance->report.blocks = 0.0f;
        }
    }

    /** Sets a control as the plug-in's parameter takes a real-world value (onto its grid;
        a choice by its index); returns the value it now holds. */
    EMSCRIPTEN_KEEPALIVE float squalion_set_parameter (Instance* instance, int index, float value)
    {
        const auto* spec = specAt (index);
        if (instance == nullptr || spec == nullptr)
            return 0.0f;
        const float stored = storedValue (*spec, value);
        instance->parameters.values[static_cast<std::size_t> (index)] = stored;
        return stored;
    }

    /** Gives the engine a value the page's control holds already (one this module computed:
        a stored value, a preset's, the initial one) as it is: running it through the normalised
        trip again could move it a rounding away from what the plug-in's parameter holds. Not a
        number: the initial value; outside the range: its nearest end. Returns the value held. */
    EMSCRIPTEN_KEEPALIVE float squalion_hold_parameter (Instance* instance, int index, float value)
    {
        const auto* spec = specAt (index);
        if (instance == nullptr || spec == nullptr)
            return 0.0f;
        const float held = std::isfinite (value) ? std::clamp (value, spec->start, spec->end) : squalion_parameter_initial (index);
        instance->parameters.values[static_cast<std::size_t> (index)] = held;
        return held;
    }

    EMSCRIPTEN_KEEPALIVE float squalion_get_parameter (Instance* instance, int index)
    {
        return instance != nullptr && specAt (index) != nullptr ? instance->parameters.values[static_cast<std::size_t> (index)] : 0.0f;
    }

    //==============================================================================
    // The parameter table: identifiers, names, ranges and texts, as the plug-in has them.

    EMSCRIPTEN_KEEPALIVE int squalion_parameter_count() { return params::count; }
    EMSCRIPTEN_KEEPALIVE const char* squalion_parameter_id (int index) { return specAt (index) != nullptr ? specAt (index)->id : ""; }
    EMSCRIPTEN_KEEPALIVE const char* squalion_parameter_name (int index) { return specAt (index) != nullptr ? specAt (index)->name : ""; }
    EMSCRIPTEN_KEEPALIVE const char* squalion_parameter_unit (int index) { return specAt (index) != nullptr ? specAt (index)->unit : ""; }
    EMSCRIPTEN_KEEPALIVE float squalion_parameter_start (int index) { return specAt (index) != nullptr ? specAt (index)->start : 0.0f; }
    EMSCRIPTEN_KEEPALIVE float squalion_parameter_end (int index) { return specAt (index) != nullptr ? specAt (index)->end : 0.0f; }
    EMSCRIPTEN_KEEPALIVE float squalion_parameter_interval (int index) { return specAt (index) != nullptr ? specAt (index)->interval : 0.0f; }
    /** The default as a double-click or a host's reset sets it: through the normalised
        position, so it may sit a rounding away from the default itself. */
    EMSCRIPTEN_KEEPALIVE float squalion_parameter_default (int index)
    {
        return specAt (index) != nullptr ? storedValue (*specAt (index), specAt (index)->defaultValue) : 0.0f;
    }
    /** The value the plug-in's parameter holds when it is made, before anything sets it: the
        default itself (a choice: its index). A fresh plug-in, and squalion-render without a
        preset, run with these. */
    EMSCRIPTEN_KEEPALIVE float squalion_parameter_initial (int index)
    {
        const auto* spec = specAt (index);
        if (spec == nullptr)
            return 0.0f;
        return spec->isChoice() ? storedValue (*spec, spec->defaultValue) : spec->defaultValue;
    }
    EMSCRIPTEN_KEEPALIVE int squalion_parameter_choice_count (int index) { return specAt (index) != nullptr ? specAt (index)->numChoices : 0; }
    EMSCRIPTEN_KEEPALIVE const char* squalion_parameter_choice (int index, int choice)
    {
        const auto* spec = specAt (index);
        return spec != nullptr && choice >= 0 && choice < spec->numChoices ? spec->choices[choice] : "";
    }

    /** The host's normalised position of a real-world value, and the value the plug-in's
        parameter holds at a normalised position (on its grid). */
    EMSCRIPTEN_KEEPALIVE float squalion_to_normalised (int index, float value)
    {
        return specAt (index) != nullptr ? params::toNormalised (*specAt (index), value) : 0.0f;
    }
    EMSCRIPTEN_KEEPALIVE float squalion_from_normalised (int index, float position)
    {
        const auto* spec = specAt (index);
        if (spec == nullptr)
            return 0.0f;
        if (spec->isChoice())
            return storedValue (*spec, params::fromNormalised (*spec, position));
        return params::snapped (*spec, params::fromNormalised (*spec, position));
    }
    /** The value a parameter holds after it was given a real-world value. */
    EMSCRIPTEN_KEEPALIVE float squalion_stored_value (int index, float value)
    {
        return specAt (index) != nullptr ? storedValue (*specAt (index), value) : 0.0f;
    }

    /** The knob's text ("35%", "1.50 s", "-3.0 dB") and the host's text for a value. */
    EMSCRIPTEN_KEEPALIVE const char* squalion_panel_text (int index, float value)
    {
        return specAt (index) != nullptr ? handOver (params::panelText (*specAt (index), value)) : "";
    }
    EMSCRIPTEN_KEEPALIVE const char* squalion_value_text (int index, float value)
    {
        return specAt (index) != nullptr ? handOver (params::valueText (*specAt (index), value)) : "";
    }

    //==============================================================================
    // The factory presets.

    EMSCRIPTEN_KEEPALIVE int squalion_preset_count() { return params::numFactoryPresets; }
    EMSCRIPTEN_KEEPALIVE const char* squalion_preset_name (int preset)
    {
        return preset >= 0 && preset < params::numFactoryPresets ? params::factoryPresets[static_cast<std::size_t> (preset)].name : "";
    }
    /** A preset's value for a parameter as the plug-in's parameter holds it once the program
        is chosen. */
    EMSCRIPTEN_KEEPALIVE float squalion_preset_value (int preset, int index)
    {
        if (preset < 0 || preset >= params::numFactoryPresets || specAt (index) == nullptr)
            return 0.0f;
        return storedValue (*specAt (index), params::factoryPresets[static_cast<std::size_t> (preset)].values[static_cast<std::size_t> (index)]);
    }

    //==============================================================================
    // The built-in guitar phrase, the render tool's own.

    /** The phrase at a sample rate in newly allocated memory (free it with squalion_free), its
        length in squalion_phrase_length; null for a rate the engine refuses or no memory. */
    EMSCRIPTEN_KEEPALIVE float* squalion_phrase (double sampleRate, std::uint32_t seed)
    {
        lastPhraseLength = 0;
        if (squalion_accepts_rate (sampleRate) == 0)
            return nullptr;
        const auto samples = render::synthesiseGuitarPhrase (sampleRate, seed);
        auto* memory = static_cast<float*> (std::malloc (samples.size() * sizeof (float)));
        if (memory == nullptr)
            return nullptr;
        std::copy (samples.begin(), samples.end(), memory);
        lastPhraseLength = static_cast<std::uint32_t> (samples.size());
        return memory;
    }

    EMSCRIPTEN_KEEPALIVE std::uint32_t squalion_phrase_length() { return lastPhraseLength; }
    EMSCRIPTEN_KEEPALIVE std::uint32_t squalion_phrase_default_seed() { return render::phrase::defaultSeed; }

    EMSCRIPTEN_KEEPALIVE int squalion_phrase_moment_count() { return static_cast<int> (render::guitarPhraseMoments().size()); }
    EMSCRIPTEN_KEEPALIVE double squalion_phrase_moment_seconds (int k)
    {
        const auto& moments = render::guitarPhraseMoments();
        return k >= 0 && k < static_cast<int> (moments.size()) ? moments[static_cast<std::size_t> (k)].seconds : 0.0;
    }
    EMSCRIPTEN_KEEPALIVE const char* squalion_phrase_moment_label (int k)
    {
        const auto& moments = render::guitarPhraseMoments();
        return k >= 0 && k < static_cast<int> (moments.size()) ? moments[static_cast<std::size_t> (k)].label : "";
    }
}
