/*
 * Handles preset files on disk: converting UTF-8 to paths, the user preset folder on each
 * platform, writing a file atomically, reading one within a size limit, and listing a folder. A
 * write goes to a hidden temporary file beside the target, is synced, and is then renamed over the
 * target. On any failure the temporary file is removed and the target is left as it was. A read
 * stats the file, takes at most one byte more than a preset may hold, and passes the bytes to
 * `readPresetFile` for the byte-level checks. A listing reads every preset it finds, so each entry
 * carries that file's problem, and the list is sorted case-insensitively.
 */
#include "PresetFiles.h"

#include "StateText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace squalion::presets
{
namespace fs = std::filesystem;

namespace
{
    // Deeper folders than this, or more files than this, are not a preset collection; the list
    // stops there rather than walking a whole disk that a link leads to.
    constexpr int maxFolderDepth = 8;
    constexpr std::size_t maxListedFiles = 20000;

    // Each byte is cast to unsigned char before `tolower`, because a negative char is not a valid
    // argument to it.
    std::string lowerCase (std::string text)
    {
        for (auto& c : text)
            c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
        return text;
    }

    std::string describeError (int error) { return std::generic_category().message (error); }

    /** A temporary name beside the target that no other writer picks: hidden, so that no list
        shows it. */
    fs::path temporarySibling (const fs::path& target)
    {
        // The counter is shared by every call and atomic, so two threads saving at once still get
        // different suffixes.
        static std::atomic<unsigned> counter { 0 };
        const auto now = static_cast<unsigned long long> (std::chrono::steady_clock::now().time_since_epoch().count());
#if defined(_WIN32)
        const auto process = static_cast<unsigned> (::_getpid());
#else
        const auto process = static_cast<unsigned> (::getpid());
#endif
        char suffix[48] = {};
        // The suffix is the process id, the low 32 bits of the clock count and a 16-bit counter,
        // all in hex. For example, "Warm.vstpreset" becomes
        // ".Warm.vstpreset.1a2b-0000beef0003.tmp". The leading dot is what `isHidden` tests for.
        std::snprintf (suffix, sizeof (suffix), ".%x-%08llx%04x.tmp", process, now & 0xffffffffull, counter.fetch_add (1) & 0xffffu);
        return target.parent_path() / pathFromUtf8 ("." + utf8FromPath (target.filename()) + suffix);
    }

    int openNew (const fs::path& file)
    {
#if defined(_WIN32)
        // `_O_EXCL` makes the open fail when the name already exists, so another writer's
        // temporary file is never reused or truncated.
        return ::_wopen (file.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        return ::open (file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
#endif
    }

    /** Writes everything and puts it on the disk; false with errno set when any of it fails. */
    bool writeAllAndSync (int fd, const Bytes& bytes)
    {
        size_t done = 0;
        while (done < bytes.size())
        {
            // Writes go in chunks of at most 64 KiB, which also keeps the cast to unsigned for
            // `_write` in range.
            const auto chunk = std::min<size_t> (bytes.size() - done, 1 << 16);
#if defined(_WIN32)
            const auto written = ::_write (fd, bytes.data() + done, static_cast<unsigned> (chunk));
#else
            const auto written = ::write (fd, bytes.data() + done, chunk);
#endif
            if (written < 0)
            {
                // A write interrupted by a signal wrote nothing, so the same chunk is tried again.
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (written == 0)
            {
                // A write that makes no progress would loop forever. Setting ENOSPC ends the loop
                // and gives the caller an error message.
                errno = ENOSPC;
                return false;
            }
            done += static_cast<size_t> (written);
        }
#if defined(_WIN32)
        // The data must be on the disk before the rename makes it visible; otherwise a crash could
        // leave the target empty or partly written.
        return ::_commit (fd) == 0;
#else
        return ::fsync (fd) == 0;
#endif
    }

    int closeFile (int fd)
    {
#if defined(_WIN32)
        return ::_close (fd);
#else
        return ::close (fd);
#endif
    }

    // True for a name that starts with '.', which covers the temporary files made above.
    bool isHidden (const fs::path& path) { return utf8FromPath (path.filename()).rfind ('.', 0) == 0; }
} // namespace

fs::path pathFromUtf8 (const std::string& text) { return fs::u8path (text); }

std::string utf8FromPath (const fs::path& path) { return path.u8string(); }

fs::path userPresetFolderInDocuments (const fs::path& documents, const PresetIdentity& identity)
{
    return documents / "VST3 Presets" / pathFromUtf8 (identity.vendor) / pathFromUtf8 (identity.product);
}

fs::path userPresetFolder (const PresetIdentity& identity)
{
#if defined(_WIN32)
    const auto* profile = ::_wgetenv (L"USERPROFILE");
    // With the variable unset or empty the result is an empty path, and `listPresetFiles` lists
    // nothing for an empty folder.
    if (profile == nullptr || *profile == 0)
        return {};
    return userPresetFolderInDocuments (fs::path (profile) / "Documents", identity);
#else
    const char* home = std::getenv ("HOME");
    if (home == nullptr || *home == 0)
        return {};
    return fs::path (home) / ".vst3" / "presets" / identity.vendor / identity.product;
#endif
}

FileResult writeFileAtomically (const fs::path& target, const Bytes& bytes)
{
    FileResult result;
    const auto shown = utf8FromPath (target);
    std::error_code error;
    const auto folder = target.parent_path();
    // The folder is created only when it is missing. `create_directories` sets the error code
    // anew, so a failure from `is_directory` on a missing folder is not reported.
    if (! folder.empty() && ! fs::is_directory (folder, error))
    {
        fs::create_directories (folder, error);
        if (error)
        {
            result.problem = "cannot create the folder " + utf8FromPath (folder) + ": " + error.message();
            return result;
        }
    }
    // A directory or other non-file at the target is refused before anything is written. A target
    // that does not exist yet passes.
    if (const auto status = fs::status (target, error); fs::exists (status) && ! fs::is_regular_file (status))
    {
        result.problem = "cannot write " + shown + ": it is not a file";
        return result;
    }

    const auto temporary = temporarySibling (target);
    const int fd = openNew (temporary);
    if (fd < 0)
    {
        result.problem = "cannot write " + shown + ": " + describeError (errno);
        return result;
    }
    const bool written = writeAllAndSync (fd, bytes);
    // errno is captured at once, because `closeFile` may overwrite it.
    const int writeError = errno;
    const bool closed = closeFile (fd) == 0;
    const int closeError = errno;
    if (! written || ! closed)
    {
        fs::remove (temporary, error);
        // A write error is reported in preference to a close error; the close error is reported
        // only when writing succeeded.
        result.problem = "cannot write " + shown + ": " + describeError (written ? closeError : writeError) + "; the file is unchanged";
        return result;
    }

    // The rename replaces an existing target in one step, so a reader sees either the old file
    // whole or the new one whole.
    fs::rename (temporary, target, error);
    if (error)
    {
        // A separate error code keeps the rename's message for the report, even if removing the
        // temporary file fails too.
        std::error_code ignored;
        fs::remove (temporary, ignored);
        result.problem = "cannot write " + shown + ": " + error.message() + "; the file is unchanged";
        return result;
    }
    result.ok = true;
    return result;
}

PresetFileContents readPresetFileAt (const fs::path& file, const std::string& classId)
{
    PresetFileContents refused;
    std::error_code error;
    const auto status = fs::status (file, error);
    // A failure to stat the file is reported the same way as a missing file.
    if (error || ! fs::exists (status))
    {
        refused.problem = "there is no such file";
        return refused;
    }
    if (! fs::is_regular_file (status))
    {
        refused.problem = "it is not a file";
        return refused;
    }

#if defined(_WIN32)
    std::FILE* stream = ::_wfopen (file.c_str(), L"rb");
#else
    std::FILE* stream = std::fopen (file.c_str(), "rb");
#endif
    if (stream == nullptr)
    {
        refused.problem = "cannot read it: " + describeError (errno);
        return refused;
    }
    // One byte more than a preset may have tells a file that is too large, whatever its size
    // said a moment ago.
    Bytes bytes (maxPresetFileBytes + 1);
    const auto size = std::fread (bytes.data(), 1, bytes.size(), stream);
    const bool failed = std::ferror (stream) != 0;
    // The stream is closed before the error is acted on, so it is released on every path.
    std::fclose (stream);
    if (failed)
    {
        refused.problem = "cannot read it";
        return refused;
    }
    if (size > maxPresetFileBytes)
    {
        const auto fileSize = fs::file_size (file, error);
        // If the file reported 5000000 bytes, the message would give that size. If it cannot be
        // sized, the message says only "more than" the limit.
        refused.problem = "it is too large for a preset (" + (error ? std::string ("more than ") + std::to_string (maxPresetFileBytes) : std::to_string (fileSize))
                          + " bytes; a Squalion preset is about a kilobyte)";
        return refused;
    }
    // Only the bytes actually read are passed on, not the whole buffer.
    return readPresetFile (bytes.data(), size, classId);
}

std::vector<PresetListing> listPresetFiles (const fs::path& folder, const std::string& classId)
{
    std::vector<PresetListing> listings;
    std::error_code error;
    if (folder.empty() || ! fs::is_directory (folder, error))
        return listings;

    // Folders that cannot be read are skipped. Any other error ends the loop, and the entries
    // listed so far are kept.
    fs::recursive_directory_iterator it (folder, fs::directory_options::skip_permission_denied, error), end;
    for (; ! error && it != end && listings.size() < maxListedFiles; it.increment (error))
    {
        const auto& path = it->path();
        // A hidden folder is not entered, so temporary files and anything kept under a dot-name
        // never show up in the list.
        if (isHidden (path))
        {
            if (it->is_directory (error))
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory (error))
        {
            // Entries directly inside the folder are at depth 0, so a folder at depth 8 is listed
            // but not entered.
            if (it.depth() >= maxFolderDepth)
                it.disable_recursion_pending();
            continue;
        }
        // The extension is compared in lower case, so a name written in capitals still matches.
        if (lowerCase (utf8FromPath (path.extension())) != presetFileExtension)
            continue;

        PresetListing listing;
        listing.file = path;
        listing.name = utf8FromPath (path.stem());
        // For "Bass/Dark/X.vstpreset" the folders are {"Bass", "Dark"}. A file in the folder
        // itself gets "." back, which is dropped, leaving no folders.
        for (const auto& part : fs::relative (path.parent_path(), folder, error))
            if (part != ".")
                listing.folders.push_back (utf8FromPath (part));
        // Each file is read in full here. An empty problem marks a preset that can be loaded.
        listing.problem = readPresetFileAt (path, classId).problem;
        listings.push_back (std::move (listing));
    }

    // Keys compare the folder names first, then the name, all in lower case. Files in the folder
    // itself have an empty folder list and so sort before any file in a subfolder, and "bass" and
    // "Bass" compare equal.
    const auto key = [] (const PresetListing& l)
    {
        std::vector<std::string> parts;
        for (const auto& f : l.folders)
            parts.push_back (lowerCase (f));
        return std::make_pair (parts, lowerCase (l.name));
    };
    std::sort (listings.begin(), listings.end(), [&key] (const PresetListing& a, const PresetListing& b)
               { return key (a) < key (b); });
    return listings;
}

} // namespace squalion::presets
