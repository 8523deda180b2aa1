#include "ResonatorBank.h"

#include "dsp/common/MinStdRandom.h"

#include <algorithm>
#include <cmath>

namespace squalion
{

namespace
{
    constexpr std::size_t numPartials = static_cast<std::size_t> (ResonatorBank::numPartials);

    // Base gains of the partials, also used to share gain among coinciding partials.
    constexpr std::array<float, numPartials> partialWeights { 1.0f, 0.6f, 0.35f, 0.2f };

    // Harmonic multipliers per HarmonicMode: Natural, Fundamental, Octave, UpperHarmonic.
    constexpr std::array<std::array<float, numPartials>, 4> harmonicMultipliers { {
        { 1.0f, 2.0f, 3.0f, 4.0f },
        { 1.0f, 1.0f, 1.0f, 1.0f },
        { 2.0f, 2.0f, 4.0f, 4.0f },
        { 3.0f, 4.0f, 5.0f, 6.0f },
    } };

    // Each partial's modulator wanders at its own pace (seconds).
    constexpr std::array<float, numPartials> modulationSeconds { 0.4f, 0.6f, 0.9f, 1.4f };

    constexpr std::uint32_t randomSeed = 0x1E3779BAu;
    constexpr float initialEnergyShare = 0.25f;

    // Octave placement: a partial is raised while below 250 Hz and lowered only
    // once the lower octave would reach 315 Hz, so it cannot flip at the boundary.
    constexpr int maxOctaveUp = 4;
    constexpr double raiseBelowHz = 250.0;
    constexpr double lowerFromHz = 315.0;

    constexpr float coincidenceTolerance = 0.001f; // relative frequency difference
    constexpr float detuneDivisor = 240.0f; // octaves = modulation / 240: 5 cents at full modulation
    constexpr float gainModulationDepth = 0.5f;
    constexpr double maxCentreRatio = 0.45;
    constexpr float minCentreHz = 60.0f;
    constexpr float partialQ = 15.0f;
} // namespace

void ResonatorBank::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    const auto fs = static_cast<float> (sampleRate);
    energyCoef = 1.0f - std::exp (-1.0f / (0.06f * fs)); // 60 ms
    shareCoef = 1.0f - std::exp (-1.0f / (0.12f * fs)); // 120 ms
    randomState = randomSeed;
    // A fresh filter bank: reset() alone keeps the last tuning, which a new note glides from.
    filters = ResonatorQuad {};
    reset();
}

void ResonatorBank::reset() noexcept
{
    filters.reset();

    partialEnergy = Float4 {};
    energyShare = splat (initialEnergyShare);
    partialModulation.fill (0.0f);
    octaveUp.fill (0);
    tuned = false;
}

void ResonatorBank::setWander (float amount) noexcept
{
    const float clamped = std::clamp (amount, 0.0f, 1.0f);
    if (! (clamped == wander))
        tuned = false;
    wander = clamped;
}

void ResonatorBank::updateModulation (int intervalSamples) noexcept
{
    const auto fs = static_cast<float> (sampleRate);
    const auto m = static_cast<float> (intervalSamples);

    // Draw all four first-to-last so the sequence per partial never changes.
    for (std::size_t i = 0; i < numPartials; ++i)
    {
        const float u = MinStdRandom::draw (randomState);
        partialModulation[i] += (u - partialModulation[i]) * (1.0f - std::exp (-m / (modulationSeconds[i] * fs)));
    }
    tuned = false;
}

void ResonatorBank::tune (float baseHz, std::uint8_t mode) noexcept
{
    // The voice retunes every block. For the same note, mode, wander and modulation nothing
    // would change (the octave placement is a fixed point of its own rule), so a held note
    // costs no tan, exp or power-of-two calls between modulation ticks.
    if (tuned && baseHz == tunedHz && mode == tunedMode)
        return;
    const auto& multipliers = harmonicMultipliers[mode < harmonicMultipliers.size() ? mode : 0];
    naturalMode = (mode == 0);

    std::array<float, numPartials> placedHz {};

    for (std::size_t i = 0; i < numPartials; ++i)
    {
        const auto p = static_cast<double> (multipliers[i] * baseHz);
        auto& octaves = octaveUp[i];

        while (octaves < maxOctaveUp && std::ldexp (p, octaves) < raiseBelowHz)
            ++octaves;

        while (octaves > 0 && std::ldexp (p, octaves - 1) >= lowerFromHz)
            --octaves;

        placedHz[i] = static_cast<float> (std::ldexp (p, octaves));
    }

    const auto highestCentre = static_cast<float> (maxCentreRatio * sampleRate);

    for (std::size_t i = 0; i < numPartials; ++i)
    {
        const float centre = placedHz[i];

        // Coinciding partials divide one partial's worth of gain between them.
        float weightSum = 0.0f;
        float largestWeight = 0.0f;

        for (std::size_t j = 0; j < numPartials; ++j)
        {
            if (std::abs (placedHz[j] - centre) <= coincidenceTolerance * centre)
            {
                weightSum += partialWeights[j];
                largestWeight = std::max (largestWeight, partialWeights[j]);
            }
        }

        const float share = weightSum == 0.0f ? 1.0f : largestWeight / weightSum;

        const float detune = std::exp2 (wander * partialModulation[i] / detuneDivisor);
        const float detuned = centre * detune;
        const float clamped = detuned > highestCentre ? highestCentre : std::max (detuned, minCentreHz);

        filters.setParameters (static_cast<int> (i), clamped, partialQ, sampleRate);
        partialGain[i] = share * partialWeights[i] * (1.0f + gainModulationDepth * wander * partialModulation[i]);
    }

    tuned = true;
    tunedHz = baseHz;
    tunedMode = mode;
}

void ResonatorBank::resetOctaves() noexcept
{
    octaveUp.fill (0);
    tuned = false;
}

void ResonatorBank::forgetEnergyHistory() noexcept
{
    partialEnergy = Float4 {};
    energyShare = splat (initialEnergyShare);
}

} // namespace squalion
