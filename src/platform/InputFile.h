#pragma once
// The files tovrelctl and the window read (inventories, profiles, password
// files), from wherever a script or an operator hands them over: a regular
// file, "-" for standard input, /dev/stdin, a pipe from <(...) or a named
// FIFO. Nothing relies on a known size, and nothing blocks for ever: a FIFO
// that nobody writes, or a pipe that stops delivering, is given up after
// `patience` without a byte (a terminal is waited for: a person types there).

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <string>

namespace tovrel {

// Why ReadInput gave up, for a caller that words its own message (the
// window); the returned message is tovrelctl's.
struct InputProblem {
    enum class Kind {
        Unreadable,  // error: the system's error number (0 when there is none)
        Directory,
        Silent,      // nothing came within the patience
        TooLarge,
    };
    Kind kind = Kind::Unreadable;
    int error = 0;
};

// Whether `path` names standard input ("-").
inline bool IsStdinPath(const QString& path)
{
    return path == QLatin1String("-");
}

// Whether `path` is standard input by what it is: "-", or the very file
// descriptor 0 is (/dev/stdin, /dev/fd/0, /proc/self/fd/0, the FIFO or file
// it was opened from), however it is spelt.
bool IsStandardInput(const QString& path);

// How a file option names its source in messages: "standard input" for "-".
std::string SourceName(const QString& path);

// `what` and its source as messages name them: profile "site.json",
// profile standard input.
std::string Named(const std::string& what, const QString& path);

// Wipes all of `bytes`, also what it holds beyond its size, and empties it.
void WipeBytes(QByteArray& bytes);

// Reads the whole of `path` into `out`, at most `limit` bytes (more is an
// error), or only its first line when `firstLine` (the line feed stays
// out; a password is read so, and no copy of it is left behind: the read
// buffer is wiped, and `out` never grows by moving). Errors name `what`
// ("inventory", "profile", "password file") and the path; they never quote
// the contents. `problem`, when given, is set to why it gave up.
std::optional<std::string> ReadInput(const QString& path, const std::string& what, qint64 limit,
                                     std::chrono::milliseconds patience, QByteArray& out, bool firstLine = false,
                                     InputProblem* problem = nullptr);

}  // namespace tovrel
