#include "FuzzHarness.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

// libFuzzer target: any bytes as a host session (scripts/fuzz).
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Parameter trees need the framework's message manager. It is never shut down: at exit the
    // framework's own static objects may already be gone.
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (const auto problem = squalion::fuzz::playSession (data, size); ! problem.empty())
    {
        std::fprintf (stderr, "playing a session: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
