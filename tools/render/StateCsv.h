#pragma once

#include "Renderer.h"

namespace squalion::render
{

/** The per-block engine log as CSV, written a row at a time as the render goes, with a header
    line: time_s (the block's end, when the state was published), state (0..5), state_name,
    pitch_hz and pitch_valid (the published pitch), pitch_confidence, target_hz (the locked
    target, empty while nothing is locked). */
class StateCsvWriter
{
public:
    /** Writes the header line. */
    StateCsvWriter (juce::OutputStream& stream, double sampleRate);

    /** Writes one block's row; false once the stream failed. */
    bool write (const BlockState& block);

private:
    juce::OutputStream& out;
    double sampleRate;
    bool ok;
};

} // namespace squalion::render
