#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <dlfcn.h>

namespace
{
// Hosts install an X error handler; without one, Xlib's default handler ends the process on
// the harmless errors the framework's window set-up raises on a bare X server with no window
// manager (properties whose atoms only a window manager creates). The tests open real windows
// on such a server, so they behave like a host here. The handler is process-wide and the
// framework loads the same library later, so setting it through the loader is enough.
int ignoreXError (void*, void*) { return 0; }

void installHostLikeXErrorHandler()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler (ignoreXError);
}
} // namespace

// The framework's message manager must exist for parameter trees, hosting and editors.
int main (int argc, char** argv)
{
    installHostLikeXErrorHandler();
    juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
