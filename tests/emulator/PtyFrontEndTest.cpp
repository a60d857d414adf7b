// The pty front end against a real pseudo-terminal, opened the way Tovrel
// opens a serial port, from the test's own thread, which blocks while it
// waits: the emulator answers from its own thread.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "TestBytes.h"
#include "emulator/Emulator.h"
#include "emulator/PtyFrontEnd.h"
#include "support/PtyEmulatorFixture.h"

using namespace tovrel::emulator;
using namespace tovrel::emulator::test;

namespace {

constexpr int Patience = 5000;  // ms

QByteArray Q(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

Bytes ToBytes(const QByteArray& a) { return Bytes(a.begin(), a.end()); }

class emulator_pty : public tovrel::testing::PtyEmulatorTest {
protected:
    void SetUp() override
    {
        PtyEmulatorTest::SetUp();
        if (SetUpStopped())
            return;
        ASSERT_FALSE(emu.PtyPath().isEmpty());
        Open();
    }

    void Open()
    {
        port.setPortName(emu.PtyPath());
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        port.setBaudRate(115200);
    }

    void Write(const std::string& bytes)
    {
        ASSERT_EQ(port.write(Q(bytes)), qint64(bytes.size()));
        ASSERT_TRUE(port.waitForBytesWritten(Patience));
    }

    // Blocks this thread, as Tovrel's serial wait does, until `n` bytes are
    // in or the patience is spent.
    Bytes ReadAtLeast(qsizetype n)
    {
        QByteArray in;
        const QDeadlineTimer deadline(Patience);
        while (in.size() < n && !deadline.hasExpired()) {
            if (port.bytesAvailable() > 0 || port.waitForReadyRead(100))
                in += port.readAll();
        }
        return ToBytes(in);
    }

    // Proves that nothing is left over or was answered before: a read-all
    // sent now comes back alone and whole.
    void ExpectOnlyAReadAllNext()
    {
        emu.SetMisbehaviour({});
        Write(A0 + "00A" + FF);
        const Bytes b = ReadAtLeast(104);
        ASSERT_EQ(b.size(), 104u);
        EXPECT_TRUE(b[0] == 0xA0 && b[3] == 'G' && b[96] == 0xA0 && b[99] == 'Z' && b[103] == 0xFF);
    }

    QSerialPort port;
};

}  // namespace

TEST_F(emulator_pty, AnswersFromItsOwnThreadWhileTheClientBlocks)
{
    Write(A0 + "00A" + FF);
    EXPECT_TRUE(SameBytes(ReadAtLeast(104), ConverterModel().Handle(Channel::Serial, B(A0 + "00A" + FF))));

    // One request in two chunks: the second is written only once the
    // emulator has read the first.
    const std::string tz = BB + "00Z-04" + FF;
    const std::size_t before = emu.SerialBytesReceived();
    Write(tz.substr(0, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return emu.SerialBytesReceived() == before + 5; }, Patience));
    Write(tz.substr(5));
    EXPECT_TRUE(SameBytes(ReadAtLeast(8), B(A0 + "00Z-04" + FF)));

    EXPECT_EQ(emu.CurrentParameters()['Z'], "-04");
    const auto requests = emu.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].channel, Channel::Serial);
    EXPECT_TRUE(SameBytes(requests[1].bytes, B(tz)));
}

TEST_F(emulator_pty, KeepsAnsweringWhenTheClientClosesAndReopens)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Write(BB + "00T+0" + std::to_string(round) + FF);
        EXPECT_TRUE(SameBytes(ReadAtLeast(8), B(A0 + "00T+0" + std::to_string(round) + FF)));
        port.close();
        Open();
    }
}

TEST_F(emulator_pty, MisbehaviourAndLineNoise)
{
    const std::string tz = BB + "00Z+03" + FF;
    const Bytes echo = B(A0 + "00Z+03" + FF);
    struct Row {
        const char* legend;
        Misbehaviour m;
        std::string written;
        std::optional<std::size_t> replySize;  // nullopt: no reply
    };
    const Row rows[] = {
        {"noise on the line before the frame", {}, "\x13\x11\x7F" + tz, 8},
        {"delayed reply", {.delay = std::chrono::milliseconds(200)}, tz, 8},
        {"noise before the reply", {.noise = 3}, tz, 11},
        {"truncated reply", {.truncate = 5}, tz, 5},
        {"silent", {.silent = true}, tz, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        emu.ClearRequests();
        emu.SetMisbehaviour(row.m);
        Write(row.written);
        if (row.replySize) {
            const Bytes b = ReadAtLeast(static_cast<qsizetype>(*row.replySize));
            ASSERT_EQ(b.size(), *row.replySize);
            const std::size_t head = std::min<std::size_t>(b.size(), echo.size());
            EXPECT_TRUE(SameBytes(Bytes(b.end() - static_cast<std::ptrdiff_t>(head), b.end()),
                                  row.m.truncate ? Bytes(echo.begin(), echo.begin() + 5) : echo));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !emu.Requests().empty(); }, Patience));
        }
        ExpectOnlyAReadAllNext();
    }
}

TEST(emulator_pty_link, PointsAtTheSlaveAndGoesAwayOnStop)
{
    if (!PtySupported())
        GTEST_SKIP() << "no pseudo-terminals on this platform";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyConverter"));
    {
        Emulator emu;
        QString error;
        ASSERT_TRUE(emu.StartPty(link, &error)) << error.toStdString();
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), emu.PtyPath());
        emu.Stop();
        EXPECT_FALSE(QFileInfo(link).isSymLink());
    }

    // A file that is not a link is never replaced.
    QFile file(link);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    Emulator emu;
    EXPECT_FALSE(emu.StartPty(link));
    EXPECT_EQ(QFileInfo(link).size(), 4);
}
