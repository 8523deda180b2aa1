// squalion-render: plays a guitar recording, or a built-in guitar phrase, through the Squalion
// engine and writes the audio, a picture of what the engine did, and its per-block states.
// See `squalion-render --help`.

#include "OutputFiles.h"
#include "RenderCommand.h"

#include <juce_events/juce_events.h>

#include <iostream>

#include <unistd.h>

int main (int argc, char** argv)
{
    // Ctrl-C and kill remove the temporary files of a render cut short.
    squalion::render::installInterruptCleanup();

    // The message thread the parameter tree and the VST3 hosting expect; no display is needed.
    juce::ScopedJuceInitialiser_GUI framework;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String (juce::CharPointer_UTF8 (argv[i])));

    return squalion::render::runRenderCommand (arguments, juce::File::getCurrentWorkingDirectory(), std::cout, std::cerr,
                                               isatty (STDERR_FILENO) != 0);
}
