#include "cli/Secrets.h"

// The terminal on Unix: /dev/tty with its echo off, given back on a signal
// that ends the program.

#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "cli/Secrets_p.h"

namespace tovrel::cli {

using namespace secret_detail;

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


bool StdinIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool StderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

std::optional<std::string> PromptSecret(const std::string& prompt, std::string& out)
{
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
}

}  // namespace tovrel::cli
