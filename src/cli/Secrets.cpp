/*
 * Takes passwords from a file, standard input, an environment variable or the controlling
 * terminal, and checks and erases them. Each reader fills the caller's string and returns nullopt,
 * or returns a message naming the source. File, standard input and terminal text is cut at the
 * first CR or LF; an environment value is taken whole. No reader applies the converter's rule, so
 * a caller runs CheckConverterPassword afterwards and Wipe once the text is no longer needed.
 */
#include "cli/Secrets.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/Input.h"
#include "commands/Password.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#define TOVREL_HAVE_TERMIOS 1
#endif

namespace tovrel::cli {

namespace {

constexpr qint64 kSecretLineLimit = 4096;

void ChompLine(std::string& s)
{
    const auto nl = s.find_first_of("\r\n");
    if (nl != std::string::npos)
        s.resize(nl);
}

}  // namespace

void Wipe(std::string& secret)
{
    // Volatile keeps the compiler from dropping stores to memory that is about to be released.
    // clear() must come last, because the loop needs the old size.
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

std::optional<std::string> ReadSecretFile(const QString& path, std::string& out, std::chrono::milliseconds patience)
{
    QByteArray line;
    if (auto e = ReadInput(path, "password file", kSecretLineLimit, patience, line, true))
        return e;
    out.assign(line.constData(), static_cast<std::size_t>(line.size()));
    // The local copy is zeroed too, once `out` has its own.
    line.fill('\0');
    ChompLine(out);
    return std::nullopt;
}

std::optional<std::string> ReadSecretStdin(std::string& out)
{
    out.clear();
    // A last line without a line break still counts. An empty line succeeds with an empty
    // password, which TakeNewPassword then refuses.
    if (!std::getline(std::cin, out) && out.empty())
        return std::string("no password on standard input");
    ChompLine(out);
    return std::nullopt;
}

std::optional<std::string> ReadSecretEnv(const QString& name, std::string& out)
{
    const QByteArray key = name.toLocal8Bit();
    const char* value = std::getenv(key.constData());
    if (!value)
        return "environment variable " + name.toStdString() + " is not set";
    out = value;
    return std::nullopt;
}

bool StdinIsTerminal()
{
#ifdef TOVREL_HAVE_TERMIOS
    return ::isatty(STDIN_FILENO) == 1;
#else
    return false;
#endif
}

bool StderrIsTerminal()
{
#ifdef TOVREL_HAVE_TERMIOS
    return ::isatty(STDERR_FILENO) == 1;
#else
    return false;
#endif
}

std::optional<std::string> PromptSecret(const std::string& prompt, std::string& out)
{
#ifdef TOVREL_HAVE_TERMIOS
    // Opening /dev/tty reaches the user even when standard input or output is redirected.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::string("no terminal to ask for the password on");
    termios saved{};
    const bool haveTerm = ::tcgetattr(fd, &saved) == 0;
    if (haveTerm) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // With ECHO off, ECHONL still shows the final Enter, so later output starts on a fresh
        // line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    (void)!::write(fd, prompt.data(), prompt.size());
    out.clear();
    char c = 0;
    while (out.size() < kSecretLineLimit && ::read(fd, &c, 1) == 1 && c != '\n')
        out.push_back(c);
    c = 0;
    if (haveTerm)
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    ChompLine(out);
    return std::nullopt;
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
    // UTF-8 continuation bytes look like 10xxxxxx and are not counted: "Пароль1" has 13 bytes, of
    // which 7 start a character.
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
