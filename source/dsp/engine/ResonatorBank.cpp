#include "ResonatorBank.h"
#include "dsp/common/EngineMaths.h"

#include "ResonatorFilter.h"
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

    // Natural mode attenuates a partial with no share of the energy by 15 %: while one partial
    // sustains, the others' skirts reach the loop at 85 % of their gain.
    constexpr float naturalDepthOfMode = 0.15f;
    constexpr double naturalOtherWeight = 1.0 - static_cast<double> (naturalDepthOfMode);
    // Partials closer than this (relative) sustain together: wander detunes coinciding partials
    // by a few cents, distinct harmonics are at least 20 % apart.
    constexpr double sameToneTolerance = 0.01;
    // The loop's phase at a partial is kept where one filter can still undo it (below about
    // fs / 4 for realistic rates; beyond it the centre moves as far as it usefully can).
    constexpr double largestLoopPhase = 1.3;
    // Passes over the partials: each places its centre against the others' last placement.
    constexpr int placementPasses = 2;

    // The band-pass filter's response at w (radians per sample), for its frequency coefficient
    // g = tan(pi fc / fs) and damping k: the trapezoidal state-variable band-pass is the bilinear
    // image of k s / (s^2 + k s + 1), which is 1 / (1 + jX) with X = (t - 1/t) / k, t = tan(w/2) / g.

    // Complex quotients written out (the runtime's complex division differs between compilers):
    // Smith's method, dividing by the larger part of the divisor, for the finite, normal values
    // this bank divides.
    struct ComplexValue
    {
        double re, im;
    };

    ComplexValue divide (ComplexValue n, ComplexValue d) noexcept
    {
        if (std::fabs (d.re) < std::fabs (d.im))
        {
            const double ratio = d.re / d.im;
            const double denominator = (d.re * ratio) + d.im;
            return { ((n.re * ratio) + n.im) / denominator, ((n.im * ratio) - n.re) / denominator };
        }
        const double ratio = d.im / d.re;
        const double denominator = (d.im * ratio) + d.re;
        return { ((n.im * ratio) + n.re) / denominator, (n.im - (n.re * ratio)) / denominator };
    }
} // namespace

void ResonatorBank::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    const auto fs = static_cast<float> (sampleRate);
    energyCoef = 1.0f - maths::expf (-1.0f / (0.06f * fs)); // 60 ms
    shareCoef = 1.0f - maths::expf (-1.0f / (0.12f * fs)); // 120 ms
    randomState = randomSeed;
    // A fresh filter bank: reset() alone keeps the last tuning, which a new note glides from.
    filters = ResonatorQuad {};
    // The gains glide exactly as the filters' coefficients do.
    ResonatorFilter glide;
    glide.setParameters (1000.0f, partialQ, sampleRate);
    gainSmoothing = glide.getCoefficientSmoothing();
    gainsSet = false;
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

void ResonatorBank::setLoop (float dcBlockerCoefficient) noexcept
{
    loopKnown = true;
    loopDcCoefficient = dcBlockerCoefficient;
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
        partialModulation[i] += (u - partialModulation[i]) * (1.0f - maths::expf (-m / (modulationSeconds[i] * fs)));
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
    naturalDepthTarget = naturalMode ? naturalDepthOfMode : 0.0f;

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

        const float detune = maths::exp2f (wander * partialModulation[i] / detuneDivisor);
        const float detuned = centre * detune;
        partialHz[i] = detuned > highestCentre ? highestCentre : std::max (detuned, minCentreHz);
        partialGainTarget[i] = share * partialWeights[i] * (1.0f + gainModulationDepth * wander * partialModulation[i]);
    }

    std::array<float, numPartials> centres = partialHz;
    if (loopKnown)
        placeCentresForLoop (centres);
    for (std::size_t i = 0; i < numPartials; ++i)
        filters.setParameters (static_cast<int> (i), centres[i], partialQ, sampleRate);

    if (! gainsSet)
    {
        partialGain = partialGainTarget;
        naturalDepth = naturalDepthTarget;
        gainsSet = true;
    }

    tuned = true;
    tunedHz = baseHz;
    tunedMode = mode;
}

void ResonatorBank::placeCentresForLoop (std::array<float, numPartials>& centres) const noexcept
{
    // The loop sustains where its phase is zero: where the bank's phase arg B(w) equals
    // w - arg D(w), the one sample of delay less the DC blocker's phase lead. Each filter is
    // a band-pass 1 / (1 + jX) whose phase runs from +90 to -90 degrees through its centre; the
    // other partials' skirts add their part R at this partial's frequency. So for each
    // partial, with W the gain of the partials that sound with it, X solves
    // arg (W / (1 + jX) + R) = w - arg D(w), and the centre follows from X. The others' skirts
    // depend on their own centres: a few passes settle them all.
    const double fs = sampleRate;
    const double pi = 3.141592653589793;
    const double k = 1.0 / static_cast<double> (partialQ);
    const double a = static_cast<double> (loopDcCoefficient);
    const double highest = maxCentreRatio * fs;
    const double othersWeight = naturalMode ? naturalOtherWeight : 1.0;
    const double cosLargest = maths::cos (largestLoopPhase), sinLargest = maths::sin (largestLoopPhase);

    // Per partial: tan(w/2), the phase theta = w - arg D(w) the bank has to make up (as its cosine
    // and sine), the gain of the partials that sound with it, and which partials those are.
    std::array<double, numPartials> tanHalfW {}, cosTheta {}, sinTheta {}, together {}, g {};
    std::array<std::array<bool, numPartials>, numPartials> sameTone {};
    for (std::size_t i = 0; i < numPartials; ++i)
    {
        const double w = 2.0 * pi * static_cast<double> (partialHz[i]) / fs;
        const double cw = maths::cos (w), sw = maths::sin (w);
        tanHalfW[i] = sw / (1.0 + cw);
        g[i] = tanHalfW[i]; // first placement: on the partial

        // D(w) = (1 - e^-jw) / (1 - a e^-jw); e^j theta = e^jw conj(D) / |D|.
        const ComplexValue dcBlocker = divide ({ 1.0 - cw, sw }, { 1.0 - a * cw, a * sw });
        const ComplexValue turn { cw * dcBlocker.re + sw * dcBlocker.im, sw * dcBlocker.re - cw * dcBlocker.im };
        const double length = maths::hypot (turn.re, turn.im);
        cosTheta[i] = turn.re / length;
        sinTheta[i] = turn.im / length;
        if (cosTheta[i] < cosLargest)
        {
            cosTheta[i] = cosLargest;
            sinTheta[i] = std::copysign (sinLargest, sinTheta[i]);
        }

        for (std::size_t j = 0; j < numPartials; ++j)
        {
            const double apart = std::abs (static_cast<double> (partialHz[j]) - static_cast<double> (partialHz[i]));
            sameTone[i][j] = apart <= sameToneTolerance * static_cast<double> (partialHz[i]);
            if (sameTone[i][j])
                together[i] += static_cast<double> (partialGainTarget[j]);
        }
    }

    for (int pass = 0; pass < placementPasses; ++pass)
    {
        for (std::size_t i = 0; i < numPartials; ++i)
        {
            if (! (together[i] > 0.0))
                continue;

            // r = Im (R e^-j theta), R the others' skirts: each 1 / (1 + jX) = (1 - jX) / (1 + X^2).
            // With t = T / g, X = (t - 1/t) / k = N / D for N = T^2 - g^2 and D = T g k, so a
            // skirt is D (D - jN) / (D^2 + N^2): one division per skirt (this runs every block
            // while the pitch glides).
            const double tanHalf = tanHalfW[i];
            double re = 0.0, im = 0.0;
            for (std::size_t j = 0; j < numPartials; ++j)
            {
                if (sameTone[i][j])
                    continue;
                const double n = (tanHalf - g[j]) * (tanHalf + g[j]);
                const double d = tanHalf * g[j] * k;
                const double scale = othersWeight * static_cast<double> (partialGainTarget[j]) / (d * d + n * n);
                re += scale * d * d;
                im -= scale * d * n;
            }
            const double c = cosTheta[i], s = sinTheta[i], w = together[i];
            const double r = im * c - re * s;

            // Im ((W / (1 + jX) + R) e^-j theta) = 0 is r (1 + X^2) = W (s + X c): the root next
            // to the one without R (X = -tan theta), in a form that stays exact as r -> 0.
            const double discriminant = w * w * c * c - 4.0 * r * (r - w * s);
            const double x = discriminant >= 0.0 ? (r - w * s) / (0.5 * (w * c + std::sqrt (discriminant))) : (r - w * s) / (w * c);

            // X = (t - 1/t) / k  gives  t = tan(w/2) / g;  the centre is where tan(pi fc / fs) = g.
            const double t = 0.5 * (x * k + std::sqrt (x * x * k * k + 4.0));
            g[i] = tanHalfW[i] / t;
        }
    }

    for (std::size_t i = 0; i < numPartials; ++i)
        centres[i] = static_cast<float> (std::clamp (maths::atan (g[i]) * fs / pi, static_cast<double> (minCentreHz), highest));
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
