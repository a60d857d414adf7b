/*
 * Turns Ctrl+C and Ctrl+Break in the console into a quit of the application, and supplies the help
 * text for Windows.
 */
#include "emulator/Stopping.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <windows.h>

namespace tovrel::emulator {

namespace {

// Ctrl+C or Ctrl+Break in the console stops it as SIGINT does elsewhere.
QCoreApplication* g_app = nullptr;

BOOL WINAPI QuitOnConsoleBreak(DWORD event)
{
    // FALSE passes other events, such as closing the console, to the next handler.
    if ((event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) || !g_app)
        return FALSE;
    // Windows runs the handler on a separate thread, so quit is queued to the application's own.
    QMetaObject::invokeMethod(g_app, &QCoreApplication::quit, Qt::QueuedConnection);
    return TRUE;
}

}  // namespace

bool QuitOnSignals(QCoreApplication& app)
{
    g_app = &app;
    ::SetConsoleCtrlHandler(QuitOnConsoleBreak, TRUE);
    return true;
}

const char* PlatformHelpNote()
{
    return R"(
On Windows there are no pseudo-terminals: --pty and --pty-link are refused.
Answer on a real COM port (--serial COM3) or on UDP; Ctrl+C stops it.)";
}

}  // namespace tovrel::emulator
