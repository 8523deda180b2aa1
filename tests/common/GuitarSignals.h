#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace squalion::test
{

/** One picked note of a synthetic clean DI guitar: decaying harmonics with a short pick
    noise burst, an optional bend and an optional faster fade-out (the player lets go). */
struct PluckedNote
{
    double startSeconds = 0.0;
    double hz = 110.0;
    double decaySeconds = 4.0; // time constant of the fundamental's decay
    float peak = 0.4f; // rough peak amplitude right after the pick
    double bendAtSeconds = -1.0;
    double bendCents = 0.0;
    double bendGlideSeconds = 0.01;
    double dieAtSeconds = -1.0; // from here on the note decays with dieDecaySeconds
    double dieDecaySeconds = 0.12;
};

/** Renders monophonic notes: each note rings until the next one is picked (a 3 ms mute
    before the new pick) or the phrase ends. Deterministic for a given seed. */
inline std::vector<float> renderNotes (const std::vector<PluckedNote>& notes, double sampleRate, double totalSeconds,
                                       std::uint32_t seed = 12345u)
{
    constexpr int numHarmonics = 10;
    constexpr double twoPi = 6.283185307179586;
    const auto total = static_cast<size_t> (totalSeconds * sampleRate);
    std::vector<float> out (total, 0.0f);

    std::uint32_t noiseState = seed;
    const auto noise = [&noiseState]
    {
        noiseState = noiseState * 1664525u + 1013904223u;
        return static_cast<double> (noiseState >> 8) / 8388608.0 - 1.0;
    };

    for (size_t noteIndex = 0; noteIndex < notes.size(); ++noteIndex)
    {
        const auto& note = notes[noteIndex];
        const auto start = static_cast<size_t> (note.startSeconds * sampleRate);
        const double endSeconds = noteIndex + 1 < notes.size() ? notes[noteIndex + 1].startSeconds : totalSeconds;
        const auto end = std::min (total, static_cast<size_t> (endSeconds * sampleRate));
        const double muteSeconds = 0.003;

        double phase[numHarmonics] = {};
        double pickBurstState = 0.0;

        for (size_t s = start; s < end; ++s)
        {
            const double t = static_cast<double> (s - start) / sampleRate;
            const double absoluteT = static_cast<double> (s) / sampleRate;

            double cents = 0.0;
            if (note.bendAtSeconds >= 0.0 && absoluteT >= note.bendAtSeconds)
                cents = note.bendCents * std::min (1.0, (absoluteT - note.bendAtSeconds) / note.bendGlideSeconds);
            const double hz = note.hz * std::pow (2.0, cents / 1200.0);

            double envelope = std::exp (-t / note.decaySeconds);
            if (note.dieAtSeconds >= 0.0 && absoluteT > note.dieAtSeconds)
                envelope = std::exp (-(note.dieAtSeconds - note.startSeconds) / note.decaySeconds)
                           * std::exp (-(absoluteT - note.dieAtSeconds) / note.dieDecaySeconds);

            // The player mutes the string just before the next pick.
            const double toEnd = (endSeconds - absoluteT);
            if (noteIndex + 1 < notes.size() && toEnd < muteSeconds)
                envelope *= std::max (0.0, toEnd / muteSeconds);

            const double attack = std::min (1.0, t / 0.001);
            double sample = 0.0;
            for (int k = 0; k < numHarmonics; ++k)
            {
                const double harmonic = k + 1.0;
                // Upper harmonics start weaker and die faster, as on a real string.
                const double amplitude = 1.0 / (harmonic * std::sqrt (harmonic));
                const double decay = std::exp (-t * (harmonic - 1.0) * 0.6);
                sample += amplitude * decay * std::sin (phase[k]);
                phase[k] += twoPi * hz * harmonic / sampleRate;
                if (phase[k] > twoPi)
                    phase[k] -= twoPi;
            }

            // Pick noise: a 4 ms high-passed burst right at the attack.
            double burst = 0.0;
            if (t < 0.004)
            {
                const double white = noise();
                burst = (white - pickBurstState) * 0.6 * (1.0 - t / 0.004);
                pickBurstState = white;
            }

            const double floorNoise = noise() * 3.0e-4;
            out[s] += static_cast<float> (static_cast<double> (note.peak) * 0.6 * (sample * envelope * attack + burst) + floorNoise);
        }
    }
    return out;
}

/** A steady sine, for tests that want an exactly known pitch and level. */
inline std::vector<float> renderSine (double hz, float amplitude, double sampleRate, double seconds)
{
    const auto total = static_cast<size_t> (seconds * sampleRate);
    std::vector<float> out (total);
    for (size_t i = 0; i < total; ++i)
        out[i] = amplitude * static_cast<float> (std::sin (6.283185307179586 * hz * static_cast<double> (i) / sampleRate));
    return out;
}

/** Hann-windowed magnitude spectrum of x[start, start + 2^order), bins of sampleRate / 2^order. */
inline std::vector<double> magnitudeSpectrum (const std::vector<float>& x, size_t start, int order)
{
    const size_t n = size_t { 1 } << order;
    std::vector<std::complex<double>> data (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (6.283185307179586 * static_cast<double> (i) / static_cast<double> (n));
        data[i] = start + i < x.size() ? w * static_cast<double> (x[start + i]) : 0.0;
    }

    // Iterative radix-2 FFT.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = -6.283185307179586 / static_cast<double> (len);
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = data[i + k];
                const auto v = data[i + k + len / 2] * w;
                data[i + k] = u + v;
                data[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }

    std::vector<double> magnitude (n / 2);
    for (size_t i = 0; i < n / 2; ++i)
        magnitude[i] = std::abs (data[i]) * 4.0 / static_cast<double> (n); // Hann: amplitude = 4|X|/N
    return magnitude;
}

/** A spectral peak: its frequency (parabolically interpolated) and amplitude. */
struct SpectralPeak
{
    double hz = 0.0;
    double amplitude = 0.0;
};

/** Local maxima of the spectrum between lowHz and highHz, strongest first. */
inline std::vector<SpectralPeak> spectralPeaks (const std::vector<float>& x, size_t start, int order, double sampleRate,
                                                double lowHz, double highHz)
{
    const auto magnitude = magnitudeSpectrum (x, start, order);
    const double binHz = sampleRate / static_cast<double> (size_t { 1 } << order);
    std::vector<SpectralPeak> peaks;
    for (size_t i = 1; i + 1 < magnitude.size(); ++i)
    {
        const double hz = static_cast<double> (i) * binHz;
        if (hz < lowHz || hz > highHz)
            continue;
        if (magnitude[i] > magnitude[i - 1] && magnitude[i] >= magnitude[i + 1])
        {
            const double a = std::log (magnitude[i - 1] + 1e-30), b = std::log (magnitude[i] + 1e-30),
                         c = std::log (magnitude[i + 1] + 1e-30);
            const double denominator = a - 2.0 * b + c;
            const double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
            peaks.push_back ({ (static_cast<double> (i) + offset) * binHz, magnitude[i] });
        }
    }
    std::sort (peaks.begin(), peaks.end(), [] (const SpectralPeak& p, const SpectralPeak& q)
               { return p.amplitude > q.amplitude; });
    return peaks;
}

} // namespace squalion::test
