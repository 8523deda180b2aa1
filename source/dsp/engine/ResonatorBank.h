#pragma once

#include "ResonatorQuad.h"

#include <array>
#include <cstdint>

namespace squalion
{

/** Four narrow band-pass resonators ("partials") tuned to harmonics of the locked
    note; their weighted mix is what the feedback voice circulates.

    The harmonic mode picks the harmonics; partials that would sit below 250 Hz
    are raised by octaves (with hysteresis, so a note near the boundary does not
    flip). Slow random modulation per partial detunes it by up to 5 cents and
    varies its gain by up to 50 % (scaled by wander); the gains glide to each new
    value as the filters' tuning does, so the modulation never ticks. In Natural
    mode partials that carry little of the energy are attenuated by up to 15 %.

    In the voice the bank sits in a loop (a DC blocker, then one sample of delay),
    whose phase would make the tone sustain below each filter's centre, more so
    the higher the partial. Told about that loop, the bank places each filter's
    centre so that the loop's phase is zero exactly at the partial's frequency,
    with the other partials' skirts counted: the tone sustains in tune. */
class ResonatorBank
{
public:
    static constexpr int numPartials = 4;

    /** Computes the smoothing coefficients, reseeds the modulation generator and resets. */
    void prepare (double newSampleRate) noexcept;

    /** Clears the filters, energy history, modulation and octave placement; keeps
        gains, coefficients, mode, wander and the generator state. */
    void reset() noexcept;

    /** The loop around the bank: its output passes a DC blocker h = y - y1 + a h1 (a is
        dcBlockerCoefficient) and comes back as the next sample's input. From then on every
        tuning places the filters so that this loop sustains on the partials. */
    void setLoop (float dcBlockerCoefficient) noexcept;

    /** Modulation depth, clamped to 0..1. */
    void setWander (float amount) noexcept;

    /** Advances the four random modulators by one tick of intervalSamples samples. */
    void updateModulation (int intervalSamples) noexcept;

    /** Places the four partials on harmonics of baseHz for the given HarmonicMode
        index (unknown values use the Natural harmonics) and sets their gains. */
    void tune (float baseHz, std::uint8_t mode) noexcept;

    /** Forgets the octave placement, so the next tune places every partial afresh. */
    void resetOctaves() noexcept;

    /** Forgets how the energy was shared among the partials (a different note). */
    void forgetEnergyHistory() noexcept;

    float processSample (float x) noexcept
    {
        // The four partials side by side, one per vector lane; each lane does exactly what
        // one partial at a time would do.
        const Float4 y = filters.processSample (x);
        partialEnergy += (y * y - partialEnergy) * energyCoef;

        // The tiny floor keeps the reciprocal finite in silence.
        const float total = partialEnergy[1] + partialEnergy[0] + partialEnergy[2] + partialEnergy[3] + 1.0e-9f;
        const float inv = 1.0f / total;

        energyShare += (inv * partialEnergy - energyShare) * shareCoef;
        // In Natural mode a partial with no share of the energy loses 15 % of its gain; the
        // depth glides in and out with the mode as the gains do.
        naturalDepth += (naturalDepthTarget - naturalDepth) * gainSmoothing;
        const Float4 weight = 1.0f - (1.0f - energyShare) * naturalDepth;
        partialGain += (partialGainTarget - partialGain) * gainSmoothing;
        const Float4 terms = weight * partialGain * y;

        // Summed from 0 in partial order, one term at a time.
        float sum = 0.0f;
        sum += terms[0];
        sum += terms[1];
        sum += terms[2];
        sum += terms[3];
        return sum;
    }

    /** Partial i's frequency in Hz: where the loop sustains it (after the bank's clamping). */
    float getPartialFrequency (int i) const noexcept { return partialHz[index (i)]; }
    /** The centre last requested from partial i's filter, in Hz: the partial's frequency, moved
        for the loop's phase once setLoop has been called. */
    float getCentreFrequency (int i) const noexcept { return filters.getFrequencyHz (i); }
    /** Partial i's gain as it stands (gliding) and the gain it glides to. */
    float getPartialGain (int i) const noexcept { return partialGain[index (i)]; }
    float getPartialGainTarget (int i) const noexcept { return partialGainTarget[index (i)]; }
    int getOctaveUp (int i) const noexcept { return octaveUp[index (i)]; }
    float getEnergyShare (int i) const noexcept { return energyShare[index (i)]; }
    float getPartialModulation (int i) const noexcept { return partialModulation[index (i)]; }
    /** The four partials' filters, one per lane. */
    const ResonatorQuad& getFilters() const noexcept { return filters; }

private:
    static std::size_t index (int i) noexcept { return static_cast<std::size_t> (i); }

    /** The filters' centres for the partials at partialHz with gains partialGainTarget. */
    void placeCentresForLoop (std::array<float, 4>& centres) const noexcept;

    ResonatorQuad filters;
    Float4 partialGain {};
    Float4 partialGainTarget {};
    float gainSmoothing = 1.0f;
    bool gainsSet = false; // the first gains after preparing take effect at once
    std::array<float, 4> partialHz {};
    bool loopKnown = false;
    float loopDcCoefficient = 0.0f;
    std::array<std::int32_t, numPartials> octaveUp {};
    Float4 partialEnergy {};
    std::array<float, numPartials> partialModulation {};
    float energyCoef = 0.01f;
    Float4 energyShare {};
    float shareCoef = 0.0f;
    bool naturalMode = false;
    float naturalDepth = 0.0f;
    float naturalDepthTarget = 0.0f;
    float wander = 0.0f;
    std::uint32_t randomState = 0x1E3779BAu;
    double sampleRate = 44100.0;

    // The last tuning, valid until the octaves, the wander or the modulation change.
    bool tuned = false;
    float tunedHz = 0.0f;
    std::uint8_t tunedMode = 0;
};

} // namespace squalion
