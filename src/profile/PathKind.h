#pragma once
// What stands at a path, symbolic links followed: a profile is written only
// where nothing is or where a regular file is (through a link, into the
// link's target, as editors do), never over a FIFO, a socket, a device or a
// directory. One function per platform (PathKind_unix.cpp, PathKind_win.cpp).

#include <QString>

namespace tovrel::profile {

enum class PathKind {
    Absent,     // nothing there (a dangling link too: its target is created)
    Regular,
    Directory,
    Fifo,       // a named pipe
    Socket,
    Device,
    Other,      // something else that is not a regular file
    Unknown,    // the system would not say; the write itself reports why
};

PathKind KindOfPath(const QString& path);

}  // namespace tovrel::profile
