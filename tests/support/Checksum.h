#pragma once

#include <cstdint>
#include <cstring>

namespace squalion::test
{

/** FNV-1a over 32-bit words (each added low byte first): equal checksums mean bit-identical
    sequences of samples, states and flags. Golden renders keep the checksum of every sample
    they produce. */
struct Checksum
{
    std::uint64_t value = 14695981039346656037ull;

    void add (std::uint32_t word) noexcept
    {
        for (int byte = 0; byte < 4; ++byte)
        {
            value ^= (word >> (8 * byte)) & 0xFFu;
            value *= 1099511628211ull;
        }
    }

    void add (float x) noexcept
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &x, sizeof bits);
        add (bits);
    }

    void add (bool flag) noexcept { add (flag ? 1u : 0u); }
};

} // namespace squalion::test
