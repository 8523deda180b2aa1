#pragma once

namespace squalion
{

/** What the engine hands the feedback controller once per block: the
    analysis results of the block and the parameter snapshot it was read with. */
struct AnalysisFrame
{
    float steadiness = 0.0f; // steadiness meter after the block's last sample, 0..1
    float level = 0.0f; // largest envelope value of the block, linear
    float pitchConfidence = 0.0f; // confidence of the last finished pitch analysis, 0..1
    float pitchHz = 0.0f; // published pitch, travels with pitchValid as one pair
    bool pitchValid = false;
    bool chordValid = false; // the last chord analysis heard several strings
    float chordHz = 0.0f; // its chosen partial, meaningful while chordValid
    bool pickRelease = false;
    bool pickOnset = false;
    int samplesSinceTransient = 1 << 30; // since the pick detector last heard a strum's transient (it counts up to a second)
    float sensitivity = 0.0f;
    float stability = 0.0f; // carried for completeness; the controller does not read it
    float feedbackAmount = 0.0f;
    float attackSeconds = 0.0f;
    float releaseSeconds = 0.0f;
    float gateLevel = 0.0f; // gate threshold as a linear level
};

} // namespace squalion
