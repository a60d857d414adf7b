// The emulator under floods and bad input: it serves in bounded batches and
// lets its event loop run, queues nothing without a limit (the excess is
// dropped and counted), stops promptly, never logs a password from a
// malformed frame; and the pseudo-terminal delivers replies at the line's
// pace.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>

#include "TestBytes.h"
#include "emulator/Emulator.h"
#include "emulator/PtyFrontEnd.h"
#include "emulator/SerialPortFrontEnd.h"
#include "emulator/UdpFrontEnd.h"
#include "support/PtyEmulatorFixture.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#define TOVREL_TEST_RAW_FD 1
#endif

using namespace tovrel::emulator;
using namespace tovrel::emulator::test;

namespace {

constexpr int Patience = 10000;  // ms; generous, for a loaded machine

QByteArray Q(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

const std::string ReadAll = A0 + "00A" + FF;

// Waits for `done` on this thread without serving its event loop: what the
// pty thread does meanwhile must not depend on it.
template <class F>
bool WaitWithoutEvents(F done)
{
    const QDeadlineTimer deadline(Patience);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Collects log lines from any thread.
struct LogLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    void Attach(Emulator& emu)
    {
        emu.SetLogSink([this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        });
    }
    std::vector<std::string> Get()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

class emulator_udp_flood : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(emu.StartUdp(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
        ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    }

    void Send(const std::string& bytes, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            ASSERT_EQ(client.writeDatagram(Q(bytes), QHostAddress::LocalHost, emu.UdpPort()), qint64(bytes.size()));
    }

    Emulator emu;
    QUdpSocket client;
};

TEST_F(emulator_udp_flood, ServesABoundedBatchThenLetsTheEventLoopRun)
{
    // All of them wait in the socket before the emulator sees any. Its
    // RequestReceived signals are queued events: the first one is delivered
    // only once the front end has returned to the event loop.
    constexpr int Count = 150;
    static_assert(Count > UdpFrontEnd::BatchSize);
    std::optional<std::size_t> servedAtFirstSignal;
    QObject::connect(&emu, &Emulator::RequestReceived, [&] {
        if (!servedAtFirstSignal)
            servedAtFirstSignal = emu.Requests().size();
    });
    Send(ReadAll, Count);
    ASSERT_TRUE(QTest::qWaitFor([&] { return emu.Requests().size() == std::size_t(Count); }, Patience))
        << emu.Requests().size() << " of " << Count << " served";
    ASSERT_TRUE(servedAtFirstSignal);
    EXPECT_LT(*servedAtFirstSignal, std::size_t(Count)) << "the event loop ran only after the whole flood";
    EXPECT_EQ(emu.Dropped(Drop::Notification), 0u);
}

TEST_F(emulator_udp_flood, DelayedRepliesAreCappedAndTheRestDropped)
{
    emu.SetMisbehaviour({.delay = std::chrono::minutes(1)});
    constexpr int Rounds = 10, PerRound = 30;  // 300 > the cap of 256
    for (int r = 1; r <= Rounds; ++r) {
        Send(ReadAll, PerRound);
        ASSERT_TRUE(QTest::qWaitFor([&] { return emu.Requests().size() == std::size_t(r * PerRound); }, Patience));
    }
    EXPECT_EQ(emu.Dropped(Drop::DelayedReply), std::size_t(Rounds * PerRound - UdpFrontEnd::DelayedLimit));
    EXPECT_FALSE(client.hasPendingDatagrams());
}

TEST_F(emulator_udp_flood, AFrameThatIsNoRequestIsLoggedByItsLengthOnly)
{
    LogLines log;
    log.Attach(emu);
    // Password characters with no trailer letter in front of them, in a
    // datagram and in a serial frame that the converter does not take.
    const std::string secret = "s3cr3tpw";
    Send(BB + "00Q" + secret + FF);
    Send(BB + "00Z+02" + FF + "X" + secret + FF);
    ASSERT_TRUE(QTest::qWaitFor([&] { return emu.Requests().size() == 2; }, Patience));
    if (PtySupported()) {
        ASSERT_TRUE(emu.StartPty());
        QSerialPort port;
        port.setPortName(emu.PtyPath());
        ASSERT_TRUE(port.open(QIODevice::ReadWrite));
        port.write(Q(A0 + "00" + secret + FF));
        ASSERT_TRUE(port.waitForBytesWritten(Patience));
        ASSERT_TRUE(QTest::qWaitFor([&] { return emu.Requests().size() == 3; }, Patience));
    }
    const std::string secretHex = "73 33 63 72 33 74 70 77";
    std::size_t lengthOnly = 0;
    for (const auto& line : log.Get()) {
        EXPECT_EQ(line.find(secretHex), std::string::npos) << "password bytes in the log";
        if (line.find("(not a request: no reply)") != std::string::npos) {
            ++lengthOnly;
            EXPECT_EQ(line.find(" bb "), std::string::npos) << "no bytes at all, only the length";
        }
    }
    EXPECT_EQ(lengthOnly, PtySupported() ? 3u : 2u);
    const auto lines = log.Get();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("[12]  (not a request") != std::string::npos; }));
}

#ifdef TOVREL_TEST_RAW_FD

// The client end of the emulator's pty as a raw, non-blocking descriptor:
// it writes as fast as the line takes and never reads.
class RawClient {
public:
    explicit RawClient(const QString& path)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0) {
            termios t{};
            ::tcgetattr(m_fd, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(m_fd, TCSANOW, &t);
        }
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // Writes all of `bytes`, waiting for room; false when the line failed.
    bool WriteAll(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            else
                std::this_thread::yield();
        }
        return true;
    }

private:
    int m_fd = -1;
};

// How many bytes a pty pair takes from its master side while nobody reads
// the slave: the tty's flip buffers and its line discipline's read buffer,
// as this kernel sizes them (17-22 KB on the 6.x kernels here, some 70 KB on
// kernels that give a pty the default 64 KB of flip buffers). Measured, not
// assumed: the flip buffers' limit is checked per allocation and small freed
// buffers are reused past it, so the total depends on how the bytes were
// written. The most of a few ways of writing: in single bytes and in a
// reply's 104 bytes (as the pty front end writes, paced or not) and in 4 KB
// (as a serial port's buffer is written), each topped up with single bytes
// until the kernel has taken nothing for half a second after its worker
// moved what it could to the line discipline.
std::size_t PtyHoldsUnread()
{
    static const std::size_t measured = [] {
        std::size_t most = 0;
        const std::string bytes(4096, 'x');
        for (const std::size_t first : {std::size_t(1), std::size_t(104), bytes.size()}) {
            const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            char name[256] = {};
            if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
                ::ptsname_r(master, name, sizeof name) != 0)
                return std::size_t(0);
            const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (slave < 0)
                return std::size_t(0);
            for (const int fd : {master, slave}) {
                termios t{};
                ::tcgetattr(fd, &t);
                ::cfmakeraw(&t);
                ::tcsetattr(fd, TCSANOW, &t);
            }
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
            std::size_t total = 0;
            QElapsedTimer quiet;
            quiet.start();
            const QDeadlineTimer deadline(Patience);
            for (;;) {
                bool took = false;
                for (const std::size_t chunk : {first, std::size_t(1)}) {
                    ssize_t n;
                    while ((n = ::write(master, bytes.data(), chunk)) > 0) {
                        total += static_cast<std::size_t>(n);
                        took = true;
                    }
                }
                if (took)
                    quiet.restart();
                int inLineDiscipline = 0;
                ::ioctl(slave, TIOCINQ, &inLineDiscipline);
                if ((inLineDiscipline > 0 && quiet.elapsed() >= 500) || deadline.hasExpired())
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::close(slave);
            ::close(master);
            most = std::max(most, total);
        }
        return most;
    }();
    return measured;
}

class emulator_pty_flood : public tovrel::testing::PtyEmulatorTest {};

TEST_F(emulator_pty_flood, AClientThatNeverReadsFillsNoMoreThanTheOutputLimit)
{
    // 1500 read-alls ask for 156 KB of replies at 115200 baud, and the
    // client reads none of them. Meanwhile this thread serves no events, so
    // the RequestReceived signals pile up to their cap too.
    RawClient client(emu.PtyPath());
    ASSERT_TRUE(client.Ok());
    QSignalSpy received(&emu, &Emulator::RequestReceived);
    constexpr std::size_t Count = 1500;
    std::string flood;
    for (std::size_t i = 0; i < Count; ++i)
        flood += ReadAll;
    ASSERT_TRUE(client.WriteAll(flood));
    ASSERT_TRUE(WaitWithoutEvents([&] { return emu.Requests().size() == Count; }));
    // A request is on record once it is parsed, before its reply is taken
    // or dropped: the pty thread parses a whole 4 KB read (819 read-alls)
    // and then places their replies. Once it is stopped, every reply has
    // been placed. (Counting before that saw the drops of the first read
    // only, 189 of them, on a loaded machine.)
    emu.Stop();

    EXPECT_GT(emu.Dropped(Drop::SerialReply), 0u) << "replies nobody reads were queued without limit";
    // Replies written plus replies waiting stay within the front end's limit
    // on unwritten bytes plus what the pty itself holds unread (how much
    // went into the pty depends on how long the flood took: at 115200 baud
    // the line carries 11.5 KB a second); the rest were dropped.
    const std::size_t held = PtyHoldsUnread();
    ASSERT_GT(held, 0u);
    EXPECT_GE(emu.Dropped(Drop::SerialReply), Count - (PtyFrontEnd::OutputLimit + held) / 104)
        << "the pty holds " << held << " bytes unread";

    const std::size_t droppedSignals = emu.Dropped(Drop::Notification);
    EXPECT_GT(droppedSignals, 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::size_t(received.count()) + droppedSignals == Count; }, Patience))
        << received.count() << " signals, " << droppedSignals << " dropped";
}

TEST_F(emulator_pty_flood, StopsPromptlyWhileTheClientKeepsWriting)
{
    RawClient client(emu.PtyPath());
    ASSERT_TRUE(client.Ok());
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::string burst;
        for (int i = 0; i < 200; ++i)
            burst += ReadAll;
        while (!stop && client.WriteAll(burst)) {
        }
    });
    const bool flooding = WaitWithoutEvents([&] { return emu.Requests().size() > 2000; });
    // Returns while the flood goes on: the pty thread reads a bounded batch
    // per wake-up and looks at the stop request between batches. (Before,
    // it read until the client paused, which this one never does.)
    QElapsedTimer clock;
    clock.start();
    emu.Stop();
    const qint64 stopMs = clock.elapsed();
    stop = true;
    writer.join();
    EXPECT_TRUE(flooding);
    // And promptly: the thread finishes at most the batch it is in, 16
    // reads of 4 KB, some 13,000 read-alls to answer (a stop took 13-27 ms
    // here, 120-180 ms in the sanitizer build). A join that waited for the
    // flood to pause, or for the 64 KB of unwritten replies to cross the
    // line at 115200 baud (5.7 s), takes seconds; 2 s leaves a loaded
    // machine over ten times the sanitizer build's time.
    EXPECT_LT(stopMs, 2000) << "Stop() waited " << stopMs << " ms in join()";
}

// The serial front ends' caps under a flood of requests whose replies wait
// (a --delay) or that the client never reads: the pty's cap on delayed
// replies and on unwritten reply bytes (delayed ones included), the tty's
// cap on delayed replies and on bytes its port holds unwritten. What goes
// over a cap is dropped and counted, so what waits stays bounded.

enum class SerialFrontEnd { Pty, Tty };

struct SerialCapCase {
    const char* name;
    SerialFrontEnd frontEnd;
    Misbehaviour misbehaviour;
    std::size_t requests;      // read-alls the client writes and never reads the replies of
    std::size_t replyBytes;    // each reply's size
    std::size_t delayedDrops;  // exactly
    // Serial replies dropped: exactly, or, where the tty's kernel buffer
    // takes an unknown share, every reply that is neither sent nor dropped
    // for its delay, with what was sent at most the port's limit plus
    // what a pty buffers.
    std::optional<std::size_t> serialDrops;
};

constexpr auto Later = std::chrono::minutes(1);  // longer than any test: these never fall due
constexpr std::size_t PtyOutputLimit = PtyFrontEnd::OutputLimit;

const SerialCapCase SerialCapCases[] = {
    // 300 delayed read-all replies, 31 KB: only the count of waiting ones is over.
    {"PtyDelayedRepliesStopAtTheirCap", SerialFrontEnd::Pty, {.delay = Later}, 300, 104, 300 - 256, 0},
    // 1000-byte delayed replies: the pty's 64 KB counts the waiting ones
    // too, so 65 of them wait and the rest are dropped.
    {"PtyDelayedRepliesCountAgainstTheOutputLimit", SerialFrontEnd::Pty, {.delay = Later, .oversize = 1000}, 100,
     1000, 0, 100 - PtyOutputLimit / 1000},
    {"TtyDelayedRepliesStopAtTheirCap", SerialFrontEnd::Tty, {.delay = Later}, 300, 104, 300 - 256, 0},
    // 312 KB of replies, none read: the port holds at most 64 KB of them.
    {"TtyRepliesStopAtTheWriteLimit", SerialFrontEnd::Tty, {}, 3000, 104, 0, std::nullopt},
    // Delayed replies that fall due while the client still reads nothing
    // meet the same write limit.
    {"TtyDelayedRepliesMeetTheWriteLimitWhenDue", SerialFrontEnd::Tty,
     {.delay = std::chrono::milliseconds(20), .oversize = 1000}, 200, 1000, 0, std::nullopt},
};

// The master side of a pty pair; the emulator's tty front end opens the
// slave by its path, as it opens a serial device.
class PtyPair {
public:
    PtyPair()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
#ifdef Q_OS_LINUX
        char name[256];
        if (::ptsname_r(m_master, name, sizeof name) != 0)
            return;
#else
        const char* name = ::ptsname(m_master);
        if (!name)
            return;
#endif
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        termios t{};
        ::tcgetattr(m_master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_master, TCSANOW, &t);
        m_slavePath = QString::fromLocal8Bit(name);
    }
    ~PtyPair()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    int Master() const { return m_master; }
    const QString& SlavePath() const { return m_slavePath; }

private:
    int m_master = -1;
    QString m_slavePath;
};

void PrintTo(const SerialCapCase& c, std::ostream* os) { *os << c.name; }

class emulator_serial_caps : public ::testing::TestWithParam<SerialCapCase> {};

TEST_P(emulator_serial_caps, TheExcessIsDroppedAndCounted)
{
    const SerialCapCase& c = GetParam();
    if (!PtySupported())
        GTEST_SKIP() << "no pseudo-terminals on this platform";
    LogLines log;  // outlives the emulator, whose threads log into it
    PtyPair pair;
    Emulator emu;
    log.Attach(emu);
    emu.SetMisbehaviour(c.misbehaviour);
    std::optional<RawClient> ptyClient;
    int clientFd = -1;
    if (c.frontEnd == SerialFrontEnd::Pty) {
        ASSERT_TRUE(emu.StartPty());
        ptyClient.emplace(emu.PtyPath());
        ASSERT_TRUE(ptyClient->Ok());
        clientFd = ptyClient->Fd();
    } else {
        ASSERT_GE(pair.Master(), 0);
        QString error;
        ASSERT_TRUE(emu.StartSerial(pair.SlavePath(), 115200, &error)) << error.toStdString();
        clientFd = pair.Master();
    }

    // The requests go in while this thread serves events: the tty front end
    // answers on it.
    std::string flood;
    for (std::size_t i = 0; i < c.requests; ++i)
        flood += ReadAll;
    std::size_t written = 0;
    const QDeadlineTimer deadline(Patience);
    while (written < flood.size() && !deadline.hasExpired()) {
        const ssize_t n = ::write(clientFd, flood.data() + written, flood.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    ASSERT_EQ(written, flood.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return emu.Requests().size() == c.requests; }, Patience))
        << emu.Requests().size() << " of " << c.requests << " requests read";
    // Every reply of a processed request has been taken or dropped: the tty
    // front end did so on this thread before the wait saw the requests; the
    // pty thread has done so once it is stopped.
    if (c.frontEnd == SerialFrontEnd::Pty)
        emu.Stop();

    // The replies sent: their lines in the log, "<time> tx serial <peer> [N] ...".
    auto sent = [&] {
        std::size_t count = 0, bytes = 0;
        for (const auto& line : log.Get()) {
            const auto tx = line.find(" tx serial ");
            if (tx == std::string::npos)
                continue;
            ++count;
            bytes += std::stoul(line.substr(line.find('[', tx) + 1));
        }
        return std::pair{count, bytes};
    };
    if (c.misbehaviour.delay < Later) {
        // These fall due: wait until each was sent or dropped.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return sent().first + emu.Dropped(Drop::SerialReply) + emu.Dropped(Drop::DelayedReply) == c.requests; },
            Patience))
            << sent().first << " sent, " << emu.Dropped(Drop::SerialReply) << " dropped";
    }

    EXPECT_EQ(emu.Dropped(Drop::DelayedReply), c.delayedDrops);
    const auto [sentCount, sentBytes] = sent();
    if (c.serialDrops) {
        EXPECT_EQ(emu.Dropped(Drop::SerialReply), *c.serialDrops);
        // Nothing went out: every reply waits for a minute, and what waits
        // is exactly what the caps let through.
        EXPECT_EQ(sentCount, 0u);
    } else {
        EXPECT_GT(emu.Dropped(Drop::SerialReply), 0u) << "replies nobody reads were queued without limit";
        EXPECT_EQ(sentCount + emu.Dropped(Drop::SerialReply) + emu.Dropped(Drop::DelayedReply), c.requests);
        // Sent and unread: in the pty pair's buffer or in the port's, which
        // holds at most 64 KB.
        EXPECT_LE(sentBytes, SerialPortFrontEnd::WriteLimit + PtyHoldsUnread());
        EXPECT_EQ(sentBytes, sentCount * c.replyBytes);
    }
    const auto lines = log.Get();
    const std::string why = c.frontEnd == SerialFrontEnd::Pty ? "reply not sent, the client reads nothing"
                                                              : "reply not sent, the line has not taken the earlier ones";
    if (emu.Dropped(Drop::SerialReply) > 0) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(why) != std::string::npos; }))
            << "no log line says why: " << why;
    }
}

INSTANTIATE_TEST_SUITE_P(, emulator_serial_caps, ::testing::ValuesIn(SerialCapCases),
                         [](const ::testing::TestParamInfo<SerialCapCase>& info) { return std::string(info.param.name); });

#endif  // TOVREL_TEST_RAW_FD

class emulator_pty_pacing : public tovrel::testing::PtyEmulatorTest {
protected:
    void SetUp() override
    {
        PtyEmulatorTest::SetUp();
        if (SetUpStopped())
            return;
        port.setPortName(emu.PtyPath());
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    }

    // Sends a read-all and reads its 104 bytes; the time from the request
    // to the last byte, and the bytes.
    std::pair<qint64, QByteArray> TimedReadAll()
    {
        QElapsedTimer clock;
        clock.start();
        port.write(Q(ReadAll));
        port.waitForBytesWritten(Patience);
        QByteArray in;
        const QDeadlineTimer deadline(Patience);
        while (in.size() < 104 && !deadline.hasExpired()) {
            port.waitForReadyRead(20);
            in += port.readAll();
        }
        return {clock.elapsed(), in};
    }

    QSerialPort port;
};

TEST_F(emulator_pty_pacing, RepliesTakeTheLinesAirtime)
{
    EXPECT_EQ(emu.GetLinePacing(), (LinePacing{.baud = 115200, .gap = std::chrono::milliseconds(0), .gapAt = 1}));
    // 104 bytes of 10 bits at 9600 baud: 108 ms on the line at the least.
    emu.SetLinePacing({.baud = 9600});
    const auto [ms, in] = TimedReadAll();
    ASSERT_EQ(in.size(), 104);
    EXPECT_EQ(in.front(), '\xA0');
    EXPECT_EQ(in.back(), '\xFF');
    EXPECT_GE(ms, 108);
}

TEST_F(emulator_pty_pacing, AGapInsideTheReplyComesOnTopOfTheAirtime)
{
    // Unpaced but for a 300 ms pause before byte 17, the second field.
    emu.SetLinePacing({.baud = 0, .gap = std::chrono::milliseconds(300), .gapAt = 17});
    const auto [ms, in] = TimedReadAll();
    ASSERT_EQ(in.size(), 104);
    EXPECT_EQ(in[17], '\xA0');
    EXPECT_EQ(in[20], 'M');
    EXPECT_GE(ms, 300);

    // A gap past the end of the reply is no gap; the reply still comes whole.
    emu.SetLinePacing({.baud = 0, .gap = std::chrono::milliseconds(300), .gapAt = 500});
    const auto [ms2, in2] = TimedReadAll();
    EXPECT_EQ(in2.size(), 104);
}

}  // namespace
