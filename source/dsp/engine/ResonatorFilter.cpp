#include "ResonatorFilter.h"
#include "dsp/common/EngineMaths.h"

#include <algorithm>
#include <cmath>

namespace squalion
{

namespace
{
    constexpr float pi = 3.14159265358979f;

    // Highest centre frequency as a fraction of the sample rate: keeps tan() well
    // away from its pole at fs / 2.
    constexpr float maxCentreRatio = 0.45f;
    constexpr float minCentreHz = 10.0f;
    constexpr float minQ = 0.1f;

    // -1 / 0.008 s per second of audio: the coefficients glide with an 8 ms time
    // constant. Kept as the single-precision value one step short of -125 (bits
    // 0xC2F9FFFF); golden renders depend on that last bit.
    constexpr float coefGlideRate = -124.99999f;
} // namespace

void ResonatorFilter::setParameters (float newFrequencyHz, float q, double sampleRate) noexcept
{
    const auto fs = static_cast<float> (sampleRate);
    frequencyHz = newFrequencyHz;

    const float highest = maxCentreRatio * fs;
    const float fc = newFrequencyHz > highest ? highest : std::max (newFrequencyHz, minCentreHz);

    gTarget = maths::tanf (pi * fc / fs);
    kTarget = 1.0f / std::max (q, minQ);
    coefSmoothing = 1.0f - maths::expf (coefGlideRate * (1.0f / fs));

    if (! initialised)
    {
        g = gTarget;
        k = kTarget;
        initialised = true;
    }
}

void ResonatorFilter::reset() noexcept
{
    state1 = 0.0f;
    state2 = 0.0f;
}

} // namespace squalion
