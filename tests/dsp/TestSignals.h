#pragma once

// Deterministic synthetic signals for the DSP tests: sines, plucked guitar-like
// notes, noise and silence, plus a few helpers to splice them together. Values
// are computed in double and stored as float, so they do not depend on the
// compiler's float evaluation.

#include "dsp/MinStdRandom.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace squalion::test
{

inline constexpr double twoPi = 6.283185307179586;

/** Number of samples in the given duration, truncated. */
inline int samplesFor (double sampleRate, double seconds)
{
    return static_cast<int> (sampleRate * seconds);
}

inline std::vector<float> silence (int numSamples)
{
    return std::vector<float> (static_cast<std::size_t> (std::max (numSamples, 0)), 0.0f);
}

/** amplitude * sin(2 pi hz t + phase). */
inline std::vector<float> sine (double sampleRate, double hz, float amplitude, int numSamples, double phase = 0.0)
{
    std::vector<float> out (static_cast<std::size_t> (std::max (numSamples, 0)));
    for (std::size_t n = 0; n < out.size(); ++n)
        out[n] = static_cast<float> (static_cast<double> (amplitude) * std::sin (twoPi * hz * static_cast<double> (n) / sampleRate + phase));
    return out;
}

/** Uniform white noise in (-amplitude, amplitude) from the minimal-standard generator. */
inline std::vector<float> whiteNoise (int numSamples, float amplitude, std::uint32_t seed = 12345u)
{
    std::vector<float> out (static_cast<std::size_t> (std::max (numSamples, 0)));
    for (auto& x : out)
        x = amplitude * MinStdRandom::draw (seed);
    return out;
}

/** A picked string: harmonics k = 1..harmonics with amplitude 1/k, each decaying
    exponentially (higher ones faster), a short noise burst for the pick itself,
    and a little steady noise. */
struct PluckedNote
{
    double hz = 110.0;
    float amplitude = 0.5f; // peak of the fundamental at the start
    double decaySeconds = 1.5; // time constant of the fundamental
    int harmonics = 8; // partials above the sample rate's Nyquist are skipped
    float pickClick = 0.1f; // peak of the pick noise burst
    double pickClickSeconds = 0.002; // time constant of the pick noise burst
    float noiseLevel = 0.0005f; // steady background noise
    std::uint32_t seed = 20240611u;
};

inline std::vector<float> pluckedNote (double sampleRate, const PluckedNote& note, int numSamples)
{
    std::vector<float> out (static_cast<std::size_t> (std::max (numSamples, 0)));
    std::uint32_t state = note.seed;

    for (std::size_t n = 0; n < out.size(); ++n)
    {
        const double t = static_cast<double> (n) / sampleRate;
        double value = 0.0;

        for (int k = 1; k <= note.harmonics; ++k)
        {
            const double partialHz = note.hz * k;
            if (partialHz >= 0.5 * sampleRate)
                break;

            const double decay = note.decaySeconds / (1.0 + 0.5 * (k - 1));
            // Even partials start at 45 degrees: the note starts with a step, as a released string does.
            const double phase = (k % 2 == 0) ? twoPi / 8.0 : 0.0;
            value += std::exp (-t / decay) / k * std::sin (twoPi * partialHz * t + phase);
        }

        value *= static_cast<double> (note.amplitude);

        const double noise = static_cast<double> (MinStdRandom::draw (state));
        value += noise * (static_cast<double> (note.noiseLevel) + static_cast<double> (note.pickClick) * std::exp (-t / note.pickClickSeconds));

        out[n] = static_cast<float> (value);
    }

    return out;
}

/** Adds gain * source into destination starting at offset; whatever does not fit is dropped. */
inline void mixInto (std::vector<float>& destination, const std::vector<float>& source, std::size_t offset, float gain = 1.0f)
{
    for (std::size_t i = 0; i < source.size() && offset + i < destination.size(); ++i)
        destination[offset + i] += gain * source[i];
}

/** Appends source to destination. */
inline void append (std::vector<float>& destination, const std::vector<float>& source)
{
    destination.insert (destination.end(), source.begin(), source.end());
}

/** Multiplies the signal by a gain that is fromGain before startSample, moves
    linearly to toGain over rampSamples and stays there: a mute is (1, 0), a
    fade-in (0, 1), a partial drop (1, 0.2). */
inline void gainStep (std::vector<float>& signal, std::size_t startSample, std::size_t rampSamples, float fromGain, float toGain)
{
    for (std::size_t n = 0; n < signal.size(); ++n)
    {
        float gain = toGain;
        if (n < startSample)
            gain = fromGain;
        else if (n - startSample < rampSamples)
            gain = fromGain + (toGain - fromGain) * static_cast<float> (n - startSample) / static_cast<float> (rampSamples);
        signal[n] *= gain;
    }
}

/** Largest absolute value. */
inline float peakOf (const std::vector<float>& signal)
{
    float peak = 0.0f;
    for (const float x : signal)
        peak = std::max (peak, std::abs (x));
    return peak;
}

} // namespace squalion::test
