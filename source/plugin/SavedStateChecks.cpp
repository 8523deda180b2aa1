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

/** True when the text is UTF-8 as we write it: no sequence cut short, no overlong form, no
    surrogate, nothing beyond U+10FFFF. The framework's parser reads past the text on a
    sequence cut short by its end, and it decodes an overlong form to a character that it
    then writes differently, so a save would not restore what was restored. */
bool isStrictUtf8 (const char* text, int length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    const auto end = static_cast<size_t> (length);
    for (size_t i = 0; i < end;)
    {
        const unsigned lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const size_t size = (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3
                                                    : (lead & 0xf8) == 0xf0   ? 4
                                                                              : 0;
        if (size == 0 || end - i < size)
            return false;

        std::uint32_t code = lead & (0x7fu >> size);
        for (size_t k = 1; k < size; ++k)
        {
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (bytes[i + k] & 0x3fu);
        }

        const std::uint32_t smallest = size == 2 ? 0x80 : size == 3 ? 0x800
                                                                    : 0x10000;
        if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += size;
    }
    return true;
}

/** True when every '&' in the text starts one of the five predefined entities or a
    character reference to a Unicode scalar value ("&#65;", "&#x41;"). The framework's
    parser steps past the end of the text on a reference cut short, and turns one beyond
    Unicode into bytes that are not UTF-8, which it then reads past as well. */
bool entitiesAreWellFormed (const char* text, int length)
{
    const std::string_view all (text, static_cast<size_t> (length));
    for (auto at = all.find ('&'); at != std::string_view::npos; at = all.find ('&', at + 1))
    {
        const auto rest = all.substr (at + 1);
        bool named = false;
        for (const std::string_view name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            named = named || rest.substr (0, name.size()) == name;
        if (named)
            continue;

        if (rest.empty() || rest[0] != '#')
            return false;
        const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
        const auto digits = rest.substr (hex ? 2 : 1);
        std::uint32_t code = 0;
        size_t count = 0;
        for (; count < digits.size() && count < 8; ++count)
        {
            const char c = digits[count];
            const int value = c >= '0' && c <= '9'          ? c - '0'
                              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1;
            if (value < 0)
                break;
            code = code * (hex ? 16u : 10u) + static_cast<std::uint32_t> (value);
        }
        const bool closed = count > 0 && count < digits.size() && digits[count] == ';';
        const bool scalar = code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
        if (! closed || ! scalar)
            return false;
    }
    return true;
}

/** True when the text has no markup declaration ("<!": comments, document types, CDATA)
    and no processing instruction ("<?") but the XML declaration it may start with. The
    framework's parser loops forever on some processing instructions inside elements, and
    a document type would have it expand entities of the block's choosing. */
bool onlyElementMarkup (std::string_view text)
{
    const auto start = text.find_first_not_of (" \t\r\n");
    if (start != std::string_view::npos && text.substr (start, 5) == "<?xml")
    {
        const auto end = text.find ("?>", start + 5);
        if (end == std::string_view::npos)
            return false;
        text.remove_prefix (end + 2);
    }
    return text.find ("<?") == std::string_view::npos && text.find ("<!") == std::string_view::npos;
}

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
