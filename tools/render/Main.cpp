// squalion-render: plays a guitar recording, or a built-in guitar phrase, through the Squalion
// engine and writes the audio, a picture of what the engine did, and its per-block states.
// See `squalion-render --help`.

#include "OutputFiles.h"
#include "RenderCommand.h"
#include "RenderOptions.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <new>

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

    // Whatever goes wrong ends in one line and exit code 1, with the temporaries removed as the
    // stack unwinds.
    try
    {
        return squalion::render::runRenderCommand (arguments, juce::File::getCurrentWorkingDirectory(), std::cout, std::cerr,
                                                   isatty (STDERR_FILENO) != 0);
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "squalion-render: out of memory" << std::endl;
    }
    catch (const std::exception& e)
    {
        std::cerr << "squalion-render: " << e.what() << std::endl;
    }
    return squalion::render::exitCode::failure;
}
