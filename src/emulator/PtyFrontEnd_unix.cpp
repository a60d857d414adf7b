/*
 * Serves the emulator core on a pseudo-terminal: a client opens the slave side, or a symbolic link
 * to it, while one worker thread works the master side. Start prepares the descriptors, the link
 * and the wake pipe, then launches Run; Stop writes to that pipe, joins the thread and only then
 * closes the descriptors. Inside Run, bytes read go through the core, and its replies pass either
 * straight to the write queue or first through a time-ordered waiting list. Writing can be paced
 * by the clock, so that replies leave at the speed of a serial line.
 */
#include "emulator/PtyFrontEnd.h"

#include "emulator/EmulatorCore.h"
#include "emulator/SerialStreamParser.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <deque>
#include <map>
#include <optional>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace tovrel::emulator {

namespace {

constexpr std::size_t OutputLimit = PtyFrontEnd::OutputLimit;
constexpr std::size_t DelayedLimit = 256;       // delayed replies waiting at once
constexpr int ReadChunksPerWake = 16;           // 4 KB each
constexpr const char* PeerName = "pty";

// Build the text before anything else can change errno: Start does so ahead of fail(), whose Stop
// closes descriptors.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The -1 left behind keeps a second Stop from closing a number the system may have reused.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool SetFlags(int fd, int statusFlags)
{
    const int fl = ::fcntl(fd, F_GETFL);
    return fl >= 0 && ::fcntl(fd, F_SETFL, fl | statusFlags) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// The speed is only a setting the client can read back: a pseudo-terminal has no physical line,
// and Run does the pacing.
bool MakeRaw(int fd)
{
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

PtyFrontEnd::~PtyFrontEnd() { Stop(); }

bool PtyFrontEnd::Start(const std::string& linkPath, std::string* error)
{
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
    char name[256];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return fail(Errno("ptsname_r"));
    m_slavePath = name;
    if (!SetFlags(m_master, O_NONBLOCK))
        return fail(Errno("fcntl on the pty master"));

    // Keeping one slave descriptor open for the whole run stops the master from reporting a
    // hang-up when a client closes its end, so clients can come and go.
    m_slaveKeeper = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveKeeper < 0)
        return fail(Errno("open the pty slave"));
    // Raw on both sides: no echo, no line editing, no CR/LF translation,
    // every byte value passes.
    if (!MakeRaw(m_slaveKeeper) || !MakeRaw(m_master))
        return fail(Errno("raw mode on the pty"));

    if (!linkPath.empty()) {
        struct stat st {};
        // lstat looks at the link itself, so a stale link whose target is gone is still found and
        // replaced, while a regular file or directory is refused.
        if (::lstat(linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                return fail(linkPath + " exists and is not a symbolic link");
            if (::unlink(linkPath.c_str()) != 0)
                return fail(Errno(("remove the old link " + linkPath).c_str()));
        }
        if (::symlink(m_slavePath.c_str(), linkPath.c_str()) != 0)
            return fail(Errno(("make the link " + linkPath).c_str()));
        // Recorded only once the link exists, so a failed symlink call leaves Stop nothing to
        // remove.
        m_linkPath = linkPath;
    }

    if (::pipe(m_wake) != 0)
        return fail(Errno("pipe"));
    if (!SetFlags(m_wake[0], O_NONBLOCK) || !SetFlags(m_wake[1], O_NONBLOCK))
        return fail(Errno("fcntl on the pipe"));

    m_thread = std::thread([this] { Run(); });
    return true;
}

void PtyFrontEnd::Stop()
{
    if (m_thread.joinable()) {
        const char b = 1;
        // Run may be in a poll with no time limit, and this byte is what wakes it; a write
        // interrupted by a signal is repeated.
        while (::write(m_wake[1], &b, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    if (!m_linkPath.empty()) {
        char target[4096];
        const ssize_t n = ::readlink(m_linkPath.c_str(), target, sizeof target - 1);
        // The link may by now lead to another terminal, so it goes only if it still names this
        // slave. readlink adds no terminating zero, hence the explicit length.
        if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == m_slavePath)
            ::unlink(m_linkPath.c_str());
        m_linkPath.clear();
    }
    CloseFd(m_wake[0]);
    CloseFd(m_wake[1]);
    CloseFd(m_slaveKeeper);
    CloseFd(m_master);
}

namespace {

using Clock = std::chrono::steady_clock;

// One reply on its way out, byte by byte.
struct Outgoing {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;     // bytes already written
    bool gapDone = false;    // the extra gap inside it has been waited
};

// Waits for `fds` at most until `deadline` (none: no limit), to the
// microsecond where the system allows it: a byte at 115200 baud takes 87 us.
int PollUntil(pollfd* fds, nfds_t n, std::optional<Clock::time_point> deadline)
{
    if (!deadline)
        return ::poll(fds, n, -1);
    // A deadline already past becomes zero, which makes ppoll return at once. With 1,500,250 us
    // left, the timespec is 1 s and 500,250,000 ns.
    const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    return ::ppoll(fds, n, &ts, nullptr);
}

}  // namespace

void PtyFrontEnd::Run()
{
    SerialStreamParser parser;
    std::multimap<Clock::time_point, std::vector<std::uint8_t>> due;  // replies waiting for their delay
    std::deque<Outgoing> out;                                          // replies being written
    std::size_t pendingBytes = 0;                                      // in `due` and `out`, not yet written
    bool lineIdle = true;
    Clock::time_point next{};  // when the next byte has crossed the line

    // Takes a reply whole or drops it whole. pendingBytes covers both queues, so moving a reply
    // from `due` to `out` leaves it unchanged and only a write lowers it. A delayed reply is
    // logged as sent when it leaves `due`, not here.
    auto accept = [&](PlannedReply&& reply) {
        const std::size_t size = reply.bytes.size();
        if (pendingBytes + size > OutputLimit) {
            m_core.CountDropped(Drop::SerialReply);
            m_core.LogDropped(Channel::Serial, PeerName, size, "reply not sent, the client reads nothing");
            return;
        }
        if (reply.delay.count() > 0) {
            if (due.size() >= DelayedLimit) {
                m_core.CountDropped(Drop::DelayedReply);
                m_core.LogDropped(Channel::Serial, PeerName, size, "reply not sent, too many delayed replies pending");
                return;
            }
            pendingBytes += size;
            due.emplace(Clock::now() + reply.delay, std::move(reply.bytes));
            return;
        }
        pendingBytes += size;
        m_core.LogSent(Channel::Serial, PeerName, reply.bytes);
        out.push_back({std::move(reply.bytes)});
    };

    for (;;) {
        const LinePacing pacing = m_core.GetLinePacing();
        // A byte takes ten bits on the line (start, eight data, stop), so 9600 baud gives
        // 1,041,666 ns; baud 0 turns the pacing off.
        const auto byteTime = pacing.baud == 0
                                  ? Clock::duration::zero()
                                  : std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
                                        10'000'000'000LL / static_cast<long long>(pacing.baud)));

        // Write what the line has carried by now.
        bool writeBlocked = false;
        std::optional<Clock::time_point> wakeAt;
        auto now = Clock::now();
        while (!out.empty()) {
            Outgoing& o = out.front();
            if (lineIdle) {
                // After a pause the first byte is due one byte time from now. Without this reset
                // the idle time would count as credit and the reply would leave in a burst.
                next = now + byteTime;
                lineIdle = false;
            }
            const std::size_t gapAt = std::min(pacing.gapAt, o.bytes.size());
            // The gap comes once, before byte gapAt, and not at all when the reply is no longer
            // than gapAt. Until then `limit` ends each write there: with gapAt 4 and 10 bytes, 4
            // go out, `next` moves later by the gap, and the other 6 follow.
            if (pacing.gap.count() > 0 && !o.gapDone && o.pos == gapAt && gapAt < o.bytes.size()) {
                next += pacing.gap;
                o.gapDone = true;
            }
            const std::size_t limit =
                (pacing.gap.count() > 0 && !o.gapDone && o.pos < gapAt ? gapAt : o.bytes.size()) - o.pos;
            // With 100 us per byte and `now` 250 us past `next`, 1 + 2 = 3 bytes are ready.
            // Writing them moves `next` on by 300 us, to 50 us ahead, so a late wake-up is made up
            // for and does not slow the line.
            std::size_t ready = 0;
            if (now >= next)
                ready = byteTime == Clock::duration::zero()
                            ? limit
                            : std::min<std::size_t>(limit, 1 + static_cast<std::size_t>((now - next) / byteTime));
            if (ready == 0) {
                wakeAt = next;
                break;
            }
            const ssize_t n = ::write(m_master, o.bytes.data() + o.pos, ready);
            if (n <= 0) {
                writeBlocked = true;  // EAGAIN: the rest when the master is writable again
                break;
            }
            o.pos += static_cast<std::size_t>(n);
            pendingBytes -= static_cast<std::size_t>(n);
            next += byteTime * n;
            if (o.pos == o.bytes.size()) {
                m_lastReplyWritten.store(Clock::now().time_since_epoch().count());
                out.pop_front();
            } else if (static_cast<std::size_t>(n) < ready) {
                writeBlocked = true;
                break;
            }
            now = Clock::now();
        }
        if (out.empty())
            lineIdle = true;
        if (!due.empty() && (!wakeAt || due.begin()->first < *wakeAt))
            wakeAt = due.begin()->first;

        // POLLOUT is asked for only after a blocked write: the master is normally writable, and
        // asking every time would make the loop spin.
        pollfd fds[2] = {
            {m_master, static_cast<short>(POLLIN | (writeBlocked ? POLLOUT : 0)), 0},
            {m_wake[0], POLLIN, 0},
        };
        if (PollUntil(fds, 2, wakeAt) < 0) {
            if (errno == EINTR)
                continue;
            m_core.Log(Errno("pty: poll"));
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & (POLLERR | POLLNVAL | POLLHUP)) {
            m_core.Log("pty: the master side failed; serial front end stopped");
            return;
        }

        if (fds[0].revents & POLLIN) {
            // A bounded batch per wake-up, so that a client that never stops
            // writing cannot keep the stop request (or the writing) waiting.
            std::uint8_t chunk[4096];
            for (int i = 0; i < ReadChunksPerWake; ++i) {
                const ssize_t n = ::read(m_master, chunk, sizeof chunk);
                if (n <= 0)
                    break;  // EAGAIN: all read; EIO cannot happen while the keeper is open
                const std::span<const std::uint8_t> bytes(chunk, static_cast<std::size_t>(n));
                for (auto& reply : m_core.ProcessSerialBytes(parser, bytes, PeerName))
                    accept(std::move(reply));
            }
        }

        const auto dueNow = Clock::now();
        // Replies due at the same moment leave in the order they were added, since a multimap
        // keeps equal keys in insertion order.
        while (!due.empty() && due.begin()->first <= dueNow) {
            auto& bytes = due.begin()->second;
            m_core.LogSent(Channel::Serial, PeerName, bytes);
            out.push_back({std::move(bytes)});
            due.erase(due.begin());
        }
    }
}


}  // namespace tovrel::emulator
