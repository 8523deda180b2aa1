#pragma once

#include <cmath>

namespace squalion
{

/** A value that moves to each new target in a straight line over a fixed number of samples,
    so that a control that jumps never steps the signal it scales.

    It takes exactly the framework's linear smoothing steps: reset sets the number of steps
    (seconds x rate, truncated) and holds the target; a new target starts a ramp from the
    current value with step (target - current) / steps; each sample adds the step, and the
    last one lands exactly on the target. Single precision. */
class LinearRamp
{
public:
    /** The ramp length from a sample rate and seconds; keeps the target, stops any ramp. */
    void reset (double sampleRate, double rampSeconds) noexcept { reset (static_cast<int> (std::floor (rampSeconds * sampleRate))); }

    /** The ramp length in samples (none for 0 or less); keeps the target, stops any ramp. */
    void reset (int numSteps) noexcept
    {
        stepsToTarget = numSteps;
        setCurrentAndTargetValue (target);
    }

    /** Jumps to the value, no ramp. */
    void setCurrentAndTargetValue (float value) noexcept
    {
        target = current = value;
        countdown = 0;
    }

    /** Starts a ramp from where the value stands to this target (the same target changes nothing). */
    void setTargetValue (float value) noexcept
    {
        if (value == target)
            return;
        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (value);
            return;
        }
        target = value;
        countdown = stepsToTarget;
        step = (target - current) / static_cast<float> (countdown);
    }

    /** The value for the next sample. */
    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;
        --countdown;
        if (countdown > 0)
            current += step;
        else
            current = target;
        return current;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }

private:
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int countdown = 0;
    int stepsToTarget = 0;
};

} // namespace squalion
