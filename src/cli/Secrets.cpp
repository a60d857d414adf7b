#include "cli/Secrets.h"
#include "cli/Voice.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "platform/InputFile.h"
#include "commands/Password.h"

#if defined(__unix__) || defined(__APPLE__)
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#define TOVREL_HAVE_TERMIOS 1
#elif defined(_WIN32)
#include <QString>
#include <vector>
#include <windows.h>
#define TOVREL_HAVE_WINCONSOLE 1
#endif

namespace tovrel::cli {

namespace {

constexpr qint64 kSecretLineLimit = 4096;

// `line` without its line feed: takes off the carriage return of a CR LF
// end. A carriage return anywhere else would end the password early, as
// nothing but LF and CR LF end a line: refused, without quoting the line.
std::optional<std::string> EndLine(std::string& line, const std::string& source)
{
    if (!line.empty() && line.back() == '\r') {
        line.back() = '\0';
        line.pop_back();
    }
    if (line.find('\r') != std::string::npos) {
        Wipe(line);
        return "the password from " + source +
               " holds a carriage return within its line; only LF or CR LF ends a password";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadSecretFile(const QString& path, std::string& out, std::chrono::milliseconds patience)
{
    QByteArray line;
    if (auto e = ReadInput(path, "password file", kSecretLineLimit, patience, line, true))
        return e;
    Wipe(out);
    out.reserve(static_cast<std::size_t>(line.size()));
    out.assign(line.constData(), static_cast<std::size_t>(line.size()));
    WipeBytes(line);
    return EndLine(out, SourceName(path));
}

std::optional<std::string> ReadSecretEnv(const QString& name, std::string& out)
{
    const QByteArray key = name.toLocal8Bit();
    const char* value = std::getenv(key.constData());
    if (!value)
        return "environment variable " + Quoted(name.toStdString()) + " is not set";
    out = value;
    return std::nullopt;
}

#ifdef TOVREL_HAVE_TERMIOS
namespace {

// While the prompt has the terminal's echo off, a signal that ends the
// program (Ctrl+C, Ctrl+\, a hang-up, a kill) first gives the echo back:
// the shell the program leaves behind shows what is typed again.
int g_quietTty = -1;
termios g_loudTty{};
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
struct sigaction g_before[std::size(kEndingSignals)];

extern "C" void GiveEchoBackAndEnd(int signal)
{
    if (g_quietTty >= 0) {
        ::tcsetattr(g_quietTty, TCSANOW, &g_loudTty);
        (void)!::write(g_quietTty, "\n", 1);  // off the prompt's line
    }
    // Ends the program as the signal would have, once this handler returns.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void EchoOff(int fd, const termios& loud)
{
    g_loudTty = loud;
    g_quietTty = fd;
    struct sigaction on {};
    on.sa_handler = GiveEchoBackAndEnd;
    sigemptyset(&on.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        ::sigaction(kEndingSignals[i], &on, &g_before[i]);
    termios quiet = loud;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
}

void EchoBack(int fd)
{
    ::tcsetattr(fd, TCSAFLUSH, &g_loudTty);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        ::sigaction(kEndingSignals[i], &g_before[i], nullptr);
    g_quietTty = -1;
}

}  // namespace
#endif

#ifdef TOVREL_HAVE_WINCONSOLE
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
#endif

bool StdinIsTerminal()
{
#ifdef TOVREL_HAVE_TERMIOS
    return ::isatty(STDIN_FILENO) == 1;
#elif defined(TOVREL_HAVE_WINCONSOLE)
    return IsConsole(STD_INPUT_HANDLE);
#else
    return false;
#endif
}

bool StderrIsTerminal()
{
#ifdef TOVREL_HAVE_TERMIOS
    return ::isatty(STDERR_FILENO) == 1;
#elif defined(TOVREL_HAVE_WINCONSOLE)
    return IsConsole(STD_ERROR_HANDLE);
#else
    return false;
#endif
}

std::optional<std::string> PromptSecret(const std::string& prompt, std::string& out)
{
#ifdef TOVREL_HAVE_TERMIOS
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::string("no terminal to ask for the password on");
    termios saved{};
    const bool haveTerm = ::tcgetattr(fd, &saved) == 0;
    if (haveTerm)
        EchoOff(fd, saved);
    (void)!::write(fd, prompt.data(), prompt.size());
    Wipe(out);
    // Room for the longest line at once: a string that grows leaves copies.
    out.reserve(kSecretLineLimit);
    char c = 0;
    while (out.size() < kSecretLineLimit && ::read(fd, &c, 1) == 1 && c != '\n')
        out.push_back(c);
    c = 0;
    if (haveTerm)
        EchoBack(fd);
    ::close(fd);
    return EndLine(out, "the terminal");
#elif defined(TOVREL_HAVE_WINCONSOLE)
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
#else
    (void)prompt;
    (void)out;
    return std::string("no terminal to ask for the password on");
#endif
}

std::optional<std::string> CheckConverterPassword(const std::string& password, const std::string& what)
{
    // Characters, not bytes: "Пароль1" is seven characters, refused for
    // what they are rather than for a length they do not have.
    std::size_t characters = 0;
    for (const char c : password)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++characters;
    if (characters > commands::PasswordMaxChars)
        return what + " is longer than 8 characters";
    for (const char c : password)
        if (!commands::IsValidPasswordChar(static_cast<unsigned char>(c)))
            return what + " holds a character the converter does not take (only printable ASCII, no space)";
    return std::nullopt;
}

}  // namespace tovrel::cli
