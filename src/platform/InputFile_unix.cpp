#include "platform/InputFile.h"

// Reading through poll() and read(), so that a FIFO or a pipe that delivers
// nothing is given up after the patience.

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/Password.h"
#include "platform/InputFile_p.h"

namespace tovrel {

using namespace input_detail;

bool IsStandardInput(const QString& path)
{
    if (IsStdinPath(path))
        return true;
    struct stat in {};
    struct stat named {};
    // stat, not open: naming a FIFO must not wait for its writer.
    return ::fstat(STDIN_FILENO, &in) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           in.st_dev == named.st_dev && in.st_ino == named.st_ino;
}

std::optional<std::string> ReadInput(const QString& path, const std::string& what, qint64 limit,
                                     std::chrono::milliseconds patience, QByteArray& out, bool firstLine,
                                     InputProblem* problem)
{
    using Kind = InputProblem::Kind;
    out.clear();
    const bool fromStdin = IsStdinPath(path);
    // Without O_NONBLOCK, opening a FIFO waits for a writer, perhaps for ever.
    const int fd = fromStdin ? STDIN_FILENO : ::open(QFile::encodeName(path).constData(),
                                                      O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return GiveUp(problem, Kind::Unreadable, errno,
                      "cannot read " + Named(what, path) + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        bool own;
        ~Closer()
        {
            if (own)
                ::close(fd);
        }
    } closer{fd, !fromStdin};

    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        return GiveUp(problem, Kind::Directory, 0,
                      "cannot read " + Named(what, path) + ": it is a directory");
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Someone typing at a terminal is given all the time they need (Ctrl-D ends).
    const int waitMs = ::isatty(fd) == 1 ? -1 : static_cast<int>(patience.count());

    // One byte at a time for a first line off standard input, so that the
    // rest stays there for whoever reads it next.
    const std::size_t chunk = firstLine && fromStdin ? 1 : 16384;
    char buffer[16384];
    struct Wiper {
        std::span<char> bytes;
        ~Wiper() { commands::Wipe(bytes); }
    } wiper{std::span<char>(buffer, chunk)};
    // A first line is a password: room for all of it at once, so that no
    // growing leaves a copy behind in memory given back.
    if (firstLine)
        out.reserve(limit + static_cast<qsizetype>(chunk) + 1);
    for (;;) {
        if (!regular) {
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, waitMs);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return GiveUp(problem, Kind::Unreadable, errno,
                              "cannot read " + Named(what, path) + ": " + std::strerror(errno));
            if (r == 0)
                return GiveUp(problem, Kind::Silent, 0,
                              "nothing came from " + Named(what, path) + " within " +
                                  std::to_string(patience.count()) + " ms (--timeout); is anyone writing to it?");
            // POLLHUP without POLLIN: the writer has gone, everything is in.
            if (!(p.revents & POLLIN))
                break;
        }
        const ssize_t n = ::read(fd, buffer, chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 0)
            return GiveUp(problem, Kind::Unreadable, errno,
                          "cannot read " + Named(what, path) + ": " + std::strerror(errno));
        if (n == 0)
            break;
        out.append(buffer, n);
        if (firstLine && KeepFirstLine(out))
            return std::nullopt;
        if (out.size() > limit) {
            WipeBytes(out);
            return GiveUp(problem, Kind::TooLarge, 0, TooLarge(what, path, limit));
        }
    }
    return std::nullopt;
}

}  // namespace tovrel
