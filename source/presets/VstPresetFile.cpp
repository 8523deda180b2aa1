/*
 * Writes and reads VST3 preset files: a 48-byte header naming the plug-in's class ID and the
 * offset of a chunk list, then the component state, then the XML metadata, then the list giving
 * each chunk's offset and size. writePresetFile lays these out; readPresetFile checks every bound
 * before copying, refuses a second state and keeps the first small Info chunk. The component state
 * wraps the plug-in's own state in the wrapper's private data, which componentStateFromPluginState
 * adds and pluginStateFromComponentState strips; the stripped state must pass describeStateProblem
 * before it is returned.
 */
#include "VstPresetFile.h"

#include "StateText.h"

#include <algorithm>
#include <cstring>

namespace squalion::presets
{
namespace
{
    constexpr std::size_t classIdLength = 32; // ASCII hex digits
    // 4 + 4 + 32 + 8 = 48 bytes, which is also where the first chunk starts.
    constexpr std::size_t headerBytes = 4 + 4 + classIdLength + 8; // "VST3", version, class ID, list offset
    constexpr std::size_t listHeaderBytes = 4 + 4; // "List", entry count
    // Each entry is 20 bytes: a four-character ID and two 64-bit little-endian values.
    constexpr std::size_t listEntryBytes = 4 + 8 + 8; // ID, offset, size
    constexpr std::int32_t formatVersion = 1;
    // Hosts read at most this many chunk entries; a list claiming more is not a preset.
    constexpr std::uint32_t maxChunkEntries = 128;
    // The metadata is a few hundred bytes; a larger Info chunk is not read (the state still is).
    constexpr std::size_t maxInfoBytes = 1 << 16;

    // Ends the component state when private data is present; the reader recognises it by these
    // last bytes.
    constexpr std::string_view privateDataMarker = "JUCEPrivateData";

    void appendId (Bytes& out, std::string_view id)
    {
        for (const char c : id)
            out.push_back (static_cast<std::uint8_t> (c));
    }

    template <typename Int>
    void appendLittleEndian (Bytes& out, Int value)
    {
        // Widening to 64 bits and shifting out a byte at a time emits sizeof (Int) bytes, lowest
        // first; a negative value keeps its two's-complement bytes.
        auto bits = static_cast<std::uint64_t> (value);
        for (size_t i = 0; i < sizeof (Int); ++i, bits >>= 8)
            out.push_back (static_cast<std::uint8_t> (bits & 0xffu));
    }

    std::uint64_t readLittleEndian (const std::uint8_t* bytes, size_t count) noexcept
    {
        std::uint64_t value = 0;
        // Builds from the last byte down, so the bytes 01 02 read as 0x0201.
        for (size_t i = count; i-- > 0;)
            value = (value << 8) | bytes[i];
        return value;
    }

    std::string escapeXml (std::string_view text)
    {
        std::string escaped;
        for (const char c : text)
        {
            switch (c)
            {
                case '&':
                    escaped += "&amp;";
                    break;
                case '<':
                    escaped += "&lt;";
                    break;
                case '>':
                    escaped += "&gt;";
                    break;
                case '"':
                    escaped += "&quot;";
                    break;
                case '\'':
                    escaped += "&apos;";
                    break;
                default:
                    // Other control bytes become decimal references (a tab gives "&#9;"); testing
                    // the unsigned value lets the bytes of multi-byte UTF-8 characters through
                    // unchanged.
                    if (static_cast<unsigned char> (c) < 0x20)
                        escaped += "&#" + std::to_string (static_cast<int> (c)) + ";";
                    else
                        escaped += c;
            }
        }
        return escaped;
    }

    /** The five predefined entities and decimal or hex character references; anything else
        stays as it is. */
    std::string unescapeXml (std::string_view text)
    {
        std::string plain;
        for (size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] != '&')
            {
                plain += text[i];
                continue;
            }
            // A '&' with no ';' after it gives an empty entity, which matches nothing and is kept
            // as a literal '&'.
            const auto end = text.find (';', i);
            const auto entity = end == std::string_view::npos ? std::string_view() : text.substr (i + 1, end - i - 1);
            const std::pair<std::string_view, char> named[] = { { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' } };
            bool done = false;
            for (const auto& [name, c] : named)
                if (! done && entity == name)
                {
                    plain += c;
                    done = true;
                }
            if (! done && entity.size() > 1 && entity[0] == '#')
            {
                const bool hex = entity[1] == 'x' || entity[1] == 'X';
                std::uint32_t code = 0;
                // Needs at least one digit after "#" or "#x" and fewer than ten characters in all,
                // so at most seven hex or eight decimal digits, which fit in 32 bits before the
                // range test.
                bool digits = entity.size() > (hex ? 2u : 1u) && entity.size() < 10;
                for (const char c : entity.substr (hex ? 2 : 1))
                {
                    const int v = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                               : hex && c >= 'A' && c <= 'F'   ? c - 'A' + 10
                                                                                               : -1;
                    digits = digits && v >= 0;
                    // An invalid digit adds nothing to code but has already cleared digits, so the
                    // reference fails as a whole.
                    code = code * (hex ? 16u : 10u) + static_cast<std::uint32_t> (std::max (v, 0));
                }
                // Only a nonzero scalar value up to U+10FFFF that is not a surrogate is encoded as
                // UTF-8; any other reference is left undecoded.
                if (digits && code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff))
                {
                    // UTF-8
                    if (code < 0x80)
                        plain += static_cast<char> (code);
                    else if (code < 0x800)
                    {
                        plain += static_cast<char> (0xc0 | (code >> 6));
                        plain += static_cast<char> (0x80 | (code & 0x3f));
                    }
                    else if (code < 0x10000)
                    {
                        plain += static_cast<char> (0xe0 | (code >> 12));
                        plain += static_cast<char> (0x80 | ((code >> 6) & 0x3f));
                        plain += static_cast<char> (0x80 | (code & 0x3f));
                    }
                    else
                    {
                        plain += static_cast<char> (0xf0 | (code >> 18));
                        plain += static_cast<char> (0x80 | ((code >> 12) & 0x3f));
                        plain += static_cast<char> (0x80 | ((code >> 6) & 0x3f));
                        plain += static_cast<char> (0x80 | (code & 0x3f));
                    }
                    done = true;
                }
            }
            // Setting i to the ';' lets the loop's ++i resume after the reference; an undecoded
            // '&' stays and the text after it is copied as it is.
            if (done)
                i = end;
            else
                plain += '&';
        }
        return plain;
    }

    /** The value of attribute `name` in an element's text, or nothing. */
    bool attribute (std::string_view element, std::string_view name, std::string& value)
    {
        for (size_t at = element.find (name); at != std::string_view::npos; at = element.find (name, at + 1))
        {
            // A match counts only as a whole attribute name preceded by white space, so "id" at
            // the end of "valid" is skipped.
            const bool startsName = at > 0 && (element[at - 1] == ' ' || element[at - 1] == '\t' || element[at - 1] == '\n' || element[at - 1] == '\r');
            auto p = at + name.size();
            while (p < element.size() && element[p] == ' ')
                ++p;
            if (! startsName || p >= element.size() || element[p] != '=')
                continue;
            p = element.find_first_not_of (' ', p + 1);
            // Once a name followed by '=' is found, an unquoted or unclosed value ends the search
            // instead of trying a later match.
            if (p == std::string_view::npos || (element[p] != '"' && element[p] != '\''))
                return false;
            const auto close = element.find (element[p], p + 1);
            if (close == std::string_view::npos)
                return false;
            value = unescapeXml (element.substr (p + 1, close - p - 1));
            return true;
        }
        return false;
    }

    /** The name and the version from the metadata: the Attr elements "Name" and "PlugInVersion". */
    PresetInfo readInfo (std::string_view xml)
    {
        PresetInfo info;
        // Scans each element starting "<Attr" up to its first '>'; the first Name and the first
        // PlugInVersion win and later ones are ignored.
        for (auto at = xml.find ("<Attr"); at != std::string_view::npos; at = xml.find ("<Attr", at + 5))
        {
            const auto end = xml.find ('>', at);
            if (end == std::string_view::npos)
                break;
            const auto element = xml.substr (at, end - at);
            std::string id, value;
            if (! attribute (element, "id", id) || ! attribute (element, "value", value))
                continue;
            if (id == "Name" && info.name.empty())
                info.name = value;
            else if (id == "PlugInVersion" && info.pluginVersion.empty())
                info.pluginVersion = value;
        }
        // A value that is not strict UTF-8 is dropped rather than shown.
        if (! isStrictUtf8 (info.name.data(), static_cast<int> (info.name.size())))
            info.name.clear();
        if (! isStrictUtf8 (info.pluginVersion.data(), static_cast<int> (info.pluginVersion.size())))
            info.pluginVersion.clear();
        return info;
    }

    std::string metadataXml (const PresetInfo& info, const std::string& productName, const std::string& category)
    {
        const auto attr = [] (std::string_view id, std::string_view value, bool writeProtected)
        {
            // Values are escaped and ids are fixed literals; only Name lacks the write-protected
            // flag.
            return "\t<Attr id=\"" + std::string (id) + "\" value=\"" + escapeXml (value) + "\" type=\"string\""
                   + (writeProtected ? " flags=\"writeProtected\"" : "") + "/>\n";
        };
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n"
               + attr ("MediaType", "VstPreset", true)
               + attr ("PlugInName", productName, true)
               + attr ("PlugInCategory", category, true)
               + attr ("Name", info.name, false)
               + attr ("PlugInVersion", info.pluginVersion, true)
               + "</MetaInfo>\n";
    }

    bool isHexDigits (const std::uint8_t* text, size_t count)
    {
        return std::all_of (text, text + count, [] (std::uint8_t c)
                            { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); });
    }

    bool sameClassId (const std::uint8_t* text, const std::string& classId)
    {
        if (classId.size() != classIdLength)
            return false;
        // Compares the 32 digits case-insensitively, so lower-case hex in a file still matches; a
        // class ID of any other length never matches.
        for (size_t i = 0; i < classIdLength; ++i)
            if (std::toupper (text[i]) != std::toupper (static_cast<unsigned char> (classId[i])))
                return false;
        return true;
    }

    PresetFileContents refused (std::string problem)
    {
        PresetFileContents contents;
        contents.problem = std::move (problem);
        return contents;
    }
} // namespace

Bytes writePresetFile (const std::string& classId, const Bytes& componentState, const PresetInfo& info,
                       const std::string& productName, const std::string& category)
{
    const auto xml = metadataXml (info, productName, category);
    Bytes file;
    // The header, both chunks, the list header and two entries add up to the file's final size, so
    // the vector does not reallocate.
    file.reserve (headerBytes + componentState.size() + xml.size() + listHeaderBytes + 2 * listEntryBytes);

    // Chunks lie back to back after the header: for a 1000-byte state and 300 bytes of metadata,
    // Comp starts at 48, Info at 1048 and the list at 1348, and the file is 1348 + 8 + 40 = 1396
    // bytes.
    const auto compOffset = static_cast<std::int64_t> (headerBytes);
    const auto infoOffset = compOffset + static_cast<std::int64_t> (componentState.size());
    const auto listOffset = infoOffset + static_cast<std::int64_t> (xml.size());

    appendId (file, "VST3");
    appendLittleEndian (file, formatVersion);
    std::string id = classId;
    // The class ID is padded with '0' or cut to 32 characters, so the header keeps its fixed size.
    id.resize (classIdLength, '0');
    appendId (file, id);
    appendLittleEndian (file, listOffset);

    file.insert (file.end(), componentState.begin(), componentState.end());
    file.insert (file.end(), xml.begin(), xml.end());

    appendId (file, "List");
    appendLittleEndian (file, std::int32_t { 2 });
    appendId (file, "Comp");
    appendLittleEndian (file, compOffset);
    appendLittleEndian (file, static_cast<std::int64_t> (componentState.size()));
    appendId (file, "Info");
    appendLittleEndian (file, infoOffset);
    appendLittleEndian (file, static_cast<std::int64_t> (xml.size()));
    return file;
}

PresetFileContents readPresetFile (const std::uint8_t* data, std::size_t size, const std::string& classId)
{
    if (size > maxPresetFileBytes)
        return refused ("it is too large for a preset (" + std::to_string (size) + " bytes; a Squalion preset is about a kilobyte)");
    if (data == nullptr || size < 4 || std::memcmp (data, "VST3", 4) != 0)
        return refused ("it is not a VST3 preset file");
    // 48 + 8 + 20 = 76 bytes: enough for the header and one list entry, so the reads of the
    // version, class ID and list offset below stay inside the data.
    if (size < headerBytes + listHeaderBytes + listEntryBytes)
        return refused ("it is cut short");

    const auto version = static_cast<std::int32_t> (readLittleEndian (data + 4, 4));
    if (version != formatVersion)
        return refused ("it is a VST3 preset of a format version this plug-in does not know (" + std::to_string (version) + ")");
    const auto* fileClassId = data + 8;
    if (! isHexDigits (fileClassId, classIdLength))
        return refused ("it is damaged (its plug-in identifier is not readable)");
    if (! sameClassId (fileClassId, classId))
        return refused ("it is a preset of another plug-in (class ID " + std::string (fileClassId, fileClassId + classIdLength) + ")");

    const auto listOffset = readLittleEndian (data + 8 + classIdLength, 8);
    // The list must lie after the header and leave room for its own 8-byte header; size is at
    // least 76 here, so size - listHeaderBytes cannot wrap.
    if (listOffset < headerBytes)
        return refused ("it is damaged (its chunk list lies outside the file)");
    if (listOffset > size - listHeaderBytes)
        return refused ("it is cut short"); // the list would lie after the end
    if (std::memcmp (data + listOffset, "List", 4) != 0)
        return refused ("it is damaged (no chunk list where the header says)");
    const auto count = static_cast<std::uint32_t> (readLittleEndian (data + listOffset + 4, 4));
    if (count == 0 || count > maxChunkEntries)
        return refused ("it is damaged (" + std::to_string (count) + " chunks listed)");
    // Tested as a subtraction, which cannot wrap because the list header fits, rather than as an
    // addition to the offset; count is at most 128, so count * 20 stays small.
    if (size - listOffset - listHeaderBytes < count * listEntryBytes)
        return refused ("it is cut short");

    PresetFileContents contents;
    bool haveState = false, haveInfo = false;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto* entry = data + listOffset + listHeaderBytes + i * listEntryBytes;
        const auto offset = readLittleEndian (entry + 4, 8);
        const auto length = readLittleEndian (entry + 12, 8);
        // Each chunk must end at or before the list; testing length against listOffset - offset
        // rather than offset + length keeps a huge 64-bit value from overflowing.
        if (offset < headerBytes || offset > listOffset || length > listOffset - offset)
            return refused ("it is damaged (a chunk lies outside the file's data)");

        const std::string_view id (reinterpret_cast<const char*> (entry), 4);
        // A second Comp is refused and unknown IDs are skipped; an Info over 64 KiB is skipped
        // too, and a later small one may still be read.
        if (id == "Comp")
        {
            if (haveState)
                return refused ("it is damaged (it holds two plug-in states)");
            haveState = true;
            contents.componentState.assign (data + offset, data + offset + length);
        }
        else if (id == "Info" && ! haveInfo && length <= maxInfoBytes)
        {
            haveInfo = true;
            contents.info = readInfo (std::string_view (reinterpret_cast<const char*> (data + offset), static_cast<size_t> (length)));
        }
    }
    if (! haveState || contents.componentState.empty())
        return refused ("it holds no plug-in state");

    std::string problem;
    // The wrapper's data is stripped first, and only the plug-in's own state is checked by
    // describeStateProblem before the contents are returned.
    if (! pluginStateFromComponentState (contents.componentState, contents.pluginState, problem))
        return refused (problem);
    problem = describeStateProblem (contents.pluginState.data(), contents.pluginState.size());
    if (! problem.empty())
        return refused (problem);
    return contents;
}

Bytes componentStateFromPluginState (const Bytes& pluginState)
{
    // The wrapper's private data: a value tree "JUCEPrivateData" with the one property "Bypass"
    // (false) and no children, in the framework's binary form: the type as text with its zero,
    // the number of properties as a compressed integer (a byte count, then the bytes), each
    // property's name with its zero and its value (a bool is the compressed integer 1 and the
    // marker 3 for false), then the number of children.
    Bytes tree;
    appendId (tree, privateDataMarker);
    tree.push_back (0);
    tree.insert (tree.end(), { 1, 1 }); // one property
    appendId (tree, "Bypass");
    tree.push_back (0);
    tree.insert (tree.end(), { 1, 1, 3 }); // a bool, false
    tree.push_back (0); // no children

    // The component state is the plug-in state, an 8-byte zero word, the tree, the tree's size in
    // 8 bytes and the marker's 15 characters; with a 500-byte state the tree is 29 bytes and the
    // result 500 + 8 + 29 + 8 + 15 = 560 bytes.
    Bytes state = pluginState;
    appendLittleEndian (state, std::int64_t { 0 });
    state.insert (state.end(), tree.begin(), tree.end());
    appendLittleEndian (state, static_cast<std::int64_t> (tree.size()));
    appendId (state, privateDataMarker);
    return state;
}

bool pluginStateFromComponentState (const Bytes& componentState, Bytes& pluginState, std::string& problem)
{
    const auto size = componentState.size();
    const auto marker = privateDataMarker.size();
    const auto* end = componentState.data() + size;
    // Without the marker at the very end, the whole block is taken as the plug-in state; fewer
    // than 23 bytes cannot hold the marker and a size.
    if (size < marker + 8 || std::memcmp (end - marker, privateDataMarker.data(), marker) != 0)
    {
        pluginState = componentState; // a state without private data, as older builds wrote it
        return true;
    }

    const auto privateSize = readLittleEndian (end - marker - 8, 8);
    // Continuing the 560-byte example: before is 560 - 15 - 8 = 537, the size read is 29, and the
    // state is the first 537 - 29 - 8 = 500 bytes.
    const auto before = size - marker - 8; // the plug-in state, the zero word and the private data
    // The size must fit and leave the 8-byte zero word just before the private data; testing by
    // subtraction keeps a crafted size from wrapping.
    if (privateSize > before || before - privateSize < 8 || readLittleEndian (componentState.data() + (before - privateSize - 8), 8) != 0)
    {
        problem = "its plug-in state is damaged (the wrapper's data does not fit)";
        return false;
    }
    pluginState.assign (componentState.begin(), componentState.begin() + static_cast<std::ptrdiff_t> (before - privateSize - 8));
    return true;
}

} // namespace squalion::presets
