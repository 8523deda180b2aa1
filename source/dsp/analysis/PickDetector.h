#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace squalion
{

/** Recognises picked notes and sudden note releases and turns them into a duck
    gain for the generated feedback.

    Per sample it watches two things: transients in the input high-passed at
    2 kHz (a fast 1 ms / 20 ms envelope jumping above twice a 100 ms average),
    and the peak of the raw input per 5 ms chunk, whose 16-chunk (80 ms) history
    reveals a release when the newest 15 ms fall 12 dB below the 80 ms peak.
    It also counts the time since the last strum, however soon after the one
    before: the pick's scrape above 6 kHz jumping to 2.5 times its recent low.
    Per block it combines these with the block's envelope level, its steadiness
    and the gate level into the onset and release flags, a "recent event" flag
    (an event within the last 220 ms) and a duck ramp from duckStart to duckEnd. */
class PickDetector
{
public:
    void prepare (double sampleRate) noexcept;

    /** Every mono input sample, in order, before processBlock of the same block. */
    void processSample (float x) noexcept
    {
        // Two one-pole high-pass stages in series, 2 kHz each.
        const float h1 = highPassCoef * (highPass1 + x - previousInput);
        previousInput = x;
        const float h2 = highPassCoef * (highPass2 + h1 - highPass1);
        highPass1 = h1;
        highPass2 = h2;

        const float rectified = std::abs (h2);
        fastEnvelope += (rectified - fastEnvelope) * (rectified > fastEnvelope ? fastAttackCoef : fastReleaseCoef);
        slowEnvelope += (fastEnvelope - slowEnvelope) * slowCoef;

        sinceOnset = std::min (sinceOnset + 1, refractorySamples);

        // Every strum, however soon after the last: the pick's scrape above 6 kHz, where it
        // stands far above the partials of strings still ringing (which, beating, swell and
        // dip by more than a soft strum adds at 2 kHz). A jump of its fast envelope over its
        // own recent low, which neither the onset's re-arming nor a 100 ms average keeps up
        // with when strums come several a second.
        const float s1 = strumHighPassCoef * (strumHighPass1 + x - strumPreviousInput);
        strumPreviousInput = x;
        const float s2 = strumHighPassCoef * (strumHighPass2 + s1 - strumHighPass1);
        strumHighPass1 = s1;
        strumHighPass2 = s2;
        const float scrape = std::abs (s2);
        strumFast += (scrape - strumFast) * (scrape > strumFast ? fastAttackCoef : fastReleaseCoef);
        strumSlow += (strumFast - strumSlow) * slowCoef;
        strumFloor += (strumFast - strumFloor) * (strumFast < strumFloor ? 1.0f : floorRiseCoef);
        if (strumFast > onsetFloor && strumFast > transientRatio * strumFloor && strumFast > transientAboveSlow * strumSlow)
            sinceTransient = 0;
        else
            sinceTransient = std::min (sinceTransient + 1, transientMemorySamples);

        // After a transient the detector stays disarmed until the transient has calmed.
        if (! armed && fastEnvelope < rearmRatio * slowEnvelope)
            armed = true;

        if (armed
            && sinceOnset >= refractorySamples
            && fastEnvelope > onsetFloor
            && fastEnvelope > onsetRatio * slowEnvelope)
        {
            onsetPending = true;
            armed = false;
            sinceOnset = 0;
            sinceOnsetForDecay = 0;
        }

        sinceOnsetForDecay = std::min (sinceOnsetForDecay + 1, decayHoldSamples);

        chunkPeak = std::max (std::abs (x), chunkPeak);

        if (++chunkCount >= chunkLength)
            finishChunk();
    }

    /** Once per block: level is the block's largest envelope value, steadiness the
        meter's value after the last sample, gateLevel the linear gate threshold. */
    void processBlock (float level, float steadiness, float gateLevel, int numSamples) noexcept;

    /** Sets both ends of the duck ramp to 1 (no ducking in this block). */
    void resetDuck() noexcept;

    /** Keeps the duck from recovering in this block (its end no higher than its start): a
        decaying tone must only fall. Ducking further still goes on. */
    void holdDuckRecovery() noexcept { duckEnd = std::min (duckEnd, duckStart); }

    /** True when a silent sample would change nothing but the timers and the chunk position:
        the high-pass filters and the chunk in progress at 0, both envelopes where a step of
        silence leaves them (with denormals flushed that is a little above 0), no re-arming and
        no transient to come, no event pending. If the chunk history holds only zeros too
        (samplesToForget() zero samples in a row), skipZeros does what silence would do. */
    bool isAtRest() const noexcept
    {
        return previousInput == 0.0f && highPass1 == 0.0f && highPass2 == 0.0f && chunkPeak == 0.0f
               && fastEnvelope + (0.0f - fastEnvelope) * fastReleaseCoef == fastEnvelope
               && slowEnvelope + (fastEnvelope - slowEnvelope) * slowCoef == slowEnvelope
               && strumPreviousInput == 0.0f && strumHighPass1 == 0.0f && strumHighPass2 == 0.0f
               && strumFast + (0.0f - strumFast) * fastReleaseCoef == strumFast
               && strumSlow + (strumFast - strumSlow) * slowCoef == strumSlow
               && strumFloor == strumFast
               && ! (strumFast > onsetFloor && strumFast > transientRatio * strumFloor && strumFast > transientAboveSlow * strumSlow)
               && (armed || ! (fastEnvelope < rearmRatio * slowEnvelope))
               && ! (fastEnvelope > onsetFloor && fastEnvelope > onsetRatio * slowEnvelope)
               && ! onsetPending && ! decayPending;
    }

    /** Zero samples after which every chunk in the history is a chunk of zeros. */
    int samplesToForget() const noexcept { return (historyLength + 1) * chunkLength; }

    /** What numSamples zero samples do to a detector at rest with a history of zeros: no
        transient and no release (an envelope of 0 is below every floor), the timers run on
        and the chunks follow each other. */
    void skipZeros (int numSamples) noexcept
    {
        sinceOnset = static_cast<std::int32_t> (std::min<std::int64_t> (static_cast<std::int64_t> (sinceOnset) + numSamples, refractorySamples));
        sinceOnsetForDecay = static_cast<std::int32_t> (std::min<std::int64_t> (static_cast<std::int64_t> (sinceOnsetForDecay) + numSamples, decayHoldSamples));
        sinceTransient = static_cast<std::int32_t> (std::min<std::int64_t> (static_cast<std::int64_t> (sinceTransient) + numSamples, transientMemorySamples));
        const auto samples = static_cast<std::int64_t> (chunkCount) + numSamples;
        chunkCount = static_cast<std::int32_t> (samples % chunkLength);
        historyIndex = static_cast<std::int32_t> ((historyIndex + samples / chunkLength) % historyLength);
    }

    /** Samples since the high-passed input last jumped above twice its 100 ms average (a pick,
        a strum, however soon after the last one), counted up to about a second. */
    std::int32_t getSamplesSinceTransient() const noexcept { return sinceTransient; }

    bool isPickOnset() const noexcept { return pickOnset; }
    bool isPickRelease() const noexcept { return pickRelease; }
    bool isRecentEvent() const noexcept { return recentEvent; }
    float getDuckStart() const noexcept { return duckStart; }
    float getDuckEnd() const noexcept { return duckEnd; }

    bool isArmed() const noexcept { return armed; }
    float getHighPassCoef() const noexcept { return highPassCoef; }
    float getFastAttackCoef() const noexcept { return fastAttackCoef; }
    float getFastReleaseCoef() const noexcept { return fastReleaseCoef; }
    float getSlowCoef() const noexcept { return slowCoef; }
    std::int32_t getRefractorySamples() const noexcept { return refractorySamples; }
    std::int32_t getChunkLength() const noexcept { return chunkLength; }
    std::int32_t getDecayHoldSamples() const noexcept { return decayHoldSamples; }
    std::int32_t getQuietSamples() const noexcept { return quietSamples; }
    std::int32_t getRecentWindowSamples() const noexcept { return recentWindowSamples; }

    static constexpr int historyLength = 16; // chunks of 5 ms: 80 ms
    static constexpr int recentChunks = 3; // the newest 15 ms

private:
    static constexpr float onsetRatio = 2.0f; // fast over slow envelope for a transient
    static constexpr float rearmRatio = 1.4f; // fast over slow envelope below which it re-arms
    static constexpr float transientRatio = 2.5f; // the scrape's fast envelope over its recent low for a strum
    static constexpr float transientAboveSlow = 0.5f; // and over its 100 ms average
    static constexpr float jumpSettleRatio = 1.5f; // block level over slow block level below which a level jump has ended
    static constexpr float releaseRatio = 0.25f; // newest 15 ms peak under 80 ms peak: a 12 dB fall

    /** Stores a finished 5 ms chunk peak and looks for a release. */
    void finishChunk() noexcept
    {
        chunkCount = 0;
        peakHistory[static_cast<std::size_t> (historyIndex)] = chunkPeak;
        historyIndex = (historyIndex + 1) % historyLength;
        chunkPeak = 0.0f;

        float overall = 0.0f;
        for (const float peak : peakHistory)
            overall = std::max (overall, peak);

        float recent = 0.0f;
        for (int i = 1; i <= recentChunks; ++i)
            recent = std::max (recent, peakHistory[static_cast<std::size_t> ((historyIndex - i + historyLength) % historyLength)]);

        if (sinceOnsetForDecay >= decayHoldSamples && overall > decayFloor && recent < releaseRatio * overall)
            decayPending = true;
    }

    double sampleRate = 44100.0;
    float blockLevel = 0.0f;
    bool wasAbove = false;
    float highPassCoef = 0.0f;
    float previousInput = 0.0f;
    float highPass1 = 0.0f;
    float highPass2 = 0.0f;
    float fastAttackCoef = 0.0f;
    float fastReleaseCoef = 0.0f;
    float slowCoef = 0.0f;
    float fastEnvelope = 0.0f;
    float slowEnvelope = 0.0f;
    float strumHighPassCoef = 0.0f;
    float strumPreviousInput = 0.0f;
    float strumHighPass1 = 0.0f;
    float strumHighPass2 = 0.0f;
    float strumFast = 0.0f;
    float strumSlow = 0.0f;
    float floorRiseCoef = 0.0f;
    float strumFloor = 0.0f; // follows strumFast down at once and up over 10 ms
    float onsetFloor = 0.0005f;
    bool armed = true;
    std::int32_t refractorySamples = 1;
    std::int32_t sinceOnset = 1;
    bool onsetPending = false;
    std::int32_t transientMemorySamples = 1;
    std::int32_t sinceTransient = 1;
    std::array<float, historyLength> peakHistory {};
    std::int32_t historyIndex = 0;
    std::int32_t chunkLength = 1;
    std::int32_t chunkCount = 0;
    float chunkPeak = 0.0f;
    float decayFloor = 0.005f;
    std::int32_t decayHoldSamples = 1;
    std::int32_t sinceOnsetForDecay = 1;
    bool decayPending = false;
    std::int32_t quietSamples = 0;
    std::int32_t recentWindowSamples = 0;
    bool recentEvent = false;
    bool pickOnset = false;
    bool pickRelease = false;
    float duckStart = 1.0f;
    float duckEnd = 1.0f;
};

} // namespace squalion
