#include "PickDetector.h"
#include "dsp/common/EngineMaths.h"

#include "SteadinessMeter.h"

namespace squalion
{

namespace
{
    constexpr float twoPi = 6.2831855f;
    constexpr float highPassHz = 2000.0f;
    constexpr float strumHighPassHz = 6000.0f;
    constexpr float fastAttackRateHz = 1000.0f; // 1 ms
    constexpr float fastReleaseRateHz = 50.0f; // 20 ms
    constexpr float slowRateHz = 10.0f; // 100 ms
    constexpr float floorRiseRateHz = 100.0f; // 10 ms

    // Timer lengths in seconds. They are single-precision constants widened to
    // double, which lands just below the decimal value: 40 ms gives 1763 samples
    // at 44.1 kHz, not 1764.
    constexpr float refractorySeconds = 0.04f;
    constexpr float chunkSeconds = 0.005f;
    constexpr float decayHoldSeconds = 0.11f;
    constexpr float recentWindowSeconds = 0.22f;
    constexpr double quietLimitSeconds = 10.0;

    constexpr float initialOnsetFloor = 0.0005f;
    constexpr float initialDecayFloor = 0.005f;
    constexpr float onsetFloorPerGate = 0.05f;
    constexpr float unsteadyBelow = 0.15f;
    constexpr float unsteadyLevelFloor = 2.0f * SteadinessMeter::silenceFloor;
    constexpr float blockLevelRiseSeconds = 0.35f;
    constexpr float duckRecoverSeconds = 0.5f;
    constexpr float duckFallSeconds = 0.045f;

    std::int32_t truncatedSamples (double sampleRate, double seconds) noexcept
    {
        return static_cast<std::int32_t> (sampleRate * seconds);
    }
} // namespace

void PickDetector::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    const auto fs = static_cast<float> (sampleRate);

    blockLevel = 0.0f;
    wasAbove = false;

    highPassCoef = maths::expf (-twoPi * highPassHz / fs);
    previousInput = 0.0f;
    highPass1 = 0.0f;
    highPass2 = 0.0f;

    fastAttackCoef = 1.0f - maths::expf (-fastAttackRateHz / fs);
    fastReleaseCoef = 1.0f - maths::expf (-fastReleaseRateHz / fs);
    slowCoef = 1.0f - maths::expf (-slowRateHz / fs);
    // Below a 6 kHz corner's reach at low rates the filter still passes the scrape's top.
    strumHighPassCoef = maths::expf (-twoPi * std::min (strumHighPassHz, 0.3f * fs) / fs);
    strumPreviousInput = 0.0f;
    strumHighPass1 = 0.0f;
    strumHighPass2 = 0.0f;
    strumFast = 0.0f;
    strumSlow = 0.0f;
    floorRiseCoef = 1.0f - maths::expf (-floorRiseRateHz / fs);
    strumFloor = 0.0f;
    fastEnvelope = 0.0f;
    slowEnvelope = 0.0f;

    onsetFloor = initialOnsetFloor;
    armed = true;
    // The timers start saturated so that the very first samples may give an onset or a release.
    refractorySamples = std::max (1, truncatedSamples (sampleRate, static_cast<double> (refractorySeconds)));
    sinceOnset = refractorySamples;
    onsetPending = false;
    transientMemorySamples = std::max (1, truncatedSamples (sampleRate, 1.0));
    sinceTransient = transientMemorySamples;

    peakHistory.fill (0.0f);
    historyIndex = 0;
    chunkLength = std::max (1, static_cast<std::int32_t> (std::round (sampleRate * static_cast<double> (chunkSeconds))));
    chunkCount = 0;
    chunkPeak = 0.0f;

    decayFloor = initialDecayFloor;
    decayHoldSamples = std::max (1, truncatedSamples (sampleRate, static_cast<double> (decayHoldSeconds)));
    sinceOnsetForDecay = decayHoldSamples;
    decayPending = false;

    quietSamples = truncatedSamples (sampleRate, quietLimitSeconds);
    recentWindowSamples = truncatedSamples (sampleRate, static_cast<double> (recentWindowSeconds));
    recentEvent = false;
    pickOnset = false;
    pickRelease = false;
    duckStart = 1.0f;
    duckEnd = 1.0f;
}

void PickDetector::processBlock (float level, float steadiness, float gateLevel, int numSamples) noexcept
{
    const auto fs = static_cast<float> (sampleRate);
    const auto n = static_cast<float> (numSamples);

    // A per-sample transient only counts when the block is louder than half the
    // gate; a level jump counts on its rising edge only.
    const float half = 0.5f * gateLevel;
    const bool jump = level > 2.0f * blockLevel && level > half;
    pickOnset = (onsetPending && level > half) || (jump && ! wasAbove);
    // Once a jump has fired it stays "above" until the level has settled below 1.5 times the
    // slow block level: while that level climbs towards a ringing note, the block maximum
    // ripples around the 2x threshold about 240 ms after the pick, and without this margin
    // small blocks would read the ripple as a second pick.
    wasAbove = jump || (wasAbove && level > jumpSettleRatio * blockLevel);

    if (decayPending && ! pickOnset)
    {
        pickRelease = true;
    }
    else
    {
        pickRelease = false;
        if (pickOnset)
            sinceOnsetForDecay = 0;
    }
    onsetPending = false;
    decayPending = false;

    // The floors follow the gate and apply from the next block's samples on.
    decayFloor = half;
    onsetFloor = onsetFloorPerGate * gateLevel;

    // A loud block whose envelope is not steady (strumming, a scrape). Within 6 dB of the level
    // the steadiness meter reads as silence its reading has fallen for want of signal, not
    // because the note is unsteady: a quiet tail is never an event.
    const bool unsteady = level > half && level > unsteadyLevelFloor && steadiness < unsteadyBelow;

    // Falls at once, rises with 350 ms.
    if (level >= blockLevel)
        blockLevel += (level - blockLevel) * (1.0f - maths::expf (-n / (blockLevelRiseSeconds * fs)));
    else
        blockLevel = level;

    const std::int32_t quietLimit = truncatedSamples (sampleRate, quietLimitSeconds);
    if (pickOnset || unsteady || pickRelease)
        quietSamples = 0;
    else
        quietSamples = std::min (quietSamples + numSamples, quietLimit);

    recentEvent = quietSamples < recentWindowSamples;

    // Duck within 45 ms of an event, recover with 0.5 s once events stop.
    const float target = recentEvent ? 0.0f : 1.0f;
    const float tau = target >= duckEnd ? duckRecoverSeconds : duckFallSeconds;
    duckStart = duckEnd;
    duckEnd = target + (duckEnd - target) * maths::expf (-n / (tau * fs));
}

void PickDetector::resetDuck() noexcept
{
    duckStart = 1.0f;
    duckEnd = 1.0f;
}

} // namespace squalion
