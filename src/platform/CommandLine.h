#pragma once
// QCommandLineParser::process() with its texts (--help, --version, a bad
// command line) always on the standard streams when the program has them.
// Qt on Windows shows those texts in a message box unless it sees a console
// or handles its parent redirected; a program a script starts with its
// output in a pipe (or one run under Wine from a shell) has neither in Qt's
// eyes, and a box there helps nobody. A program started from the desktop,
// with no streams at all, still gets Qt's box.

#include <QCommandLineParser>
#include <QStringList>

namespace tovrel {

// Ends the process, as process() does, after --help, --help-all, --version
// or an error; returns when the program is to run.
void ProcessCommandLine(QCommandLineParser& parser, const QStringList& arguments);

// Ends the process with result 1 after a command-line error the parser did
// not see (a value of the wrong form): "NAME: " and `message` on the
// standard error, or, with no streams on Windows, in a message box.
[[noreturn]] void RefuseCommandLine(const QString& message);

// Whether the process has a standard output someone reads: always on Unix;
// on Windows, unless the program was started with no streams at all
// (CommandLine_unix.cpp, CommandLine_win.cpp).
bool HasStreams();

// For a process without streams: `text` in an error box titled with the
// program's name (Windows; nothing elsewhere, where there are streams).
void ShowErrorBox(const QString& text);

}  // namespace tovrel
