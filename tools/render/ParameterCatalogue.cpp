/*
 * Turns the plug-in's parameter table and factory presets into the text forms the command line
 * uses. parameterCatalogue builds, once, a vector in table order, and the other functions use its
 * indices: findParameter maps a typed name to an index, parseParameterValue turns typed text into
 * a checked value, and findPreset and presetValues give a program's values in the same order.
 * simplified, decimalsFor and plainNumber keep matching and number formatting the same for input,
 * error messages and the listings.
 */
#include "ParameterCatalogue.h"

#include "dsp/parameters/FactoryPresets.h"
#include "dsp/parameters/ParameterTable.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace squalion::render
{
namespace
{
    /** Lower case without spaces, hyphens and underscores: the form names are compared in. */
    juce::String simplified (const juce::String& text)
    {
        // Example: "Feedback_Amount" and "feedback-amount" both become "feedbackamount".
        return text.toLowerCase().removeCharacters (" _-");
    }

    /** The whole text as a number, or false (no trailing garbage, no empty text). */
    bool parseNumber (const juce::String& text, double& number)
    {
        // strtod needs a plain char buffer, so the trimmed text is converted first; trimming lets
        // " 1.5 " parse.
        const auto utf8 = text.trim().toStdString();
        if (utf8.empty())
            return false;
        char* end = nullptr;
        number = std::strtod (utf8.c_str(), &end);
        // The end pointer must reach the end of the text, so "1.5x" fails; isfinite rejects "inf"
        // and "nan", which strtod accepts.
        return end == utf8.c_str() + utf8.size() && std::isfinite (number);
    }

    // Counts the decimals the step needs, at most 4. Example: 0.01f gives 0.01 (not whole), then
    // 0.1 (not whole), then about 1.0, which is within 1e-4 of whole, so 2. An interval of 0 gives
    // 0.
    int decimalsFor (float interval)
    {
        int decimals = 0;
        for (float step = interval; decimals < 4 && std::abs (step - std::round (step)) > 1.0e-4f; step *= 10.0f)
            ++decimals;
        return decimals;
    }

    juce::String plainNumber (float value, int decimals)
    {
        // Trailing zeros, and then a bare point, are removed only when there is a point, so "100"
        // keeps its zeros while "1.50" becomes "1.5".
        auto text = juce::String (value, decimals);
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        // A small negative value rounds to "-0.00", which trims to "-0" and is shown as "0".
        return text == "-0" ? juce::String ("0") : text;
    }

    juce::String rangeText (const ParameterInfo& p)
    {
        if (! p.choices.isEmpty())
            return p.choices.joinIntoString (" | ");
        const int decimals = decimalsFor (p.interval);
        return plainNumber (p.minimum, decimals) + " .. " + plainNumber (p.maximum, decimals) + " (step "
               + plainNumber (p.interval, decimals) + ")";
    }
} // namespace

const std::vector<ParameterInfo>& parameterCatalogue()
{
    // Built on the first call and kept for the life of the process; C++ guarantees the static is
    // initialised once, even when several threads make that first call together.
    static const std::vector<ParameterInfo> catalogue = []
    {
        std::vector<ParameterInfo> result;
        for (const auto& spec : params::table)
        {
            ParameterInfo info;
            info.identifier = spec.id;
            info.name = spec.name;
            info.unit = spec.unit;
            info.minimum = spec.start;
            info.maximum = spec.end;
            info.interval = spec.interval;
            info.defaultValue = spec.defaultValue;
            for (int i = 0; i < spec.numChoices; ++i)
                info.choices.add (spec.choices[i]);
            result.push_back (info);
        }
        return result;
    }();
    return catalogue;
}

int findParameter (const juce::String& text)
{
    // An empty or blank name simplifies to "" and matches nothing, so the result is -1. When
    // several entries match, the first in layout order wins.
    const auto wanted = simplified (text);
    const auto& catalogue = parameterCatalogue();
    for (size_t i = 0; i < catalogue.size(); ++i)
        if (wanted.isNotEmpty() && (simplified (catalogue[i].identifier) == wanted || simplified (catalogue[i].name) == wanted))
            return static_cast<int> (i);
    return -1;
}

bool parseParameterValue (const ParameterInfo& parameter, const juce::String& text, float& value, juce::String& error)
{
    if (! parameter.choices.isEmpty())
    {
        // Names compare simplified; an index as written, so that "-1" is no "1".
        const auto wanted = simplified (text);
        for (int i = 0; i < parameter.choices.size(); ++i)
        {
            // A name matches in simplified form, so "octave" and "Ping Pong" written without its
            // space both match. An index must equal the trimmed text exactly, so "01" and "+1" are
            // refused.
            if (simplified (parameter.choices[i]) == wanted || text.trim() == juce::String (i))
            {
                value = static_cast<float> (i);
                return true;
            }
        }
        error = parameter.identifier + " cannot be '" + text + "': choose " + parameter.choices.joinIntoString (", ")
                + " (or 0 to " + juce::String (parameter.choices.size() - 1) + ")";
        return false;
    }

    // An optional unit after the number: the parameter's own, or milliseconds for seconds.
    auto number = text.trim();
    double scale = 1.0;
    // "ms" is tested before the parameter's own unit because "500ms" also ends in "s": stripping
    // only the "s" would leave "500m", which does not parse. Example: "500ms" becomes "500" times
    // 0.001, which is 0.5 s.
    if (parameter.unit == "s" && number.endsWithIgnoreCase ("ms"))
    {
        number = number.dropLastCharacters (2);
        scale = 0.001;
    }
    else if (parameter.unit.isNotEmpty() && number.endsWithIgnoreCase (parameter.unit))
    {
        // The suffix is matched without regard to case, and any space before it is removed later
        // by parseNumber's trim: "1.5 s" gives 1.5 and "-6DB" gives -6.
        number = number.dropLastCharacters (parameter.unit.length());
    }

    double parsed = 0.0;
    if (! parseNumber (number, parsed))
    {
        error = parameter.identifier + " needs a number, not '" + text + "'";
        return false;
    }
    parsed *= scale;

    // The range's ends are single-precision values, as the parameter holds them: 0.05 as typed
    // is a little below 0.05f, and still the range's own end.
    const auto unit = parameter.unit.isEmpty() ? juce::String() : " " + parameter.unit;
    // A double larger than the largest float has no float value, so such numbers are refused
    // before the cast. They report the same range error.
    const bool representable = std::abs (parsed) <= static_cast<double> (std::numeric_limits<float>::max());
    const auto asFloat = representable ? static_cast<float> (parsed) : 0.0f;
    if (! representable || ! (asFloat >= parameter.minimum && asFloat <= parameter.maximum))
    {
        const int decimals = decimalsFor (parameter.interval);
        error = parameter.identifier + "=" + text.trim() + " is outside " + plainNumber (parameter.minimum, decimals) + " .. "
                + plainNumber (parameter.maximum, decimals) + unit;
        return false;
    }
    value = asFloat;
    return true;
}

int findPreset (const juce::String& text, juce::String& error)
{
    const auto trimmed = text.trim();
    // Only plain digits count as an index. Four or more digits skip getIntValue, which keeps a
    // long run of digits from overflowing, and are reported as no such preset; so "0002" is
    // refused while "002" gives 2.
    if (trimmed.containsOnly ("0123456789") && trimmed.isNotEmpty())
    {
        const int index = trimmed.length() < 4 ? trimmed.getIntValue() : params::numFactoryPresets;
        if (index < params::numFactoryPresets)
            return index;
        error = "there is no preset " + trimmed + ": the factory presets are 0 to " + juce::String (params::numFactoryPresets - 1);
        return -1;
    }

    const auto wanted = simplified (trimmed);
    int match = -1;
    juce::StringArray candidates;
    for (int i = 0; i < params::numFactoryPresets; ++i)
    {
        const auto name = juce::String (params::factoryPresets[static_cast<size_t> (i)].name);
        // An exact name returns at once, even when it is also the start of a longer name.
        if (simplified (name) == wanted)
            return i;
        if (wanted.isNotEmpty() && simplified (name).startsWith (wanted))
        {
            match = i;
            candidates.add (name);
        }
    }
    // Several names sharing the typed start are all listed in the error. Blank text matches no
    // name and gives "unknown preset ''".
    if (candidates.size() == 1)
        return match;
    error = candidates.isEmpty() ? "unknown preset '" + trimmed + "' (see --list-presets)"
                                 : "preset '" + trimmed + "' could be " + candidates.joinIntoString (" or ");
    return -1;
}

std::vector<float> presetValues (int presetIndex)
{
    // presetIndex must be a valid index, such as one returned by findPreset; it is not checked
    // here.
    const auto& values = params::factoryPresets[static_cast<size_t> (presetIndex)].values;
    return { values.begin(), values.end() };
}

juce::String formatValue (const ParameterInfo& parameter, float value)
{
    if (! parameter.choices.isEmpty())
        return parameter.choices[static_cast<int> (std::lround (value))];
    const auto number = plainNumber (value, decimalsFor (parameter.interval));
    return parameter.unit.isEmpty() ? number : number + " " + parameter.unit;
}

juce::String describeParameters()
{
    const auto& catalogue = parameterCatalogue();
    const auto pad = [] (const juce::String& s, int width)
    { return s + juce::String::repeatedString (" ", juce::jmax (1, width - s.length())); };

    juce::String text = pad ("identifier", 17) + pad ("name", 17) + pad ("range", 40) + pad ("default", 10) + "unit\n";
    for (const auto& p : catalogue)
    {
        const auto defaultText = p.choices.isEmpty() ? plainNumber (p.defaultValue, decimalsFor (p.interval))
                                                     : p.choices[static_cast<int> (p.defaultValue)];
        text << pad (p.identifier, 17) << pad (p.name, 17) << pad (rangeText (p), 40) << pad (defaultText, 10)
             << (p.unit.isEmpty() ? juce::String ("-") : p.unit) << "\n";
    }
    text << "\nSet any of them with --set identifier=value in these units (\"Octave\" for a choice, \"500ms\" for seconds);\n"
            "values between the steps are rounded to the nearest step.\n";
    return text;
}

juce::String describePresets()
{
    const auto& catalogue = parameterCatalogue();
    juce::String text;
    for (int i = 0; i < params::numFactoryPresets; ++i)
    {
        text << i << "  " << params::factoryPresets[static_cast<size_t> (i)].name << "\n  ";
        const auto values = presetValues (i);
        for (size_t k = 0; k < catalogue.size(); ++k)
        {
            const auto& p = catalogue[k];
            const auto value = p.choices.isEmpty() ? plainNumber (values[k], decimalsFor (p.interval))
                                                   : p.choices[static_cast<int> (values[k])].removeCharacters (" ");
            text << " " << p.identifier << "=" << value;
        }
        text << "\n";
    }
    return text;
}

} // namespace squalion::render
