#pragma once

#include "Renderer.h"

namespace squalion::render
{

/** The per-block engine log as CSV with a header line:
    time_s (the block's end, when the state was published), state (0..5), state_name,
    pitch_hz and pitch_valid (the published pitch), pitch_confidence, target_hz (the locked
    target, empty while nothing is locked). */
juce::String formatStatesCsv (const std::vector<BlockState>& blocks, double sampleRate);

} // namespace squalion::render
