#pragma once

#include "ParameterTable.h"

#include <array>

namespace squalion::params
{

/** One factory program: a name and a real-world value for every parameter, in layout order
    (a choice as its index). */
struct FactoryPreset
{
    const char* name;
    Values values;

    float operator[] (Index index) const noexcept { return values[static_cast<size_t> (index)]; }
};

inline constexpr int numFactoryPresets = 5;

extern const std::array<FactoryPreset, numFactoryPresets> factoryPresets;

} // namespace squalion::params
