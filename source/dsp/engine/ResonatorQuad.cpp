#include "ResonatorQuad.h"

#include "ResonatorFilter.h"

namespace squalion
{

void ResonatorQuad::setParameters (int lane, float newFrequencyHz, float q, double sampleRate) noexcept
{
    const auto i = index (lane);

    if (initialised[i] && newFrequencyHz == lastFrequencyHz[i] && q == lastQ[i] && sampleRate == lastSampleRate[i])
        return; // ResonatorFilter::setParameters would write the very values the lane holds

    // A filter's first setting takes effect at once, so a fresh one holds exactly the
    // targets a ResonatorFilter computes: one definition of the coefficients for both.
    ResonatorFilter fresh;
    fresh.setParameters (newFrequencyHz, q, sampleRate);

    frequencyHz[i] = newFrequencyHz;
    gTarget[i] = fresh.getFrequencyCoefficient();
    kTarget[i] = fresh.getDamping();
    coefSmoothing[i] = fresh.getCoefficientSmoothing();

    if (! initialised[i])
    {
        g[i] = gTarget[i];
        k[i] = kTarget[i];
        initialised[i] = true;
    }

    lastFrequencyHz[i] = newFrequencyHz;
    lastQ[i] = q;
    lastSampleRate[i] = sampleRate;
}

void ResonatorQuad::reset() noexcept
{
    state1 = Float4 {};
    state2 = Float4 {};
}

} // namespace squalion
