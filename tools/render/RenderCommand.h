#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace squalion::render
{

/** The whole of squalion-render once the framework is running, returning the exit code (see
    `exitCode`). Written files are listed on `out`, one path a line; problems go to `err` as
    one line each, prefixed "squalion-render: ". The progress bar goes to `err` only when
    `errIsTerminal`. Every output is written to a temporary sibling first and renamed into
    place only when all of them were written, so a failed run leaves no output behind. */
int runRenderCommand (const juce::StringArray& arguments, const juce::File& workingDirectory, std::ostream& out,
                      std::ostream& err, bool errIsTerminal);

} // namespace squalion::render
