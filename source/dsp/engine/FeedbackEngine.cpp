#include "FeedbackEngine.h"
#include "dsp/common/EngineMaths.h"

#include "dsp/common/DigitalSilence.h"

#include <algorithm>
#include <cmath>

namespace squalion
{

namespace
{
    // The sample rates the engine is built for, and the common default for a host that
    // announces no usable rate.
    constexpr double lowestSampleRate = 8000.0;
    constexpr double highestSampleRate = 768000.0;
    constexpr double fallbackSampleRate = 44100.0;

    // Longer than any window that has to fill with zeros; a run stops growing there.
    constexpr std::int64_t longQuietRun = std::int64_t { 1 } << 40;

    void countQuiet (std::int64_t& run, bool quiet, int numSamples) noexcept
    {
        run = quiet ? std::min (run + numSamples, longQuietRun) : 0;
    }
} // namespace

float decibelsToGain (float decibels) noexcept
{
    return maths::powf (10.0f, decibels * 0.05f);
}

double FeedbackEngine::usableSampleRate (double rate) noexcept
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return fallbackSampleRate;
    return std::clamp (rate, lowestSampleRate, highestSampleRate);
}

double FeedbackEngine::longestRingOutSeconds (double longestReleaseSeconds, double rate, int blockLength) noexcept
{
    // After the input falls silent the tone lasts at most as long as these steps, one after
    // the other, each from its worst start:
    // 1. the level follower falls from the loudest level it can hold to the deepest floor of
    //    the controller's death threshold (the floor at sensitivity 1). The threshold is never
    //    more than 54 dB below the level of the last pick, which the follower never exceeds,
    //    so the real fall takes at most 0.62 s of these 1.18: the difference also covers a
    //    bloom that reaches Sustain while the input is already quiet, which starts the quiet
    //    limit of step 2 again (once, 0.3 s at most);
    constexpr double ln10 = 2.302585092994045684;
    const double deepestFloor = maths::exp (-(static_cast<double> (FeedbackController::deathFloorDecibels)
                                              + static_cast<double> (FeedbackController::deathSensitivityDecibels))
                                            / 20.0 * ln10);
    const double levelFall = static_cast<double> (envelopeReleaseSeconds) * maths::log (static_cast<double> (loudestAnalysisLevel) / deepestFloor);
    // 2. it stays below it for the quiet limit, and the held note decays;
    const double quiet = FeedbackController::quietLimitSeconds;
    // 3. the decay lets the amplitude fall from the largest feedback amount (1) to the silent
    //    amplitude, by exp(-t / release), and the controller goes idle;
    const double decay = std::max (longestReleaseSeconds, 0.0) * maths::log (1.0 / static_cast<double> (FeedbackController::silentAmplitude));
    // 4. the voice rings out from its full tail level to its silent tail, where it stops at 0;
    const double ringOut = static_cast<double> (FeedbackVoice::ringOutSeconds) * maths::log (1.0 / static_cast<double> (FeedbackVoice::silentTail));
    // 5. the death test, the quiet limit and the decay are judged once per block (of at most
    //    longestJudgedBlock samples), so each can end up to one block late.
    const int judgedBlock = std::clamp (blockLength, 1, longestJudgedBlock);
    const double blocks = 3.0 * static_cast<double> (judgedBlock) / usableSampleRate (rate);

    return levelFall + quiet + decay + ringOut + blocks;
}

void FeedbackEngine::prepare (double newSampleRate, int maximumBlockSize) noexcept
{
    sampleRate = usableSampleRate (newSampleRate);

    envelopeFollower.prepare (sampleRate, envelopeAttackSeconds, envelopeReleaseSeconds);
    steadinessMeter.prepare (sampleRate);
    pitchDetector.prepare (sampleRate);
    pickDetector.prepare (sampleRate);
    controller.prepare (sampleRate);
    voice.prepare (sampleRate);

    publishedPitch.confidence = 0.0f;
    publishedPitch.valid = false;
    shownPitch = publishedPitch;

    pitchSchedule.prepare (sampleRate, maximumBlockSize);

    chordAnalyzer.prepare (sampleRate);

    // Every window is cleared to zeros.
    quietInputRun = quietRingRun = quietEnvelopeRun = longQuietRun;
}

bool FeedbackEngine::levelsAtRest() const noexcept
{
    return envelopeFollower.isAtRest() && quietEnvelopeRun >= SteadinessMeter::samplesToSettle && steadinessMeter.isAtRest()
           && quietInputRun >= pickDetector.samplesToForget() && pickDetector.isAtRest();
}

bool FeedbackEngine::pitchRingSilent() const noexcept
{
    return quietRingRun >= pitchDetector.samplesToFillRing() && pitchDetector.isFilterAtRest() && pitchDetector.isIdleOrAnalysingSilence();
}

bool FeedbackEngine::isAtRest() const noexcept
{
    return levelsAtRest() && pitchRingSilent() && voice.canRingOutSilently (controller) && voice.isAtRest();
}

void FeedbackEngine::process (const float* mono, float* wet, int numSamples, const EngineParameters& parameters) noexcept
{
    // A host's long block is judged piece by piece: the timers, the decay and the tail a host
    // is told never wait longer than one piece for a judgement.
    while (numSamples > longestJudgedBlock)
    {
        processPiece (mono, wet, longestJudgedBlock, parameters);
        mono += longestJudgedBlock;
        wet += longestJudgedBlock;
        numSamples -= longestJudgedBlock;
    }
    processPiece (mono, wet, numSamples, parameters);
}

void FeedbackEngine::processPiece (const float* mono, float* wet, int numSamples, const EngineParameters& parameters) noexcept
{
    // An empty block is no time passing: no level, no steadiness, no timer step. Run as a
    // block, it would read as sudden silence (a note ends, the next sample fires a pick).
    if (numSamples <= 0)
        return;
    const int n = numSamples;

    // Digital silence skips what it cannot change, part by part: the pitch ring is silent
    // some 50 ms after the input stops, the level followers rest about 8 s later.
    const bool silentInput = isDigitalSilence (mono, n);
    const bool envelopeSettled = envelopeFollower.isAtRest();
    const bool ringFilterSettled = pitchDetector.isFilterAtRest();
    const bool skipLevels = silenceSkipping && silentInput && levelsAtRest();
    const bool skipPitch = silenceSkipping && silentInput && pitchRingSilent();

    float level = 0.0f;
    float steadiness = 0.0f;
    if (skipLevels)
    {
        steadinessMeter.skipResting (n);
        pickDetector.skipZeros (n);
        level = envelopeFollower.getValue(); // every sample's envelope: its resting value
        steadiness = steadinessMeter.getSteadiness();
    }
    if (skipPitch)
    {
        pitchDetector.skipZeros (n);
        chordAnalyzer.skipZeros();
    }

    if (! skipLevels && ! skipPitch)
    {
        for (int i = 0; i < n; ++i)
        {
            const float x = mono[i];
            const float e = envelopeFollower.processSample (x);
            level = std::max (level, e);
            steadiness = steadinessMeter.processSample (e); // the meter reads the envelope, not the sample
            pitchDetector.pushSample (x);
            chordAnalyzer.pushSample (x);
            pickDetector.processSample (x);
        }
    }
    else if (! skipLevels)
    {
        for (int i = 0; i < n; ++i)
        {
            const float x = mono[i];
            const float e = envelopeFollower.processSample (x);
            level = std::max (level, e);
            steadiness = steadinessMeter.processSample (e);
            pickDetector.processSample (x);
        }
    }
    else if (! skipPitch)
    {
        for (int i = 0; i < n; ++i)
        {
            pitchDetector.pushSample (mono[i]);
            chordAnalyzer.pushSample (mono[i]);
        }
    }

    const bool analysisFinished = skipPitch ? pitchSchedule.runSilentBlock (pitchDetector, n) : pitchSchedule.runBlock (pitchDetector, n);

    countQuiet (quietInputRun, silentInput, n);
    countQuiet (quietRingRun, silentInput && ringFilterSettled, n);
    countQuiet (quietEnvelopeRun, silentInput && envelopeSettled, n);

    if (analysisFinished)
    {
        publishedPitch.hz = pitchDetector.getPublishedHz();
        publishedPitch.valid = pitchDetector.isPublishedValid();
        publishedPitch.confidence = pitchDetector.getConfidence();
    }

    // Only while the controller could lock on a chord, or holds one: a held single note costs
    // nothing more. A silent ring has no frame to read.
    if (! controller.wantsChordAnalysis() || skipPitch)
    {
        chordAnalyzer.clearResult();
    }
    else
    {
        if (analysisFinished)
            chordAnalyzer.start();
        // Its steps spread so that one analysis fits the blocks of a hop, whatever their length.
        const int hop = std::max (pitchSchedule.getAnalysisHop(), 1);
        constexpr int steps = ChordAnalyzer::stepsPerAnalysis;
        chordAnalyzer.advance (std::min (steps, (steps * n + hop - 1) / hop + 1));
    }

    pickDetector.processBlock (level, steadiness, parameters.gateLevel, n);

    frame.steadiness = steadiness;
    frame.level = level;
    frame.pitchConfidence = publishedPitch.confidence;
    frame.pitchHz = publishedPitch.hz;
    frame.pitchValid = publishedPitch.valid;
    frame.chordValid = chordAnalyzer.isChord();
    frame.chordHz = chordAnalyzer.getPartialHz();
    frame.pickRelease = pickDetector.isPickRelease();
    frame.pickOnset = pickDetector.isPickOnset();
    frame.samplesSinceTransient = pickDetector.getSamplesSinceTransient();
    frame.sensitivity = parameters.sensitivity;
    frame.stability = parameters.stability;
    frame.feedbackAmount = parameters.feedbackAmount;
    frame.attackSeconds = parameters.attackSeconds;
    frame.releaseSeconds = parameters.releaseSeconds;
    frame.gateLevel = parameters.gateLevel;

    if (frame.pickOnset)
    {
        pitchDetector.clearTracking();
        chordAnalyzer.forgetChoice();
    }

    controller.processBlock (frame, n);

    if (controller.getState() == EngineState::Idle)
        pitchDetector.clearTracking();

    // An idle engine shows no pitch (the controller still reads the detector's last result).
    shownPitch = publishedPitch;
    if (controller.getState() == EngineState::Idle)
        shownPitch.valid = false;

    // A bloom that starts away from any pick is never faded in by the duck.
    if (controller.isBloomStarted() && ! pickDetector.isRecentEvent())
        pickDetector.resetDuck();

    // A decaying tone only falls: the duck may pull it down further but never lets it back up.
    if (controller.getState() == EngineState::Decay)
        pickDetector.holdDuckRecovery();

    voice.setGrowlAndWander (parameters.growl, parameters.wander);
    voice.setAttackTime (parameters.attackSeconds);
    voice.beginBlock (controller, parameters.harmonicMode, parameters.stability, n);

    // An idle voice whose ring-out is below hearing gives silence whatever the input.
    lastToneSilent = silenceSkipping && voice.canRingOutSilently (controller);
    lastBlockAtRest = lastToneSilent && skipLevels && skipPitch && voice.isAtRest();
    if (lastToneSilent)
    {
        voice.ringOutSilently (n, controller.isVoiceKill());
        std::fill_n (wet, n, 0.0f);
        return;
    }

    // The duck ramp runs from duckStart at the block's first sample towards duckEnd.
    const float duckStart = pickDetector.getDuckStart();
    const float duckSpan = pickDetector.getDuckEnd() - duckStart;
    const float inverseLength = n > 0 ? 1.0f / static_cast<float> (n) : 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float duck = (static_cast<float> (i) * inverseLength) * duckSpan + duckStart;
        wet[i] = voice.processSample (mono[i], controller) * duck;
    }
}

} // namespace squalion
