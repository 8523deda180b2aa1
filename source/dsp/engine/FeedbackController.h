#pragma once

#include "EngineState.h"
#include "dsp/analysis/AnalysisFrame.h"

#include <cstdint>

namespace squalion
{

/** Decides once per block whether, and how strongly, the guitar feeds back.

    A picked note that rings at a stable pitch for 220 ms is locked as the
    target; 60 ms later the feedback blooms to the feedback amount over the attack
    time and is held while the note rings, following small bends. It decays with
    the release time once the input has stayed 42..54 dB below the level of the
    last pick for 300 ms, may bloom again if the same note comes back, and stops
    at once on a new note, a pick release or a sudden fall of the level, and
    after 400 ms when the pitch stays far from the target.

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
    int getSincePickLimit() const noexcept { return sincePickLimit; }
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
    void followPitch (const AnalysisFrame& frame, int numSamples) noexcept;

    void handlePick (const AnalysisFrame& frame, int numSamples) noexcept;
    void updatePitchStability (const AnalysisFrame& frame, int numSamples) noexcept;
    void updateRecheck (const AnalysisFrame& frame, int numSamples) noexcept;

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
    std::int32_t sincePick = 0;
    std::int32_t sincePickLimit = 0;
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
    float steadinessNeed = 0.6f;
};

} // namespace squalion
