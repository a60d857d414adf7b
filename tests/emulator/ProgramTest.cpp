// The tovrel-emulator program as operators and scripts run it.

#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSerialPort>
#include <QTest>
#include <QUdpSocket>

#include "TestBytes.h"
#include "emulator/PtyFrontEnd.h"

using namespace tovrel::emulator;
using namespace tovrel::emulator::test;

namespace {

constexpr int Patience = 10000;  // ms; the program starts in its own process

// A password for this test only. Never printed: assertions that involve it
// say what went wrong without showing it.
const std::string TestPassword = "Zq9#pw";

QByteArray Q(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

void StartProgram(QProcess& p, const QStringList& args, const QString& password = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!password.isNull())
        env.insert(QStringLiteral("TOVREL_EMULATOR_TEST_PASSWORD"), password);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TOVREL_EMULATOR_PROGRAM), args);
}

}  // namespace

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
    const QString ptyPath = lines[1].section(QLatin1Char(' '), 1, 1);
    ASSERT_NE(udpPort, 0);

    QUdpSocket client;
    ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    for (const auto& [password, letter] : {std::pair{TestPassword, 'V'}, std::pair{std::string("wrong"), 'E'}}) {
        const std::string pw8 = password + std::string(8 - password.size(), ' ');
        client.writeDatagram(Q(BB + "00Z+02" + FF + "V" + pw8 + FF), QHostAddress::LocalHost, udpPort);
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.hasPendingDatagrams(); }, Patience));
        const QByteArray reply = client.receiveDatagram().data();
        ASSERT_EQ(reply.size(), 18);
        EXPECT_EQ(reply[8], letter) << "the trailer letter of the echo";
    }

    QSerialPort serial;
    serial.setPortName(ptyPath);
    ASSERT_TRUE(serial.open(QIODevice::ReadWrite)) << serial.errorString().toStdString();
    serial.write(Q(A0 + "00A" + FF));
    QByteArray in;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (serial.waitForReadyRead(50))
                in += serial.readAll();
            return in.size() >= 104;
        },
        Patience));
    EXPECT_EQ(in.size(), 104);
    serial.close();

    p.terminate();  // SIGTERM
    ASSERT_TRUE(p.waitForFinished(Patience));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);

    const QByteArray log = p.readAllStandardError();
    EXPECT_TRUE(log.contains("rx udp 127.0.0.1:")) << "the log names each frame";
    EXPECT_TRUE(log.contains("tx serial pty [104]"));
    EXPECT_TRUE(log.contains("56 ** ** ** ** ** ** ** ** ff"));
    // Neither as text nor as hex ("5a 71 39 23 70 77").
    EXPECT_FALSE(log.contains(Q(TestPassword))) << "the password appears in the log";
    EXPECT_FALSE(log.contains("5a 71 39 23 70 77")) << "the password appears in the log as hex";
}

TEST(emulator_program, RefusesAnUnfitPasswordWithoutShowingIt)
{
    QProcess p;
    const QString unfit = QStringLiteral("nine chars");  // too long, and holds a space
    StartProgram(p, {QStringLiteral("--password-env"), QStringLiteral("TOVREL_EMULATOR_TEST_PASSWORD")}, unfit);
    ASSERT_TRUE(p.waitForFinished(Patience));
    EXPECT_EQ(p.exitCode(), 2);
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
    for (const char* option : {"--udp", "--pty", "--pty-link", "--serial", "--baud", "--password-env",
                               "--password-stdin", "--silent", "--delay", "--refuse-password", "--noise", "--truncate",
                               "--oversize", "--junk", "--wrong-source", "--quiet"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
}
