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
    varies its gain by up to 50 % (scaled by wander). In Natural mode partials
    that carry little of the energy are attenuated by up to 15 %. */
class ResonatorBank
{
public:
    static constexpr int numPartials = 4;

    /** Computes the smoothing coefficients, reseeds the modulation generator and resets. */
    void prepare (double newSampleRate) noexcept;

    /** Clears the filters, energy history, modulation and octave placement; keeps
        gains, coefficients, mode, wander and the generator state. */
    void reset() noexcept;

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
        // A partial with no share of the energy loses 15 % of its gain.
        const Float4 weight = naturalMode ? 1.0f - (1.0f - energyShare) * 0.15f : splat (1.0f);
        const Float4 terms = weight * partialGain * y;

        // Summed from 0 in partial order, one term at a time.
        float sum = 0.0f;
        sum += terms[0];
        sum += terms[1];
        sum += terms[2];
        sum += terms[3];
        return sum;
    }

    /** Centre frequency last requested from partial i's filter, Hz (after the bank's clamping). */
    float getPartialFrequency (int i) const noexcept { return filters.getFrequencyHz (i); }
    float getPartialGain (int i) const noexcept { return partialGain[index (i)]; }
    int getOctaveUp (int i) const noexcept { return octaveUp[index (i)]; }
    float getEnergyShare (int i) const noexcept { return energyShare[index (i)]; }
    float getPartialModulation (int i) const noexcept { return partialModulation[index (i)]; }
    /** The four partials' filters, one per lane. */
    const ResonatorQuad& getFilters() const noexcept { return filters; }

private:
    static std::size_t index (int i) noexcept { return static_cast<std::size_t> (i); }

    ResonatorQuad filters;
    Float4 partialGain {};
    std::array<std::int32_t, numPartials> octaveUp {};
    Float4 partialEnergy {};
    std::array<float, numPartials> partialModulation {};
    float energyCoef = 0.01f;
    Float4 energyShare {};
    float shareCoef = 0.0f;
    bool naturalMode = false;
    float wander = 0.0f;
    std::uint32_t randomState = 0x1E3779BAu;
    double sampleRate = 44100.0;

    // The last tuning, valid until the octaves, the wander or the modulation change.
    bool tuned = false;
    float tunedHz = 0.0f;
    std::uint8_t tunedMode = 0;
};

} // namespace squalion
