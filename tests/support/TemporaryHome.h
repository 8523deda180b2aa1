#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace squalion::test
{

/** Points HOME at a new empty folder while it lives, so that the per-user settings files start
    absent and the real home folder is never touched; then gives HOME back (or removes it, when
    there was none) and deletes the folder with whatever the test wrote there. */
class TemporaryHome
{
public:
    TemporaryHome()
    {
        if (const char* previous = std::getenv ("HOME"))
        {
            previousHome = previous;
            hadHome = true;
        }
        folder = juce::File::createTempFile ("squalion-home");
        ready = folder.createDirectory().wasOk();
        if (ready)
            ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (hadHome)
            ::setenv ("HOME", previousHome.c_str(), 1);
        else
            ::unsetenv ("HOME");
        folder.deleteRecursively();
    }

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    /** False when the folder could not be made (HOME is then left as it was). */
    bool isReady() const noexcept { return ready; }

private:
    juce::File folder;
    std::string previousHome;
    bool hadHome = false;
    bool ready = false;
};

} // namespace squalion::test
