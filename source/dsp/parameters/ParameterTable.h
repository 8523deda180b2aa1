#pragma once

#include <array>
#include <string>
#include <string_view>

namespace squalion::params
{

/** The parameter identifiers: the vocabulary shared by the processor, presets, saved state,
    editor, render tool and browser page. They are stored in hosts' projects and must never
    change. */
namespace ids
{
    inline constexpr const char* feedbackAmount = "feedback_amount";
    inline constexpr const char* sensitivity = "sensitivity";
    inline constexpr const char* attack = "attack";
    inline constexpr const char* release = "release";
    inline constexpr const char* harmonicMode = "harmonic_mode";
    inline constexpr const char* mix = "mix";
    inline constexpr const char* outputGain = "output_gain";
    inline constexpr const char* gateThreshold = "gate_threshold";
    inline constexpr const char* stability = "stability";
    inline constexpr const char* growl = "growl";
    inline constexpr const char* wander = "wander";
} // namespace ids

/** The parameters in layout order, the order hosts list them in. */
enum Index : int
{
    feedbackAmount,
    sensitivity,
    attack,
    release,
    harmonicMode,
    mix,
    outputGain,
    gateThreshold,
    stability,
    growl,
    wander,
    count
};

/** One parameter: its identifier and name, its range in real-world units (start, end, the
    interval values snap to and the skew of the host's normalised travel), its default and
    unit; a choice parameter has its choices' texts and runs over their indices. */
struct Spec
{
    const char* id;
    const char* name;
    float start;
    float end;
    float interval;
    float skew;
    float defaultValue;
    const char* unit; // "s", "dB" or ""
    const char* const* choices = nullptr;
    int numChoices = 0;

    constexpr bool isChoice() const noexcept { return numChoices > 0; }
};

inline constexpr const char* harmonicModeChoices[] = { "Natural", "Fundamental", "Octave", "Upper Harmonic" };

/** Every range, default and unit of the plug-in, written once. All numbers are the floats
    nearest to the decimals written. */
inline constexpr std::array<Spec, count> table { {
    // identifier            name               start   end    interval skew  default unit
    { ids::feedbackAmount, "Feedback Amount", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "" },
    { ids::sensitivity, "Sensitivity", 0.0f, 1.0f, 0.01f, 1.0f, 0.6f, "" },
    { ids::attack, "Attack", 0.05f, 8.0f, 0.01f, 0.4f, 1.5f, "s" },
    { ids::release, "Release", 0.05f, 6.0f, 0.01f, 0.4f, 1.2f, "s" },
    { ids::harmonicMode, "Harmonic Mode", 0.0f, 3.0f, 1.0f, 1.0f, 0.0f, "", harmonicModeChoices, 4 },
    { ids::mix, "Mix", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "" },
    { ids::outputGain, "Output Gain", -18.0f, 6.0f, 0.1f, 1.0f, 0.0f, "dB" },
    { ids::gateThreshold, "Gate Threshold", -60.0f, -20.0f, 0.5f, 1.0f, -40.0f, "dB" },
    { ids::stability, "Stability", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "" },
    { ids::growl, "Growl", 0.0f, 1.0f, 0.01f, 1.0f, 0.35f, "" },
    { ids::wander, "Wander", 0.0f, 1.0f, 0.01f, 1.0f, 0.35f, "" },
} };

/** Real-world values for every parameter, in layout order. */
using Values = std::array<float, count>;

/** Every parameter at its default. */
Values defaultValues() noexcept;

/** The index of a parameter by its identifier, or -1. */
int indexOf (std::string_view identifier) noexcept;

/** The host's normalised position 0..1 to a real-world value and back: v = start + (end -
    start) p^(1/skew), p = ((v - start) / (end - start))^skew, as hosts have always seen them. */
float fromNormalised (const Spec& spec, float position) noexcept;
float toNormalised (const Spec& spec, float value) noexcept;

/** The value on the interval grid (start + k interval) nearest to it, within the range. */
float snapped (const Spec& spec, float value) noexcept;

/** A choice's index from its stored value: rounded to the nearest index within the choices. */
int choiceIndex (const Spec& spec, float value) noexcept;

/** The value text hosts show: the number with as many decimals as the interval needs (two for
    0.01, one for 0.1 and 0.5), the unit reported apart, cut to maxLength characters when that
    is above 0; a choice's whole text. */
std::string valueText (const Spec& spec, float value, int maxLength = 0);

/** A host's text back to a value: the decimal number at its start (after spaces; anything
    after it ignored, nothing readable is 0, "inf" the nearest end of the range, "nan" the
    default); for a choice its text exactly (anything else is the first choice). */
float valueFromText (const Spec& spec, std::string_view text) noexcept;

/** The text the panel's knobs show for a value: a percentage for a 0..1 control without a
    unit ("35%"), otherwise the number with no decimals for a whole interval, one for an
    interval of 0.1 or more, two below, and the unit ("1.50 s", "-40.0 dB"). */
std::string panelText (float start, float end, float interval, std::string_view unit, float value);
std::string panelText (const Spec& spec, float value);

} // namespace squalion::params
