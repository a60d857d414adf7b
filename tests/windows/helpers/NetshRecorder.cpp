// Stands in for netsh.exe in the package tests' Wine prefixes (Wine's own
// netsh accepts the firewall commands and does nothing): appends its command
// line, as UTF-8, one line per call, to the file TOVREL_NETSH_LOG names, and
// succeeds.
#include <windows.h>

#include <string>

int wmain()
{
    wchar_t log[MAX_PATH];
    if (GetEnvironmentVariableW(L"TOVREL_NETSH_LOG", log, MAX_PATH) == 0)
        return 3;
    std::wstring line = GetCommandLineW();
    line += L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), utf8.data(), size, nullptr, nullptr);
    HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 4;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, utf8.data(), DWORD(utf8.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == utf8.size() ? 0 : 5;
}
