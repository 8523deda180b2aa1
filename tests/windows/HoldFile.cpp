// Holds a file open the way a running host holds a loaded plug-in module or a started
// application: opened with no sharing at all, so that nobody else can open, replace, rename
// or delete it until this program ends. The installer tests start it beside the installer.
//
//   squalion_hold_file FILE SECONDS [READY-FILE [STOP-FILE]]
//
// Opens FILE (CreateFileW, share mode 0), then writes READY-FILE (when given) so that the
// caller knows the file is held, and keeps it open for SECONDS or until STOP-FILE exists,
// whichever comes first. Exit status 0 after holding it, 1 when FILE cannot be opened,
// 2 for a usage error.

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain (int argc, wchar_t** argv)
{
    if (argc < 3 || argc > 5)
    {
        std::fprintf (stderr, "usage: squalion_hold_file FILE SECONDS [READY-FILE [STOP-FILE]]\n");
        return 2;
    }
    const wchar_t* path = argv[1];
    const long seconds = std::wcstol (argv[2], nullptr, 10);
    const wchar_t* readyFile = argc > 3 ? argv[3] : nullptr;
    const wchar_t* stopFile = argc > 4 ? argv[4] : nullptr;

    HANDLE held = CreateFileW (path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
    {
        std::fprintf (stderr, "squalion_hold_file: cannot open %ls (error %lu)\n", path, GetLastError());
        return 1;
    }

    if (readyFile != nullptr)
    {
        HANDLE ready = CreateFileW (readyFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready != INVALID_HANDLE_VALUE)
            CloseHandle (ready);
    }

    constexpr DWORD pollMilliseconds = 100;
    for (long waited = 0; waited < seconds * 1000; waited += long (pollMilliseconds))
    {
        if (stopFile != nullptr && GetFileAttributesW (stopFile) != INVALID_FILE_ATTRIBUTES)
            break;
        Sleep (pollMilliseconds);
    }
    CloseHandle (held);
    return 0;
}
