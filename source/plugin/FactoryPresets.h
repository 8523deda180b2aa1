#pragma once

#include <array>

namespace squalion::plugin
{

/** One factory program: a name and a real-world value for every parameter, in layout order. */
struct FactoryPreset
{
    const char* name;
    float feedbackAmount;
    float sensitivity;
    float attackSeconds;
    float releaseSeconds;
    int harmonicMode;
    float mix;
    float outputGainDb;
    float gateThresholdDb;
    float stability;
    float growl;
    float wander;
};

inline constexpr int numFactoryPresets = 5;

extern const std::array<FactoryPreset, numFactoryPresets> factoryPresets;

} // namespace squalion::plugin
