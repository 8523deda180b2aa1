/*
 * Checks whether a preset name can serve as a file name on every system, and proposes a close name
 * when it cannot. checkPresetName runs the ordered tests of problemWith, whose first failure
 * becomes the user's message. Only on failure does it build a suggestion through corrected, which
 * filters the bytes, collapses runs, trims both ends, truncates at a character boundary and steers
 * clear of names Windows reserves.
 */
#include "PresetName.h"

#include "StateText.h"
#include "VstPresetFile.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace squalion::presets
{
namespace
{
    constexpr std::string_view forbiddenCharacters = "/\\:*?\"<>|";
    constexpr std::string_view fallbackName = "My preset";

    bool isControl (unsigned char c) noexcept { return c < 0x20 || c == 0x7f; }

    /** CON, PRN, AUX, NUL, COM1..9, LPT1..9: Windows opens the device for these names, with any
        extension after them, and whatever spaces Windows strips before it. */
    bool isReservedOnWindows (const std::string& name)
    {
        // Only the part before the first dot counts, with trailing spaces dropped, so "com3 .txt"
        // reduces to COM3 and is refused.
        auto stem = name.substr (0, name.find ('.'));
        while (! stem.empty() && stem.back() == ' ')
            stem.pop_back();
        std::string upper;
        for (const char c : stem)
            upper += static_cast<char> (std::toupper (static_cast<unsigned char> (c)));
        if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL")
            return true;
        return upper.size() == 4 && (upper.compare (0, 3, "COM") == 0 || upper.compare (0, 3, "LPT") == 0)
               && upper[3] >= '1' && upper[3] <= '9';
    }

    // Tests run in order and the first that fails is the one reported; an empty string returns
    // here before front() and back() are read below.
    std::string problemWith (const std::string& name)
    {
        if (name.empty())
            return "the name is empty";
        if (name.find_first_not_of (' ') == std::string::npos)
            return "the name is only spaces";
        if (! isStrictUtf8 (name.data(), static_cast<int> (name.size())))
            return "the name is not valid text";
        if (name.size() > maxNameBytes)
            return "the name is too long (at most " + std::to_string (maxNameBytes) + " bytes)";
        if (std::any_of (name.begin(), name.end(), [] (char c)
                         { return isControl (static_cast<unsigned char> (c)); }))
            return "the name holds a control character";
        if (const auto at = name.find_first_of (forbiddenCharacters); at != std::string::npos)
            return "the name holds " + std::string (1, name[at]) + ", which file names cannot hold (none of / \\ : * ? \" < > |)";
        if (name.find ("..") != std::string::npos)
            return "the name holds \"..\"";
        if (name.front() == '.')
            return "the name starts with a dot (the file would be hidden)";
        if (name.back() == '.' || name.back() == ' ')
            return std::string ("the name ends in a ") + (name.back() == '.' ? "dot" : "space");
        if (isReservedOnWindows (name))
            return "Windows keeps the name " + name.substr (0, name.find ('.')) + " for a device";
        return {};
    }

    /** Cuts a UTF-8 text to at most maxBytes without splitting a character. */
    void truncateUtf8 (std::string& text, size_t maxBytes)
    {
        if (text.size() <= maxBytes)
            return;
        size_t end = maxBytes;
        // Steps back over continuation bytes (10xxxxxx) so the cut lands on a lead byte: with a
        // three-byte character at bytes 199 to 201 and maxBytes 200, end stops at 199.
        while (end > 0 && (static_cast<unsigned char> (text[end]) & 0xc0) == 0x80)
            --end;
        text.resize (end);
    }

    std::string corrected (const std::string& name)
    {
        std::string text;
        // Bytes that are not UTF-8 go; so do control characters. Forbidden characters become '-'.
        for (size_t i = 0; i < name.size();)
        {
            const auto c = static_cast<unsigned char> (name[i]);
            // The sequence length from the lead byte; a stray continuation byte or an invalid lead
            // gets 0.
            size_t length = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2
                                       : (c & 0xf0) == 0xe0   ? 3
                                       : (c & 0xf8) == 0xf0   ? 4
                                                              : 0;
            // A byte that starts no valid sequence, overlong forms and surrogates included, is
            // dropped alone, and the loop tries again at the next byte.
            if (length == 0 || i + length > name.size() || ! isStrictUtf8 (name.data() + i, static_cast<int> (length)))
            {
                ++i;
                continue;
            }
            // Control characters become spaces, which the collapse below then merges.
            if (length == 1 && isControl (c))
                text += ' ';
            else if (length == 1 && forbiddenCharacters.find (name[i]) != std::string_view::npos)
                text += '-';
            else
                text.append (name, i, length);
            i += length;
        }
        // Each pass removes one dot, so any run of dots shrinks to one: "a...b" becomes "a..b",
        // then "a.b".
        for (auto at = text.find (".."); at != std::string::npos; at = text.find (".."))
            text.erase (at, 1);
        for (auto at = text.find ("  "); at != std::string::npos; at = text.find ("  "))
            text.erase (at, 1);
        // Leading spaces and dots go, so the name is never hidden; all of "  . " leaves nothing
        // and falls to the fallback name.
        const auto first = text.find_first_not_of (" .");
        text = first == std::string::npos ? std::string() : text.substr (first);
        // Truncation comes before the end is trimmed, so a cut that leaves a trailing dot or space
        // is trimmed too.
        truncateUtf8 (text, maxNameBytes);
        while (! text.empty() && (text.back() == '.' || text.back() == ' '))
            text.pop_back();
        if (text.empty())
            return std::string (fallbackName);
        if (isReservedOnWindows (text))
        {
            const auto dot = text.find ('.');
            // The suffix goes before any extension, so "nul" becomes "nul preset" and "con.txt"
            // becomes "con preset.txt".
            text.insert (dot == std::string::npos ? text.size() : dot, " preset");
            truncateUtf8 (text, maxNameBytes);
        }
        return text;
    }
} // namespace

NameCheck checkPresetName (const std::string& name)
{
    NameCheck check;
    check.problem = problemWith (name);
    check.ok = check.problem.empty();
    check.suggestion = check.ok ? name : corrected (name);
    return check;
}

std::string presetFileName (const std::string& name) { return name + std::string (presetFileExtension); }

} // namespace squalion::presets
