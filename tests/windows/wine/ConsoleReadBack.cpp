// Runs a program on a console of its own and prints what the console shows.
//   console_read_back PROGRAM [ARGUMENT...]
// The console is a fresh one (the one this program was started with, if
// any, is left), with the OEM code page of a Russian Windows (866), so that
// the program's text reaches the screen only as the program writes it: as
// characters, or as bytes the code page makes of them. Once the program has
// ended, the screen buffer's lines up to the cursor are read back as
// characters (ReadConsoleOutputCharacterW) and written, as UTF-8, to the
// standard output this program was given (a pipe to the test), followed by
// "exit N" with the program's exit code.
#include <windows.h>

#include <shellapi.h>
#include <string>
#include <vector>

namespace {

void Put(HANDLE out, const std::wstring& text)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
    DWORD written = 0;
    ::WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::wstring Quote(const std::wstring& argument)
{
    std::wstring q = L"\"";
    for (wchar_t c : argument) {
        if (c == L'"')
            q += L'\\';
        q += c;
    }
    return q + L"\"";
}

}  // namespace

int main()
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) {
        Put(out, L"usage: console_read_back PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    std::wstring command;
    for (int i = 1; i < argc; ++i)
        command += (i > 1 ? L" " : L"") + Quote(argv[i]);

    ::FreeConsole();
    if (!::AllocConsole()) {
        Put(out, L"no console: AllocConsole failed, error " + std::to_wstring(::GetLastError()) + L"\n");
        return 2;
    }
    ::SetConsoleOutputCP(866);
    ::SetConsoleCP(866);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        Put(out, L"cannot start the program, error " + std::to_wstring(::GetLastError()) + L"\n");
        return 2;
    }
    ::WaitForSingleObject(process.hProcess, 120000);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);

    const HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(screen, &info)) {
        Put(out, L"cannot read the screen buffer, error " + std::to_wstring(::GetLastError()) + L"\n");
        return 2;
    }
    std::wstring shown;
    std::vector<wchar_t> row(static_cast<std::size_t>(info.dwSize.X));
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read);
        std::wstring text(row.data(), read);
        text.erase(text.find_last_not_of(L' ') + 1);
        shown += text + L"\n";
    }
    Put(out, shown + L"exit " + std::to_wstring(code) + L"\n");
    return 0;
}
