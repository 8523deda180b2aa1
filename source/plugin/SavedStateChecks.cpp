#include "SavedStateChecks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace squalion::plugin::savedstate
{

namespace
{
    /** False when a block in the framework's XML envelope ("VC2!", the text's length, the
        text) holds text that the framework cannot parse safely: text that is not UTF-8 (a
        multi-byte sequence cut short by the end makes its parser read past the text), a
        malformed entity or markup other than elements (above). We never write any of these.
        Blocks outside the envelope are left to the framework, which refuses them. */
    bool envelopeTextIsSafeToParse (const void* data, int sizeInBytes)
    {
        constexpr std::uint32_t envelopeMagic = 0x21324356; // "VC2!", little-endian
        if (data == nullptr || sizeInBytes <= 8)
            return true;
        const auto* bytes = static_cast<const char*> (data);
        if (juce::ByteOrder::littleEndianInt (bytes) != envelopeMagic)
            return true;
        const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
        if (length <= 0)
            return true;
        const auto* text = bytes + 8;
        const int available = std::min (sizeInBytes - 8, length);
        const auto textLength = static_cast<int> (std::find (text, text + available, '\0') - text); // the parser stops at a NUL
        return isStrictUtf8 (text, textLength) && entitiesAreWellFormed (text, textLength)
               && onlyElementMarkup (std::string_view (text, static_cast<size_t> (textLength)));
    }
} // namespace

/** The number a saved value holds. Text is read as the framework reads numbers (leading
    spaces, a sign, the longest number at the start, "nan" and "inf"; no number reads as 0),
    but by the standard library: the framework's reader overflows an int on a long exponent,
    and on Windows it is not correctly rounded. Beyond the double range: infinity (or 0 for
    a tiny number). */
double readNumber (const juce::var& value)
{
    if (! value.isString())
        return static_cast<double> (value);

    const auto text = value.toString().toStdString();
    const char* first = text.data();
    const char* const last = first + text.size();
    while (first != last && (*first == ' ' || *first == '\t' || *first == '\r' || *first == '\n'))
        ++first;
    if (first != last && *first == '+')
        ++first;

    double number = 0.0;
    const auto [end, error] = std::from_chars (first, last, number);
    if (error == std::errc::result_out_of_range)
    {
        const bool negative = *first == '-';
        const auto exponent = std::find_if (first, end, [] (char c)
                                            { return c == 'e' || c == 'E'; });
        const bool tiny = exponent != end && exponent + 1 != end && exponent[1] == '-';
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -magnitude : magnitude;
    }
    return error == std::errc() ? number : 0.0;
}

/** Keeps only the first of properties with the same name, in this tree and below. The
    framework reads a property by its first occurrence, but a tree built from XML keeps
    repeated attributes (value="0.3" value="0") and also reads an attribute "base64:value"
    as a second "value"; when saved, the last of them wins. The restored value and the
    saved one would differ. */
void keepFirstOfRepeatedProperties (juce::ValueTree& tree)
{
    juce::Array<juce::Identifier> names;
    juce::Array<juce::var> values;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto name = tree.getPropertyName (i); ! names.contains (name))
        {
            names.add (name);
            values.add (tree.getProperty (name));
        }

    if (names.size() < tree.getNumProperties())
    {
        tree.removeAllProperties (nullptr);
        for (int i = 0; i < names.size(); ++i)
            tree.setProperty (names[i], values[i], nullptr);
    }

    for (auto child : tree)
        keepFirstOfRepeatedProperties (child);
}

/** How many '<' the saved text of this tree holds: one per empty element, two (opening and
    closing tag) per element with children. */
std::ptrdiff_t tagsWhenSaved (const juce::ValueTree& tree)
{
    std::ptrdiff_t count = tree.getNumChildren() > 0 ? 2 : 1;
    for (const auto& child : tree)
        count += tagsWhenSaved (child);
    return count;
}

bool isSafeToParse (const void* data, int sizeInBytes)
{
    if (data != nullptr && sizeInBytes > 0)
    {
        const auto* bytes = static_cast<const char*> (data);
        if (std::count (bytes, bytes + sizeInBytes, '<') > maxTags)
            return false;
    }
    return envelopeTextIsSafeToParse (data, sizeInBytes);
}

} // namespace squalion::plugin::savedstate
