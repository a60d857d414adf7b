// The tovrel-emulator program as operators and scripts run it.

#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QProcess>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QSerialPort>
#include <QSet>
#include <QTest>
#include <QUdpSocket>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "TestBytes.h"
#include "emulator/PtyFrontEnd.h"

using namespace tovrel::emulator;
using namespace tovrel::emulator::test;

namespace {

// An upper bound, not a delay: the waits that take it return as soon as their condition holds, so
// a generous value costs time only in runs that fail.
constexpr int Patience = 10000;  // ms; the program starts in its own process

// A password for this test only. Never printed: assertions that involve it
// say what went wrong without showing it.
const std::string TestPassword = "Zq9#pw";

// The length is passed along, so a zero byte inside a frame would not cut it short. The bytes are
// copied, which lets callers pass temporary strings.
QByteArray Q(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// Returns without waiting; the caller must wait for the start or the exit. A null password, the
// default, leaves the variable as inherited, while an empty but non-null one would still be set.
// Going through the environment keeps the password off the command line.
void StartProgram(QProcess& p, const QStringList& args, const QString& password = {})
{
    // Begin from the parent's environment, because setProcessEnvironment replaces the whole set
    // and the child may need its search and library paths.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!password.isNull())
        env.insert(QStringLiteral("TOVREL_EMULATOR_TEST_PASSWORD"), password);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TOVREL_EMULATOR_PROGRAM), args);
}


// Starts the program on a free loopback UDP port with `extra` options and
// returns the port it prints, or 0 when no such line came.
quint16 StartOnLoopbackUdp(QProcess& p, const QStringList& extra = {})
{
    // Port 0 lets the system choose a free port, so runs side by side do not collide. The chosen
    // number is then known only from the line the program prints.
    StartProgram(p, QStringList{QStringLiteral("--udp"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--quiet")} + extra);
    if (!p.waitForStarted(Patience))
        return 0;
    QString line;
    // canReadLine keeps a half-arrived line from being taken. Watching for NotRunning ends the
    // wait early when the program exits at once. The result is ignored because an empty line fails
    // the prefix check below.
    QTest::qWaitFor(
        [&] {
            if (p.canReadLine())
                line = QString::fromLocal8Bit(p.readLine()).trimmed();
            return !line.isEmpty() || p.state() == QProcess::NotRunning;
        },
        Patience);
    if (!line.startsWith(QStringLiteral("udp 127.0.0.1:")))
        return 0;
    return line.section(QLatin1Char(':'), 1).toUShort();
}

}  // namespace

// Runs both front ends in one process and leaves out --quiet, because the log is examined at the
// end. The order matters: printed lines give the port and the device path, the exchanges fill the
// log, and the log is read once the process has exited.
TEST(emulator_program, PrintsItsFrontEndsAnswersAndStopsOnSigterm)
{
    if (!PtySupported())
        GTEST_SKIP() << "no pseudo-terminals on this platform";
    QProcess p;
    StartProgram(p,
                 {QStringLiteral("--udp"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--pty"),
                  QStringLiteral("--password-env"), QStringLiteral("TOVREL_EMULATOR_TEST_PASSWORD")},
                 QString::fromStdString(TestPassword));
    ASSERT_TRUE(p.waitForStarted(Patience));

    // One line per front end, udp first.
    QStringList lines;
    // Both lines may arrive in one chunk or in two, so each poll drains whatever complete lines
    // there are. An early exit ends the wait too, and the size check below then reports it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            while (p.canReadLine())
                lines << QString::fromLocal8Bit(p.readLine()).trimmed();
            return lines.size() >= 2 || p.state() == QProcess::NotRunning;
        },
        Patience));
    ASSERT_EQ(lines.size(), 2);
    ASSERT_TRUE(lines[0].startsWith(QStringLiteral("udp 127.0.0.1:"))) << lines[0].toStdString();
    ASSERT_TRUE(lines[1].startsWith(QStringLiteral("pty /dev/"))) << lines[1].toStdString();
    const quint16 udpPort = lines[0].section(QLatin1Char(':'), 1).toUShort();
    // For a line such as "pty /dev/pts/3", field 1 between spaces is the path; giving 1 as both
    // start and end leaves off anything that might follow it.
    const QString ptyPath = lines[1].section(QLatin1Char(' '), 1, 1);
    ASSERT_NE(udpPort, 0);

    QUdpSocket client;
    ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    // The right password must bring back 'V' in the trailer, a wrong one 'E'. Each is padded with
    // spaces to the eight bytes of the field: "wrong" gets three. The subtraction is unsigned, so
    // a password put here must not exceed eight characters.
    for (const auto& [password, letter] : {std::pair{TestPassword, 'V'}, std::pair{std::string("wrong"), 'E'}}) {
        const std::string pw8 = password + std::string(8 - password.size(), ' ');
        client.writeDatagram(Q(BB + "00Z+02" + FF + "V" + pw8 + FF), QHostAddress::LocalHost, udpPort);
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.hasPendingDatagrams(); }, Patience));
        const QByteArray reply = client.receiveDatagram().data();
        // The setting part takes 8 bytes (lead byte, six characters, FF) and the trailer 10
        // (letter, eight password bytes, FF), 18 in all. Counting from zero, the trailer letter is
        // therefore at index 8.
        ASSERT_EQ(reply.size(), 18);
        EXPECT_EQ(reply[8], letter) << "the trailer letter of the echo";
    }

    QSerialPort serial;
    serial.setPortName(ptyPath);
    ASSERT_TRUE(serial.open(QIODevice::ReadWrite)) << serial.errorString().toStdString();
    // The same read-all request that other tests send over UDP, where the reply is 83 bytes; over
    // this front end it is 104.
    serial.write(Q(A0 + "00A" + FF));
    QByteArray in;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The reply comes paced, in pieces; a piece may already sit in
            // the port's buffer when the wait begins.
            serial.waitForReadyRead(50);
            in += serial.readAll();
            return in.size() >= 104;
        },
        Patience));
    // The wait ends at 104 bytes or more, so this equality is what catches surplus bytes that came
    // with the last piece.
    EXPECT_EQ(in.size(), 104);
    serial.close();

    p.terminate();  // SIGTERM
    ASSERT_TRUE(p.waitForFinished(Patience));
    // On Unix a process killed by a signal it does not handle counts as a crash exit. NormalExit
    // together with code 0 therefore shows that the program caught SIGTERM and left by its own
    // path.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);

    const QByteArray log = p.readAllStandardError();
    EXPECT_TRUE(log.contains("rx udp 127.0.0.1:")) << "the log names each frame";
    EXPECT_TRUE(log.contains("tx serial pty [104]"));
    // 56 is 'V' in hex and ff closes the trailer; the eight password bytes between them must
    // appear as asterisks.
    EXPECT_TRUE(log.contains("56 ** ** ** ** ** ** ** ** ff"));
    // Neither as text nor as hex ("5a 71 39 23 70 77").
    EXPECT_FALSE(log.contains(Q(TestPassword))) << "the password appears in the log";
    EXPECT_FALSE(log.contains("5a 71 39 23 70 77")) << "the password appears in the log as hex";
}

TEST(emulator_program, ReportsTheLoopbackAddressItListensOnAsItsOwn)
{
    // A read-all and then a write of the converter's own address must keep
    // Tovrel on loopback: the emulator reports where it is reached.
    QProcess p;
    const quint16 udpPort = StartOnLoopbackUdp(p);
    ASSERT_NE(udpPort, 0) << "the program prints the loopback address it listens on";

    QUdpSocket client;
    ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    client.writeDatagram(Q(A0 + "00A" + FF), QHostAddress::LocalHost, udpPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.hasPendingDatagrams(); }, Patience));
    const QByteArray reply = client.receiveDatagram().data();
    EXPECT_TRUE(reply.contains("C127000000001")) << "the read-all reports the address listened on";
    EXPECT_FALSE(reply.contains("C192168000060"));

    p.terminate();
    ASSERT_TRUE(p.waitForFinished(Patience));
}

// A dropped field is acknowledged like any other but not stored, so the echo cannot reveal it. The
// read-all at the end is what tells the two writes apart.
TEST(emulator_program, DropsTheFieldItIsToldToDrop)
{
    QProcess p;
    const quint16 udpPort = StartOnLoopbackUdp(p, {QStringLiteral("--drop-field"), QStringLiteral("Z")});
    ASSERT_NE(udpPort, 0);

    QUdpSocket client;
    ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    // One request, then one reply, so a reply cannot be matched to the wrong request. EXPECT is
    // used because ASSERT needs a function returning void. After a timeout the returned data is
    // empty, and the caller's comparison fails as well.
    const auto exchange = [&](const std::string& request) {
        client.writeDatagram(Q(request), QHostAddress::LocalHost, udpPort);
        EXPECT_TRUE(QTest::qWaitFor([&] { return client.hasPendingDatagrams(); }, Patience));
        return client.receiveDatagram().data();
    };
    // Both writes are echoed as taken; only the sync period is.
    EXPECT_EQ(exchange(BB + "00Z+04" + FF + "V" + Spaces8 + FF), Q(A0 + "00Z+04" + FF + "V" + Spaces8 + FF));
    // An accepted write comes back with its lead byte changed from BB to A0 and everything after
    // it unchanged, trailer included.
    EXPECT_EQ(exchange(BB + "00N00600" + FF + "V" + Spaces8 + FF), Q(A0 + "00N00600" + FF + "V" + Spaces8 + FF));
    const QByteArray settings = exchange(A0 + "00A" + FF);
    EXPECT_TRUE(settings.contains(Q("Z+00" + FF))) << "the time zone kept its value";
    // The second write must have taken effect, which shows that the option holds back one field
    // and not writes in general.
    EXPECT_TRUE(settings.contains(Q("N00600" + FF)));

    p.terminate();
    ASSERT_TRUE(p.waitForFinished(Patience));

    // Only the letters of the eight settings.
    for (const char* bad : {"X", "ZZ", "z", "R", ""}) {
        SCOPED_TRACE(bad);
        QProcess q;
        StartProgram(q, {QStringLiteral("--drop-field"), QString::fromLatin1(bad)});
        // Nothing tells this process to stop: a program that accepted the bad letter and went on
        // serving would run out the patience here.
        ASSERT_TRUE(q.waitForFinished(Patience));
        EXPECT_EQ(q.exitCode(), 2);
        EXPECT_TRUE(q.readAllStandardError().contains("--drop-field"));
    }
}

// Checks the same outcome from both sides: the program's log says which requests go unanswered,
// and the client's socket shows which replies really came.
TEST(emulator_program, LosesTheRepliesItIsToldToLose)
{
    // Each case: the option, then per request sent whether it is answered
    // (every request is applied).
    struct Case {
        QStringList options;
        // Runs parallel to `requests` by index, so each case needs one entry per request.
        std::vector<bool> answered;  // write Z, write N, read-all
    };
    // Requests count from 1. --drop-reply 2 loses the second reply alone, while --silent-from 2
    // loses the second and those after it.
    const std::vector<Case> cases = {
        {{QStringLiteral("--drop-reply"), QStringLiteral("2")}, {true, false, true}},
        {{QStringLiteral("--silent-from"), QStringLiteral("2")}, {true, false, false}},
        {{QStringLiteral("--silent-from"), QStringLiteral("1")}, {false, false, false}},
    };
    const std::vector<std::string> requests = {BB + "00Z+04" + FF + "V" + Spaces8 + FF,
                                               BB + "00N00600" + FF + "V" + Spaces8 + FF, A0 + "00A" + FF};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        QProcess p;
        // --quiet is left out, since the rx and tx entries on standard error drive the waits
        // below.
        StartProgram(p, QStringList{QStringLiteral("--udp"), QStringLiteral("127.0.0.1:0")} + c.options);
        ASSERT_TRUE(p.waitForStarted(Patience));
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.canReadLine(); }, Patience));
        const quint16 port = QString::fromLocal8Bit(p.readLine()).trimmed().section(QLatin1Char(':'), 1).toUShort();
        ASSERT_NE(port, 0);
        QUdpSocket client;
        ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
        QByteArray log;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            client.writeDatagram(Q(requests[i]), QHostAddress::LocalHost, port);
            // The log tells, before any reply leaves, whether one will.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // Reading empties the process's buffer, so the pieces are appended to `log`
                    // and the counts run over all of it.
                    log += p.readAllStandardError();
                    // Waiting for this request's rx entry before sending the next one fixes the
                    // order in which the program numbers them.
                    return log.count(" rx ") == static_cast<qsizetype>(i + 1);
                },
                Patience));
            // From the newest rx entry to the end of what has been read, so a "no reply" belonging
            // to an earlier request is not seen.
            const QByteArray line = log.mid(log.lastIndexOf(" rx "));
            EXPECT_EQ(!line.contains("no reply"), c.answered[i]) << "request " << i << ": " << line.toStdString();
        }
        // The replies that came are those answered, in order (told apart
        // by their lengths: the echoes are as long as their writes, the
        // read-all's reply is 83 bytes).
        std::vector<qsizetype> sizes;
        // Log and datagrams travel by separate channels and may arrive in either order, so the
        // wait holds until both agree. With --drop-reply 2 that means two tx entries and two
        // datagrams; with --silent-from 1 none are needed and it ends at once.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                while (client.hasPendingDatagrams())
                    sizes.push_back(client.receiveDatagram().data().size());
                log += p.readAllStandardError();
                return log.count(" tx ") == std::count(c.answered.begin(), c.answered.end(), true) &&
                       sizes.size() == static_cast<std::size_t>(log.count(" tx "));
            },
            Patience));
        // The writes are 18 and 20 bytes long, so the three cases expect {18, 83}, {18} and an
        // empty list.
        std::vector<qsizetype> expected;
        for (std::size_t i = 0; i < requests.size(); ++i)
            if (c.answered[i])
                expected.push_back(i == 2 ? 83 : static_cast<qsizetype>(requests[i].size()));
        EXPECT_EQ(sizes, expected);
        // Stopped by kill: a console program on Windows gets no terminate().
        p.kill();
        ASSERT_TRUE(p.waitForFinished(Patience));
    }
}

TEST(emulator_program, RefusedCountsNameTheirOneTrueRange)
{
    struct Case {
        QStringList args;
        const char* message;
    };
    // The range cases sit just outside a limit, such as 0 and 65537 for 1 to 65536, or are no
    // number at all. The last case differs: 4 and 1 are both in range, and it is the combination
    // that is refused.
    const std::vector<Case> cases = {
        {{QStringLiteral("--fleet"), QStringLiteral("0")}, "--fleet takes a whole number from 1 to 65536"},
        {{QStringLiteral("--fleet"), QStringLiteral("65537")}, "--fleet takes a whole number from 1 to 65536"},
        {{QStringLiteral("--fleet"), QStringLiteral("many")}, "--fleet takes a whole number from 1 to 65536"},
        {{QStringLiteral("--drop-reply"), QStringLiteral("0")}, "--drop-reply takes a whole number from 1 to 16384"},
        {{QStringLiteral("--silent-from"), QStringLiteral("16385")}, "--silent-from takes a whole number from 1 to 16384"},
        {{QStringLiteral("--noise"), QStringLiteral("16385")}, "--noise takes a whole number from 0 to 16384"},
        {{QStringLiteral("--fleet"), QStringLiteral("4"), QStringLiteral("--drop-reply"), QStringLiteral("1")},
         "--fleet serves UDP only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess p;
        StartProgram(p, c.args);
        ASSERT_TRUE(p.waitForFinished(Patience));
        EXPECT_EQ(p.exitCode(), 2);
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.contains(c.message)) << err.toStdString();
        // At most one, not exactly one, because the message about the combination of options
        // states no range.
        EXPECT_LE(err.count("whole number from"), 1) << "one range";
    }
}

TEST(emulator_program, RefusesAnUnfitPasswordWithoutShowingIt)
{
    QProcess p;
    const QString unfit = QStringLiteral("nine chars");  // too long, and holds a space
    StartProgram(p, {QStringLiteral("--password-env"), QStringLiteral("TOVREL_EMULATOR_TEST_PASSWORD")}, unfit);
    ASSERT_TRUE(p.waitForFinished(Patience));
    EXPECT_EQ(p.exitCode(), 2);
    // Both streams are joined so that a repeat on either would be found. The check for non-empty
    // output makes sure that the refusal was explained and not silent.
    const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
    EXPECT_FALSE(out.isEmpty());
    EXPECT_FALSE(out.contains(unfit.toLatin1())) << "the password was repeated";
}

TEST(emulator_program, HelpDocumentsEveryOption)
{
    QProcess p;
    StartProgram(p, {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(Patience));
    EXPECT_EQ(p.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(p.readAllStandardOutput());
    // EXPECT lets the loop go on, so one run names each listed option that the help text lacks.
    for (const char* option : {"--udp", "--pty", "--pty-link", "--serial", "--baud", "--password-env",
                               "--password-stdin", "--silent", "--delay", "--refuse-password", "--noise", "--truncate",
                               "--oversize", "--junk", "--wrong-source", "--drop-field", "--drop-reply", "--silent-from",
                               "--quiet", "--gap", "--gap-at"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
}

// Each case pairs a front end with one unusable value: a word, a negative position, a baud rate of
// 4000001 and one of zero. The program must exit by itself with code 2, since nothing here stops
// it.
TEST(emulator_program, RefusesBadPacingValues)
{
    const std::vector<QStringList> cases = {
        {QStringLiteral("--pty"), QStringLiteral("--gap"), QStringLiteral("soon")},
        {QStringLiteral("--pty"), QStringLiteral("--gap-at"), QStringLiteral("-1")},
        {QStringLiteral("--pty"), QStringLiteral("--baud"), QStringLiteral("4000001")},
        {QStringLiteral("--serial"), QStringLiteral("/dev/null"), QStringLiteral("--baud"), QStringLiteral("0")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        QProcess p;
        StartProgram(p, args);
        ASSERT_TRUE(p.waitForFinished(Patience));
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_TRUE(p.readAllStandardError().contains("--")) << "the message names the option";
    }
}

TEST(emulator_program, PacesPtyRepliesWithAGap)
{
    if (!PtySupported())
        GTEST_SKIP() << "no pseudo-terminals on this platform";
    QProcess p;
    // --gap is the pause in milliseconds and --gap-at the number of bytes sent before it.
    StartProgram(p, {QStringLiteral("--pty"), QStringLiteral("--quiet"), QStringLiteral("--gap"), QStringLiteral("300"),
                     QStringLiteral("--gap-at"), QStringLiteral("4")});
    ASSERT_TRUE(p.waitForReadyRead(Patience));
    const QString ptyPath = QString::fromLocal8Bit(p.readLine()).trimmed().section(QLatin1Char(' '), 1, 1);
    QSerialPort serial;
    serial.setPortName(ptyPath);
    ASSERT_TRUE(serial.open(QIODevice::ReadWrite)) << serial.errorString().toStdString();
    QElapsedTimer clock;
    // Started before the request is written, so the measured time covers the whole reply and a gap
    // of full length cannot appear shorter than it was.
    clock.start();
    serial.write(Q(BB + "00Z+02" + FF));
    QByteArray in;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            serial.waitForReadyRead(20);
            in += serial.readAll();
            // Lead byte, six characters and FF make 8. This request carries no password trailer,
            // and neither does its echo.
            return in.size() >= 8;
        },
        Patience));
    // 8 bytes at 115200 baud take under a millisecond; the gap before the
    // fifth byte makes it 300 ms at the least.
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_EQ(in, Q(A0 + "00Z+02" + FF));
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(Patience));
}

TEST(emulator_program, StopsOnSigtermWhileAFloodGoesOn)
{
    QProcess p;
    const quint16 port = StartOnLoopbackUdp(p);
    ASSERT_NE(port, 0);

    // Read-alls as fast as loopback takes them, until the program is gone
    // (or the patience is spent).
    std::atomic<bool> stop{false};
    // Atomic, like `stop`, because one thread writes it while the other reads it.
    std::atomic<long> sent{0};
    // The socket is created inside the thread because Qt sockets must be used in the thread they
    // belong to. The clock caps the loop at three times the patience should `stop` never be set.
    std::thread flood([&] {
        QUdpSocket s;
        const QByteArray readAll = Q(A0 + "00A" + FF);
        QElapsedTimer clock;
        clock.start();
        while (!stop && clock.elapsed() < 3 * Patience)
            if (s.writeDatagram(readAll, QHostAddress::LocalHost, port) > 0)
                ++sent;
    });
    // Let the flood get well under way first, so that the signal reaches a program that is busy
    // with datagrams.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent > 20000; }, Patience));
    p.terminate();
    // Kept in a variable and checked after the join: an assertion failing here would leave the
    // function with the thread still joinable, and destroying such a std::thread ends the whole
    // test program.
    const bool stopped = p.waitForFinished(Patience);
    stop = true;
    flood.join();
    EXPECT_TRUE(stopped) << "SIGTERM waited for the flood to end";
    EXPECT_EQ(p.exitCode(), 0);
}

// One process serves 300 consecutive loopback addresses on a shared port. The test checks that
// address, settings and password each belong to a single converter, and that the range has an end.
TEST(emulator_program, AFleetIsManyConvertersOnOnePort)
{
    QProcess p;
    StartProgram(p,
                 {QStringLiteral("--fleet"), QStringLiteral("300"), QStringLiteral("--udp"), QStringLiteral("127.0.0.1:0"),
                  QStringLiteral("--quiet"), QStringLiteral("--password-env"),
                  QStringLiteral("TOVREL_EMULATOR_TEST_PASSWORD")},
                 QString::fromStdString(TestPassword));
    ASSERT_TRUE(p.waitForStarted(Patience));
    QString line;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (p.canReadLine())
                line = QString::fromLocal8Bit(p.readLine()).trimmed();
            return !line.isEmpty() || p.state() == QProcess::NotRunning;
        },
        Patience));
    // The last address is the first plus 299. The final octet would be 300, which is 256 + 44, so
    // it carries into the third: 127.0.1.44.
    ASSERT_TRUE(line.startsWith(QStringLiteral("fleet 127.0.0.1-127.0.1.44:"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" 300"))) << line.toStdString();
    // After the colon remains something like "40123 300"; the first field before the space is the
    // port, the rest the fleet's size.
    const quint16 port = line.section(QLatin1Char(':'), 1).section(QLatin1Char(' '), 0, 0).toUShort();
    ASSERT_NE(port, 0);

    QUdpSocket client;
    ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    // Sends `request` to 127.0.0.1 + k; the reply and where it came from.
    const auto ask = [&](std::uint32_t k, const std::string& request, QHostAddress* from = nullptr) {
        client.writeDatagram(Q(request), QHostAddress(0x7F000001u + k), port);
        QByteArray reply;
        // The first 300 is the fleet's size, the last one milliseconds. Beyond the fleet silence
        // is the expected answer, so a short wait does and keeps the test quick.
        QTest::qWaitFor([&] { return client.hasPendingDatagrams(); }, k < 300 ? Patience : 300);
        // The wait may have timed out; the reply then stays empty, which is how a caller
        // recognises silence.
        if (client.hasPendingDatagrams()) {
            const QNetworkDatagram d = client.receiveDatagram();
            reply = d.data();
            if (from)
                *from = d.senderAddress();
        }
        return reply;
    };
    const std::string read = A0 + "00A" + FF;
    // Each answers from its own address, with settings of its own.
    QSet<QByteArray> zones;
    // The first three addresses and the last; 299 is the one that tests the carry into the third
    // octet.
    for (const std::uint32_t k : {0u, 1u, 2u, 299u}) {
        SCOPED_TRACE(k);
        QHostAddress from;
        const QByteArray reply = ask(k, read, &from);
        ASSERT_EQ(reply.size(), 83);
        EXPECT_EQ(from, QHostAddress(0x7F000001u + k));
        const QHostAddress own(0x7F000001u + k);
        // Twelve digits and the terminating zero. For k = 299 the text becomes 127000001044.
        char field[13];
        std::snprintf(field, sizeof field, "%03u%03u%03u%03u", 127u, 0u, (0x7F000001u + k) >> 8 & 0xFF,
                      (0x7F000001u + k) & 0xFF);
        EXPECT_TRUE(reply.contains(QByteArray("C") + field)) << "its own address";
        // The letter, the sign and two digits, as in "Z+02". The set drops duplicates, so its size
        // tells how many different zones were seen.
        zones.insert(reply.mid(reply.indexOf('Z'), 4));
    }
    EXPECT_EQ(zones.size(), 4) << "four converters, four time zones";
    // Past the fleet's end nobody answers.
    EXPECT_TRUE(ask(300, read).isEmpty());

    // A write with the password changes that converter alone.
    const std::string pw8 = TestPassword + std::string(8 - TestPassword.size(), ' ');
    const QByteArray echo = ask(1, BB + "00Z+11" + FF + "V" + pw8 + FF);
    ASSERT_EQ(echo.size(), 18);
    EXPECT_EQ(echo[8], 'V');
    // Read back from the converter itself, since an echo alone does not prove that the value was
    // stored.
    EXPECT_TRUE(ask(1, read).contains("Z+11"));
    EXPECT_FALSE(ask(2, read).contains("Z+11"));
    // So does a password change: converter 2 keeps the old one.
    const QByteArray changed = ask(1, BB + "00Pnewpw1  " + FF + "V" + pw8 + FF);
    // The new password fills its eight-byte field with two spaces, and the trailer still carries
    // the old one, which authorises the change.
    ASSERT_FALSE(changed.isEmpty());
    // The old password is now refused by converter 1, while the same frame sent to converter 2 is
    // still accepted.
    EXPECT_EQ(ask(1, BB + "00Z+10" + FF + "V" + pw8 + FF).at(8), 'E');
    EXPECT_EQ(ask(2, BB + "00Z+10" + FF + "V" + pw8 + FF).at(8), 'V');

    p.terminate();
    ASSERT_TRUE(p.waitForFinished(Patience));

    // A fleet stays on loopback.
    QProcess wide;
    StartProgram(wide, {QStringLiteral("--fleet"), QStringLiteral("10"), QStringLiteral("--fleet-base"),
                        QStringLiteral("10.0.0.1"), QStringLiteral("--quiet")});
    // A base address outside loopback must end the program at startup with code 2, and the message
    // names the permitted network.
    ASSERT_TRUE(wide.waitForFinished(Patience));
    EXPECT_EQ(wide.exitCode(), 2);
    EXPECT_TRUE(wide.readAllStandardError().contains("127.0.0.0/8"));
}
