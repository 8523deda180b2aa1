#pragma once

#include "EngineParameters.h"
#include "EngineState.h"
#include "FeedbackController.h"
#include "FeedbackVoice.h"
#include "dsp/analysis/AnalysisFrame.h"
#include "dsp/analysis/ChordAnalyzer.h"
#include "dsp/analysis/EnvelopeFollower.h"
#include "dsp/analysis/PickDetector.h"
#include "dsp/analysis/PitchDetector.h"
#include "dsp/analysis/PitchSchedule.h"
#include "dsp/analysis/SteadinessMeter.h"

#include <cstdint>

namespace squalion
{

/** The whole feedback engine, run one block at a time: it listens to the mono guitar
    signal, decides when a held note takes off, and returns the feedback tone for the block.

    Every block runs the same fixed order: the envelope follower, steadiness meter, pitch
    detector and pick detector read every sample; the pitch analysis runs on its schedule;
    the pick detector finishes its block; the controller takes one step on the block's
    analysis; a pick clears the pitch tracker, and so does an idle engine; a bloom that
    starts away from any pick is never faded in by the pick duck; the voice is set up for
    the block and renders it, faded by the pick detector's duck ramp.

    Mixing the tone with each channel's dry signal (mix, output gain, limiting) is left to
    the caller, which runs the output stage per channel with its own parameter smoothing.

    Large (the pitch detector's ring and the voice's resonators live inside): keep it inside
    an object on the heap, not on a real-time thread's stack. The caller flushes denormals
    to zero while it processes; the analysis and the voice rely on it. */
class FeedbackEngine
{
public:
    /** The pitch the engine was last given: the detector's last finished result. */
    struct PublishedPitch
    {
        float hz = 0.0f;
        bool valid = false;
        float confidence = 0.0f;
    };

    /** The caller hands the engine its input held within +-loudestAnalysisLevel (+30 dBFS):
        beyond that nothing about a note changes, and the filters and sums stay far from
        overflow. */
    static constexpr float loudestAnalysisLevel = 32.0f;
    /** The input level follower: 5 ms attack, 100 ms release. */
    static constexpr float envelopeAttackSeconds = 0.005f;
    static constexpr float envelopeReleaseSeconds = 0.1f;

    /** The engine judges a block at most this long at once: a longer one runs in pieces of this
        length, so that no per-block judgement comes later than this (0.34 s at 48 kHz, 2 s at
        8 kHz), whatever block length a host announces or delivers. */
    static constexpr int longestJudgedBlock = 16384;

    /** The longest the feedback tone can go on once the input has fallen to digital silence,
        in seconds: for every setting with a release of at most longestReleaseSeconds, in
        blocks of blockLength samples (at most longestJudgedBlock count) at sampleRate. After it
        every tone sample is exactly 0.
        This is the tail a host is told. */
    static double longestRingOutSeconds (double longestReleaseSeconds, double sampleRate, int blockLength) noexcept;

    /** A sample rate every time constant and timer can work with: an unusable one (zero,
        negative, not a number) is 44.1 kHz, one outside 8 kHz .. 768 kHz its nearest end. */
    static double usableSampleRate (double sampleRate) noexcept;

    /** Clears every part for a sample rate (made usable first) and the block size the host
        announced (which sets the pitch analysis's share of work per block). The published
        pitch keeps its frequency but is no longer valid or confident. */
    void prepare (double sampleRate, int maximumBlockSize) noexcept;

    /** Runs one block: mono holds its numSamples input samples; the feedback tone, already
        faded by the pick duck, is written to wet[0 .. numSamples). wet may not alias mono.
        A block of no samples changes nothing; one longer than longestJudgedBlock runs as its
        pieces of that length would. */
    void process (const float* mono, float* wet, int numSamples, const EngineParameters& parameters) noexcept;

    /** With true (the default), digital silence skips the work it cannot change, part by part
        as each settles: the pitch analysis of a silent ring, the level followers at rest, the
        loop of an idle voice that has rung out. Skipped parts move only the positions, timers,
        decays and the slow random modulation that the full work would move, and every result
        is exactly the full work's. With false, every block runs in full: the tests compare. */
    void setSilenceSkipping (bool shouldSkip) noexcept { silenceSkipping = shouldSkip; }

    /** True when every part has settled so far into silence that a block of exact zeros can
        change nothing but positions, timers and the modulation: the controller idle, the
        follower, steadiness meter, pitch ring and pick detector where silence leaves them with
        nothing but silence in their windows, the voice's loop at rest. */
    bool isAtRest() const noexcept;

    /** True when the last block's tone was silence from an idle voice: every sample 0. */
    bool wasLastToneSilent() const noexcept { return lastToneSilent; }

    /** True when the last block was silence into an engine at rest: it skipped all per-sample
        work and every analysis. */
    bool wasLastBlockAtRest() const noexcept { return lastBlockAtRest; }

    EngineState getState() const noexcept { return controller.getState(); }
    /** The pitch the engine shows after the last block: the detector's last result, never
        valid while the engine is idle. */
    const PublishedPitch& getPublishedPitch() const noexcept { return shownPitch; }
    /** What the controller was given in the last block. */
    const AnalysisFrame& getLastFrame() const noexcept { return frame; }

    const FeedbackController& getController() const noexcept { return controller; }
    const PickDetector& getPickDetector() const noexcept { return pickDetector; }
    const PitchSchedule& getPitchSchedule() const noexcept { return pitchSchedule; }
    const ChordAnalyzer& getChordAnalyzer() const noexcept { return chordAnalyzer; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    /** One block of at most longestJudgedBlock samples. */
    void processPiece (const float* mono, float* wet, int numSamples, const EngineParameters& parameters) noexcept;

    /** The envelope follower, steadiness meter and pick detector: silence changes nothing in
        them but positions and timers. */
    bool levelsAtRest() const noexcept;
    /** The pitch ring holds one constant value (silence to the analysis) and no analysis of
        anything else is running. */
    bool pitchRingSilent() const noexcept;

    EnvelopeFollower envelopeFollower;
    SteadinessMeter steadinessMeter;
    PitchDetector pitchDetector;
    PickDetector pickDetector;
    FeedbackController controller;
    FeedbackVoice voice;
    PitchSchedule pitchSchedule;
    ChordAnalyzer chordAnalyzer;
    PublishedPitch publishedPitch;
    PublishedPitch shownPitch;
    AnalysisFrame frame;
    double sampleRate = 44100.0;

    // Samples in a row, counted in whole blocks, of exactly zero input; of zero input reaching
    // a settled pitch anti-alias filter; of zero input reaching a settled envelope follower.
    // Enough of them mean that the pick detector's history holds only zeros, the pitch ring
    // one constant value and the steadiness window the envelope's resting value.
    std::int64_t quietInputRun = 0;
    std::int64_t quietRingRun = 0;
    std::int64_t quietEnvelopeRun = 0;
    bool silenceSkipping = true;
    bool lastToneSilent = false;
    bool lastBlockAtRest = false;
};

} // namespace squalion
