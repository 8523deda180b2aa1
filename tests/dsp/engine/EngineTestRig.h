#pragma once

// Helpers shared by the feedback-engine tests: hand-built analysis frames, a
// controller driven block by block, and the controller and voice wired the way the
// engine wires them, fed with a synthetic note instead of the analysis.

#include "dsp/analysis/AnalysisFrame.h"
#include "dsp/engine/EngineState.h"
#include "dsp/engine/FeedbackController.h"
#include "dsp/engine/FeedbackVoice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace squalion::enginetest
{

inline constexpr double defaultSampleRate = 44100.0;
inline constexpr int defaultBlockSize = 441; // 10 ms at 44.1 kHz
inline constexpr double twoPi = 6.283185307179586;

/** A confident, steady note well above a -60 dB gate, with the default parameters. */
inline AnalysisFrame heldNote (float hz = 220.0f, float level = 0.5f)
{
    AnalysisFrame frame;
    frame.steadiness = 0.9f;
    frame.level = level;
    frame.pitchConfidence = 0.95f;
    frame.pitchHz = hz;
    frame.pitchValid = true;
    frame.sensitivity = 0.5f;
    frame.stability = 0.5f;
    frame.feedbackAmount = 0.5f;
    frame.attackSeconds = 0.125f;
    frame.releaseSeconds = 1.2f;
    frame.gateLevel = 0.001f;
    return frame;
}

/** The same frame with the pitch detector reporting nothing usable. */
inline AnalysisFrame withoutPitch (AnalysisFrame frame)
{
    frame.pitchConfidence = 0.0f;
    frame.pitchValid = false;
    return frame;
}

/** frame.pitchHz moved by the given number of cents. */
inline AnalysisFrame shiftedBy (AnalysisFrame frame, float cents)
{
    frame.pitchHz = static_cast<float> (static_cast<double> (frame.pitchHz) * std::exp2 (static_cast<double> (cents) / 1200.0));
    return frame;
}

inline double centsBetween (double hz, double referenceHz)
{
    return 1200.0 * std::log2 (hz / referenceHz);
}

/** A controller driven one block at a time, with a block counter. */
struct ControllerRig
{
    explicit ControllerRig (double sampleRateToUse = defaultSampleRate, int blockSizeToUse = defaultBlockSize)
        : sampleRate (sampleRateToUse), blockSize (blockSizeToUse)
    {
        controller.prepare (sampleRate);
    }

    void run (const AnalysisFrame& frame)
    {
        controller.processBlock (frame, blockSize);
        ++blocksRun;
    }

    /** Runs blocks until the controller is in the wanted state; returns how many
        blocks that took (including the one that got there), or -1. */
    int runUntil (const AnalysisFrame& frame, EngineState wanted, int maxBlocks)
    {
        for (int b = 1; b <= maxBlocks; ++b)
        {
            run (frame);
            if (controller.getState() == wanted)
                return b;
        }
        return -1;
    }

    void runFor (const AnalysisFrame& frame, int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            run (frame);
    }

    double secondsFor (int blocks) const { return blocks * blockSize / sampleRate; }

    double sampleRate;
    int blockSize;
    int blocksRun = 0;
    FeedbackController controller;
};

/** Controller and voice called in the engine's order (the voice takes its
    attack and stability from the frame, as the engine passes the same
    parameters), the voice fed with a sine at the frame's pitch whose amplitude
    is the frame's level times inputGain. */
struct EngineRig
{
    explicit EngineRig (std::uint8_t modeToUse = 0, double sampleRateToUse = defaultSampleRate, int blockSizeToUse = defaultBlockSize)
        : sampleRate (sampleRateToUse), blockSize (blockSizeToUse), mode (modeToUse)
    {
        controller.prepare (sampleRate);
        voice.prepare (sampleRate);
    }

    /** The controller's block step and the voice's block set-up, no samples yet. */
    void beginBlock (const AnalysisFrame& frame)
    {
        controller.processBlock (frame, blockSize);
        voice.setGrowlAndWander (growl, wander);
        voice.setAttackTime (voiceAttackSeconds.value_or (frame.attackSeconds));
        voice.beginBlock (controller, mode, frame.stability, blockSize);
        currentFrame = frame;
    }

    float nextInput()
    {
        // A sawtooth carries every harmonic, so it excites whichever partials are tuned.
        const double wave = sawtoothInput ? phase / (0.5 * twoPi) - 1.0 : std::sin (phase);
        const double x = static_cast<double> (currentFrame.level) * inputGain * wave;
        phase = std::fmod (phase + twoPi * static_cast<double> (currentFrame.pitchHz) / sampleRate, twoPi);
        return static_cast<float> (x);
    }

    /** One sample through the voice; returns the wet sample. */
    float processSample() { return voice.processSample (nextInput(), controller); }

    /** The samples of a block begun with beginBlock, appended to output. */
    void renderBlock()
    {
        for (int i = 0; i < blockSize; ++i)
            output.push_back (processSample());
    }

    /** One whole block. */
    void runBlock (const AnalysisFrame& frame)
    {
        beginBlock (frame);
        renderBlock();
    }

    /** Runs blocks until the controller reaches the wanted state; false if it never did. */
    bool runUntil (const AnalysisFrame& frame, EngineState wanted, int maxBlocks)
    {
        for (int b = 0; b < maxBlocks; ++b)
        {
            runBlock (frame);
            if (controller.getState() == wanted)
                return true;
        }
        return false;
    }

    void runFor (const AnalysisFrame& frame, int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            runBlock (frame);
    }

    double sampleRate;
    int blockSize;
    std::uint8_t mode;
    float growl = 0.0f;
    float wander = 0.0f;
    std::optional<float> voiceAttackSeconds; // when set, the voice's attack differs from the frame's
    double inputGain = 1.0;
    bool sawtoothInput = false;
    double phase = 0.0;
    AnalysisFrame currentFrame;
    FeedbackController controller;
    FeedbackVoice voice;
    std::vector<float> output;
};

inline double rms (const float* x, std::size_t n)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<double> (x[i]) * static_cast<double> (x[i]);
    return std::sqrt (sum / static_cast<double> (n));
}

} // namespace squalion::enginetest
