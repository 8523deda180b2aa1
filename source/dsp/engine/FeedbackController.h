#pragma once

#include "EngineState.h"
#include "dsp/analysis/AnalysisFrame.h"

#include <cstdint>

namespace squalion
{

/** Decides once per block whether, and how strongly, the guitar feeds back.

    A note that rings at a stable pitch for 220 ms is locked as the target (picked
    or not: after a slide or a legato change the new pitch counts from itself); 60 ms
    later the feedback blooms to the feedback amount over the attack time and is held
    while the note rings, following small bends and the detector's octave
    corrections. It decays with the release time once the input has stayed 42..54 dB
    below the level of the last pick, or within 6 dB of the noise and hum floor
    learned while nothing is played, for 300 ms; it may bloom again if the same note
    comes back, and stops at once on a new note (also one picked whole octaves away),
    a pick release or a sudden fall of the level, and after 400 ms when the pitch
    stays far from the target.

    A held chord (several strings that no one pitch explains) locks the same way on the
    partial the chord analysis chose, once its readings have stayed within 1.5 cents for
    220 ms (they waver by more while strums keep coming), at their mean, or, when no strum
    has been heard for 250 ms, within 8 cents for 300 ms (strings a few cents apart, or a
    partial beside a harmonic of mains buzz, beat and swing the readings); the target then holds while the chord rings, a new strum re-targets it and a release or a
    mute ends it as for a note. While a chord is heard the root the pitch detector reads is
    never locked: it is out of tune with the strings' partials. Nor is a pitch at one of the
    lowest mains harmonics: that is hum the gate lets through.

    Timers count samples (int32); the voice and the engine read the results. */
class FeedbackController
{
public:
    void prepare (double newSampleRate) noexcept;
    void processBlock (const AnalysisFrame& frame, int numSamples) noexcept;

    EngineState getState() const noexcept { return state; }
    /** The amplitude the voice should reach, 0..feedbackAmount. */
    float getAmplitude() const noexcept { return amplitude; }
    /** The locked target frequency in Hz; meaningful while isLocked(). */
    float getTargetHz() const noexcept { return targetHz; }
    bool isLocked() const noexcept { return locked; }
    /** The voice should fade out and stop; cleared only when a new note is locked. */
    bool isVoiceKill() const noexcept { return voiceKill; }
    /** Changes whenever a note is locked. */
    int getNoteSerial() const noexcept { return noteSerial; }
    /** True only after the block in which Lock became Bloom. */
    bool isBloomStarted() const noexcept { return bloomStarted; }
    /** No new feedback until the next pick. */
    bool isBlocked() const noexcept { return blocked; }
    /** The input has been below the death threshold since the last block that was not: the
        string has stopped feeding the tone. */
    bool isInputQuiet() const noexcept { return quietTimer > 0; }
    /** The target is a partial of a held chord. */
    bool isOnChord() const noexcept { return onChord; }
    /** The controller may lock on a chord now, or holds one: it reads the chord analysis. */
    bool wantsChordAnalysis() const noexcept
    {
        return state == EngineState::Listen || state == EngineState::Lock || (onChord && state != EngineState::Idle);
    }
    /** The input's noise and hum floor as learned so far (linear level). */
    float getFloorLevel() const noexcept { return floorLevel; }

    /** A Decay ends, and the controller goes Idle, once the amplitude has fallen to this. */
    static constexpr float silentAmplitude = 0.005f;
    /** How long the input has to stay below the death threshold before a held note decays. */
    static constexpr double quietLimitSeconds = 0.3;
    /** The death threshold: deathRelativeDecibels + deathSensitivityDecibels x sensitivity
        below the level of the last pick, never below an absolute floor of deathFloorDecibels +
        deathSensitivityDecibels x sensitivity below full scale. */
    static constexpr float deathRelativeDecibels = 42.0f;
    static constexpr float deathFloorDecibels = 60.0f;
    static constexpr float deathSensitivityDecibels = 12.0f;

    // Timer limits in samples, derived from the sample rate by prepare().
    int getLockDwellSamples() const noexcept { return lockDwellSamples; }
    int getQuietLimitSamples() const noexcept { return quietLimitSamples; }
    int getStableNeedSamples() const noexcept { return stableNeedSamples; }
    int getRecheckDelaySamples() const noexcept { return recheckDelaySamples; }
    int getRecheckTimeoutSamples() const noexcept { return recheckTimeoutSamples; }
    int getBloomMatureSamples() const noexcept { return bloomMatureSamples; }
    int getRetuneWindowSamples() const noexcept { return retuneWindowSamples; }
    int getDriftLimitSamples() const noexcept { return driftLimitSamples; }

private:
    void enterIdle() noexcept;
    void enterDecay() noexcept;
    void dropNote() noexcept;
    void stopAll() noexcept;
    /** Ends the current note without a release: kill the voice, back to Listen. */
    void endNote() noexcept;

    float deathThreshold (float sensitivity) const noexcept;
    bool inputDied (const AnalysisFrame& frame, int numSamples) noexcept;
    bool pitchDrifted (const AnalysisFrame& frame, int numSamples) noexcept;
    /** The level is so close to the learned floor that the pitch read is the floor's. */
    bool nearFloor (const AnalysisFrame& frame) const noexcept;
    /** After the pitch has moved away: true (and the floor learned from the level) when the
        note had sunk so far below its pick that what is heard now is the floor under it. */
    bool sankIntoFloor (const AnalysisFrame& frame) noexcept;
    /** A pitch whole octaves from the target: counts it, and once confirmed moves the target
        there. True while such a pitch is seen (nothing else is followed then). */
    bool followOctave (const AnalysisFrame& frame, int numSamples) noexcept;
    void learnFloor (const AnalysisFrame& frame, int numSamples) noexcept;
    void followPitch (const AnalysisFrame& frame, int numSamples) noexcept;

    void handlePick (const AnalysisFrame& frame) noexcept;
    void updatePitchStability (const AnalysisFrame& frame, int numSamples) noexcept;
    void updateRecheck (const AnalysisFrame& frame, int numSamples) noexcept;
    void updateChordStability (const AnalysisFrame& frame, int numSamples) noexcept;
    /** Notes the silence between strums that come in a pattern. */
    void updateStrumPattern (const AnalysisFrame& frame, int numSamples) noexcept;
    /** A chord strummed in a pattern waits for the pattern to stop before it may lock. */
    bool strumPatternHolds (const AnalysisFrame& frame) const noexcept;
    /** The locked chord's partial has not been heard for 400 ms. */
    bool chordGone (const AnalysisFrame& frame, int numSamples) noexcept;
    /** The chord analysis hears the locked chord's partial. */
    bool chordPartialOnTarget (const AnalysisFrame& frame) const noexcept;

    void stepIdle (const AnalysisFrame& frame) noexcept;
    void stepListen (const AnalysisFrame& frame) noexcept;
    void stepLock (const AnalysisFrame& frame, int numSamples) noexcept;
    void stepBloomOrSustain (const AnalysisFrame& frame, int numSamples) noexcept;
    void stepDecay (const AnalysisFrame& frame, int numSamples) noexcept;

    EngineState state = EngineState::Idle;
    float amplitude = 0.0f;
    float targetHz = 0.0f;
    bool locked = false;
    bool voiceKill = false;
    std::int32_t noteSerial = 0;
    bool bloomStarted = false;
    double sampleRate = 44100.0;
    double bloomRamp = 0.0;
    double attackRamp = 0.0;
    double attackStep = 0.0;
    float decayFactor = 1.0f;
    double decayLeft = 0.0; // ln (amplitude / silentAmplitude) still to fall in Decay, exactly
    std::int32_t lockTimer = 0;
    std::int32_t lockDwellSamples = 0;
    std::int32_t quietTimer = 0;
    std::int32_t quietLimitSamples = 0;
    float slowLevel = 0.0f;
    bool surge = false;
    float pitchFast = 0.0f;
    float pitchSlow = 0.0f;
    std::int32_t stableTimer = 0;
    std::int32_t stableNeedSamples = 0;
    bool pitchStable = false;
    float referenceLevel = 0.0f;
    bool blocked = false;
    bool recheckPending = false;
    std::int32_t recheckTimer = 0;
    std::int32_t recheckDelaySamples = 0;
    std::int32_t recheckTimeoutSamples = 0;
    std::int32_t bloomTimer = 0;
    std::int32_t bloomMatureSamples = 0;
    std::int32_t retuneTimer = 0;
    std::int32_t retuneWindowSamples = 0;
    float decayMinLevel = 0.0f;
    std::int32_t driftTimer = 0;
    std::int32_t driftLimitSamples = 0;
    std::int32_t octaveTimer = 0; // time a pitch whole octaves from the target has been seen
    std::int32_t octaveConfirmSamples = 0;
    float floorLevel = 0.0f; // the input's noise and hum floor, learned while nothing is played
    float steadinessNeed = 0.6f;
    bool onChord = false; // the target is a chord's partial
    std::int32_t chordRecheckDelaySamples = 0;
    std::int32_t chordTimer = 0; // how long the chosen partial has held still
    bool chordStable = false;
    float chordMeanHz = 0.0f; // its readings' mean over the count
    float chordLowHz = 0.0f; // and their range
    float chordHighHz = 0.0f;
    // The same over a longer count that a beating chord passes: no strum heard meanwhile and
    // its readings within a wider range.
    std::int32_t chordBeatTimer = 0;
    std::int32_t chordBeatNeedSamples = 0;
    std::int32_t chordStrumGapSamples = 0;
    float chordBeatMeanHz = 0.0f;
    float chordBeatLowHz = 0.0f;
    float chordBeatHighHz = 0.0f;
    float chordLockHz = 0.0f; // where a stable chord locks: the mean of the count that passed
    // The partial the last chord took off on, until a strum, a pick or silence: a chord that
    // rings on without one may lock again only there.
    float heldChordHz = 0.0f;
    // Strums coming in a pattern: the silence between the last two (0 while none is known).
    std::int32_t previousSinceStrum = 0;
    std::int32_t strumGapSamples = 0;
    std::int32_t strumClusterSamples = 0;
    std::int32_t strumPatternSamples = 0;
    std::int32_t strumPatternMarginSamples = 0;
};

} // namespace squalion
