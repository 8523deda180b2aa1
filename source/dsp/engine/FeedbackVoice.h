#pragma once

#include "EngineState.h"
#include "FeedbackController.h"
#include "ResonatorBank.h"
#include "dsp/common/EngineMaths.h"
#include "dsp/common/LinearRamp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace squalion
{

/** Generates the feedback tone, one sample per input sample.

    A small self-oscillating loop: the dry guitar, scaled by the amplitude the
    controller asks for, excites the resonator bank tuned to the locked note; the
    bank's output passes a 20 Hz DC blocker and a soft tanh saturator and is fed
    back with an adaptive loop gain. An automatic gain control moves the loop gain
    so the output envelope tracks 0.35 x the requested amplitude, which lets the
    tone sustain by itself. A growl term adds second-order distortion, slow random
    drift moves pitch and level a little (wander) and the bank glides to the
    target with a time set by stability.

    The voice has no state machine of its own: it follows the controller. */
class FeedbackVoice
{
public:
    void prepare (double newSampleRate) noexcept;

    /** growl and wander are the 0..1 parameters, read once per block. A new growl ramps in
        over 20 ms, sample by sample (a jump would click); wander's moves glide in the bank. */
    void setGrowlAndWander (float growl, float newWander) noexcept;

    /** Fade-in time of the voice in seconds; anything below 1 ms counts as 1 ms. */
    void setAttackTime (float seconds) noexcept;

    /** Called once per block after the controller's block step. mode is the
        HarmonicMode index; stability (0..1) sets the pitch glide from 5 to 180 ms. */
    void beginBlock (const FeedbackController& controller, std::uint8_t mode, float stability, int numSamples) noexcept;

    /** x is the mono dry input; returns the wet sample before the pick duck. */
    float processSample (float x, const FeedbackController& controller) noexcept
    {
        growlAmount = growlRamp.getNextValue();
        modulationCountdown -= 1;

        if (modulationCountdown <= 0)
            tickModulation();

        const auto state = controller.getState();

        // The voice's own fade-in: it falls back within 20 ms while a new note is
        // being locked and rises over the attack time while blooming.
        if (state == EngineState::Lock)
            bloomRamp = std::max (bloomRamp - static_cast<double> (fadeStep), 0.0);

        const float rampGain = bloomRamp >= 1.0 ? 1.0f : rampGainOf (static_cast<float> (bloomRamp));

        // The fade-in holds while the string has stopped feeding the tone.
        if ((state == EngineState::Bloom || state == EngineState::Sustain) && ! holdingCeiling)
            bloomRamp = std::min (bloomRamp + bloomStep, 1.0);

        if (! controller.isVoiceKill() && state != EngineState::Idle)
            return processDriven (x, controller.getAmplitude(), rampGain);

        return processUndriven (controller.isVoiceKill(), rampGain);
    }

    /** True when the voice's next samples are silent and need no loop: the controller idle,
        and either the voice killed with its fade finished, or its ring-out fallen below the
        silent tail. The drive, the loop gain, the tail level and the last output and output
        envelope then only decay or relax towards their resting values, and the random
        modulation ticks every 5 ms: ringOutSilently does exactly that. */
    bool canRingOutSilently (const FeedbackController& controller) const noexcept
    {
        if (controller.getState() != EngineState::Idle)
            return false;
        return controller.isVoiceKill() ? tailLevel <= 0.0f : tailLevel < silentTail;
    }

    /** True when silent ring-out samples would change nothing but the modulation and the growl ramp. */
    bool isAtRest() const noexcept
    {
        return drive == 0.0f && tailLevel <= 0.0f && lastOutput == 0.0f && outputEnvelope == 0.0f
               && loopGain + (calmLoopGain - loopGain) * gainRelaxCoef == loopGain;
    }

    /** numSamples samples of a voice that canRingOutSilently: every output sample is 0. */
    void ringOutSilently (int numSamples, bool killed) noexcept
    {
        auto remaining = static_cast<std::int64_t> (numSamples);
        while (remaining >= modulationCountdown)
        {
            remaining -= modulationCountdown;
            tickModulation(); // counts down from modulationInterval again
        }
        modulationCountdown -= static_cast<std::int32_t> (remaining);

        // The growl ramp steps on as it would, one sample at a time.
        for (int i = 0; i < numSamples && growlRamp.isSmoothing(); ++i)
            growlAmount = growlRamp.getNextValue();

        if (isAtRest())
            return;

        // The undriven sample's own steps, in its order, without the loop it does not run.
        for (int i = 0; i < numSamples; ++i)
        {
            drive *= driveCoef;
            loopGain += (calmLoopGain - loopGain) * gainRelaxCoef;
            if (! killed)
            {
                tailLevel *= tailCoef;
                lastOutput *= 0.99f;
                outputEnvelope *= 0.999f;
            }
        }
    }

    /** Once the controller is idle the tone rings out with this time constant, and stops, exactly
        0, when its level has fallen below silentTail of the driven tone's. */
    static constexpr float ringOutSeconds = 0.12f;
    static constexpr float silentTail = 1.0e-4f;

    float getLoopGain() const noexcept { return loopGain; }
    /** Current (gliding) base frequency in Hz; 0 while no note is locked. */
    float getBaseHz() const noexcept { return baseHz; }
    /** 1 while driven; fades the ring-out after the controller lets go. */
    float getTailLevel() const noexcept { return tailLevel; }
    double getBloomRamp() const noexcept { return bloomRamp; }
    /** The previous saturated loop output, the value fed back (bounded by +-1.5). */
    float getLastOutput() const noexcept { return lastOutput; }
    float getOutputEnvelope() const noexcept { return outputEnvelope; }
    float getAmplitudeWobble() const noexcept { return amplitudeWobble; }
    /** Samples per modulation tick (5 ms). */
    int getModulationInterval() const noexcept { return modulationInterval; }
    const ResonatorBank& getBank() const noexcept { return bank; }

private:
    static constexpr float rampExponent = 1.6611296f; // the controller's bloom curve
    static constexpr float maxLoopGain = 1.35f;
    static constexpr float calmLoopGain = 0.85f;

    void tickModulation() noexcept;

    /** clamp(ramp, 0, 1)^rampExponent. The ramp holds in most states (and sits at 0 until a
        note blooms), so the last power is kept and computed again only for a new ramp value. */
    float rampGainOf (float ramp) noexcept
    {
        const float clamped = std::clamp (ramp, 0.0f, 1.0f);
        if (clamped != lastRampValue)
        {
            lastRampValue = clamped;
            lastRampGain = maths::powf (clamped, rampExponent);
        }
        return lastRampGain;
    }

    void retuneBank() noexcept;
    void holdDecayCeiling (const FeedbackController& controller) noexcept;
    void finishAfterKill() noexcept;

    /** DC blocker, saturator and output envelope, shared by the driven and the
        free-running loop. Leaves the saturated sample in lastOutput and returns
        ((sq - squareMean) * growlAmount + out) * 1.5; envelopeStep receives the
        change of the envelope. */
    float shapeLoopOutput (float y, float& envelopeStep) noexcept
    {
        const float h = y - dcInput + dcCoef * dcOutput;
        dcInput = y;
        dcOutput = h;

        // 1.5 tanh(2h/3): unity slope at 0, bounded by +-1.5.
        const float t = maths::tanhf (h * 2.0f / 3.0f);
        const float out = 1.5f * t;

        envelopeStep = (std::abs (out) - outputEnvelope) * envelopeCoef;
        outputEnvelope += envelopeStep;

        // The squared output minus its running mean: second-order growl without DC.
        const float sq = 2.25f * (t * t);
        squareMean += (sq - squareMean) * (1.0f - dcCoef);
        lastOutput = out;

        return ((sq - squareMean) * growlAmount + out) * 1.5f;
    }

    float processDriven (float x, float amplitude, float rampGain) noexcept
    {
        drive += (amplitude - drive) * (1.0f - driveCoef);
        tailLevel = 1.0f;

        const float excitation = 0.5f * x * drive + loopGain * lastOutput;
        const float target = std::min (drive * 0.35f * amplitudeWobble, envelopeCeiling);
        const float y = bank.processSample (excitation);

        float envelopeStep = 0.0f;
        const float shaped = shapeLoopOutput (y, envelopeStep);

        // Rise slowly, fall faster; the envelope-step term damps the control
        // against fast envelope changes.
        const float error = target - outputEnvelope;
        const float rate = error > 0.0f ? gainRiseRate : gainFallRate;
        loopGain = std::clamp (loopGain + error * rate - 0.9f * envelopeStep, 0.0f, maxLoopGain);

        return shaped * rampGain;
    }

    float processUndriven (bool killed, float rampGain) noexcept
    {
        drive *= driveCoef;
        loopGain += (calmLoopGain - loopGain) * gainRelaxCoef;

        if (killed)
        {
            if (tailLevel <= 0.0f)
                return 0.0f;

            // A kill fades the tone out linearly within 20 ms, then resets.
            tailLevel = std::max (tailLevel - fadeStep, 0.0f);
            loopGain = std::min (loopGain, calmLoopGain);

            if (tailLevel <= 0.0f)
            {
                finishAfterKill();
                return 0.0f;
            }
        }
        else
        {
            // Controller idle: ring out with a 0.12 s time constant.
            tailLevel *= tailCoef;

            if (tailLevel < silentTail)
            {
                lastOutput *= 0.99f;
                outputEnvelope *= 0.999f;
                return 0.0f;
            }
        }

        // Free-running: no input and no loop-gain control.
        const float y = bank.processSample (loopGain * lastOutput);
        float envelopeStep = 0.0f;
        return shapeLoopOutput (y, envelopeStep) * tailLevel * rampGain;
    }

    ResonatorBank bank;
    double sampleRate = 44100.0;
    float drive = 0.0f;
    float driveCoef = 0.98f;
    float baseHz = 0.0f;
    std::int32_t serialSeen = 0;
    float previousHz = 0.0f;
    float loopGain = 0.9f;
    float gainRiseRate = 0.0f;
    float gainFallRate = 0.0f;
    float gainRelaxCoef = 0.0f;
    float envelopeCoef = 0.0f;
    float outputEnvelope = 0.0f;
    float lastOutput = 0.0f;
    float growlAmount = 0.0f; // this sample's, from the ramp
    LinearRamp growlRamp;
    bool growlSet = false; // the first growl after preparing takes effect at once
    float squareMean = 0.0f;
    float dcInput = 0.0f;
    float dcOutput = 0.0f;
    float dcCoef = 0.995f;
    float tailLevel = 0.0f;
    float tailCoef = 0.0f;
    float fadeStep = 0.0f;
    double bloomRamp = 0.0;
    double bloomStep = 0.0;
    float attackSeconds = 1.5f;
    std::uint8_t harmonicMode = 0;
    std::int32_t modulationInterval = 1;
    std::int32_t modulationCountdown = 1;
    float driftCoef = 0.0f;
    float wobbleCoef = 0.0f;
    float wander = 0.0f;
    float drift = 0.0f;
    float wobble = 0.0f;
    float amplitudeWobble = 1.0f;
    std::uint32_t randomState = 0x51ED270Bu;
    float lastRampValue = -1.0f; // no ramp is negative: the first call computes its power
    float lastRampGain = 0.0f;
    // While the controller decays (or the input is quiet), the loop's envelope may only fall:
    // its target is held below the envelope it had then, scaled down as the controller's
    // amplitude falls.
    bool holdingCeiling = false;
    float decayAmplitude = 0.0f; // the controller's amplitude the ceiling was last scaled for
    float envelopeCeiling = std::numeric_limits<float>::max();
    float glideStability = 0.0f; // the stability and block length glideStep was computed for
    int glideSamples = -1;
    float glideStep = 0.0f;
};

} // namespace squalion
