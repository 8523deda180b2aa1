#pragma once

// Deterministic synthetic guitar signals for every suite, the same samples on every machine:
// sines, noise and silence with helpers to splice them; a single plucked string (the analysis
// classes' tests); and takes of several picked notes with bends, mutes and notes left to die
// (the engine and the processor). The two string models differ on purpose: each is pinned by
// golden values of the tests that use it. Values are computed in double and stored as float,
// so they do not depend on the compiler's float evaluation.

#include "dsp/common/EngineMaths.h"
#include "dsp/common/MinStdRandom.h"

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

/** A single picked string: harmonics k = 1..harmonics with amplitude 1/k, each decaying
    exponentially (higher ones faster), a short noise burst for the pick itself,
    and a little steady noise. */
struct StringPluck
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

inline std::vector<float> pluckedString (double sampleRate, const StringPluck& note, int numSamples)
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

/** A held note, picked after 50 ms and ringing for 2.5 s, that then fades out at 120 dB per
    second by fadeDecibels into digital silence, where the signal ends: slowly enough for a
    feedback tone to decay rather than stop, and deep enough that the silence comes about as
    the tone starts to decay. */
inline std::vector<float> noteDyingIntoSilence (double sampleRate, double hz, float amplitude, double fadeDecibels)
{
    StringPluck note;
    note.hz = hz;
    note.amplitude = amplitude;
    note.decaySeconds = 8.0;
    auto signal = silence (samplesFor (sampleRate, 0.05));
    const auto pluck = pluckedString (sampleRate, note, samplesFor (sampleRate, 2.5 + fadeDecibels / 120.0));
    append (signal, pluck);
    const std::size_t fadeStart = signal.size() - static_cast<std::size_t> (samplesFor (sampleRate, fadeDecibels / 120.0));
    for (std::size_t i = fadeStart; i < signal.size(); ++i)
        signal[i] *= static_cast<float> (std::pow (10.0, -6.0 * static_cast<double> (i - fadeStart) / sampleRate));
    return signal;
}

/** The signal through a fourth-order Butterworth high-pass at cornerHz (two biquads in double
    precision): what lies above the tone, where clicks and buzz show. */
inline std::vector<double> highPassed (const std::vector<float>& signal, double sampleRate, double cornerHz)
{
    std::vector<double> y (signal.begin(), signal.end());
    for (const double q : { 0.5411961001461970, 1.3065629648763766 })
    {
        const double w = twoPi * cornerHz / sampleRate, alpha = std::sin (w) / (2.0 * q), cw = std::cos (w);
        const double a0 = 1.0 + alpha;
        const double b0 = (1.0 + cw) / 2.0 / a0, b1 = -(1.0 + cw) / a0, b2 = b0, a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (auto& v : y)
        {
            const double x = v;
            v = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = v;
        }
    }
    return y;
}

/** Adds white noise of the given RMS level (uniform, from the minimal-standard generator). */
inline void addHiss (std::vector<float>& signal, float rms, std::uint32_t seed = 777u)
{
    const auto noise = whiteNoise (static_cast<int> (signal.size()), rms * 1.7320508f, seed);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] += noise[i];
}

/** Adds mains hum: a sine at hz (50 or 60) with its peak at the given level, and a third
    harmonic 12 dB below, as a single-coil pickup picks it up. */
inline void addHum (std::vector<float>& signal, double sampleRate, double hz, float peak)
{
    for (std::size_t n = 0; n < signal.size(); ++n)
    {
        const double t = static_cast<double> (n) / sampleRate;
        signal[n] += static_cast<float> (static_cast<double> (peak) * (0.8 * std::sin (twoPi * hz * t) + 0.2 * std::sin (twoPi * 3.0 * hz * t)));
    }
}

/** Adds a single-coil pickup's buzz: the mains frequency hz and its harmonics up to the
    given count, each at 1/k of the first, with the fundamental's peak at the given level. */
inline void addBuzz (std::vector<float>& signal, double sampleRate, double hz, float peak, int harmonics)
{
    for (std::size_t n = 0; n < signal.size(); ++n)
    {
        const double t = static_cast<double> (n) / sampleRate;
        double buzz = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            buzz += maths::sin (twoPi * hz * k * t + 0.3 * k) / k;
        signal[n] += static_cast<float> (static_cast<double> (peak) * buzz);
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
    before the new pick) or the phrase ends. Deterministic for a given seed, and computed with
    the engine's own maths, so the Windows build's tests play it to the bit as on Linux. */
inline std::vector<float> renderNotes (const std::vector<PluckedNote>& notes, double sampleRate, double totalSeconds,
                                       std::uint32_t seed = 12345u)
{
    constexpr int numHarmonics = 10;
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
            const double hz = note.hz * maths::exp2 (cents / 1200.0);

            double envelope = maths::exp (-t / note.decaySeconds);
            if (note.dieAtSeconds >= 0.0 && absoluteT > note.dieAtSeconds)
                envelope = maths::exp (-(note.dieAtSeconds - note.startSeconds) / note.decaySeconds)
                           * maths::exp (-(absoluteT - note.dieAtSeconds) / note.dieDecaySeconds);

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
                const double decay = maths::exp (-t * (harmonic - 1.0) * 0.6);
                sample += amplitude * decay * maths::sin (phase[k]);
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

} // namespace squalion::test
