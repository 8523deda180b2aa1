#pragma once

#include <juce_core/juce_core.h>

#include <memory>

#include <csignal>

namespace squalion::render
{

/** Makes SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGABRT (and a crash: SIGSEGV, SIGBUS, SIGFPE,
    SIGILL) remove every temporary file still waiting to be renamed, then end the process as
    the signal would have. The handler only walks a fixed
    table of paths and calls unlink, so it is safe whenever the signal comes. SIGXFSZ is
    ignored, so that a file-size limit fails a write (and the run, with a message) instead of
    killing the process with the temporaries in place. Call once, from main. */
void installInterruptCleanup();

/** Holds back the interrupting signals while it lives (they arrive when it ends), so that a
    group of renames happens whole or not at all. */
class ScopedInterruptBlock
{
public:
    ScopedInterruptBlock();
    ~ScopedInterruptBlock();

    ScopedInterruptBlock (const ScopedInterruptBlock&) = delete;
    ScopedInterruptBlock& operator= (const ScopedInterruptBlock&) = delete;

private:
    sigset_t previous;
};

/** The first error seen while a file was written. It lives apart from the stream because an
    audio writer owns its stream and deletes it when it closes the file. */
struct WriteStatus
{
    int error = 0; // an errno value; 0 while every write, seek and the close went well

    bool failed() const noexcept { return error != 0; }
    juce::String describe() const; // the system's text for the error
};

/** One output file, written to a temporary sibling and moved into place by commit(). Until
    then the destructor, and an interrupting signal, remove the temporary. The temporary's name
    is the target's (shortened where needed) plus ".squalion-XXXXXX", so that it always fits the
    folder's limit on name length when the target's own name does. */
class PendingOutput
{
public:
    explicit PendingOutput (const juce::File& target);
    ~PendingOutput();

    PendingOutput (const PendingOutput&) = delete;
    PendingOutput& operator= (const PendingOutput&) = delete;

    /** Checks that the target's name fits its folder and creates the empty temporary; false
        and a message naming the target otherwise. */
    bool create (juce::String& error);

    /** A buffered stream into the temporary (once). Every failed write, seek and the final
        close are recorded in status(). */
    std::unique_ptr<juce::OutputStream> openStream();

    const WriteStatus& status() const noexcept { return writeStatus; }
    const juce::File& getTarget() const noexcept { return target; }
    const juce::File& getTemporary() const noexcept { return temporary; }

    /** Renames the temporary over the target; false and a message on failure. */
    bool commit (juce::String& error);

    /** Removes what this run wrote: the temporary, or the target once committed. */
    void discard();

private:
    juce::File target, temporary;
    int fd = -1;
    int cleanupSlot = -1;
    bool committed = false;
    WriteStatus writeStatus;
};

} // namespace squalion::render
