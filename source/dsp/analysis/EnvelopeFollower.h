#pragma once

#include <cmath>

namespace squalion
{

/** Follows the rectified input with separate attack and release times.

    A one-pole smoother whose coefficient switches with the direction of the
    input: exp(-1 / (fs * seconds)), so a step reaches 1 - 1/e after the given
    time. All arithmetic is single precision. */
class EnvelopeFollower
{
public:
    void prepare (double sampleRate, float attackSeconds, float releaseSeconds) noexcept;

    /** Returns the new envelope, a linear amplitude. */
    float processSample (float x) noexcept
    {
        const float rectified = std::abs (x);
        // A rectified input equal to the envelope counts as falling (release).
        const float coef = rectified > value ? attackCoef : releaseCoef;
        value = value + (1.0f - coef) * (rectified - value);
        return value;
    }

    /** True when a silent sample would leave the envelope as it is. With denormals flushed the
        release stops a little above 0 (where each step would be smaller than the smallest
        normal number), so the envelope comes to rest there, not at 0. */
    bool isAtRest() const noexcept { return value + (1.0f - releaseCoef) * (0.0f - value) == value; }

    float getAttackCoef() const noexcept { return attackCoef; }
    float getReleaseCoef() const noexcept { return releaseCoef; }
    float getValue() const noexcept { return value; }

private:
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float value = 0.0f;
};

} // namespace squalion
