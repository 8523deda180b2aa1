#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The checks the text of a saved state passes before any XML parser sees it. A state comes
// back from a host's project, a preset file or a browser's storage: a block from another
// plug-in, a damaged file or a crafted one. We write strict UTF-8, well-formed entities,
// elements only and at most a few dozen tags; anything else is not ours and is refused whole.

namespace squalion::presets
{

/** A saved state holds a root and one entry per parameter (14 tags with the declaration).
    A block with more tags than this is not ours, and deep nesting in it would exhaust the
    stack of a recursive XML parser. */
inline constexpr std::ptrdiff_t maxStateTags = 256;

/** The root element of our state. */
inline constexpr std::string_view stateRootTag = "Squalion";

/** True when the text is UTF-8 as we write it: no sequence cut short, no overlong form, no
    surrogate, nothing beyond U+10FFFF. */
bool isStrictUtf8 (const char* text, int length);

/** True when every '&' starts one of the five predefined entities or a character reference to
    a Unicode scalar value ("&#65;", "&#x41;"). */
bool entitiesAreWellFormed (const char* text, int length);

/** True when the text has no markup declaration ("<!") and no processing instruction ("<?")
    but the XML declaration it may start with. */
bool onlyElementMarkup (std::string_view text);

/** Why a block is not a state of ours, or empty when it is one we can restore: the framework's
    XML envelope ("VC2!", the text's little-endian length, the text and a zero byte) around
    text that passes the checks above, with at most maxStateTags tags and the root "Squalion".
    The reason is one sentence for the user, without a full stop. */
std::string describeStateProblem (const std::uint8_t* data, std::size_t size);

} // namespace squalion::presets
