#include "cli/Secrets.h"

// The console on Windows: CONIN$ with its echo off, the prompt on CONOUT$,
// read and written as UTF-16.

#include <iterator>
#include <QString>
#include <vector>
#include <windows.h>

#include "cli/Secrets_p.h"
#include "platform/InputFile.h"

namespace tovrel::cli {

using namespace secret_detail;


namespace {

// Ctrl+C or Ctrl+Break while the prompt has the console's echo off: the
// echo comes back before the program ends (the handler returns FALSE, so
// the next handler, the default one, ends it).
HANDLE g_quietConsole = INVALID_HANDLE_VALUE;
DWORD g_loudMode = 0;

BOOL WINAPI GiveEchoBack(DWORD /*event*/)
{
    if (g_quietConsole != INVALID_HANDLE_VALUE)
        ::SetConsoleMode(g_quietConsole, g_loudMode);
    return FALSE;
}

// A console, not a pipe or a file (a character device that is no console,
// such as NUL, is none either).
bool IsConsole(DWORD stdHandle)
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(stdHandle), &mode) != 0;
}

void WriteConsoleText(HANDLE console, const std::wstring& text)
{
    DWORD written = 0;
    ::WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

bool StdinIsTerminal()
{
    return IsConsole(STD_INPUT_HANDLE);
}

bool StderrIsTerminal()
{
    return IsConsole(STD_ERROR_HANDLE);
}

std::optional<std::string> PromptSecret(const std::string& prompt, std::string& out)
{
    // The console itself, as /dev/tty is on POSIX: CONIN$ with its echo
    // off, the prompt on CONOUT$, the answer read as UTF-16 and kept as UTF-8.
    const HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD saved = 0;
    if (in == INVALID_HANDLE_VALUE || console == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &saved)) {
        if (in != INVALID_HANDLE_VALUE)
            ::CloseHandle(in);
        if (console != INVALID_HANDLE_VALUE)
            ::CloseHandle(console);
        return std::string("no terminal to ask for the password on");
    }
    g_loudMode = saved;
    g_quietConsole = in;
    ::SetConsoleCtrlHandler(GiveEchoBack, TRUE);
    ::SetConsoleMode(in, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    WriteConsoleText(console, QString::fromStdString(prompt).toStdWString());
    std::vector<wchar_t> typed;
    typed.reserve(kSecretLineLimit);
    wchar_t c = 0;
    DWORD n = 0;
    while (typed.size() < static_cast<std::size_t>(kSecretLineLimit) && ::ReadConsoleW(in, &c, 1, &n, nullptr) && n == 1 && c != L'\r' &&
           c != L'\n')
        typed.push_back(c);
    // The rest of the line (the line feed after the carriage return).
    while (c == L'\r' && ::ReadConsoleW(in, &c, 1, &n, nullptr) && n == 1 && c != L'\n') {
    }
    c = 0;
    ::SetConsoleMode(in, saved);
    ::SetConsoleCtrlHandler(GiveEchoBack, FALSE);
    g_quietConsole = INVALID_HANDLE_VALUE;
    WriteConsoleText(console, L"\r\n");  // the Enter the console did not echo
    ::CloseHandle(in);
    ::CloseHandle(console);
    QString text = QString::fromWCharArray(typed.data(), static_cast<qsizetype>(typed.size()));
    for (auto& w : typed)
        w = 0;
    QByteArray utf8 = text.toUtf8();
    text.fill(QChar(0));
    Wipe(out);
    out.reserve(static_cast<std::size_t>(utf8.size()));
    out.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    WipeBytes(utf8);
    return EndLine(out, "the terminal");
}

}  // namespace tovrel::cli
