#pragma once

#include <cstdint>

namespace squalion
{

/** The minimal-standard multiplicative congruential generator (multiplier 48271,
    modulus 2^31 - 1). Deterministic, so renders repeat bit for bit. */
struct MinStdRandom
{
    static constexpr std::uint64_t multiplier = 48271u;
    static constexpr std::uint64_t modulus = 2147483647u;

    /** Advances the state and maps it into (-1, 1) as state * 2^-30 - 1. */
    static float draw (std::uint32_t& state) noexcept
    {
        state = static_cast<std::uint32_t> ((static_cast<std::uint64_t> (state) * multiplier) % modulus);
        return static_cast<float> (state) * (1.0f / 1073741824.0f) - 1.0f;
    }
};

} // namespace squalion
