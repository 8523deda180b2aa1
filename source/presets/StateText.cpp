#include "StateText.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace squalion::presets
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
    constexpr std::uint32_t envelopeMagic = 0x21324356; // "VC2!", little-endian

    std::uint32_t readLittleEndian32 (const std::uint8_t* bytes) noexcept
    {
        return static_cast<std::uint32_t> (bytes[0]) | (static_cast<std::uint32_t> (bytes[1]) << 8)
               | (static_cast<std::uint32_t> (bytes[2]) << 16) | (static_cast<std::uint32_t> (bytes[3]) << 24);
    }

    /** The name of the first element after the XML declaration, or empty when there is none. */
    std::string_view rootElementName (std::string_view text)
    {
        const auto isSpace = [] (char c)
        { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        auto at = text.find_first_not_of (" \t\r\n");
        if (at != std::string_view::npos && text.substr (at, 5) == "<?xml")
        {
            const auto end = text.find ("?>", at);
            at = end == std::string_view::npos ? end : text.find_first_not_of (" \t\r\n", end + 2);
        }
        if (at == std::string_view::npos || text[at] != '<')
            return {};
        const auto nameStart = at + 1;
        auto nameEnd = nameStart;
        while (nameEnd < text.size() && ! isSpace (text[nameEnd]) && text[nameEnd] != '>' && text[nameEnd] != '/')
            ++nameEnd;
        return text.substr (nameStart, nameEnd - nameStart);
    }
} // namespace

std::string describeStateProblem (const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr || size <= 8 || readLittleEndian32 (data) != envelopeMagic)
        return "it holds no Squalion state";

    const auto length = readLittleEndian32 (data + 4);
    if (length == 0 || length >= 0x80000000u)
        return "its state is damaged (an impossible length)";
    if (size - 8 < length)
        return "its state is cut short";

    const auto* text = reinterpret_cast<const char*> (data + 8);
    const auto textLength = static_cast<int> (std::find (text, text + length, '\0') - text); // a parser stops at a NUL
    const std::string_view all (text, static_cast<std::size_t> (textLength));
    if (! isStrictUtf8 (text, textLength))
        return "its state is not UTF-8 text";
    if (! entitiesAreWellFormed (text, textLength) || ! onlyElementMarkup (all))
        return "its state holds markup that Squalion never writes";
    if (std::count (all.begin(), all.end(), '<') > maxStateTags)
        return "its state holds far more entries than Squalion writes";
    if (rootElementName (all) != stateRootTag)
        return "its state is not a Squalion state";
    return {};
}

} // namespace squalion::presets
