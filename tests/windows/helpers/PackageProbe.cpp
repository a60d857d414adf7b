// What the package tests ask of Windows itself (run under Wine):
//   PackageProbe version FILE        the version information of FILE, one
//                                    "Key=Value" line each (UTF-8), the
//                                    numeric versions first
//   PackageProbe manifest FILE       FILE's application manifest (resource 1
//                                    of type RT_MANIFEST), as it is
//   PackageProbe run COMMAND_LINE    runs COMMAND_LINE as an administrator's
//                                    tools do (CreateProcess, then wait for
//                                    it to end) and prints "exit code N"
//                                    (all 32 bits, which Wine's own exit
//                                    status cuts to 8)
//   PackageProbe run-registered KEY VALUE
//                                    the same with the command line in the
//                                    registry value HKLM\KEY\VALUE
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The first conversion call has no buffer and only returns the byte count; the second fills a
// string of exactly that size. The length is passed explicitly, so no terminator is counted or
// written, and empty text writes nothing.
void print(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), size, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

// Returns 0 once the string table has been looked up, even if some names are absent from it, and 1
// when the version data or its translation list can't be read.
int version(const wchar_t* file)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &handle);
    if (size == 0) {
        print(L"no version information\n");
        return 1;
    }
    // The pointers VerQueryValueW hands back below point into this buffer, so it has to outlive
    // them.
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(file, 0, size, data.data()))
        return 1;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // Each 32-bit half packs two 16-bit parts, high word first: MS 0x00010002 with LS 0x00030004
    // prints as 1.2.3.4.
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
        wchar_t line[128];
        swprintf(line, 128, L"FILEVERSION=%u.%u.%u.%u\nPRODUCTVERSION=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                 LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
                 HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                 HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
        print(line);
    }
    struct Translation { WORD language, codePage; };
    Translation* translations = nullptr;
    // The length is in bytes here, so this makes sure there is at least one whole pair before the
    // first is read.
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length)
        || length < sizeof(Translation))
        return 1;
    wchar_t block[64];
    // The table's name is eight hex digits, hence the zero padding: language 0x0419 with code page
    // 1200 gives 041904b0.
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language, translations[0].codePage);
    for (const wchar_t* key : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                               L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        wchar_t* value = nullptr;
        // An absent string gets no line at all, which differs from a present but empty one
        // ("Key=").
        if (VerQueryValueW(data.data(), (std::wstring(block) + key).c_str(), reinterpret_cast<void**>(&value), &length)
            && value)
            print(std::wstring(key) + L"=" + value + L"\n");
    }
    return 0;
}

int manifest(const wchar_t* file)
{
    // Mapped as data, so none of the file's code runs and its imports aren't resolved.
    HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return 1;
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (!resource) {
        print(L"no manifest\n");
        return 1;
    }
    const DWORD size = SizeofResource(module, resource);
    const void* bytes = LockResource(LoadResource(module, resource));
    std::fwrite(bytes, 1, size, stdout);
    return 0;
}

// Takes its own copy because CreateProcessW may write into the command line buffer. The result
// only says whether the program started; its exit code is printed, not returned.
int run(std::wstring command)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // With no application name given, the program is taken from the start of the command line, so
    // a path with spaces needs its quotes there.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        print(L"CreateProcess failed\n");
        return 1;
    }
    // Without this wait the exit code could be read as STILL_ACTIVE (259).
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // DWORD is unsigned, so 0xC0000005 prints as 3221225477, not as a negative number.
    print(L"exit code " + std::to_wstring(code) + L"\n");
    return 0;
}

int runRegistered(const wchar_t* key, const wchar_t* value)
{
    wchar_t command[4096];
    // In bytes, as RegGetValueW expects, not in characters; it also terminates the string it
    // stores.
    DWORD size = sizeof command;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, command, &size) != ERROR_SUCCESS) {
        print(L"no such registry value\n");
        return 1;
    }
    return run(command);
}

} // namespace

// Exit codes: 2 for wrong usage, otherwise what the chosen command returns. Argument counts must
// match exactly, so COMMAND_LINE has to arrive as one quoted argument.
int wmain(int argc, wchar_t** argv)
{
    const std::wstring what = argc > 1 ? argv[1] : L"";
    if (what == L"version" && argc == 3)
        return version(argv[2]);
    if (what == L"manifest" && argc == 3)
        return manifest(argv[2]);
    if (what == L"run" && argc == 3)
        return run(argv[2]);
    if (what == L"run-registered" && argc == 4)
        return runRegistered(argv[2], argv[3]);
    print(L"usage: PackageProbe version FILE | manifest FILE | run COMMAND_LINE | run-registered KEY VALUE\n");
    return 2;
}
