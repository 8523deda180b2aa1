#pragma once

#include "dsp/parameters/ParameterTable.h"

#include <array>
#include <cstddef>

namespace squalion::plugin::ids
{

// The parameter identifiers live in the parameter table; the processor, presets, saved state
// and editor name them from here.
using namespace squalion::params::ids;

/** Layout order, as the host lists the parameters: the table's. */
inline constexpr std::array<const char*, params::count> all = []
{
    std::array<const char*, params::count> identifiers {};
    for (size_t i = 0; i < identifiers.size(); ++i)
        identifiers[i] = params::table[i].id;
    return identifiers;
}();

inline constexpr int versionHint = 1;

/** The root tag of the saved state and the state type of the parameter tree. */
inline constexpr const char* stateType = "Squalion";
/** Root property of the saved state: 1 for the additive mix law, 0 for the cross-fade law. */
inline constexpr const char* additiveMix = "additiveMix";

} // namespace squalion::plugin::ids
