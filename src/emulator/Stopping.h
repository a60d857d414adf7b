#pragma once
// How tovrel-emulator is stopped from outside and what its help says of the
// platform (Stopping_unix.cpp, Stopping_win.cpp).

class QCoreApplication;

namespace tovrel::emulator {

// Lets `app` quit on SIGINT and SIGTERM on Unix, on Ctrl+C and Ctrl+Break
// in the console on Windows. False when the signals cannot be caught.
bool QuitOnSignals(QCoreApplication& app);

// What the help adds of the front ends this platform lacks; empty on Unix.
const char* PlatformHelpNote();

}  // namespace tovrel::emulator
