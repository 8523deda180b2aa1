#pragma once

#include <cstdint>

namespace squalion
{

/** Index of the "harmonic_mode" choice: which harmonics the resonator bank is tuned to. */
enum class HarmonicMode : std::uint8_t
{
    Natural = 0,
    Fundamental = 1,
    Octave = 2,
    UpperHarmonic = 3
};

} // namespace squalion
