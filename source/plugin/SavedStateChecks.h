#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <string_view>

// The checks a saved block passes before the framework parses it, and the tidying of what it
// restored. A host hands back whatever its project file holds: a block from another plug-in,
// a damaged file or a crafted one. We write strict UTF-8, well-formed entities, elements only
// and at most a few dozen tags; anything else is not ours and is refused whole, because the
// framework's XML reader cannot take some of it safely and would restore other values than
// it saves for some more.

namespace squalion::plugin::savedstate
{

/** A saved state holds a root and one entry per parameter (14 tags with the declaration).
    A block with more tags than this is not ours, and deep nesting in it would exhaust the
    stack in the framework's recursive XML parser. */
inline constexpr std::ptrdiff_t maxTags = 256;

/** True when the framework may parse the block: at most maxTags '<' in it, and, for a block in
    the framework's XML envelope ("VC2!", the text's length, the text), text that is strict
    UTF-8 with well-formed entities and element markup only (below). Blocks outside the
    envelope are left to the framework, which refuses them. */
bool isSafeToParse (const void* data, int sizeInBytes);

/** True when the text is UTF-8 as we write it: no sequence cut short, no overlong form, no
    surrogate, nothing beyond U+10FFFF. */
bool isStrictUtf8 (const char* text, int length);

/** True when every '&' starts one of the five predefined entities or a character reference to
    a Unicode scalar value ("&#65;", "&#x41;"). */
bool entitiesAreWellFormed (const char* text, int length);

/** True when the text has no markup declaration ("<!") and no processing instruction ("<?")
    but the XML declaration it may start with. */
bool onlyElementMarkup (std::string_view text);

/** The number a saved value holds, read as the framework reads numbers (leading spaces, a
    sign, the longest number at the start, "nan" and "inf"; no number reads as 0) but by the
    standard library. Beyond the double range: infinity (or 0 for a tiny number). */
double readNumber (const juce::var& value);

/** Keeps only the first of properties with the same name, in this tree and below. */
void keepFirstOfRepeatedProperties (juce::ValueTree& tree);

/** How many '<' the saved text of this tree holds: one per empty element, two (opening and
    closing tag) per element with children. */
std::ptrdiff_t tagsWhenSaved (const juce::ValueTree& tree);

} // namespace squalion::plugin::savedstate
