#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "presets/StateText.h"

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

/** A block with more tags than this is not ours (see presets::maxStateTags). */
inline constexpr std::ptrdiff_t maxTags = presets::maxStateTags;

using presets::entitiesAreWellFormed;
using presets::isStrictUtf8;
using presets::onlyElementMarkup;

/** True when the framework may parse the block: at most maxTags '<' in it, and, for a block in
    the framework's XML envelope ("VC2!", the text's length, the text), text that is strict
    UTF-8 with well-formed entities and element markup only (presets/StateText.h). Blocks outside the
    envelope are left to the framework, which refuses them. */
bool isSafeToParse (const void* data, int sizeInBytes);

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
