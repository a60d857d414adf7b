// The serial line over QSerialPort against the emulator on a real
// pseudo-terminal. The emulator answers on a thread of its own, so this
// thread may block in Read as the window's serial wait does.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QFile>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "emulator/Emulator.h"
#include "emulator/PtyFrontEnd.h"
#include "link/SerialPortLine.h"
#include "support/Bytes.h"
#include "support/PtyEmulatorFixture.h"

using namespace std::chrono_literals;
using tovrel::LineSettings;
using tovrel::LineTimeouts;
using tovrel::SerialLine;
using tovrel::SerialPortLine;
using tovrel::test::ByteVec;
using tovrel::test::Bytes;

namespace {

class serial_port_line : public tovrel::testing::PtyEmulatorTest {
protected:
    // Reads until `n` bytes are in, or a read comes back silent.
    ByteVec ReadReply(SerialPortLine& line, std::size_t n = 1024)
    {
        std::array<std::uint8_t, 1024> buf{};
        std::size_t have = 0;
        while (have < n) {
            const auto r = line.Read(std::span(buf).subspan(have), 5000ms, 5000ms);
            if (r.status != SerialLine::ReadResult::Status::Data)
                break;
            have += r.count;
        }
        return ByteVec(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(have));
    }
};

TEST_F(serial_port_line, WritesAFrameAndReadsItsEchoWithTheRealWriteCount)
{
    SerialPortLine line;
    ASSERT_TRUE(line.Open(emu.PtyPath())) << line.ErrorText().toStdString();
    const ByteVec frame = Bytes("\xB0" "00T+05\xFF");
    line.Flush();
    ASSERT_TRUE(line.StartWrite(frame));
    // The converter echoes a write with the reply opcode in front.
    const ByteVec echo = ReadReply(line, frame.size());
    EXPECT_EQ(echo, Bytes("\xA0" "00T+05\xFF"));
    EXPECT_EQ(line.CompletedWriteCount(), std::optional<std::uint32_t>(frame.size()));
}

TEST_F(serial_port_line, SilenceIsNoFailure)
{
    SerialPortLine line;
    ASSERT_TRUE(line.Open(emu.PtyPath()));
    emu.SetMisbehaviour({.silent = true});
    ASSERT_TRUE(line.StartWrite(Bytes("\xB0" "00T+05\xFF")));
    std::array<std::uint8_t, 1024> buf{};
    const auto r = line.Read(buf, 300ms, 2000ms);
    EXPECT_EQ(r.status, SerialLine::ReadResult::Status::Silence);
    EXPECT_EQ(r.count, 0u);
}

TEST_F(serial_port_line, AReplyIsReadWholeUntilTheLineGoesQuiet)
{
    // The reply comes at the line's pace (115200 baud) with a 100 ms pause
    // after byte 17, and one read takes it whole: it reads on through every
    // pause shorter than the line's quiet time and ends only on silence.
    // The quiet time is a generous 2 s here, not the default 10 ms: on a
    // loaded machine the emulator's thread (the peer, which a real
    // converter's UART is not) can be kept off the processor for longer than
    // 10 ms in the middle of a reply.
    tovrel::emulator::LinePacing pacing;
    pacing.gap = 100ms;
    pacing.gapAt = 17;
    emu.SetLinePacing(pacing);
    SerialPortLine line;
    ASSERT_TRUE(line.Open(emu.PtyPath()));
    LineTimeouts timeouts;
    timeouts.ReadIntervalTimeout = 2000;
    ASSERT_TRUE(line.ApplyTimeouts(timeouts));
    ASSERT_EQ(line.InterByteTime(), 2000ms);
    ASSERT_TRUE(line.StartWrite(Bytes("\xA0" "00A\xFF")));
    std::array<std::uint8_t, 1024> buf{};
    const auto r = line.Read(buf, 10000ms, 30000ms);
    ASSERT_EQ(r.status, SerialLine::ReadResult::Status::Data);
    EXPECT_EQ(r.count, 104u);
    EXPECT_TRUE(r.quiet);
    EXPECT_EQ(buf[0], 0xA0);
    EXPECT_EQ(buf[17], 0xA0);
    EXPECT_EQ(buf[103], 0xFF);
}

TEST_F(serial_port_line, DiscardInputDropsWhatAnEarlierExchangeLeft)
{
    // The old reply arrives whole, as the leftover of an exchange that ended
    // long ago does; a reply still on its way is a later one's business.
    tovrel::emulator::LinePacing unpaced;
    unpaced.baud = 0;
    emu.SetLinePacing(unpaced);
    SerialPortLine line;
    ASSERT_TRUE(line.Open(emu.PtyPath()));
    ASSERT_TRUE(line.StartWrite(Bytes("\xA0" "00A\xFF")));
    // Take 8 bytes of the 104-byte reply and leave the rest unread.
    std::array<std::uint8_t, 8> head{};
    ASSERT_EQ(line.Read(head, 5000ms, 5000ms).count, head.size());
    line.DiscardInput();
    ASSERT_TRUE(line.StartWrite(Bytes("\xB0" "00Z+03\xFF")));
    const ByteVec next = ReadReply(line, 8);
    // Whatever of the old reply was still on its way when it was dropped,
    // most of it is gone, and the new echo follows.
    ASSERT_GE(next.size(), 8u);
    EXPECT_LT(next.size(), 96u + 8u);
    EXPECT_EQ(ByteVec(next.end() - 8, next.end()), Bytes("\xA0" "00Z+03\xFF"));
}

TEST_F(serial_port_line, OpensThroughASymbolicLinkAndReportsAMissingDevice)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("converter"));
    ASSERT_TRUE(QFile::link(emu.PtyPath(), link));
    SerialPortLine line;
    ASSERT_TRUE(line.Open(link)) << line.ErrorText().toStdString();
    ASSERT_TRUE(line.StartWrite(Bytes("\xB0" "00T+05\xFF")));
    EXPECT_EQ(ReadReply(line, 8), Bytes("\xA0" "00T+05\xFF"));
    line.Close();
    EXPECT_FALSE(line.IsOpen());

    SerialPortLine missing;
    EXPECT_FALSE(missing.Open(dir.filePath(QStringLiteral("no-such-port"))));
    EXPECT_FALSE(missing.ErrorText().isEmpty());
    EXPECT_FALSE(missing.StartWrite(Bytes("\xB0" "00T+05\xFF")));
    EXPECT_EQ(missing.CompletedWriteCount(), std::nullopt);
    std::array<std::uint8_t, 16> buf{};
    EXPECT_EQ(missing.Read(buf, 10ms, 10ms).status, SerialLine::ReadResult::Status::Failed);
}

TEST_F(serial_port_line, ASecondOpenOfAHeldPortFails)
{
    SerialPortLine first;
    ASSERT_TRUE(first.Open(emu.PtyPath()));
    SerialPortLine second;
    const bool opened = second.Open(emu.PtyPath());
    if (opened && ::geteuid() == 0)
        GTEST_SKIP() << "root opens a port held in exclusive mode";
    EXPECT_FALSE(opened);
    EXPECT_FALSE(second.ErrorText().isEmpty());
}

TEST_F(serial_port_line, SettingsAreAppliedKeptOverReopeningAndBadValuesRefused)
{
    SerialPortLine line;
    ASSERT_TRUE(line.Open(emu.PtyPath()));
    const auto initial = line.ReadSettings();
    ASSERT_TRUE(initial);
    EXPECT_EQ(initial->BaudRate, 115200u);
    EXPECT_EQ(initial->ByteSize, 8);
    EXPECT_EQ(initial->Parity, 0);
    EXPECT_EQ(initial->StopBits, 0);
    EXPECT_EQ(line.ByteTime(), 86us) << "10 bits at 115200";

    // A pseudo-terminal keeps 8 bits without parity; rate and stop bits it takes.
    const LineSettings wanted{.BaudRate = 9600, .ByteSize = 8, .Parity = 0, .StopBits = 2, .EofChar = 0xFF};
    ASSERT_TRUE(line.ApplySettings(wanted));
    line.Close();
    ASSERT_TRUE(line.Open(emu.PtyPath()));
    const auto again = line.ReadSettings();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->BaudRate, 9600u);
    EXPECT_EQ(again->ByteSize, 8);
    EXPECT_EQ(again->Parity, 0);
    EXPECT_EQ(again->StopBits, 2);
    EXPECT_EQ(line.ByteTime(), 1145us) << "11 bits at 9600";

    // What a box with nothing selected gives, and a rate of 0.
    struct Bad { const char* legend; LineSettings s; };
    const Bad bad[] = {
        {"byte size 3", {.BaudRate = 9600, .ByteSize = 3, .Parity = 0, .StopBits = 0}},
        {"byte size 4", {.BaudRate = 9600, .ByteSize = 4, .Parity = 0, .StopBits = 0}},
        {"parity 0xFF", {.BaudRate = 9600, .ByteSize = 8, .Parity = 0xFF, .StopBits = 0}},
        {"stop bits 0xFF", {.BaudRate = 9600, .ByteSize = 8, .Parity = 0, .StopBits = 0xFF}},
        {"rate 0", {.BaudRate = 0, .ByteSize = 8, .Parity = 0, .StopBits = 0}},
        {"rate past 32 bits signed", {.BaudRate = 0x80000000u, .ByteSize = 8, .Parity = 0, .StopBits = 0}},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(line.ApplySettings(b.s)) << b.legend;
        const auto now = line.ReadSettings();
        ASSERT_TRUE(now);
        EXPECT_EQ(now->BaudRate, 9600u) << b.legend;
        EXPECT_EQ(now->StopBits, 2) << b.legend;
    }
}

TEST_F(serial_port_line, TheInterByteTimeComesFromTheTimeoutsWithAFloor)
{
    SerialPortLine line;
    EXPECT_EQ(line.InterByteTime(), SerialPortLine::kInterByteFloor);
    line.ApplyTimeouts({.ReadIntervalTimeout = 402});
    EXPECT_EQ(line.InterByteTime(), 402ms);
    EXPECT_EQ(line.ReadTimeouts().ReadIntervalTimeout, 402u);
    line.ApplyTimeouts({.ReadIntervalTimeout = 2});
    EXPECT_EQ(line.InterByteTime(), SerialPortLine::kInterByteFloor);
}

// A device the user may not open: a pseudo-terminal's slave whose mode lets
// nobody but its owner (root) in, opened by a child process that runs as
// nobody; or, for a user who is not root, its own pty with every right taken
// away. Open fails with Qt's PermissionError, and the device exists, so the
// reason names the dialout group, not a program holding the port.
struct LockedOpen {
    enum class Outcome { Refused, Opened, CannotDropRights } outcome;
    QString text;  // ErrorText() after a refused Open
};

// Runs Open(path) in a child process with the rights of nobody (uid and gid
// 65534, no supplementary groups); the child sends its outcome and the text
// back through a pipe. A forked child may use only what the one forking
// thread left consistent, so the test process must not run other threads.
std::optional<LockedOpen> OpenAsNobody(const QString& path)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        char outcome = 'D';
        QByteArray text;
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
            ::geteuid() == 65534 && ::getegid() == 65534) {
            SerialPortLine line;
            outcome = line.Open(path) ? 'O' : 'R';
            text = line.ErrorText().toUtf8();
        }
        bool sent = ::write(fds[1], &outcome, 1) == 1;
        for (qsizetype at = 0; sent && at < text.size();) {
            const ssize_t n = ::write(fds[1], text.constData() + at, static_cast<size_t>(text.size() - at));
            sent = n > 0;
            at += sent ? n : 0;
        }
        ::_exit(sent ? 0 : 1);  // no destructors or atexit handlers of the parent's copy
    }
    ::close(fds[1]);
    QByteArray got;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        got.append(buf, n);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got.isEmpty())
        return std::nullopt;
    const char c = got.front();
    const auto outcome = c == 'R'   ? LockedOpen::Outcome::Refused
                         : c == 'O' ? LockedOpen::Outcome::Opened
                                    : LockedOpen::Outcome::CannotDropRights;
    return LockedOpen{outcome, QString::fromUtf8(got.mid(1))};
}

// The threads of this process, from /proc (Linux); -1 where it cannot tell.
int ThreadCount()
{
    QDir tasks(QStringLiteral("/proc/self/task"));
    if (!tasks.exists())
        return -1;
    return static_cast<int>(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

TEST(serial_port_line_open, ADeviceWithoutTheRightToItGivesTheDialoutHint)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0) << std::strerror(errno);
    ASSERT_EQ(::grantpt(master), 0) << std::strerror(errno);
    ASSERT_EQ(::unlockpt(master), 0) << std::strerror(errno);
    const QString path = QString::fromLocal8Bit(::ptsname(master));
    const QByteArray native = QFile::encodeName(path);

    LockedOpen result;
    if (::geteuid() == 0) {
        // Root may open every device: the right is missing for nobody.
        ASSERT_EQ(::chown(native.constData(), 0, 0), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(native.constData(), 0600), 0) << std::strerror(errno);
        const int threads = ThreadCount();
        ASSERT_TRUE(threads == 1 || threads == -1) << threads << " threads run; fork would copy only this one";
        const auto child = OpenAsNobody(path);
        ::close(master);
        ASSERT_TRUE(child) << "the child process running as nobody did not report back";
        if (child->outcome == LockedOpen::Outcome::CannotDropRights)
            GTEST_SKIP() << "cannot run a process as nobody (uid/gid 65534) here";
        result = *child;
    } else {
        // The user's own pty with no right left, not even the owner's.
        ASSERT_EQ(::chmod(native.constData(), 0), 0) << std::strerror(errno);
        if (::access(native.constData(), R_OK | W_OK) == 0) {
            ::close(master);
            GTEST_SKIP() << "no device without access: " << path.toStdString() << " stays open to this user";
        }
        SerialPortLine line;
        result.outcome = line.Open(path) ? LockedOpen::Outcome::Opened : LockedOpen::Outcome::Refused;
        result.text = line.ErrorText();
        ::close(master);
    }

    ASSERT_EQ(result.outcome, LockedOpen::Outcome::Refused) << "opened " << path.toStdString();
#ifdef Q_OS_LINUX
    EXPECT_EQ(result.text, SerialPortLine::PermissionReason());
#endif
}

// The reasons are Russian; the system's own text only where none fits.
TEST(serial_port_line_text, OpenFailureReasons)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-port"));
    EXPECT_EQ(SerialPortLine::NoDeviceReason(), QStringLiteral("нет такого устройства"));
    EXPECT_EQ(SerialPortLine::BusyReason(), QStringLiteral("порт занят другой программой"));
    EXPECT_TRUE(SerialPortLine::PermissionReason().startsWith(QStringLiteral("нет прав на устройство")));
#ifdef Q_OS_LINUX
    EXPECT_TRUE(SerialPortLine::PermissionReason().contains(QStringLiteral("dialout")));
#endif
    const QString system = QStringLiteral("the system's words");
    EXPECT_EQ(SerialPortLine::OpenFailureReason(QSerialPort::DeviceNotFoundError, missing, system),
              SerialPortLine::NoDeviceReason());
    // Refused with the device nowhere to check its rights: held elsewhere.
    EXPECT_EQ(SerialPortLine::OpenFailureReason(QSerialPort::PermissionError, missing, system),
              SerialPortLine::BusyReason());
    EXPECT_EQ(SerialPortLine::OpenFailureReason(QSerialPort::UnknownError, missing, system), system);
    EXPECT_EQ(SerialPortLine::OpenFailureReason(QSerialPort::UnknownError, QString(), system),
              SerialPortLine::NoDeviceReason());
    EXPECT_EQ(SerialPortLine::OpenFailureReason(QSerialPort::UnknownError, dir.path(), system),
              SerialPortLine::NoDeviceReason());

    SerialPortLine line;
    EXPECT_FALSE(line.Open(missing));
    EXPECT_EQ(line.ErrorText(), SerialPortLine::NoDeviceReason());
}

}  // namespace
