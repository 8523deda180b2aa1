// Loads the Windows VST3 module the way a host does (LoadLibrary, InitDll, GetPluginFactory),
// checks what its factory reports and the version resource the module carries, then unloads
// it (ExitDll). Only Windows and the VST3 interfaces: no framework code of ours in between.
//
//   squalion_factory_check PATH-TO-BUNDLE
//   squalion_factory_check --application PATH-TO-EXE
//
// The second form checks what Explorer shows of the Standalone application instead: its
// version resource (the same as the module's) and its icon.
//
// Prints one line per check; the exit status is the number of failed checks (capped at 100),
// 2 for a usage error.

#include <windows.h>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
using namespace Steinberg;

// Counts every failed check across the run; it becomes the exit status.
int failures = 0;

// "ok  " is padded to the width of "FAIL" so results line up; ": detail" is appended only when a
// detail is given.
void check (bool ok, const std::string& what, const std::string& detail = {})
{
    std::printf ("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    failures += ok ? 0 : 1;
}

// Packs four characters big-endian, the first into the top byte, e.g. "Krvq" puts 'K' in bits 24
// to 31; each is cast through uint8_t so a character above 127 cannot sign-extend into the other
// bytes.
std::uint32_t fourCharacters (const char* code)
{
    return (std::uint32_t (std::uint8_t (code[0])) << 24) | (std::uint32_t (std::uint8_t (code[1])) << 16)
           | (std::uint32_t (std::uint8_t (code[2])) << 8) | std::uint32_t (std::uint8_t (code[3]));
}

// Keeps ASCII as it is and turns every other character into '?', so the text can be printed and
// compared with the ASCII expectations.
std::string narrow (const wchar_t* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out += *text < 128 ? static_cast<char> (*text) : '?';
    return out;
}

// The same as narrow, for the char16 strings of the VST3 Unicode class information.
std::string narrow16 (const char16* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out += *text < 128 ? static_cast<char> (*text) : '?';
    return out;
}

/** The module file inside the bundle: Contents/x86_64-win/<name>.vst3. */
std::wstring moduleInBundle (const std::wstring& bundle)
{
    // Takes the last path component as the module name, e.g. C:\x\Squalion.vst3 gives
    // C:\x\Squalion.vst3\Contents\x86_64-win\Squalion.vst3.
    const auto slash = bundle.find_last_of (L"\\/");
    const auto name = slash == std::wstring::npos ? bundle : bundle.substr (slash + 1);
    return bundle + L"\\Contents\\x86_64-win\\" + name;
}

// Reads the whole version block once, then checks its fixed part, its first translation and six
// named strings in turn; with no block, only the first check is reported.
void checkVersionResource (const std::wstring& module)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW (module.c_str(), &handle);
    check (size > 0, "the module carries a version resource");
    if (size == 0)
        return;

    // A std::string serves only as a byte buffer of exactly the reported size.
    std::string data (size, '\0');
    if (! GetFileVersionInfoW (module.c_str(), 0, size, data.data()))
        return check (false, "the version resource reads back");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    const bool hasFixed = VerQueryValueW (data.data(), L"\\", reinterpret_cast<void**> (&fixed), &fixedSize) && fixed != nullptr;
    // The file version is split across two DWORDs, each holding two 16-bit parts: 0x00010001 in
    // the high DWORD means 1.1 and 0 in the low one means .0.0. The detail prints the four parts
    // actually found.
    check (hasFixed && fixed->dwFileVersionMS == 0x00010001 && fixed->dwFileVersionLS == 0,
           "fixed file version 1.1.0.0",
           hasFixed ? std::to_string (HIWORD (fixed->dwFileVersionMS)) + "." + std::to_string (LOWORD (fixed->dwFileVersionMS)) + "."
                          + std::to_string (HIWORD (fixed->dwFileVersionLS)) + "." + std::to_string (LOWORD (fixed->dwFileVersionLS))
                    : "missing");

    // The Translation value is an array of (language, code page) word pairs; only the first pair
    // is checked, and the byte count guarantees there is at least one.
    struct Translation
    {
        WORD language, codePage;
    };
    Translation* translations = nullptr;
    UINT translationBytes = 0;
    const bool hasTranslation = VerQueryValueW (data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**> (&translations), &translationBytes)
                                && translationBytes >= sizeof (Translation);
    check (hasTranslation && translations[0].language == 0x0409 && translations[0].codePage == 1252, "US English, code page 1252");

    const struct
    {
        const wchar_t* key;
        const char* expected; // nullptr: any non-empty text
    } strings[] = { { L"CompanyName", "KORVANE" }, { L"FileDescription", "Squalion" }, { L"ProductName", "Squalion" }, { L"FileVersion", "1.1.0" }, { L"ProductVersion", "1.1.0" }, { L"LegalCopyright", nullptr } };

    for (const auto& s : strings)
    {
        wchar_t* value = nullptr;
        UINT length = 0;
        // The block name is the language 0409 followed by the code page in hex (04E4, which is
        // 1252), matching the translation checked above.
        const std::wstring path = std::wstring (L"\\StringFileInfo\\040904E4\\") + s.key;
        // A string counts as found only when the query succeeds and returns a non-null value of
        // non-zero length.
        const bool found = VerQueryValueW (data.data(), path.c_str(), reinterpret_cast<void**> (&value), &length) && value != nullptr && length > 0;
        const std::string text = found ? narrow (value) : std::string();
        check (found && (s.expected != nullptr ? text == s.expected : ! text.empty()), "version string " + narrow (s.key), found ? "\"" + text + "\"" : "missing");
    }
}

// Checks the factory's own information first, then asks for the version 2 and 3 interfaces, then
// compares each class with the expected table by position.
void checkFactory (IPluginFactory* factory)
{
    PFactoryInfo info {};
    check (factory->getFactoryInfo (&info) == kResultOk, "factory information");
    check (std::string (info.vendor) == "KORVANE", "factory vendor", info.vendor);
    check (std::string (info.url) == "https://korvane.com", "factory website", info.url);
    check ((info.flags & PFactoryInfo::kUnicode) != 0, "factory strings are Unicode");

    IPluginFactory2* factory2 = nullptr;
    IPluginFactory3* factory3 = nullptr;
    // A successful queryInterface hands back a reference that must be released; a failed one
    // leaves the pointer null, which the checks and releases below test for.
    factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2));
    factory->queryInterface (IPluginFactory3::iid, reinterpret_cast<void**> (&factory3));
    check (factory2 != nullptr && factory3 != nullptr, "the factory speaks IPluginFactory2 and 3");

    // These two codes must form the last two 32-bit words of each class ID; the first two words
    // come from the table below.
    const auto manufacturer = fourCharacters ("Krvq"), plugin = fourCharacters ("Sqln");
    // Ordered as the factory must list its classes: the audio effect at index 0, its controller at
    // index 1.
    const struct
    {
        const char* category;
        std::uint32_t first, second;
    } expected[] = { { kVstAudioEffectClass, 0xABCDEF01u, 0x9182FAEBu }, { kVstComponentControllerClass, 0xABCDEF01u, 0x1234ABCDu } };

    const int32 count = factory->countClasses();
    check (count == 2, "two classes", std::to_string (count));

    // Bounded by 2 as well as by the count, so a factory reporting more classes cannot index past
    // the table; with no IPluginFactory2 no class is checked.
    for (int32 i = 0; i < count && i < 2 && factory2 != nullptr; ++i)
    {
        PClassInfo2 classInfo {};
        if (factory2->getClassInfo2 (i, &classInfo) != kResultOk)
        {
            check (false, "class " + std::to_string (i) + " information");
            continue;
        }
        const auto& e = expected[i];
        const std::string prefix = "class " + std::to_string (i) + " ";
        check (std::string (classInfo.category) == e.category, prefix + "category", classInfo.category);
        check (std::string (classInfo.name) == "Squalion", prefix + "name", classInfo.name);
        check (std::string (classInfo.vendor) == "KORVANE", prefix + "vendor", classInfo.vendor);
        check (std::string (classInfo.version) == "1.1.0", prefix + "version", classInfo.version);
        // kVstVersionString is the SDK version this checker was built with, so the module must
        // report the same SDK.
        check (std::string (classInfo.sdkVersion) == kVstVersionString, prefix + "SDK version", classInfo.sdkVersion);
        if (i == 0)
            check (std::string (classInfo.subCategories) == "Fx|Distortion", prefix + "subcategories", classInfo.subCategories);

        // The 16-byte class ID read as four 32-bit words; toString writes 32 hex digits plus a
        // terminator, hence 33 characters.
        const FUID id = FUID::fromTUID (classInfo.cid);
        char text[33] {};
        id.toString (text);
        check (id.getLong1() == e.first && id.getLong2() == e.second && id.getLong3() == manufacturer && id.getLong4() == plugin,
               prefix + "ID from Krvq/Sqln", text);

        if (factory3 != nullptr)
        {
            PClassInfoW wide {};
            // Needs IPluginFactory3; the char16 name and vendor must read the same as the 8-bit
            // ones.
            check (factory3->getClassInfoUnicode (i, &wide) == kResultOk && narrow16 (wide.name) == "Squalion"
                       && narrow16 (wide.vendor) == "KORVANE",
                   prefix + "Unicode name and vendor");
        }
    }

    // Releases the references taken by the two queries; the caller still owns and releases the
    // factory itself.
    if (factory3 != nullptr)
        factory3->release();
    if (factory2 != nullptr)
        factory2->release();
}

/** The icon Explorer, the Start menu and the window's title bar show: the application's own. */
void checkApplicationIcon (const std::wstring& application)
{
    // With index -1 and no output arrays, ExtractIconExW returns the number of icons in the file
    // instead of extracting any.
    const UINT icons = ExtractIconExW (application.c_str(), -1, nullptr, nullptr, 0);
    check (icons >= 1, "the application carries an icon", std::to_string (icons) + " icon(s)");

    HICON large = nullptr;
    // Only the first large icon is extracted and inspected.
    if (icons >= 1 && ExtractIconExW (application.c_str(), 0, &large, nullptr, 1) == 1 && large != nullptr)
    {
        ICONINFO info {};
        BITMAP colour {};
        // GetIconInfo creates a colour and a mask bitmap that the caller owns, which is why both
        // are deleted below along with the icon.
        const bool read = GetIconInfo (large, &info) && GetObjectW (info.hbmColor, sizeof (colour), &colour) != 0;
        check (read && colour.bmWidth >= 32 && colour.bmBitsPixel == 32, "its large icon is a 32-bit colour image",
               read ? std::to_string (colour.bmWidth) + " x " + std::to_string (colour.bmHeight) + ", " + std::to_string (colour.bmBitsPixel) + " bits" : "unreadable");
        if (info.hbmColor != nullptr)
            DeleteObject (info.hbmColor);
        if (info.hbmMask != nullptr)
            DeleteObject (info.hbmMask);
        DestroyIcon (large);
    }
}

} // namespace

int wmain (int argc, wchar_t* argv[])
{
    // The application form never loads anything: it reads the version resource and the icon
    // straight from the file.
    if (argc == 3 && std::wstring (argv[1]) == L"--application")
    {
        std::printf ("application: %s\n", narrow (argv[2]).c_str());
        checkVersionResource (argv[2]);
        checkApplicationIcon (argv[2]);
        std::printf ("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
        // The count is capped at 100, so an exit status can never reach a value where it would
        // mean something else.
        return failures < 100 ? failures : 100;
    }

    if (argc != 2)
    {
        std::fprintf (stderr, "usage: squalion_factory_check PATH-TO-BUNDLE\n       squalion_factory_check --application PATH-TO-EXE\n");
        return 2;
    }

    const std::wstring module = moduleInBundle (argv[1]);
    std::printf ("module: %s\n", narrow (module.c_str()).c_str());

    // Read from the file before loading, so the resource is checked even when the module fails to
    // load.
    checkVersionResource (module);

    HMODULE library = LoadLibraryW (module.c_str());
    check (library != nullptr, "the module loads", library == nullptr ? "error " + std::to_string (GetLastError()) : "");
    // The failed load is already counted, so the exit status is at least 1.
    if (library == nullptr)
        return failures;

    using InitFunction = bool (*)();
    using ExitFunction = bool (*)();
    using FactoryFunction = IPluginFactory* (*) ();
    const auto initDll = reinterpret_cast<InitFunction> (reinterpret_cast<void*> (GetProcAddress (library, "InitDll")));
    const auto exitDll = reinterpret_cast<ExitFunction> (reinterpret_cast<void*> (GetProcAddress (library, "ExitDll")));
    const auto getFactory = reinterpret_cast<FactoryFunction> (reinterpret_cast<void*> (GetProcAddress (library, "GetPluginFactory")));
    check (initDll != nullptr && exitDll != nullptr && getFactory != nullptr, "InitDll, ExitDll and GetPluginFactory are exported");

    // The calls happen only when all three exports exist, in a host's order: InitDll, then the
    // factory, then ExitDll after the factory is released.
    if (initDll != nullptr && exitDll != nullptr && getFactory != nullptr)
    {
        check (initDll(), "InitDll succeeds");
        if (IPluginFactory* factory = getFactory())
        {
            checkFactory (factory);
            // Released after checkFactory has let go of its own interfaces, and before ExitDll, so
            // no reference outlives the module's shutdown.
            factory->release();
        }
        else
        {
            check (false, "GetPluginFactory returns a factory");
        }
        check (exitDll(), "ExitDll succeeds");
    }

    // Unloaded only after ExitDll, once every interface from the module has been released.
    FreeLibrary (library);
    std::printf ("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
    return failures < 100 ? failures : 100;
}
