#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace squalion
{

/** Measures how steady an envelope is over the last 4096 samples.

    The target is 1 minus the coefficient of variation (standard deviation over
    mean) of the window, clipped to 0..1, smoothed with an 80 ms one-pole. The
    window length is fixed in samples (about 93 ms at 44.1 kHz). The mean and
    mean square come from two running sums updated per sample, so the cost per
    sample does not depend on the window. The sums are kept in double precision
    and summed afresh from the window once per pass through it: the reading then
    depends only on the envelope in the window, never on what was played before
    (hours of playing, or a burst far above full scale, would otherwise leave
    rounding errors in the sums larger than a quiet note's variance). */
class SteadinessMeter
{
public:
    static constexpr int windowLength = 4096;

    void prepare (double sampleRate) noexcept;

    /** Takes the envelope follower's output; returns the new steadiness, 0..1. */
    float processSample (float envelope) noexcept
    {
        const auto slot = static_cast<std::size_t> (writeIndex);
        const float old = history[slot];
        history[slot] = envelope;
        writeIndex = (writeIndex + 1) & (windowLength - 1);

        if (writeIndex == 0)
        {
            resum();
        }
        else
        {
            const auto e = static_cast<double> (envelope), o = static_cast<double> (old);
            runningSum += e - o;
            runningSumOfSquares += e * e - o * o; // products of floats are exact in double
        }

        const auto sum = static_cast<float> (runningSum);
        const auto sumOfSquares = static_cast<float> (runningSumOfSquares);
        const float mean = sum * inverseWindowLength;

        if (mean >= silenceFloor)
        {
            // Mean of squares minus square of mean; 2^-24 is 1 / 4096^2.
            float variance = sumOfSquares * inverseWindowLength - sum * sum * inverseWindowLengthSquared;
            // Rounding can make this slightly negative for a constant envelope.
            variance = std::max (variance, 0.0f);

            const float cv = std::sqrt (variance) * (1.0f / (mean + meanGuard));
            const float target = 1.0f - std::min (cv, 1.0f);
            steadiness = steadiness + (1.0f - smoothingCoef) * (target - steadiness);
        }
        else
        {
            // A nearly silent window says nothing about steadiness: fall towards 0
            // with the same time constant instead of dividing by a tiny mean.
            steadiness = steadiness * smoothingCoef;
        }

        return steadiness;
    }

    /** Envelope values of one resting value in a row after which the window holds only that
        value and its sums have been taken afresh from it: from then on the sums stay as they are. */
    static constexpr int samplesToSettle = 2 * windowLength;
    /** A window whose mean envelope is below this is read as silence: the steadiness then
        falls towards 0 whatever the signal does, so it says nothing about the note. */
    static constexpr float silenceFloor = 0.001f;

    /** True when the reading has fallen to exactly 0. If the meter has also been fed one
        resting envelope value, a tiny one, samplesToSettle times in a row, more of it changes
        nothing but the write position: skipResting. */
    bool isAtRest() const noexcept { return steadiness == 0.0f; }

    /** What numSamples more of the resting envelope value do to a meter at rest. */
    void skipResting (int numSamples) noexcept { writeIndex = (writeIndex + numSamples) & (windowLength - 1); }

    float getSmoothingCoef() const noexcept { return smoothingCoef; }
    float getSteadiness() const noexcept { return steadiness; }

private:
    /** Both sums taken afresh from the window, oldest sample first. */
    void resum() noexcept
    {
        double sum = 0.0, sumOfSquares = 0.0;
        for (const float x : history)
        {
            const auto e = static_cast<double> (x);
            sum += e;
            sumOfSquares += e * e;
        }
        runningSum = sum;
        runningSumOfSquares = sumOfSquares;
    }

    static constexpr float inverseWindowLength = 1.0f / 4096.0f;
    static constexpr float inverseWindowLengthSquared = 1.0f / 16777216.0f; // 2^-24
    static constexpr float meanGuard = 1.0e-6f;

    std::array<float, windowLength> history {};
    std::int32_t writeIndex = 0;
    double runningSum = 0.0;
    double runningSumOfSquares = 0.0;
    float steadiness = 0.0f;
    float smoothingCoef = 0.0f;
};

} // namespace squalion
