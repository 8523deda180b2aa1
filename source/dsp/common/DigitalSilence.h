#pragma once

#include <cstdint>
#include <cstring>

namespace squalion
{

/** True when every sample is an exact zero, +0 or -0. A denormal is not silence here, even
    where the processor treats denormals as zero: it is a signal, however small. */
inline bool isDigitalSilence (const float* samples, int numSamples) noexcept
{
    std::uint32_t bits = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t sample = 0;
        std::memcpy (&sample, samples + i, sizeof sample);
        bits |= sample << 1; // everything but the sign
    }
    return bits == 0;
}

} // namespace squalion
