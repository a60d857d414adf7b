/*
 * Creates a pseudo-terminal and answers serial requests on it from a thread that sleeps in poll.
 * Start opens and configures the descriptors, makes the optional link and starts the thread last;
 * Run reads chunks, has the core turn them into replies, holds each until its delay is over and
 * writes it as the client makes room. Stop wakes the thread through a pipe and joins it before it
 * closes anything. Where there are no pseudo-terminals, the same members are built as stubs whose
 * Start fails.
 */
#include "emulator/PtyFrontEnd.h"

#include "emulator/EmulatorCore.h"
#include "emulator/SerialStreamParser.h"

#if defined(__unix__) || defined(__APPLE__)
#define TOVREL_HAVE_PTY 1
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace tovrel::emulator {

#ifdef TOVREL_HAVE_PTY

namespace {

constexpr std::size_t OutputLimit = 64 * 1024;  // replies a client has not read yet
constexpr const char* PeerName = "pty";

// Reads errno at the moment of the call, so it must come before any other call that may change it.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Resetting to -1 is what lets Stop run twice, or after a Start that got only part of the way.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Adds to the status flags already set, but replaces the descriptor flags with close-on-exec, so
// that a child program does not inherit the descriptor.
bool SetFlags(int fd, int statusFlags)
{
    const int fl = ::fcntl(fd, F_GETFL);
    return fl >= 0 && ::fcntl(fd, F_SETFL, fl | statusFlags) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

bool MakeRaw(int fd)
{
    // Starts from the current attributes, since cfmakeraw changes only some of them. The speed is
    // nominal: a pty does not time its bytes.
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

bool PtySupported() { return true; }

PtyFrontEnd::PtyFrontEnd(EmulatorCore& core) : m_core(core) {}

// The thread must be joined here, as destroying a joinable std::thread ends the program.
PtyFrontEnd::~PtyFrontEnd() { Stop(); }

bool PtyFrontEnd::Start(const std::string& linkPath, std::string* error)
{
    // The message is built by the caller, before Stop closes descriptors and may overwrite errno.
    // Stop then releases whatever had been acquired so far.
    auto fail = [&](std::string message) {
        if (error)
            *error = std::move(message);
        Stop();
        return false;
    };
    if (m_master >= 0)
        return fail("pty already started");

    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return fail(Errno("posix_openpt"));
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail(Errno("grantpt/unlockpt"));
#ifdef __linux__
    char name[256];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return fail(Errno("ptsname_r"));
#else
    const char* name = ::ptsname(m_master);  // not reentrant; ptys are created on one thread
    if (!name)
        return fail(Errno("ptsname"));
#endif
    m_slavePath = name;
    if (!SetFlags(m_master, O_NONBLOCK))
        return fail(Errno("fcntl on the pty master"));

    m_slaveKeeper = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveKeeper < 0)
        return fail(Errno("open the pty slave"));
    // Raw on both sides: no echo, no line editing, no CR/LF translation,
    // every byte value passes.
    if (!MakeRaw(m_slaveKeeper) || !MakeRaw(m_master))
        return fail(Errno("raw mode on the pty"));

    if (!linkPath.empty()) {
        struct stat st {};
        // lstat looks at the link itself, so a link whose target is gone is found and replaced
        // too.
        if (::lstat(linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                return fail(linkPath + " exists and is not a symbolic link");
            if (::unlink(linkPath.c_str()) != 0)
                return fail(Errno(("remove the old link " + linkPath).c_str()));
        }
        if (::symlink(m_slavePath.c_str(), linkPath.c_str()) != 0)
            return fail(Errno(("make the link " + linkPath).c_str()));
        // Recorded only once the link exists, so that Stop does not touch a path where none was
        // made.
        m_linkPath = linkPath;
    }

    if (::pipe(m_wake) != 0)
        return fail(Errno("pipe"));
    if (!SetFlags(m_wake[0], O_NONBLOCK) || !SetFlags(m_wake[1], O_NONBLOCK))
        return fail(Errno("fcntl on the pipe"));

    // Last, because Run uses the descriptors without a lock, and because no failure after this
    // point has to undo a running thread.
    m_thread = std::thread([this] { Run(); });
    return true;
}

void PtyFrontEnd::Stop()
{
    // Still joinable when Run has returned by itself after an error; the byte then just stays in
    // the pipe. Closing the descriptors before the join would pull them from under poll.
    if (m_thread.joinable()) {
        const char b = 1;
        while (::write(m_wake[1], &b, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    if (!m_linkPath.empty()) {
        char target[4096];
        const ssize_t n = ::readlink(m_linkPath.c_str(), target, sizeof target - 1);
        // readlink adds no NUL, so the length comes from n. If the link now points elsewhere,
        // someone else has replaced it and it is left alone.
        if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == m_slavePath)
            ::unlink(m_linkPath.c_str());
        m_linkPath.clear();
    }
    CloseFd(m_wake[0]);
    CloseFd(m_wake[1]);
    CloseFd(m_slaveKeeper);
    CloseFd(m_master);
}

void PtyFrontEnd::Run()
{
    using Clock = std::chrono::steady_clock;
    // Lives as long as the thread, so that a request split between two reads is still put
    // together.
    SerialStreamParser parser;
    // Sorted by due time; equal times keep their order of insertion. A reply with a shorter delay
    // can overtake an earlier one.
    std::multimap<Clock::time_point, std::vector<std::uint8_t>> due;  // replies waiting for their delay
    std::vector<std::uint8_t> out;                                      // bytes the master has not taken yet

    for (;;) {
        int timeout = -1;
        if (!due.empty()) {
            // Rounded up: with 0.4 ms left, rounding down would give 0 and poll would spin until
            // the reply is due. An overdue reply is clamped to 0, since a negative timeout waits
            // without end.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due.begin()->first - Clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
        }
        // POLLOUT is asked for only while bytes are waiting; a writable master would otherwise
        // wake the loop at once each time.
        pollfd fds[2] = {
            {m_master, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0},
            {m_wake[0], POLLIN, 0},
        };
        if (::poll(fds, 2, timeout) < 0) {
            if (errno == EINTR)
                continue;
            m_core.Log(Errno("pty: poll"));
            return;
        }
        // Checked first, so a stop is not held up by traffic; replies still in `due` or `out` are
        // discarded.
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & (POLLERR | POLLNVAL | POLLHUP)) {
            m_core.Log("pty: the master side failed; serial front end stopped");
            return;
        }

        if (fds[0].revents & POLLIN) {
            std::uint8_t chunk[4096];
            // Ends when the non-blocking master has nothing more; on a blocking one the last read
            // would hang.
            for (;;) {
                const ssize_t n = ::read(m_master, chunk, sizeof chunk);
                if (n <= 0)
                    break;  // EAGAIN: all read; EIO cannot happen while the keeper is open
                const std::span<const std::uint8_t> bytes(chunk, static_cast<std::size_t>(n));
                for (auto& reply : m_core.ProcessSerialBytes(parser, bytes, PeerName))
                    due.emplace(Clock::now() + reply.delay, std::move(reply.bytes));
            }
        }

        // Taken after the reads, so a reply without delay is already due and goes out in this same
        // pass.
        const auto now = Clock::now();
        while (!due.empty() && due.begin()->first <= now) {
            auto& bytes = due.begin()->second;
            // A reply goes in whole or not at all, so the client does not see a cut frame: with
            // 65530 bytes waiting, 6 more fit and 7 are dropped.
            if (out.size() + bytes.size() > OutputLimit) {
                m_core.LogDropped(Channel::Serial, PeerName, bytes.size(), "reply not sent, the client reads nothing");
            } else {
                m_core.LogSent(Channel::Serial, PeerName, bytes);
                out.insert(out.end(), bytes.begin(), bytes.end());
            }
            due.erase(due.begin());
        }

        while (!out.empty()) {
            const ssize_t n = ::write(m_master, out.data(), out.size());
            if (n <= 0)
                break;  // EAGAIN: the rest when the master is writable again
            // The pty may take only a part: of 100 bytes, 60 written leave 40 at the front for the
            // next write.
            out.erase(out.begin(), out.begin() + n);
        }
    }
}

#else  // no pseudo-terminals on this platform

bool PtySupported() { return false; }

PtyFrontEnd::PtyFrontEnd(EmulatorCore& core) : m_core(core) {}

PtyFrontEnd::~PtyFrontEnd() = default;

// Fails without touching any state, so callers need no platform check of their own.
bool PtyFrontEnd::Start(const std::string&, std::string* error)
{
    if (error)
        *error = "pseudo-terminals are not available on this platform; use --serial";
    return false;
}

void PtyFrontEnd::Stop() {}

void PtyFrontEnd::Run() {}

#endif

}  // namespace tovrel::emulator
