/*
 * Turns the follower's attack and release times into per-sample smoothing coefficients at a given
 * rate, and restarts the envelope from silence.
 */
#include "EnvelopeFollower.h"
#include "dsp/common/EngineMaths.h"

namespace squalion
{

void EnvelopeFollower::prepare (double sampleRate, float attackSeconds, float releaseSeconds) noexcept
{
    const auto fs = static_cast<float> (sampleRate);
    // For example, 44.1 kHz and 0.01 s give expf (-1 / 441), about 0.99773.
    attackCoef = maths::expf (-1.0f / (fs * attackSeconds));
    releaseCoef = maths::expf (-1.0f / (fs * releaseSeconds));
    // Starting from zero, the first non-silent sample is taken with the attack coefficient.
    value = 0.0f;
}

} // namespace squalion
