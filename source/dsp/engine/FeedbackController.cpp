#include "FeedbackController.h"
#include "dsp/common/EngineMaths.h"

#include "dsp/analysis/MainsHum.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace squalion
{

namespace
{
    // Durations in seconds; prepare() truncates sampleRate * seconds to samples.
    constexpr double lockDwellSeconds = 0.06;
    constexpr double stableNeedSeconds = 0.22;
    constexpr double recheckDelaySeconds = 0.1;
    constexpr double recheckTimeoutSeconds = 0.3;
    constexpr double bloomMatureSeconds = 0.5;
    constexpr double retuneWindowSeconds = 0.035;
    constexpr double driftLimitSeconds = 0.4;

    // Pitch confidence needed to use the detected pitch, per purpose.
    constexpr float confidenceForStability = 0.5f;
    constexpr float confidenceForJudging = 0.6f; // drift, re-check, re-bloom
    constexpr float confidenceForFollowing = 0.8f;

    constexpr float sameNoteCents = 60.0f; // octave-folded
    constexpr float followInstantCents = 15.0f;
    constexpr float followCentsPerSecond = 2000.0f;
    constexpr float followMinimumCents = 0.01f;

    // The input's floor (noise and hum) is learned while nothing is played: it follows the
    // level down at once and up by at most this many decibels per second (faster while idle,
    // where a third of a second of hum before the first note is enough).
    constexpr float floorRiseDecibelsPerSecond = 60.0f;
    constexpr float idleFloorRiseDecibelsPerSecond = 200.0f;
    constexpr float quietestFloor = 1.0e-5f; // -100 dBFS: where learning starts from
    // A note is gone within 6 dB of the floor; near the floor (12 dB) its pitch belongs to
    // the hum or the noise and is not judged; a note must stand 12 dB above the floor to lock.
    constexpr float floorDeathMargin = 2.0f;
    constexpr float floorPitchMargin = 4.0f;
    constexpr float floorLockMargin = 2.8f; // 9 dB
    // A note that has sunk this far below its pick (24 dB) and turns into another steady pitch
    // has faded into the hum or the noise under it, not changed into a new note: what is heard
    // now is the floor, and the note decays.
    constexpr float sunkBelowPick = 0.063095734f;
    // Hum under a note often reads as a pitch far below it (a mains frequency, a subharmonic):
    // a note 12 dB below its pick that turns into a pitch below 0.4 of itself has faded into it.
    constexpr float fadedBelowPick = 0.25118864f;
    constexpr float humBelowTarget = 0.4f;

    // A pitch whole octaves from the target (folded within sameNoteCents, unfolded further
    // than half an octave) held this long while the note sounds is the note itself: the
    // detector corrected an octave error, and the target follows.
    constexpr double octaveConfirmSeconds = 0.1;
    constexpr float halfOctaveCents = 600.0f;

    // A note whose level has fallen below half its 250 ms follower is dying away (a staccato
    // note, a muted string: some 10 dB per second or faster) and never locks.
    constexpr float dyingBelowSlowLevel = 0.5f;

    // A chord's chosen partial counts as still while its readings stay this close to their mean;
    // once locked, the chord is heard while the analysis hears a partial this close to the target.
    constexpr float chordStillCents = 1.5f;
    // Strings a few cents apart, or a partial beside a harmonic of mains buzz, beat: the readings
    // of such a chord swing by several cents as strumming makes them swing. Once no strum has
    // been heard for longer than the analysis ring, a chord whose readings stay within this range
    // for chordBeatSeconds is held too.
    constexpr float chordBeatCents = 8.0f;
    constexpr double chordBeatSeconds = 0.3;
    constexpr double chordStrumGapSeconds = 0.25;
    // Strums that follow each other within this much silence are a strumming pattern: a chord
    // then locks only once the next strum is later than the pattern's gap by the margin (the
    // feedback would otherwise bloom between two strums). Transients closer than the cluster
    // are the strings of one strum.
    constexpr double strumPatternSeconds = 0.75;
    constexpr double strumPatternMarginSeconds = 0.05;
    constexpr double strumClusterSeconds = 0.08;
    constexpr float chordSameCents = 25.0f;
    // A re-strummed chord is judged once the chord analysis's 170 ms ring holds only the new
    // strum.
    constexpr double chordRecheckDelaySeconds = 0.2;

    // A pitch this close to a low mains harmonic is hum, not a string.
    constexpr float humCents = 10.0f;

    constexpr float amplitudeExponent = 1.6611296f; // 1 / 0.602: bloom curve
    constexpr float inverseAmplitudeExponent = 0.602f;
    constexpr float thirtyDecibelsDown = 0.031622775f;

    int samplesFor (double sampleRate, double seconds) noexcept
    {
        return static_cast<int> (sampleRate * seconds);
    }

    /** 10^(dB/20), computed as 10 raised to dB * 0.05 in single precision. */
    float decibelsToGain (float decibels) noexcept
    {
        return maths::powf (10.0f, decibels * 0.05f);
    }

    bool isPitchUsable (const AnalysisFrame& frame, float minimumConfidence) noexcept
    {
        return frame.pitchValid && frame.pitchHz > 0.0f && frame.pitchConfidence >= minimumConfidence;
    }

    float centsFrom (float pitchHz, float targetHz) noexcept
    {
        return 1200.0f * maths::log2f (pitchHz / targetHz);
    }

    /** Distance in cents from the target, ignoring whole octaves: a pitch one or
        more octaves away counts as the same note. */
    float octaveFoldedCents (float pitchHz, float targetHz) noexcept
    {
        const float octaves = maths::log2f (pitchHz / targetHz);
        return std::abs (1200.0f * octaves - 1200.0f * std::round (octaves));
    }
} // namespace

void FeedbackController::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;

    state = EngineState::Idle;
    amplitude = 0.0f;
    locked = false;
    targetHz = 0.0f;
    voiceKill = false;
    noteSerial = 0;
    bloomStarted = false;
    bloomRamp = 0.0;
    attackRamp = 0.0;
    slowLevel = 0.0f;
    surge = false;
    stableTimer = 0;
    pitchStable = false;
    referenceLevel = 0.0f;
    blocked = false;
    recheckPending = false;
    recheckTimer = 0;
    bloomTimer = 0;
    retuneTimer = 0;
    decayMinLevel = 0.0f;
    decayLeft = 0.0;
    driftTimer = 0;
    octaveTimer = 0;
    floorLevel = 0.0f;
    onChord = false;
    chordTimer = 0;
    chordStable = false;
    chordMeanHz = 0.0f;
    chordLowHz = chordHighHz = 0.0f;
    chordBeatTimer = 0;
    chordBeatMeanHz = chordBeatLowHz = chordBeatHighHz = 0.0f;
    chordLockHz = 0.0f;
    previousSinceStrum = 0;
    strumGapSamples = 0;
    heldChordHz = 0.0f;
    // Not read before they are set again, but a re-prepare should not carry them over.
    lockTimer = 0;
    quietTimer = 0;
    pitchFast = 0.0f;
    pitchSlow = 0.0f;

    lockDwellSamples = samplesFor (sampleRate, lockDwellSeconds);
    quietLimitSamples = samplesFor (sampleRate, quietLimitSeconds);
    stableNeedSamples = samplesFor (sampleRate, stableNeedSeconds);
    chordBeatNeedSamples = samplesFor (sampleRate, chordBeatSeconds);
    chordStrumGapSamples = samplesFor (sampleRate, chordStrumGapSeconds);
    strumClusterSamples = samplesFor (sampleRate, strumClusterSeconds);
    strumPatternSamples = samplesFor (sampleRate, strumPatternSeconds);
    strumPatternMarginSamples = samplesFor (sampleRate, strumPatternMarginSeconds);
    recheckDelaySamples = samplesFor (sampleRate, recheckDelaySeconds);
    recheckTimeoutSamples = samplesFor (sampleRate, recheckTimeoutSeconds);
    bloomMatureSamples = samplesFor (sampleRate, bloomMatureSeconds);
    retuneWindowSamples = samplesFor (sampleRate, retuneWindowSeconds);
    driftLimitSamples = samplesFor (sampleRate, driftLimitSeconds);
    octaveConfirmSamples = samplesFor (sampleRate, octaveConfirmSeconds);
    chordRecheckDelaySamples = samplesFor (sampleRate, chordRecheckDelaySeconds);
}

void FeedbackController::processBlock (const AnalysisFrame& frame, int numSamples) noexcept
{
    const auto n = numSamples;

    attackStep = static_cast<double> (n) / (static_cast<double> (frame.attackSeconds) * sampleRate);
    decayFactor = maths::expf (-static_cast<float> (n) / (static_cast<float> (sampleRate) * frame.releaseSeconds));
    bloomStarted = false;

    if (frame.pickRelease)
    {
        blocked = true;
        stopAll();
        return;
    }

    if (frame.feedbackAmount <= 0.0f)
    {
        stopAll();
        return;
    }

    steadinessNeed = 0.6f - 0.45f * frame.sensitivity;

    // 250 ms follower of the block level; a level far above it is a fresh attack.
    const auto fs = static_cast<float> (sampleRate);
    slowLevel += (frame.level - slowLevel) * (1.0f - maths::expf (-4.0f * static_cast<float> (n) / fs));
    surge = frame.level > 1.9f * slowLevel && frame.level > 0.5f * frame.gateLevel;
    if (frame.level < 0.5f * frame.gateLevel)
        heldChordHz = 0.0f; // the strings are silent: whatever comes next is new

    handlePick (frame);
    learnFloor (frame, n);
    updatePitchStability (frame, n);
    updateStrumPattern (frame, n);
    updateChordStability (frame, n);
    updateRecheck (frame, n);

    switch (state)
    {
        case EngineState::Idle:
            stepIdle (frame);
            break;
        case EngineState::Listen:
            stepListen (frame);
            break;
        case EngineState::Lock:
            stepLock (frame, n);
            break;
        case EngineState::Bloom:
        case EngineState::Sustain:
            stepBloomOrSustain (frame, n);
            break;
        case EngineState::Decay:
            stepDecay (frame, n);
            break;
    }
}

//==============================================================================
void FeedbackController::enterIdle() noexcept
{
    state = EngineState::Idle;
    quietTimer = 0;
    driftTimer = 0;
    recheckPending = false;
    locked = false;
    onChord = false;
    amplitude = 0.0f;
}

void FeedbackController::enterDecay() noexcept
{
    state = EngineState::Decay;
    decayLeft = maths::log (static_cast<double> (amplitude) / static_cast<double> (silentAmplitude));
    decayMinLevel = std::numeric_limits<float>::max();
    driftTimer = 0;
    recheckPending = false;
    quietTimer = 0;
}

void FeedbackController::dropNote() noexcept
{
    // The pitch moved away (a slide, a far bend, a legato change): listen again. A note that
    // then holds steady locks as a picked one does.
    endNote();
}

void FeedbackController::stopAll() noexcept
{
    voiceKill = true;
    stableTimer = 0;
    enterIdle();
}

void FeedbackController::endNote() noexcept
{
    voiceKill = true;
    amplitude = 0.0f;
    locked = false;
    onChord = false;
    recheckPending = false;

    if (state != EngineState::Idle)
    {
        state = EngineState::Listen;
        quietTimer = 0;
        driftTimer = 0;
    }
}

//==============================================================================
float FeedbackController::deathThreshold (float sensitivity) const noexcept
{
    // 42..54 dB below the reference, never below an absolute floor of -60..-72 dBFS;
    // both deeper for higher sensitivity.
    const float relative = referenceLevel * decibelsToGain (-(deathRelativeDecibels + deathSensitivityDecibels * sensitivity));
    const float absolute = decibelsToGain (-(deathFloorDecibels + deathSensitivityDecibels * sensitivity));
    // Over a noisy or humming input the note is gone once it has sunk to the floor.
    return std::max ({ relative, absolute, floorDeathMargin * floorLevel });
}

bool FeedbackController::inputDied (const AnalysisFrame& frame, int numSamples) noexcept
{
    if (deathThreshold (frame.sensitivity) > frame.level)
    {
        quietTimer += numSamples;
        return quietTimer >= quietLimitSamples;
    }

    quietTimer = 0;
    return false;
}

bool FeedbackController::pitchDrifted (const AnalysisFrame& frame, int numSamples) noexcept
{
    if (! locked || ! isPitchUsable (frame, confidenceForJudging) || nearFloor (frame))
        return false;

    if (octaveFoldedCents (frame.pitchHz, targetHz) > sameNoteCents)
    {
        // A slide or a far bend that has come to rest (its pitch steady for 220 ms) needs no
        // longer wait.
        driftTimer += numSamples;
        return driftTimer >= driftLimitSamples || pitchStable;
    }

    driftTimer = 0;
    return false;
}

bool FeedbackController::chordGone (const AnalysisFrame& frame, int numSamples) noexcept
{
    if (! locked || nearFloor (frame))
        return false;

    // Heard: the chord analysis still chooses the partial, or what is left of the chord is
    // one string with the partial among its harmonics.
    bool heard = chordPartialOnTarget (frame);
    if (! heard && isPitchUsable (frame, confidenceForJudging))
    {
        const float harmonic = std::round (targetHz / frame.pitchHz);
        heard = harmonic >= 1.0f && harmonic <= 16.0f && std::abs (centsFrom (targetHz, harmonic * frame.pitchHz)) <= chordSameCents;
    }
    if (heard)
    {
        driftTimer = 0;
        return false;
    }

    driftTimer += numSamples;
    return driftTimer >= driftLimitSamples;
}

void FeedbackController::followPitch (const AnalysisFrame& frame, int numSamples) noexcept
{
    retuneTimer = std::min (retuneTimer + numSamples, retuneWindowSamples);

    if (! locked || ! isPitchUsable (frame, confidenceForFollowing) || frame.level < 0.01f * referenceLevel || nearFloor (frame))
        return;

    if (followOctave (frame, numSamples))
        return;

    // Bends and vibrato: 15 cents at once plus 2000 cents per second since the
    // last follow, at most 85 cents once the retune window has passed.
    const float cents = std::abs (centsFrom (frame.pitchHz, targetHz));
    const auto secondsSinceFollow = static_cast<float> (static_cast<double> (retuneTimer) / sampleRate);

    if (cents >= followMinimumCents && cents <= followInstantCents + followCentsPerSecond * secondsSinceFollow)
    {
        targetHz = frame.pitchHz;
        locked = frame.pitchValid;
        retuneTimer = 0;
    }
}

bool FeedbackController::nearFloor (const AnalysisFrame& frame) const noexcept
{
    return frame.level < floorPitchMargin * floorLevel;
}

bool FeedbackController::sankIntoFloor (const AnalysisFrame& frame) noexcept
{
    const bool sunk = frame.level < sunkBelowPick * referenceLevel;
    const bool intoHum = frame.level < fadedBelowPick * referenceLevel && frame.pitchHz < humBelowTarget * targetHz;
    if (! (sunk || intoHum))
        return false;

    // The steady pitch the note turned into is the floor's: learn it at once.
    floorLevel = std::max (floorLevel, frame.level);
    driftTimer = 0;
    return true;
}

bool FeedbackController::followOctave (const AnalysisFrame& frame, int numSamples) noexcept
{
    const bool octavesAway = std::abs (centsFrom (frame.pitchHz, targetHz)) > halfOctaveCents
                             && octaveFoldedCents (frame.pitchHz, targetHz) <= sameNoteCents;
    if (! octavesAway)
    {
        octaveTimer = 0;
        return false;
    }

    octaveTimer += numSamples;
    if (octaveTimer < octaveConfirmSamples)
        return true;

    // The same note, read at its right octave now: the tone moves there at once.
    targetHz = frame.pitchHz;
    locked = frame.pitchValid;
    ++noteSerial;
    retuneTimer = 0;
    octaveTimer = 0;
    return true;
}

void FeedbackController::learnFloor (const AnalysisFrame& frame, int numSamples) noexcept
{
    // Never above what the input shows: a quieter block is the floor at most.
    if (frame.level <= floorLevel)
    {
        floorLevel = frame.level;
        return;
    }

    // Nothing is played: the engine is idle below the gate, or the input has sunk 24 dB below the last pick
    // and what pitch it has is not the note's (none at all, or hum far from the target).
    const bool notTheNote = onChord ? ! chordPartialOnTarget (frame)
                                    : (! isPitchUsable (frame, confidenceForStability)
                                       || (locked && octaveFoldedCents (frame.pitchHz, targetHz) > sameNoteCents));
    // Idle, only what stays below the gate counts: a note ringing on after a release is no floor.
    const bool idleBelowGate = state == EngineState::Idle && frame.level <= frame.gateLevel;
    const bool nothingPlayed = idleBelowGate || (frame.level < sunkBelowPick * referenceLevel && notTheNote);
    if (! nothingPlayed)
        return;

    const auto seconds = static_cast<float> (static_cast<double> (numSamples) / sampleRate);
    const float rate = state == EngineState::Idle ? idleFloorRiseDecibelsPerSecond : floorRiseDecibelsPerSecond;
    const float rise = decibelsToGain (rate * seconds);
    floorLevel = std::min (frame.level, std::max (floorLevel, quietestFloor) * rise);
}

//==============================================================================
void FeedbackController::handlePick (const AnalysisFrame& frame) noexcept
{
    if (! frame.pickOnset)
    {
        referenceLevel = std::max (referenceLevel, frame.level);
        return;
    }

    blocked = false;
    referenceLevel = frame.level;
    heldChordHz = 0.0f;
    stableTimer = 0;
    chordTimer = 0;
    chordBeatTimer = 0;

    const bool blooming = state == EngineState::Bloom || state == EngineState::Sustain;

    if (blooming && bloomTimer >= bloomMatureSamples)
    {
        // Possibly the same note picked again: keep the feedback and look at the
        // pitch once the pick transient has passed.
        recheckPending = true;
        recheckTimer = 0;
        driftTimer = 0;
        return;
    }

    endNote();
}

void FeedbackController::updatePitchStability (const AnalysisFrame& frame, int numSamples) noexcept
{
    if (! (frame.level >= frame.gateLevel && isPitchUsable (frame, confidenceForStability)))
    {
        stableTimer = 0;
        pitchStable = false;
        return;
    }

    // A new pitch (a legato change, a slide's end, a far bend) starts its own count from
    // itself, as a picked note does, instead of waiting for the slow follower to arrive.
    const bool newPitch = frame.pitchHz > 1.047f * pitchFast || pitchFast > 1.047f * frame.pitchHz;
    if (stableTimer == 0 || newPitch)
    {
        stableTimer = 0;
        pitchFast = frame.pitchHz;
        pitchSlow = frame.pitchHz;
    }

    const auto dt = static_cast<float> (static_cast<double> (numSamples) / sampleRate);
    pitchFast += (frame.pitchHz - pitchFast) * (1.0f - maths::expf (-25.0f * dt)); // 40 ms
    pitchSlow += (frame.pitchHz - pitchSlow) * (1.0f - maths::expf (-5.0f * dt)); // 200 ms
    stableTimer = std::min (stableTimer + numSamples, stableNeedSamples);

    // Both followers within 1.3 % of each other and the raw pitch within 4.7 %.
    pitchStable = stableTimer >= stableNeedSamples
                  && pitchFast <= 1.013f * pitchSlow
                  && pitchSlow <= 1.013f * pitchFast
                  && frame.pitchHz <= 1.047f * pitchFast
                  && pitchFast <= 1.047f * frame.pitchHz;
}

void FeedbackController::updateChordStability (const AnalysisFrame& frame, int numSamples) noexcept
{
    if (! (frame.level >= frame.gateLevel && frame.chordValid && frame.chordHz > 0.0f))
    {
        chordTimer = 0;
        chordBeatTimer = 0;
        chordStable = false;
        return;
    }

    // The count restarts from a partial that moved (another string chosen, a new chord) or
    // wavers: while a chord is strummed again and again the analysis ring holds the strums and
    // its readings swing by a few cents, which a chord ringing on does not do.
    const float low = std::min (chordLowHz, frame.chordHz);
    const float high = std::max (chordHighHz, frame.chordHz);
    if (chordTimer == 0 || centsFrom (high, low) > chordStillCents)
    {
        chordTimer = 0;
        chordMeanHz = frame.chordHz;
        chordLowHz = chordHighHz = frame.chordHz;
    }
    else
    {
        chordLowHz = low;
        chordHighHz = high;
    }

    const std::int32_t counted = chordTimer + numSamples;
    chordMeanHz += (frame.chordHz - chordMeanHz) * static_cast<float> (numSamples) / static_cast<float> (counted);
    chordTimer = std::min (counted, stableNeedSamples);

    // A beating chord: its count starts only once the ring holds no strum.
    const float beatLow = std::min (chordBeatLowHz, frame.chordHz);
    const float beatHigh = std::max (chordBeatHighHz, frame.chordHz);
    if (frame.samplesSinceTransient < chordStrumGapSamples)
    {
        chordBeatTimer = 0;
    }
    else if (chordBeatTimer == 0 || centsFrom (beatHigh, beatLow) > chordBeatCents)
    {
        chordBeatTimer = numSamples;
        chordBeatMeanHz = frame.chordHz;
        chordBeatLowHz = chordBeatHighHz = frame.chordHz;
    }
    else
    {
        chordBeatLowHz = beatLow;
        chordBeatHighHz = beatHigh;
        const std::int32_t beatCounted = chordBeatTimer + numSamples;
        chordBeatMeanHz += (frame.chordHz - chordBeatMeanHz) * static_cast<float> (numSamples) / static_cast<float> (beatCounted);
        chordBeatTimer = std::min (beatCounted, chordBeatNeedSamples);
    }

    // The still count speaks first: it is the shorter and its mean the surer.
    if (chordTimer >= stableNeedSamples)
    {
        chordStable = true;
        chordLockHz = chordMeanHz;
    }
    else if (chordBeatTimer >= chordBeatNeedSamples)
    {
        chordStable = true;
        chordLockHz = chordBeatMeanHz;
    }
    else
    {
        chordStable = false;
    }
}

void FeedbackController::updateStrumPattern (const AnalysisFrame& frame, int numSamples) noexcept
{
    const std::int32_t since = frame.samplesSinceTransient;
    if (since < numSamples)
    {
        // A transient in this block (the count had started again within it): the silence
        // before it, unless the count had run out.
        heldChordHz = 0.0f; // strummed again: any of its partials may take off
        const std::int64_t gap = static_cast<std::int64_t> (previousSinceStrum) + numSamples - since;
        if (gap >= strumClusterSamples)
            strumGapSamples = gap <= strumPatternSamples ? static_cast<std::int32_t> (gap) : 0;
    }
    else if (since > strumPatternSamples)
    {
        strumGapSamples = 0; // the pattern has stopped
    }
    previousSinceStrum = since;
}

bool FeedbackController::strumPatternHolds (const AnalysisFrame& frame) const noexcept
{
    return strumGapSamples > 0 && frame.samplesSinceTransient < strumGapSamples + strumPatternMarginSamples;
}

bool FeedbackController::chordPartialOnTarget (const AnalysisFrame& frame) const noexcept
{
    return frame.chordValid && std::abs (centsFrom (frame.chordHz, targetHz)) <= chordSameCents;
}

void FeedbackController::updateRecheck (const AnalysisFrame& frame, int numSamples) noexcept
{
    if (! recheckPending)
        return;

    recheckTimer += numSamples;

    if (recheckTimer < recheckDelaySamples)
        return;

    if (onChord)
    {
        if (recheckTimer < chordRecheckDelaySamples)
            return;

        // The same chord strummed again keeps its partial; another chord, or a single note,
        // is a new sound.
        if (frame.chordValid || isPitchUsable (frame, confidenceForJudging))
        {
            recheckPending = false;
            if (! chordPartialOnTarget (frame))
                endNote();
        }
        else if (recheckTimer >= recheckTimeoutSamples)
        {
            endNote();
        }
        return;
    }

    if (isPitchUsable (frame, confidenceForJudging) && locked)
    {
        recheckPending = false;

        // Another note, or the same one whole octaves away: a fresh pick there is a new note.
        const bool octaveLeap = frame.pitchConfidence >= confidenceForFollowing && std::abs (centsFrom (frame.pitchHz, targetHz)) > halfOctaveCents;
        if (octaveFoldedCents (frame.pitchHz, targetHz) > sameNoteCents || octaveLeap)
            endNote();
    }
    else if (recheckTimer >= recheckTimeoutSamples)
    {
        // No usable pitch in time: treat it as a new note.
        endNote();
    }
}

//==============================================================================
void FeedbackController::stepIdle (const AnalysisFrame& frame) noexcept
{
    referenceLevel = frame.level;

    if (! blocked && frame.level > frame.gateLevel && frame.steadiness > 0.1f)
    {
        state = EngineState::Listen;
        quietTimer = 0;
        driftTimer = 0;
        recheckPending = false;
    }
}

void FeedbackController::stepListen (const AnalysisFrame& frame) noexcept
{
    if (frame.level < 0.5f * frame.gateLevel)
    {
        enterIdle();
        return;
    }

    const bool heldSteady = ! blocked
                            && ! surge
                            && frame.level >= thirtyDecibelsDown * referenceLevel
                            && frame.level >= floorLockMargin * floorLevel
                            && frame.level >= dyingBelowSlowLevel * slowLevel
                            && frame.steadiness >= 0.75f * steadinessNeed;

    // A chord's root as the detector reads it is no partial of the chord: while a chord is
    // heard only its chosen partial locks.
    // Nor is hum a note, when the gate lets it through.
    const bool noteLock = heldSteady && pitchStable && ! frame.chordValid && ! mains::isLowHarmonic (frame.pitchHz, humCents);
    // A chord still ringing from the same strum keeps its partial: one that let go (faded
    // under the others, say) does not come back an octave away.
    const bool chordLock = heldSteady && chordStable && frame.chordValid && ! strumPatternHolds (frame)
                           && (heldChordHz <= 0.0f || std::abs (centsFrom (chordLockHz, heldChordHz)) <= chordSameCents);

    if (! noteLock && ! chordLock)
        return;

    if (noteLock)
    {
        targetHz = frame.pitchHz;
        locked = frame.pitchValid;
        onChord = false;
    }
    else
    {
        // The readings' mean: the settled partial, not one reading's wobble.
        targetHz = chordLockHz;
        locked = true;
        onChord = true;
    }
    ++noteSerial;
    state = EngineState::Lock;
    recheckPending = false;
    voiceKill = false;
    bloomRamp = 0.0;
    attackRamp = 0.0;
    lockTimer = 0;
    retuneTimer = 0;
    driftTimer = 0;
    quietTimer = 0;
    octaveTimer = 0;
}

void FeedbackController::stepLock (const AnalysisFrame& frame, int numSamples) noexcept
{
    // A locked note that falls away at once never blooms.
    if (deathThreshold (frame.sensitivity) > frame.level)
    {
        enterDecay();
        return;
    }

    if (surge || ! (onChord ? chordStable : pitchStable))
    {
        state = EngineState::Listen;
        recheckPending = false;
        driftTimer = 0;
        quietTimer = 0;
        return;
    }

    lockTimer += numSamples;

    if (lockTimer >= lockDwellSamples)
    {
        // The controller asks for the full amount at once; the voice fades in.
        bloomTimer = 0;
        bloomRamp = 1.0;
        bloomStarted = true;
        state = EngineState::Bloom;
        if (onChord)
            heldChordHz = targetHz;
        quietTimer = 0;
        driftTimer = 0;
        amplitude = frame.feedbackAmount;
    }
}

void FeedbackController::stepBloomOrSustain (const AnalysisFrame& frame, int numSamples) noexcept
{
    bloomTimer = std::min (bloomTimer + numSamples, bloomMatureSamples);

    if (inputDied (frame, numSamples))
    {
        enterDecay();
        return;
    }

    // While a re-check is pending the pitch is judged there, not here. A chord's partial
    // holds while the chord rings (its strings do not bend together) and ends once it is no
    // longer heard: a chord muted over hum keeps the level up, but not its partials.
    if (! recheckPending && onChord && chordGone (frame, numSamples))
    {
        if (sankIntoFloor (frame))
            enterDecay();
        else
            dropNote();
        return;
    }

    if (! recheckPending && ! onChord)
    {
        if (pitchDrifted (frame, numSamples))
        {
            if (sankIntoFloor (frame))
                enterDecay();
            else
                dropNote();
            return;
        }

        followPitch (frame, numSamples);
    }

    if (state == EngineState::Sustain)
    {
        amplitude = frame.feedbackAmount;
        return;
    }

    bloomRamp = std::min (bloomRamp + attackStep, 1.0);
    attackRamp = std::min (attackRamp + attackStep, 1.0);
    const float shape = std::clamp (static_cast<float> (bloomRamp), 0.0f, 1.0f);
    amplitude = frame.feedbackAmount * maths::powf (shape, amplitudeExponent);

    if (bloomRamp >= 1.0 && attackRamp >= 1.0)
    {
        state = EngineState::Sustain;
        driftTimer = 0;
        quietTimer = 0;
    }
}

void FeedbackController::stepDecay (const AnalysisFrame& frame, int numSamples) noexcept
{
    decayMinLevel = std::min (decayMinLevel, frame.level);

    // The same note came back at least 12 dB above its lowest level, and not
    // below -40 dB of the reference nor 0.003.
    const float comebackLevel = std::max ({ 4.0f * decayMinLevel, 0.01f * referenceLevel, 0.003f });
    const bool sameSound = onChord ? chordPartialOnTarget (frame)
                                   : isPitchUsable (frame, confidenceForJudging) && octaveFoldedCents (frame.pitchHz, targetHz) <= sameNoteCents;
    const bool rebloom = ! blocked
                         && locked
                         && sameSound
                         && frame.steadiness >= 0.25f
                         && frame.level >= comebackLevel;

    if (rebloom)
    {
        // Resume the bloom curve from the current amplitude: x^0.602 inverts x^(1/0.602).
        const float ratio = std::clamp (amplitude / frame.feedbackAmount, 0.0f, 1.0f);
        bloomTimer = bloomMatureSamples;
        state = EngineState::Bloom;
        bloomRamp = static_cast<double> (maths::powf (ratio, inverseAmplitudeExponent));
        driftTimer = 0;
        quietTimer = 0;
        return;
    }

    const bool drifted = onChord ? chordGone (frame, numSamples) : pitchDrifted (frame, numSamples);
    if (drifted && ! sankIntoFloor (frame))
    {
        dropNote();
        return;
    }

    // The float factor just below 1 can round to one that decays several per cent slower
    // than the release says (at high rates in short blocks): the exact exponent, counted
    // alongside, ends the decay at the latest in the block after the release says it is over.
    const bool overByTheRelease = decayLeft <= 0.0;
    decayLeft -= static_cast<double> (numSamples) / (sampleRate * static_cast<double> (frame.releaseSeconds));
    amplitude *= decayFactor;

    if (! (amplitude > silentAmplitude) || overByTheRelease)
        enterIdle();
}

} // namespace squalion
