#pragma once

#include "dsp/common/EngineMaths.h"

#include <cmath>

namespace squalion::mains
{

/** A pickup hears the mains, 50 or 60 Hz, and its harmonics. The lowest of them (up to
    the fourth: 50 to 240 Hz) are no tempered note's pitch or partial: the nearest lie
    34 cents or more away, even a quarter tone down. */
inline constexpr float frequenciesHz[] = { 50.0f, 60.0f };
inline constexpr int lowHarmonics = 4;

/** hz lies within toleranceCents of the 1st to maxHarmonic-th harmonic of mainsHz. */
inline bool isHarmonicOf (float hz, float mainsHz, int maxHarmonic, float toleranceCents) noexcept
{
    const float k = std::round (hz / mainsHz);
    return k >= 1.0f && k <= static_cast<float> (maxHarmonic)
           && std::abs (1200.0f * maths::log2f (hz / (k * mainsHz))) <= toleranceCents;
}

/** hz is one of the lowest harmonics of either mains frequency. */
inline bool isLowHarmonic (float hz, float toleranceCents) noexcept
{
    return isHarmonicOf (hz, frequenciesHz[0], lowHarmonics, toleranceCents)
           || isHarmonicOf (hz, frequenciesHz[1], lowHarmonics, toleranceCents);
}

} // namespace squalion::mains
