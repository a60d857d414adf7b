#pragma once
// tovrelctl: the window's converter commands for terminals, scripts and
// fleets. Run() parses the command line, checks everything it can before
// a byte is sent, serves every converter at once and prints the verdicts.

#include <QStringList>

namespace tovrel::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;       // every converter succeeded (diff: and all match)
inline constexpr int kExitFailed = 1;   // some converter failed, differs, or could not be reached
inline constexpr int kExitUsage = 2;    // the command line, a value, a file or a password was refused; nothing sent

// `arguments` as QCoreApplication::arguments(); a QCoreApplication exists.
int Run(const QStringList& arguments);

}  // namespace tovrel::cli
