#pragma once

namespace squalion
{

/** A state-variable band-pass filter in trapezoidal (zero-delay feedback) form,
    normalised to unity gain at its centre frequency.

    Frequency and damping coefficients glide toward new settings with an 8 ms
    time constant so retuning while the filter rings does not click; the very
    first setting takes effect at once. Single precision throughout. */
class ResonatorFilter
{
public:
    /** Sets the centre frequency (clamped to 10 Hz .. 0.45 fs) and the quality
        factor (at least 0.1). */
    void setParameters (float newFrequencyHz, float q, double sampleRate) noexcept;

    float processSample (float x) noexcept
    {
        k += (kTarget - k) * coefSmoothing;
        g += (gTarget - g) * coefSmoothing;

        const float a1 = 1.0f / (1.0f + g * (g + k));
        const float a2 = g * a1;
        const float a3 = g * a2;

        const float v3 = x - state2;
        const float v1 = a1 * state1 + a2 * v3;
        const float v2 = state2 + a2 * state1 + a3 * v3;

        state1 = 2.0f * v1 - state1;
        state2 = 2.0f * v2 - state2;

        // The band-pass output v1 peaks at 1/k; scaling by k gives unity at the centre.
        return k * v1;
    }

    /** Clears both integrators; the coefficients are kept. */
    void reset() noexcept;

    /** The last requested centre frequency in Hz, before clamping. */
    float getFrequencyHz() const noexcept { return frequencyHz; }
    /** The current (smoothed) frequency coefficient tan(pi fc / fs). */
    float getFrequencyCoefficient() const noexcept { return g; }
    /** The current (smoothed) damping 1/Q. */
    float getDamping() const noexcept { return k; }
    /** The per-sample factor by which the coefficients glide toward their targets. */
    float getCoefficientSmoothing() const noexcept { return coefSmoothing; }

private:
    float g = 0.1f;
    float k = 1.0f;
    float gTarget = 0.1f;
    float kTarget = 1.0f;
    float coefSmoothing = 1.0f;
    bool initialised = false;
    float state1 = 0.0f;
    float state2 = 0.0f;
    float frequencyHz = 440.0f;
};

} // namespace squalion
