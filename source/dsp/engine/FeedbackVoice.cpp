#include "FeedbackVoice.h"
#include "dsp/common/EngineMaths.h"

#include "dsp/common/MinStdRandom.h"

namespace squalion
{

namespace
{
    constexpr float twoPi = 6.28318530717959f;
    constexpr float minAttackSeconds = 0.001f;
    constexpr double modulationTickSeconds = 0.005;
    constexpr std::uint32_t randomSeed = 0x51ED270Bu;
    constexpr float sameNoteCents = 60.0f;

    // The glide time constant is 5 ms x 36^stability: 5, 30 and 180 ms at
    // stability 0, 0.5 and 1. The base is the single-precision value one step
    // above 36 (bits 0x42100001); golden renders depend on it.
    constexpr float glideBaseSeconds = 0.005f;
    constexpr float glideBase = 36.0000038f;

    // A jump of the growl control moves its amount in a straight line over 20 ms.
    constexpr double growlRampSeconds = 0.02;

    // Pitch drift moves the bank by up to 10 cents at full wander (octaves = drift / 120).
    constexpr float driftDivisor = 120.0f;

    // While the tone may only fall, its ceiling follows the loop's envelope down but leaves it
    // this much ripple (about 0.5 dB).
    constexpr float ceilingRipple = 1.06f;
} // namespace

void FeedbackVoice::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    drive = 0.0f;
    outputEnvelope = 0.0f;
    lastOutput = 0.0f;
    baseHz = 0.0f;
    serialSeen = 0;
    previousHz = 0.0f;
    dcInput = 0.0f;
    dcOutput = 0.0f;
    drift = 0.0f;
    wobble = 0.0f;
    amplitudeWobble = 1.0f;
    squareMean = 0.0f;
    randomState = randomSeed;
    tailLevel = 0.0f;
    bloomRamp = 0.0;
    loopGain = calmLoopGain;
    glideSamples = -1; // the glide step depends on the sample rate
    holdingCeiling = false;
    decayAmplitude = 0.0f;
    envelopeCeiling = std::numeric_limits<float>::max();
    growlRamp.reset (sampleRate, growlRampSeconds);
    growlSet = false;

    const auto fs = static_cast<float> (sampleRate);

    modulationInterval = std::max (1, static_cast<int> (std::round (sampleRate * modulationTickSeconds)));
    modulationCountdown = modulationInterval;
    const auto tick = static_cast<float> (modulationInterval);
    driftCoef = 1.0f - maths::expf (-tick / (0.7f * fs)); // 0.7 s
    wobbleCoef = 1.0f - maths::expf (-tick / (1.5f * fs)); // 1.5 s

    driveCoef = maths::expf (-1.0f / (0.005f * fs)); // 5 ms
    gainRiseRate = 3.0f / fs;
    gainFallRate = 10.0f / fs;
    envelopeCoef = 1.0f - maths::expf (-1.0f / (0.01f * fs)); // 10 ms
    dcCoef = maths::expf (-twoPi * 20.0f / fs); // 20 Hz
    gainRelaxCoef = 1.0f - maths::expf (-1.0f / fs); // 1 s
    tailCoef = maths::expf (-1.0f / (ringOutSeconds * fs));
    fadeStep = 50.0f / fs; // 20 ms from 1 to 0

    setAttackTime (attackSeconds);

    bank.prepare (sampleRate);
    // The bank's filters sit in this voice's loop: after them the DC blocker, the saturator
    // (no phase) and one sample of delay back to the input.
    bank.setLoop (dcCoef);
}

void FeedbackVoice::setGrowlAndWander (float growl, float newWander) noexcept
{
    const float amount = 0.9f * std::clamp (growl, 0.0f, 1.0f);
    if (growlSet)
    {
        growlRamp.setTargetValue (amount);
    }
    else
    {
        growlRamp.setCurrentAndTargetValue (amount);
        growlAmount = amount;
        growlSet = true;
    }
    wander = std::clamp (newWander, 0.0f, 1.0f);
    bank.setWander (wander);
}

void FeedbackVoice::setAttackTime (float seconds) noexcept
{
    attackSeconds = std::max (seconds, minAttackSeconds);
    bloomStep = 1.0 / (static_cast<double> (attackSeconds) * sampleRate);
}

void FeedbackVoice::beginBlock (const FeedbackController& controller, std::uint8_t mode, float stability, int numSamples) noexcept
{
    harmonicMode = mode;
    holdDecayCeiling (controller);

    if (! controller.isLocked())
    {
        baseHz = 0.0f;
        return;
    }

    const float target = controller.getTargetHz();

    if (controller.getNoteSerial() != serialSeen)
    {
        // A new note: retune at once, no glide.
        baseHz = target;
        serialSeen = controller.getNoteSerial();
        bank.resetOctaves();

        // The same note picked again keeps its loop; a different one starts calm.
        const bool sameNote = previousHz > 0.0f && std::abs (1200.0f * maths::log2f (target / previousHz)) <= sameNoteCents;

        if (! sameNote)
        {
            loopGain = std::min (loopGain, calmLoopGain);
            bank.forgetEnergyHistory();
        }
    }

    if (baseHz > 0.0f)
    {
        // The same stability and block length give the same step: it is kept between blocks.
        if (! (stability == glideStability && numSamples == glideSamples))
        {
            const float tau = glideBaseSeconds * maths::powf (glideBase, std::clamp (stability, 0.0f, 1.0f));
            const auto fs = static_cast<float> (sampleRate);
            glideStep = 1.0f - maths::expf (-static_cast<float> (numSamples) / (tau * fs));
            glideStability = stability;
            glideSamples = numSamples;
        }
        baseHz += (target - baseHz) * glideStep;
    }
    else
    {
        baseHz = target;
    }

    retuneBank();
    previousHz = baseHz;
}

void FeedbackVoice::holdDecayCeiling (const FeedbackController& controller) noexcept
{
    // The tone grows only from a string that still rings: never in Decay, nor while the
    // input lies below the death threshold in Bloom or Sustain.
    const auto state = controller.getState();
    const bool quiet = state == EngineState::Decay || ((state == EngineState::Bloom || state == EngineState::Sustain) && controller.isInputQuiet());
    if (! quiet)
    {
        holdingCeiling = false;
        envelopeCeiling = std::numeric_limits<float>::max();
        return;
    }

    const float amplitude = controller.getAmplitude();
    if (! holdingCeiling)
    {
        // A tone that had not yet grown to its level when the string went quiet does not grow now.
        holdingCeiling = true;
        envelopeCeiling = outputEnvelope;
    }
    else if (decayAmplitude > 0.0f)
    {
        // Falls with the amplitude, and with the loop's own envelope when that falls faster
        // (the ripple of the loop, about 0.5 dB, is left to it): what has fallen stays down.
        envelopeCeiling = std::min (envelopeCeiling * std::min (amplitude / decayAmplitude, 1.0f), outputEnvelope * ceilingRipple);
    }
    decayAmplitude = amplitude;
}

void FeedbackVoice::tickModulation() noexcept
{
    modulationCountdown = modulationInterval;

    const float u1 = MinStdRandom::draw (randomState);
    drift += (u1 - drift) * driftCoef;
    const float u2 = MinStdRandom::draw (randomState);
    wobble += (u2 - wobble) * wobbleCoef;
    amplitudeWobble = 1.0f + wander * 0.25f * wobble;

    bank.updateModulation (modulationInterval);

    if (wander > 0.0f && baseHz > 0.0f)
        retuneBank();
}

void FeedbackVoice::retuneBank() noexcept
{
    bank.tune (baseHz * maths::exp2f (wander * drift / driftDivisor), harmonicMode);
}

void FeedbackVoice::finishAfterKill() noexcept
{
    bank.reset();
    loopGain = calmLoopGain;
    drive = 0.0f;
    outputEnvelope = 0.0f;
    lastOutput = 0.0f;
    previousHz = 0.0f;
    dcInput = 0.0f;
    dcOutput = 0.0f;
    tailLevel = 0.0f;
    bloomRamp = 0.0;
    squareMean = 0.0f;
}

} // namespace squalion
