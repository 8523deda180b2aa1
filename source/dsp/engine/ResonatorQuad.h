#pragma once

#include "dsp/common/Float4.h"

#include <cstddef>

namespace squalion
{

/** Four ResonatorFilters side by side, one per vector lane: the partials of the resonator
    bank, processed with one vector instruction where four scalar ones would be needed.

    Every lane performs exactly the arithmetic of a ResonatorFilter (the same operations in
    the same order, single precision, nothing fused), so lane i gives the same bits as a
    ResonatorFilter given the same settings and input; the tests hold the two together. */
class ResonatorQuad
{
public:
    static constexpr int lanes = 4;

    /** As ResonatorFilter::setParameters, for one lane. */
    void setParameters (int lane, float newFrequencyHz, float q, double sampleRate) noexcept;

    /** Clears every lane's integrators; the coefficients are kept. */
    void reset() noexcept;

    /** One input sample through all four filters; returns their four outputs. */
    Float4 processSample (float x) noexcept
    {
        k += (kTarget - k) * coefSmoothing;
        g += (gTarget - g) * coefSmoothing;

        const Float4 a1 = 1.0f / (1.0f + g * (g + k));
        const Float4 a2 = g * a1;
        const Float4 a3 = g * a2;

        const Float4 v3 = x - state2;
        const Float4 v1 = a1 * state1 + a2 * v3;
        const Float4 v2 = state2 + a2 * state1 + a3 * v3;

        state1 = 2.0f * v1 - state1;
        state2 = 2.0f * v2 - state2;

        // The band-pass output v1 peaks at 1/k; scaling by k gives unity at the centre.
        return k * v1;
    }

    /** The last requested centre frequency of a lane in Hz, before clamping. */
    float getFrequencyHz (int lane) const noexcept { return frequencyHz[index (lane)]; }
    /** The current (smoothed) frequency coefficient tan(pi fc / fs) of a lane. */
    float getFrequencyCoefficient (int lane) const noexcept { return g[index (lane)]; }
    /** The current (smoothed) damping 1/Q of a lane. */
    float getDamping (int lane) const noexcept { return k[index (lane)]; }

private:
    static std::size_t index (int lane) noexcept { return static_cast<std::size_t> (lane); }

    // The defaults of a ResonatorFilter in every lane.
    Float4 g { 0.1f, 0.1f, 0.1f, 0.1f };
    Float4 k { 1.0f, 1.0f, 1.0f, 1.0f };
    Float4 gTarget { 0.1f, 0.1f, 0.1f, 0.1f };
    Float4 kTarget { 1.0f, 1.0f, 1.0f, 1.0f };
    Float4 coefSmoothing { 1.0f, 1.0f, 1.0f, 1.0f };
    Float4 state1 {};
    Float4 state2 {};
    float frequencyHz[lanes] { 440.0f, 440.0f, 440.0f, 440.0f };
    bool initialised[lanes] {};

    // The last settings of each lane and the sample rate they were computed for: the bank
    // asks for the same settings again every block while a note is held, and the tan() and
    // exp() they cost are then skipped (the result would be the same bits).
    float lastFrequencyHz[lanes] {};
    float lastQ[lanes] {};
    double lastSampleRate[lanes] {};
};

} // namespace squalion
