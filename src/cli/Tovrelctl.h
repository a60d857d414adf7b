#pragma once
// tovrelctl: the window's converter commands for terminals, scripts and
// fleets. Run() parses the command line, checks everything it can before
// a byte is sent, serves every converter at once and prints the verdicts.

#include <QStringList>

namespace tovrel::cli {

// Exit statuses; with several converters the highest applies.
inline constexpr int kExitOk = 0;        // success (diff, --check: nothing differs)
inline constexpr int kExitDiffers = 1;   // something differs (diff, --check)
inline constexpr int kExitUsage = 2;     // the command line, a value, a file or a password was refused; nothing sent
inline constexpr int kExitFailed = 3;    // a converter failed: no reply, refused password, transfer error, not taken
inline constexpr int kExitPortBusy = 4;  // the local UDP port 6869 could not be had

// `arguments` as QCoreApplication::arguments(); a QCoreApplication exists.
int Run(const QStringList& arguments);

}  // namespace tovrel::cli
