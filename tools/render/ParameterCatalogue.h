#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace squalion::render
{

/** What the command line knows about one parameter: read from the parameter table the plug-in's
    layout is built from, so that ranges, defaults, units and choices can never drift from it. */
struct ParameterInfo
{
    juce::String identifier;
    juce::String name;
    juce::String unit; // "s", "dB" or empty
    float minimum = 0.0f;
    float maximum = 1.0f;
    float interval = 0.0f;
    float defaultValue = 0.0f;
    juce::StringArray choices; // empty for a continuous parameter
};

/** The eleven parameters in layout order, read once from the parameter table. */
const std::vector<ParameterInfo>& parameterCatalogue();

/** The catalogue index for an identifier or a display name, compared without regard to case,
    spaces, hyphens and underscores ("Feedback Amount", "feedback-amount"); -1 if none. */
int findParameter (const juce::String& text);

/** Reads a real-world value: a number, optionally followed by the parameter's unit ("-6dB",
    "1.5 s", or "ms" for seconds); for a choice its name in any case, or its index. On failure
    returns false with a message that names the parameter and the accepted values. */
bool parseParameterValue (const ParameterInfo& parameter, const juce::String& text, float& value, juce::String& error);

/** A factory program by index ("0" to "4") or by name in any case, a unique start of a name
    being enough ("ambient"); -1 and a message otherwise. */
int findPreset (const juce::String& text, juce::String& error);

/** The program's real-world values in catalogue order. */
std::vector<float> presetValues (int presetIndex);

/** A value as a person reads it: "0.35", "1.5 s", "-40 dB", "Octave". */
juce::String formatValue (const ParameterInfo& parameter, float value);

/** The --list-params and --list-presets tables. */
juce::String describeParameters();
juce::String describePresets();

} // namespace squalion::render
