// Runs a program on a console of its own and prints what that console
// shows, as UTF-8, on this program's standard output (a pipe to the test):
//   console_read_back [--interrupt-at TEXT] PROGRAM [ARGUMENT...]
// With --interrupt-at, a Ctrl+C event is raised on the console once its
// screen shows TEXT (GenerateConsoleCtrlEvent: Wine's pseudo-console takes
// a typed Ctrl+C as a character), and the line "echo on" or "echo off"
// after the program's end says whether the console's input echoes again.
// The console is a pseudo-console (CreatePseudoConsole), whose screen the
// console host sends back over a pipe as text with terminal sequences,
// which are taken out here. On it this program starts itself again
// (--on-console), and that one starts the program with the console's own
// CONOUT$ as its standard output and error - a real console to it
// (GetConsoleMode succeeds) - with the code page of a Russian Windows
// (866): the text shows right only if the program writes it as characters,
// not as bytes the code page reads. Ends with the line "exit N", N being
// the program's exit code. (Under Wine without a display, the console
// AllocConsole gives lets nothing read its screen buffer back, and a
// program started on a pseudo-console keeps its parent's standard handles:
// hence the pseudo-console and the second start.)
// The pseudo-console came with Windows 10 1809.
#undef _WIN32_WINNT
#undef NTDDI_VERSION
#define _WIN32_WINNT 0x0A00
#define NTDDI_VERSION 0x0A000006
#include <windows.h>

#include <shellapi.h>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace {

void Put(HANDLE out, const std::string& utf8)
{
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

// The text of a terminal stream: escape sequences (CSI ... final, OSC ...
// BEL or ST, two-character escapes) and carriage returns taken out.
std::string PlainText(const std::string& vt)
{
    std::string text;
    for (std::size_t i = 0; i < vt.size(); ++i) {
        const char c = vt[i];
        if (c == '\x1b' && i + 1 < vt.size()) {
            const char kind = vt[++i];
            if (kind == '[') {
                while (i + 1 < vt.size() && !(vt[i + 1] >= 0x40 && vt[i + 1] <= 0x7e))
                    ++i;
                ++i;
            } else if (kind == ']') {
                while (i + 1 < vt.size() && vt[i + 1] != '\x07' && vt[i + 1] != '\x1b')
                    ++i;
                ++i;
                if (i < vt.size() && vt[i] == '\x1b')
                    ++i;
            }
            continue;
        }
        if (c != '\r')
            text += c;
    }
    return text;
}

}  // namespace

int main()
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) {
        Put(out, "usage: console_read_back PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    // Inner: on the pseudo-console, run the program with the console's own
    // handles as its standard ones.
    if (std::wstring(argv[1]) == L"--on-console") {
        int from = 2;
        std::wstring interruptAt;
        if (argc >= 5 && std::wstring(argv[2]) == L"--interrupt-at") {
            interruptAt = argv[3];
            from = 4;
        }
        std::wstring inner;
        for (int i = from; i < argc; ++i)
            inner += (i > from ? L" " : L"") + Quote(argv[i]);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
        const HANDLE keys = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inherit, OPEN_EXISTING, 0, nullptr);
        if (screen == INVALID_HANDLE_VALUE)
            return 200;
        ::SetConsoleOutputCP(866);
        ::SetConsoleCP(866);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = keys;
        startup.hStdOutput = screen;
        startup.hStdError = screen;
        PROCESS_INFORMATION process{};
        std::vector<wchar_t> line(inner.begin(), inner.end());
        line.push_back(L'\0');
        // Ctrl+C is the program's to handle, not this one's (a handler, not
        // the ignore flag, which the program would inherit).
        ::SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
            return 201;
        if (!interruptAt.empty()) {
            // Ctrl+C once the screen shows the text: the console's own
            // event, as the key gives it.
            std::vector<wchar_t> row(512);
            for (int tries = 0; tries < 3000; ++tries) {
                bool shown = false;
                for (SHORT y = 0; y < 50 && !shown; ++y) {
                    DWORD read = 0;
                    if (::ReadConsoleOutputCharacterW(screen, row.data(), 200, COORD{0, y}, &read))
                        shown = std::wstring(row.data(), read).find(interruptAt) != std::wstring::npos;
                }
                if (shown) {
                    ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
                    break;
                }
                if (::WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0)
                    break;
            }
        }
        if (::WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0)
            ::TerminateProcess(process.hProcess, 98);
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        DWORD mode = 0;
        ::GetConsoleMode(keys, &mode);
        const wchar_t* echo = (mode & ENABLE_ECHO_INPUT) ? L"\r\necho on\r\n" : L"\r\necho off\r\n";
        DWORD written = 0;
        ::WriteConsoleW(screen, echo, static_cast<DWORD>(wcslen(echo)), &written, nullptr);
        return static_cast<int>(code);
    }
    // Outer: this program again, on the pseudo-console.
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = Quote(self) + L" --on-console";
    for (int i = 1; i < argc; ++i)
        command += L" " + Quote(argv[i]);

    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!::CreatePipe(&inRead, &inWrite, nullptr, 0) || !::CreatePipe(&outRead, &outWrite, nullptr, 0)) {
        Put(out, "cannot make the pipes\n");
        return 2;
    }
    HPCON console = nullptr;
    if (FAILED(::CreatePseudoConsole(COORD{200, 50}, inRead, outWrite, 0, &console))) {
        Put(out, "no pseudo-console, error " + std::to_string(::GetLastError()) + "\n");
        return 2;
    }
    // The console host's screen, as it sends it, until it closes the pipe.
    std::string screen;
    std::thread reader([&] {
        char buffer[4096];
        DWORD n = 0;
        while (::ReadFile(outRead, buffer, sizeof buffer, &n, nullptr) && n > 0)
            screen.append(buffer, n);
    });

    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    ::InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size);
    ::UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console,
                                sizeof console, nullptr, nullptr);
    // The program's standard handles are to be the console's, not this
    // program's pipe to the test.
    ::SetStdHandle(STD_INPUT_HANDLE, nullptr);
    ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    ::SetStdHandle(STD_ERROR_HANDLE, nullptr);
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                          nullptr, &startup.StartupInfo, &process)) {
        Put(out, "cannot start the program, error " + std::to_string(::GetLastError()) + "\n");
        return 2;
    }
    std::string ended;
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 99);
        ended = "the program did not end\n";
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Closing the console flushes its last screen and ends the pipe.
    ::ClosePseudoConsole(console);
    ::CloseHandle(outWrite);
    reader.join();
    Put(out, PlainText(screen) + "\n" + ended + "exit " + std::to_string(code) + "\n");
    return 0;
}
