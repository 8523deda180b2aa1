/*
 * Converts between the parameter table's real-world values, the host's normalised 0..1 travel and
 * the texts that hosts and the panel show. fromNormalised and toNormalised invert each other
 * through the skew power. snapped and choiceIndex bring a stored value onto the interval grid or
 * onto a choice. valueText and valueFromText form the host's text round trip, and panelText
 * formats values for the knobs. Every function reads only the constant table and keeps no state of
 * its own.
 */
#include "ParameterTable.h"
#include "dsp/common/EngineMaths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace squalion::params
{
namespace
{
    std::string formatted (double value, int decimals)
    {
        char text[64];
        // snprintf cuts its output to fit the buffer and always ends it with a terminator.
        std::snprintf (text, sizeof text, "%.*f", decimals, value);
        return text;
    }

    /** Six significant digits, no trailing zeros: how a whole number is shown. */
    std::string shortest (double value)
    {
        char text[64];
        std::snprintf (text, sizeof text, "%g", value);
        return text;
    }

    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    bool startsWithWord (std::string_view text, std::string_view word) noexcept
    {
        if (text.size() < word.size())
            return false;
        for (size_t i = 0; i < word.size(); ++i)
            if ((text[i] | 0x20) != word[i])
                return false;
        return true;
    }
} // namespace

Values defaultValues() noexcept
{
    Values values {};
    for (size_t i = 0; i < table.size(); ++i)
        values[i] = table[i].defaultValue;
    return values;
}

int indexOf (std::string_view identifier) noexcept
{
    for (size_t i = 0; i < table.size(); ++i)
        if (identifier == table[i].id)
            return static_cast<int> (i);
    return -1;
}

float fromNormalised (const Spec& spec, float position) noexcept
{
    float proportion = std::clamp (position, 0.0f, 1.0f);
    // The log of 0 would be minus infinity, so a position of 0 skips the power. For attack (skew
    // 0.4), position 0.5 gives 0.5^2.5 ≈ 0.177 and a value of 0.05 + 7.95 × 0.177 ≈ 1.455 s.
    if (spec.skew != 1.0f && proportion > 0.0f)
        proportion = maths::expf (maths::logf (proportion) / spec.skew);
    return spec.start + (spec.end - spec.start) * proportion;
}

float toNormalised (const Spec& spec, float value) noexcept
{
    const float proportion = std::clamp ((value - spec.start) / (spec.end - spec.start), 0.0f, 1.0f);
    if (spec.skew == 1.0f)
        return proportion;
    // For the same example, (1.455 − 0.05) / 7.95 ≈ 0.177, and 0.177^0.4 ≈ 0.5.
    return maths::powf (proportion, spec.skew);
}

float snapped (const Spec& spec, float value) noexcept
{
    if (spec.interval > 0.0f)
        value = spec.start + spec.interval * std::floor ((value - spec.start) / spec.interval + 0.5f);
    // A range whose end does not lie above its start always yields its start.
    return (value <= spec.start || spec.end <= spec.start) ? spec.start : (value >= spec.end ? spec.end : value);
}

int choiceIndex (const Spec& spec, float value) noexcept
{
    const int last = std::max (spec.numChoices - 1, 0);
    // Written as a negation so that a NaN, like zero or a negative value, gives the first choice.
    if (! (value > 0.0f))
        return 0;
    // Beyond the last choice (and beyond what lround can hold) it is the last choice.
    if (value >= static_cast<float> (last))
        return last;
    // lround rounds halves away from zero, so 1.5 becomes choice 2.
    return static_cast<int> (std::lround (value));
}

std::string valueText (const Spec& spec, float value, int maxLength)
{
    if (spec.isChoice())
        return spec.choices[choiceIndex (spec, value)]; // a choice is always named in full

    std::string text;
    {
        // Decimals from the interval: as many as its last significant digit needs, at most 7.
        int decimals = 7;
        if (spec.interval != 0.0f)
        {
            if (spec.interval == std::floor (spec.interval))
            {
                decimals = 0;
            }
            else
            {
                // Scaling in double and rounding removes the float's error. An interval of 0.01
                // gives 100000, which loses five zeros and leaves 2 decimals. An interval of 0.5
                // gives 5000000, which leaves 1 decimal.
                auto digits = std::abs (static_cast<long> (std::lround (static_cast<double> (spec.interval) * 1.0e7)));
                while (digits % 10 == 0 && decimals > 0)
                {
                    --decimals;
                    digits /= 10;
                }
            }
        }
        text = decimals > 0 ? formatted (static_cast<double> (value), decimals) : shortest (static_cast<double> (value));
    }
    // The text is cut from its end, so a long number loses its last digits.
    if (maxLength > 0 && text.size() > static_cast<size_t> (maxLength))
        text.resize (static_cast<size_t> (maxLength));
    return text;
}

float valueFromText (const Spec& spec, std::string_view text) noexcept
{
    if (spec.isChoice())
    {
        // The match is exact and case-sensitive.
        for (int i = 0; i < spec.numChoices; ++i)
            if (text == spec.choices[i])
                return static_cast<float> (i);
        return 0.0f;
    }

    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;

    // The longest decimal number at the start: sign, digits, a point, digits, an exponent.
    const size_t begin = at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';

    // Only the prefix is checked, so "infinity" and "-Inf" are read as well.
    if (startsWithWord (text.substr (at), "inf"))
        return negative ? spec.start : spec.end;
    if (startsWithWord (text.substr (at), "nan"))
        return spec.defaultValue;

    size_t digits = 0;
    while (at < text.size() && isDigit (text[at]))
        ++at, ++digits;
    if (at < text.size() && text[at] == '.')
    {
        ++at;
        while (at < text.size() && isDigit (text[at]))
            ++at, ++digits;
    }
    // A lone sign, a lone point or a word reads as 0.
    if (digits == 0)
        return 0.0f;
    // An exponent is taken only when a digit follows it, so "2e" and "2e-" both read as 2.
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E'))
    {
        size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        if (exponent < text.size() && isDigit (text[exponent]))
        {
            at = exponent;
            while (at < text.size() && isDigit (text[at]))
                ++at;
        }
    }

    // Only the recognised span is handed to strtod, so trailing text such as " dB" is ignored.
    const std::string number (text.substr (begin, at - begin));
    const double parsed = std::strtod (number.c_str(), nullptr);
    // An overflowing number such as "1e999" reads as the range's end, and "-1e999" as its start.
    if (! std::isfinite (parsed))
        return parsed > 0.0 ? spec.end : spec.start;
    // The value is neither clamped nor snapped here.
    return static_cast<float> (parsed);
}

std::string panelText (float start, float end, float interval, std::string_view unit, float value)
{
    // Rounded half to even, as the panel has always rounded; a value that is no number (a host
    // can set one) reads 0 %, as it always has.
    if (unit.empty() && std::abs (start) <= 1.0e-6f && std::abs (end - 1.0f) <= 1.0e-6f)
    {
        // Under the default rounding mode, halves go to the even neighbour: 0.125 becomes 12.5,
        // which rounds to 12 %.
        const double percent = std::nearbyint (static_cast<double> (value * 100.0f));
        // The clamp keeps the conversion to int within its range.
        const double whole = std::isnan (percent) ? 0.0 : std::clamp (percent, -2147483648.0, 2147483647.0);
        return std::to_string (static_cast<int> (whole)) + "%";
    }

    // An interval of 0.5 gives "-40.0 dB", and an interval of 0.01 gives "1.50 s".
    const int decimals = interval >= 1.0f ? 0 : (interval >= 0.1f ? 1 : 2);
    auto number = decimals > 0 ? formatted (static_cast<double> (value), decimals) : shortest (static_cast<double> (value));
    return unit.empty() ? number : number + " " + std::string (unit);
}

std::string panelText (const Spec& spec, float value)
{
    if (spec.isChoice())
        return spec.choices[choiceIndex (spec, value)];
    return panelText (spec.start, spec.end, spec.interval, spec.unit, value);
}

} // namespace squalion::params
