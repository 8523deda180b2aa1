#pragma once

#include <cstdint>

namespace squalion
{

/** The controls the engine reads once per block, in the units it works in. The mix, the
    output gain and the mix law are not here: they belong to the output stage, which the
    caller runs per channel with its own smoothing. */
struct EngineParameters
{
    float feedbackAmount = 0.5f; // 0..1
    float sensitivity = 0.6f; // 0..1
    float attackSeconds = 1.5f;
    float releaseSeconds = 1.2f;
    std::uint8_t harmonicMode = 0; // a HarmonicMode index
    float gateLevel = 0.01f; // gate threshold as a linear level (-40 dB)
    float stability = 0.5f; // 0..1
    float growl = 0.35f; // 0..1
    float wander = 0.35f; // 0..1
};

/** Decibels to a linear factor, as 10 raised to dB × 0.05 in single precision. */
float decibelsToGain (float decibels) noexcept;

} // namespace squalion
