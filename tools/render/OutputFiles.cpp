/*
 * Makes each output as a uniquely named temporary beside its target, writes it through a buffered
 * descriptor stream that remembers its first error, and renames it into place on commit. A signal
 * handler removes any temporary still pending when the process is interrupted or crashes.
 * PendingOutput is used as create, then openStream, then destroying that stream, then commit; its
 * destructor discards anything not committed. Each temporary's path sits in a fixed table of
 * sixteen slots that the handler reads, and ScopedInterruptBlock holds the interrupting signals
 * back while a file is made, renamed or removed.
 */
#include "OutputFiles.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Under the address sanitizer a crash is its to report, with the stack.
#if defined(__SANITIZE_ADDRESS__)
    #define SQUALION_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer)
        #define SQUALION_UNDER_ADDRESS_SANITIZER 1
    #endif
#endif
#ifndef SQUALION_UNDER_ADDRESS_SANITIZER
    // Zero when no sanitizer is detected, so the crash signals get the cleanup handler too.
    #define SQUALION_UNDER_ADDRESS_SANITIZER 0
#endif

namespace squalion::render
{
namespace
{
    // The temporaries an interrupting signal removes: a fixed table the handler can read at
    // any moment without allocating or locking.
    constexpr int cleanupSlots = 16;

    struct CleanupEntry
    {
        char path[PATH_MAX];
        // Nonzero marks the slot in use; sig_atomic_t lets the handler read it whole at whatever
        // point it interrupts.
        volatile std::sig_atomic_t armed;
    };

    std::array<CleanupEntry, cleanupSlots> cleanupTable {};

    // These are also added to the handler's mask, so a second one cannot interrupt a cleanup
    // already running.
    constexpr int interruptingSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT };
    // A crash ends the process too; its temporaries go as well (the fault then ends it as before).
    constexpr int crashingSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL };

    // Only unlink and raise are called here. Commit renames and disarms with these signals
    // blocked, so an interrupting signal never finds a committed file still armed.
    extern "C" void removeTemporariesAndResignal (int signalNumber)
    {
        for (auto& entry : cleanupTable)
            if (entry.armed != 0)
                ::unlink (entry.path);
        // The handler was reset to the default on entry (SA_RESETHAND): the signal now ends
        // the process as it would have without us.
        ::raise (signalNumber);
    }

    // Returns the slot, or -1 when the path is too long or all 16 slots are taken; create still
    // succeeds then, but a signal will not remove that temporary.
    int armCleanup (const std::string& path)
    {
        if (path.size() >= PATH_MAX)
            return -1;
        for (int slot = 0; slot < cleanupSlots; ++slot)
        {
            auto& entry = cleanupTable[static_cast<size_t> (slot)];
            if (entry.armed != 0)
                continue;
            std::memcpy (entry.path, path.c_str(), path.size() + 1);
            // Keeps the compiler from setting armed before the path copy is done, so a handler
            // that sees the slot armed also sees its whole path.
            std::atomic_signal_fence (std::memory_order_seq_cst);
            entry.armed = 1;
            return slot;
        }
        return -1;
    }

    void disarmCleanup (int slot)
    {
        // A slot of -1 (never armed, or already disarmed) does nothing.
        if (slot >= 0)
            cleanupTable[static_cast<size_t> (slot)].armed = 0;
    }

    /** The folder's limit on the length of one name, in bytes. */
    std::size_t longestNameIn (const juce::File& folder)
    {
        // pathconf gives -1 when there is no limit or the query fails, and 255 is used then.
        const long limit = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
        return limit > 0 ? static_cast<std::size_t> (limit) : std::size_t { 255 };
    }

    /** At most `bytes` bytes of a UTF-8 name, never cutting a character in two. */
    std::string utf8Prefix (const std::string& name, std::size_t bytes)
    {
        if (name.size() <= bytes)
            return name;
        auto end = bytes;
        // Steps back over continuation bytes (10xxxxxx) so the cut falls before a character's
        // first byte: for "abé" (61 62 c3 a9) and bytes 3, name[3] is a9, end becomes 2, and the
        // result is "ab".
        while (end > 0 && (static_cast<unsigned char> (name[end]) & 0xc0) == 0x80)
            --end;
        return name.substr (0, end);
    }

    // With the six random letters this adds 16 bytes to a temporary's name, which create takes off
    // the stem.
    const char* const temporaryMark = ".squalion-";
    constexpr std::size_t randomLetters = 6;

    /** A buffered stream into a file descriptor that records the first failure of a write, a
        seek or the close, and refuses to write after it. */
    class CheckedFileStream final : public juce::OutputStream
    {
    public:
        // The 64 KiB buffer is reserved up front, so appending to it never reallocates.
        CheckedFileStream (int descriptor, WriteStatus& statusToUpdate) : fd (descriptor), status (statusToUpdate) { buffer.reserve (bufferBytes); }

        // Flushes what is left and closes the descriptor, recording either failure in the
        // WriteStatus that outlives the stream.
        ~CheckedFileStream() override
        {
            flushBuffer();
            if (::close (fd) != 0)
                fail (errno);
        }

        void flush() override { flushBuffer(); }

        // Buffered bytes are flushed before the seek so they land at the old position; a seek to
        // the current position skips both.
        bool setPosition (juce::int64 newPosition) override
        {
            if (newPosition == position)
                return true;
            if (! flushBuffer())
                return false;
            if (::lseek (fd, static_cast<off_t> (newPosition), SEEK_SET) < 0)
                return fail (errno);
            position = newPosition;
            return true;
        }

        juce::int64 getPosition() override { return position; }

        // After any recorded failure every write returns false. A write that would overflow the
        // buffer flushes it first; a block of 64 KiB or more then goes straight to the descriptor,
        // a smaller one is buffered. With 60000 bytes buffered, a 10000-byte write flushes the
        // 60000 and buffers the 10000.
        bool write (const void* data, size_t numBytes) override
        {
            if (status.failed())
                return false;
            const auto* bytes = static_cast<const char*> (data);
            if (buffer.size() + numBytes > bufferBytes && ! flushBuffer())
                return false;
            if (numBytes >= bufferBytes)
            {
                if (! writeAll (bytes, numBytes))
                    return false;
            }
            else
            {
                buffer.insert (buffer.end(), bytes, bytes + numBytes);
            }
            position += static_cast<juce::int64> (numBytes);
            return true;
        }

    private:
        static constexpr size_t bufferBytes = 1 << 16;

        // Only the first error is kept, and 0 is recorded as EIO; always returns false so callers
        // can return its result.
        bool fail (int error)
        {
            if (! status.failed())
                status.error = error != 0 ? error : EIO;
            return false;
        }

        // Loops because write may take fewer bytes than asked: EINTR retries, and a write of 0
        // bytes counts as a full disk.
        bool writeAll (const char* bytes, size_t numBytes)
        {
            while (numBytes > 0)
            {
                const auto written = ::write (fd, bytes, numBytes);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    return fail (written < 0 ? errno : ENOSPC);
                bytes += written;
                numBytes -= static_cast<size_t> (written);
            }
            return true;
        }

        // The buffer is cleared even when writing it fails, so lost bytes are not retried; an
        // empty buffer still reports an earlier failure.
        bool flushBuffer()
        {
            if (buffer.empty())
                return ! status.failed();
            const bool ok = ! status.failed() && writeAll (buffer.data(), buffer.size());
            buffer.clear();
            return ok;
        }

        int fd;
        WriteStatus& status;
        std::vector<char> buffer;
        juce::int64 position = 0;
    };
} // namespace

ScopedInterruptBlock::ScopedInterruptBlock()
{
    // Blocked while a temporary is made, renamed or removed, so that the table and the file
    // system never disagree when the handler looks.
    sigset_t blocked;
    sigemptyset (&blocked);
    for (const int s : interruptingSignals)
        sigaddset (&blocked, s);
    // The old mask is saved and restored exactly by the destructor, so blocks can nest.
    pthread_sigmask (SIG_BLOCK, &blocked, &previous);
}

ScopedInterruptBlock::~ScopedInterruptBlock() { pthread_sigmask (SIG_SETMASK, &previous, nullptr); }

void installInterruptCleanup()
{
    struct sigaction action
    {
    };
    action.sa_handler = removeTemporariesAndResignal;
    action.sa_flags = static_cast<int> (SA_RESETHAND);
    sigemptyset (&action.sa_mask);
    for (const int s : interruptingSignals)
        sigaddset (&action.sa_mask, s);
    for (const int s : interruptingSignals)
    {
        struct sigaction previous
        {
        };
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        if (sigaction (s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction (s, &action, nullptr);
    }
#if ! SQUALION_UNDER_ADDRESS_SANITIZER
    // Unlike the interrupting signals, these take the handler even if they were ignored before.
    for (const int s : crashingSignals)
        sigaction (s, &action, nullptr);
#endif
    // Ignoring SIGXFSZ makes a write past the file-size limit fail with EFBIG, which describe
    // reports, instead of ending the process.
    std::signal (SIGXFSZ, SIG_IGN);
}

// Turns the errors a full disk, a used-up quota or an oversized file give into plain words; any
// other error gets the system's own message.
juce::String WriteStatus::describe() const
{
    if (error == ENOSPC)
        return "the disk is full";
    if (error == EDQUOT)
        return "the disk quota is used up";
    if (error == EFBIG)
        return "the file is larger than this system or file system allows";
    return juce::String (std::strerror (error));
}

PendingOutput::PendingOutput (const juce::File& file) : target (file) {}

PendingOutput::~PendingOutput()
{
    if (! committed)
        discard();
}

bool PendingOutput::create (juce::String& error)
{
    const auto folder = target.getParentDirectory();
    const std::string name = target.getFileName().toStdString();
    const auto longest = longestNameIn (folder);
    // A target name already too long for the folder is refused here, since the rename in commit
    // could not succeed.
    if (name.size() > longest)
    {
        error = "cannot write " + target.getFullPathName() + ": its name is " + juce::String (static_cast<juce::int64> (name.size()))
                + " bytes long, and the folder allows at most " + juce::String (static_cast<juce::int64> (longest));
        return false;
    }

    const auto suffixLength = std::strlen (temporaryMark) + randomLetters;
    // Cuts the stem so that the stem plus the 16-byte suffix fits the limit: a 250-byte name in a
    // folder allowing 255 keeps 239 bytes, and the temporary's name is 255 bytes.
    const auto stem = utf8Prefix (name, longest - std::min (longest, suffixLength));
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    auto& random = juce::Random::getSystemRandom();

    int lastError = 0;
    // Up to 100 random names are tried; only a name already taken (EEXIST) moves on to the next,
    // and any other error ends the search with that error.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::string candidate = stem + temporaryMark;
        for (std::size_t i = 0; i < randomLetters; ++i)
            candidate += letters[random.nextInt (static_cast<int> (sizeof (letters) - 1))];
        const auto path = folder.getChildFile (juce::String::fromUTF8 (candidate.c_str())).getFullPathName().toStdString();

        // Blocking from open to armCleanup means no signal can arrive while a new temporary exists
        // but is not yet in the table.
        const ScopedInterruptBlock block;
        // 0666 and the user's umask: the file gets the permissions any new file would.
        fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            lastError = errno;
            if (lastError == EEXIST)
                continue;
            break;
        }
        temporary = juce::File (juce::String::fromUTF8 (path.c_str()));
        cleanupSlot = armCleanup (path);
        return true;
    }
    error = "cannot write " + target.getFullPathName() + " (" + WriteStatus { lastError }.describe() + ")";
    return false;
}

// The stream closes the descriptor from now on; fd becomes -1 so discard does not close it again,
// and commit asserts that it was handed over.
std::unique_ptr<juce::OutputStream> PendingOutput::openStream()
{
    jassert (fd >= 0);
    const int descriptor = fd;
    fd = -1;
    return std::make_unique<CheckedFileStream> (descriptor, writeStatus);
}

bool PendingOutput::commit (juce::String& error)
{
    jassert (fd < 0); // the stream is closed
    const ScopedInterruptBlock block;
    // rename replaces an existing target in one step, so the target path holds either the old file
    // or the whole new one.
    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        error = "cannot move the result into " + target.getFullPathName() + " (" + WriteStatus { errno }.describe() + ")";
        return false;
    }
    committed = true;
    disarmCleanup (cleanupSlot);
    cleanupSlot = -1;
    return true;
}

// Removes the target if it was committed, otherwise the temporary, and returns the object to its
// state before create.
void PendingOutput::discard()
{
    // Closes a descriptor that was never handed to a stream.
    if (fd >= 0)
    {
        ::close (fd);
        fd = -1;
    }
    const ScopedInterruptBlock block;
    if (committed)
        ::unlink (target.getFullPathName().toRawUTF8());
    else if (temporary != juce::File())
        ::unlink (temporary.getFullPathName().toRawUTF8());
    disarmCleanup (cleanupSlot);
    cleanupSlot = -1;
    temporary = juce::File();
    committed = false;
}

} // namespace squalion::render
