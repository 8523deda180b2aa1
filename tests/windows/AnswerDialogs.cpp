// Plays the user at the installer's and the uninstaller's windows: presses the default button
// (Next, Install, Uninstall, Finish) of every page, and answers the "is in use" message box
// with Cancel, or with Retry after the file was released. Writes each message box's text to a
// file, so that the caller can check what the user was told.
//
//   squalion_answer_dialogs SECONDS cancel|retry MESSAGE-FILE DONE-FILE [RELEASE-FILE]
//
// With retry, it first creates RELEASE-FILE (which makes squalion_hold_file let go), waits a
// second, then presses Retry. Ends after SECONDS or once DONE-FILE exists; the exit status is
// 0 when a message box was seen, 1 when none was, 2 for a usage error.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace
{
constexpr int messageTextId = 0xFFFF; // the text of a message box
constexpr int defaultButtonId = 1; // Next, Install, Uninstall, Finish

struct Answers
{
    bool retry = false;
    const wchar_t* messageFile = nullptr;
    const wchar_t* releaseFile = nullptr;
    bool sawMessage = false;
};

std::wstring textOf (HWND window)
{
    wchar_t text[2048] = {};
    GetWindowTextW (window, text, 2048);
    return text;
}

void writeMessage (const wchar_t* file, const std::wstring& text)
{
    FILE* out = _wfopen (file, L"ab");
    if (out == nullptr)
        return;
    for (wchar_t c : text)
        std::fputc (c < 128 ? char (c) : '?', out);
    std::fputc ('\n', out);
    std::fclose (out);
}

BOOL CALLBACK answer (HWND window, LPARAM context)
{
    auto& answers = *reinterpret_cast<Answers*> (context);
    if (! IsWindowVisible (window))
        return TRUE;

    if (HWND message = GetDlgItem (window, messageTextId); message != nullptr)
    {
        const auto text = textOf (message);
        if (text.find (L"in use") == std::wstring::npos)
            return TRUE;
        writeMessage (answers.messageFile, text);
        answers.sawMessage = true;
        if (answers.retry && answers.releaseFile != nullptr)
        {
            HANDLE release = CreateFileW (answers.releaseFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (release != INVALID_HANDLE_VALUE)
                CloseHandle (release);
            Sleep (1000);
        }
        SendMessageW (GetDlgItem (window, answers.retry ? IDRETRY : IDCANCEL), BM_CLICK, 0, 0);
        return FALSE;
    }

    if (HWND next = GetDlgItem (window, defaultButtonId);
        next != nullptr && IsWindowVisible (next) && IsWindowEnabled (next) && textOf (window).find (L"Squalion") == 0)
        SendMessageW (next, BM_CLICK, 0, 0);
    return TRUE;
}
} // namespace

int wmain (int argc, wchar_t** argv)
{
    if (argc < 5 || argc > 6 || (std::wcscmp (argv[2], L"cancel") != 0 && std::wcscmp (argv[2], L"retry") != 0))
    {
        std::fprintf (stderr, "usage: squalion_answer_dialogs SECONDS cancel|retry MESSAGE-FILE DONE-FILE [RELEASE-FILE]\n");
        return 2;
    }
    Answers answers;
    const long seconds = std::wcstol (argv[1], nullptr, 10);
    answers.retry = std::wcscmp (argv[2], L"retry") == 0;
    answers.messageFile = argv[3];
    const wchar_t* doneFile = argv[4];
    answers.releaseFile = argc > 5 ? argv[5] : nullptr;

    constexpr DWORD pollMilliseconds = 500;
    for (long waited = 0; waited < seconds * 1000; waited += long (pollMilliseconds))
    {
        if (GetFileAttributesW (doneFile) != INVALID_FILE_ATTRIBUTES)
            break;
        EnumWindows (answer, reinterpret_cast<LPARAM> (&answers));
        Sleep (pollMilliseconds);
    }
    return answers.sawMessage ? 0 : 1;
}
