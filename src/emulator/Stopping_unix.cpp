/*
 * Turns SIGINT and SIGTERM into an orderly quit: the handler writes to one end of a socket pair,
 * and a notifier on the other end calls quit from the event loop.
 */
#include "emulator/Stopping.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tovrel::emulator {

namespace {

// The handler only writes a byte; the event loop reads it and quits.
int g_signalFds[2] = {-1, -1};

// Only async-signal-safe calls are allowed in a handler; write is one, Qt's quit is not.
void OnSignal(int)
{
    const char b = 1;
    [[maybe_unused]] const auto n = ::write(g_signalFds[1], &b, 1);
}

}  // namespace

bool QuitOnSignals(QCoreApplication& app)
{
    // The pair must exist before the handlers are installed, since OnSignal writes to it.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    return true;
}

const char* PlatformHelpNote()
{
    return "";
}

}  // namespace tovrel::emulator
