#include "EnvelopeFollower.h"

namespace squalion
{

void EnvelopeFollower::prepare (double sampleRate, float attackSeconds, float releaseSeconds) noexcept
{
    const auto fs = static_cast<float> (sampleRate);
    attackCoef = std::exp (-1.0f / (fs * attackSeconds));
    releaseCoef = std::exp (-1.0f / (fs * releaseSeconds));
    value = 0.0f;
}

} // namespace squalion
