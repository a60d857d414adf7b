// The tovrelctl program as scripts run it, against in-process emulators on
// loopback addresses 127.0.0.k: the bytes of every command on both
// channels, the JSON it prints, its exit statuses, and that the password
// shows nowhere.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdlib.h>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>

// A terminal for the program's stderr, and a FIFO, need POSIX.
#ifdef Q_OS_UNIX
#define TOVREL_TEST_HAVE_POSIX 1
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "emulator/ConverterModel.h"
#include "emulator/Emulator.h"
#include "emulator/FleetFrontEnd.h"
#include "emulator/Misbehaviour.h"
#include "emulator/PtyFrontEnd.h"
#include "support/Bytes.h"

using namespace tovrel;
using tovrel::emulator::Emulator;
using tovrel::test::Bytes;
using tovrel::test::ByteVec;
using tovrel::test::Concat;
using tovrel::test::SameBytes;

namespace {

// Bounds the waits on a started program, in milliseconds, so that a run that hangs fails its test
// instead of stopping the whole suite. The slowest reply any emulator is told to give comes after
// 6 s, so a healthy run ends well inside the thirty seconds. When the time runs out in Run, the
// local QProcess is destroyed on return, and that kills the program.
constexpr int kPatience = 30000;  // ms for one run of the program

// Test passwords. Never printed: the checks that involve them say what
// went wrong without showing them.
const std::string kPassword = "Qw7!zP3x";
// Eight characters long, like the current password, so the expected passwd requests can append it
// right after the P with no padding. Run searches the output of every run for both strings, so
// neither may be a text that tovrelctl prints for another reason.
const std::string kNewPassword = "N3w#pass";

// Builds the last field of a LAN write: the letter V, the password filled up with spaces to eight
// characters, and the closing 0xFF. The password "nope" gives "Vnope", four spaces and 0xFF, ten
// bytes in all. An eight-character password gives ten bytes too, with no spaces.
std::string Trailer(const std::string& password)
{
    std::string t = "V" + password;
    // Nine is the V and eight password characters. resize also cuts what is longer, so a test
    // password of more than eight characters would lose its end here without a word.
    t.resize(9, ' ');
    return t + "\xFF";
}

// Gives the exact bytes expected of a write on the LAN: the request, the 0xFF that ends it, then
// the password field. With "\xBB" "00Z+09" and the password "nope" that is 8 bytes and 10 bytes,
// 18 together. Tests of a refused password pass the wrong one as the second argument, because the
// program sends what it was given and the converter judges it.
ByteVec Lan(const std::string& request, const std::string& password = kPassword)
{
    return Bytes(request + "\xFF" + Trailer(password));
}

// On the serial line a request ends at its 0xFF with no password field after it, so the same
// setting has a shorter frame here than Lan gives it. The serial tests accordingly run their
// commands without any password option.
ByteVec Serial(const std::string& request)
{
    return Bytes(request + "\xFF");
}

// What one run left behind, as raw bytes. Checks on the text output search these bytes directly;
// checks on --json output go through Json.
struct Result {
    // Stays at -1 when the program did not exit by itself, for example when a signal ended it. No
    // status that the tests expect is negative, so a crash cannot pass for one of them.
    int exit = -1;
    QByteArray out;
    QByteArray err;

    // Reads standard output as one JSON object a line and returns them in the order printed. A
    // line that does not parse records a failure and still adds an empty object, so later objects
    // keep their places. The output is parsed again at each call, so tests that look at many
    // objects keep the vector.
    std::vector<QJsonObject> Json() const
    {
        std::vector<QJsonObject> objects;
        for (const QByteArray& line : out.split('\n')) {
            // Output that ends in a line feed splits into its lines and one empty piece at the
            // end, which is no object.
            if (line.trimmed().isEmpty())
                continue;
            QJsonParseError e{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &e);
            // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot
            // stand in a function that returns the vector.
            EXPECT_EQ(e.error, QJsonParseError::NoError) << line.toStdString();
            objects.push_back(doc.object());
        }
        return objects;
    }
};

// Everything any run printed, for the password check.
QByteArray& Printed()
{
    // One buffer for the whole process: it also holds what earlier tests of the same process
    // printed, so the password check that reads it covers more than its own runs. Nothing empties
    // it.
    static QByteArray all;
    return all;
}

// Gives a plain bool so that a failed EXPECT_FALSE shows just the expression and the message
// given, not the bytes searched, which would then hold the password. The needle must not be empty,
// as an empty one is found in any text.
bool Holds(const QByteArray& haystack, const std::string& needle)
{
    return haystack.contains(QByteArray::fromStdString(needle));
}

// Gives each test a temporary folder with a password file, and the means to start emulators and
// the program against them. An emulator lives in the test's own process and answers while the
// test's event loop turns; tovrelctl runs as a child process, and Run keeps that loop turning
// until the child ends. A test then compares three views of the same run: the requests the
// emulator took in, the settings it now holds, and what the program printed and returned.
class Ctl : public ::testing::Test {
protected:
    // The line feed ends the password line and is no part of the password. StartEmulator gives its
    // emulators the same kPassword, so a run with m_passwordFile is accepted until a passwd test
    // changes the emulator's side.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_passwordFile = m_dir.filePath("password");
        WriteFile(m_passwordFile, kPassword + "\n");
    }

    // Replaces the whole file. The QFile is closed, and so flushed, when the function returns,
    // which matters because the program is usually started right after. A failed ASSERT here ends
    // just this helper: the test is marked as failed but goes on. The text is written by its
    // length, so it may hold NUL bytes.
    static void WriteFile(const QString& path, const std::string& text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(text));
    }

    // An unreadable file and an empty one both give an empty array. Callers whose later checks
    // would pass or fail for the wrong reason on empty text test for that first.
    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Collects the rarer choices of a run. The defaults mean empty standard input, the test's own
    // environment, nobody watching, and standard error read through a pipe.
    struct RunOptions {
        QByteArray stdinData;
        // Starts from the test's environment because the value set here becomes the child's whole
        // environment. A test that needs one more variable copies the system's and inserts it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Called with what was printed so far at every turn of the wait.
        std::function<void(const Result&)> watch;
        // When set, the program's stderr is this descriptor (a terminal's).
        int stderrFd = -1;
    };

    // Runs tovrelctl to its end, serving the in-process emulators meanwhile.
    Result Run(QStringList args, const QByteArray& stdinData = {}, const QProcessEnvironment& env =
                                                                        QProcessEnvironment::systemEnvironment())
    {
        // Both forms of Run end in the same wait and the same password checks, so a test cannot
        // skip them by choosing the short form.
        RunOptions o;
        o.stdinData = stdinData;
        o.env = env;
        return Run(std::move(args), o);
    }

    // Starts the program, hands it all of its standard input, then turns the event loop until it
    // ends. The turning is essential: the emulators' sockets and timers belong to this thread, and
    // a blocking wait would leave their requests unanswered until the program timed out. At each
    // turn the output so far is gathered and passed to the watch function, which tests use to act
    // at a chosen moment of the run.
    Result Run(QStringList args, const RunOptions& o)
    {
        QProcess p;
        p.setProcessEnvironment(o.env);
#ifdef TOVREL_TEST_HAVE_POSIX
        // The modifier runs in the child between fork and exec, so the test's own standard error
        // is untouched. dup2 puts the terminal over the pipe that QProcess prepared, which leaves
        // Result::err empty; such a test reads the terminal instead. The descriptor is copied into
        // a local so that the lambda holds a plain number.
        if (o.stderrFd >= 0) {
            const int fd = o.stderrFd;
            p.setChildProcessModifier([fd] { ::dup2(fd, STDERR_FILENO); });
        }
#endif
        p.start(QStringLiteral(TOVRELCTL_PROGRAM), args);
        EXPECT_TRUE(p.waitForStarted(kPatience));
        p.write(o.stdinData);
        // Ends the program's standard input once the written bytes are through. A command that
        // reads a password or a profile from there would otherwise wait for more, and so would the
        // test.
        p.closeWriteChannel();
        Result r;
        // qWaitFor processes events between two calls of the lambda. Reading both channels at each
        // turn also gives watch an up-to-date view, for instance of the first finished result.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                r.out += p.readAllStandardOutput();
                r.err += p.readAllStandardError();
                if (o.watch)
                    o.watch(r);
                return p.state() == QProcess::NotRunning;
            },
            kPatience))
            << "tovrelctl did not end";
        // Picks up anything that came after the last turn of the wait, also when the wait ran out,
        // so that the password search below sees the complete output.
        r.out += p.readAllStandardOutput();
        r.err += p.readAllStandardError();
        // The exit code means something just after a normal exit. An end by a signal is turned
        // into -1 here.
        r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // Kept before the checks below, so that the output joins the common record even when this
        // run fails them.
        Printed() += r.out + r.err;
        EXPECT_FALSE(Holds(r.out + r.err, kPassword)) << "the password was printed";
        EXPECT_FALSE(Holds(r.out + r.err, kNewPassword)) << "the new password was printed";
        return r;
    }

    // An emulator with the test password on 127.0.0.k, any free port.
    std::unique_ptr<Emulator> StartEmulator(int k)
    {
        // Held by pointer because the caller keeps emulators in vectors and takes references to
        // them, and their addresses must not change when a vector grows.
        auto emu = std::make_unique<Emulator>(kPassword);
        // The sink holds a pointer to the fixture. That works because the emulators are locals of
        // a test body and are gone before the fixture is destroyed. All emulators started here
        // share m_log, so a test that must tell their frames apart sets a sink of its own.
        emu->SetLogSink([this](std::string_view line) { m_log += QByteArray(line.data(), line.size()) + "\n"; });
        QString error;
        // Port 0 lets the system choose a free port, so tests do not collide with other programs.
        // A failed bind is recorded, but the emulator is still returned, since this function
        // cannot use ASSERT.
        EXPECT_TRUE(emu->StartUdp(QHostAddress(QStringLiteral("127.0.0.%1").arg(k)), 0, &error))
            << error.toStdString();
        return emu;
    }

    // Asks the emulator for the port it really got, so it must be called after the emulator has
    // started. The same ADDRESS:PORT text is given on the command line and compared with "target"
    // in the output.
    static QString LanTarget(const Emulator& emu)
    {
        return emu.UdpAddress().toString() + ":" + QString::number(emu.UdpPort());
    }

    // A complete profile that keeps the converter at 127.0.0.k.
    QString WriteProfile(const std::string& converterAddress, int timeZone = 3)
    {
        // The name is fixed, so a second call in the same test overwrites the first profile.
        const QString path = m_dir.filePath("profile.json");
        // All eight settings are present, so no value has to come from the converter.
        // converterAddress should be the address the emulator listens on: writing another one
        // makes the program look for the converter there afterwards. The time zone is a JSON
        // number and has no plus sign: 3 here becomes "+03" in the frame.
        WriteFile(path, "{\"tovrel-profile\": 1, \"gateway\": \"10.0.0.1\", \"subnet-mask\": \"255.255.0.0\","
                        " \"converter-address\": \"" + converterAddress + "\", \"ntp-server\": \"127.0.0.1\","
                        " \"second-error\": -5, \"sync-period\": 600, \"dcf-timeout\": 120, \"time-zone\": " +
                            std::to_string(timeZone) + "}");
        return path;
    }

    // Deletes the folder and what is in it when the fixture goes, so tests need no clean-up of
    // their own and cannot see each other's files.
    QTemporaryDir m_dir;
    QString m_passwordFile;
    QByteArray m_log;  // the emulators' frame logs
};

// Reduces the emulator's record to the bytes of each request, in order of arrival, and copies
// them, so that later traffic or a ClearRequests does not affect the comparison.
std::vector<ByteVec> RequestBytes(const Emulator& emu)
{
    std::vector<ByteVec> out;
    for (const auto& r : emu.Requests())
        out.push_back(r.bytes);
    return out;
}

// Compares number, order and content, so a request too many is a failure just as a wrong byte is.
// The loop would run past the end of the shorter list if the sizes differed; ASSERT_EQ ends the
// helper before that. The calling test goes on.
void ExpectRequests(const Emulator& emu, const std::vector<ByteVec>& expected, const std::string& legend)
{
    const auto got = RequestBytes(emu);
    ASSERT_EQ(got.size(), expected.size()) << legend;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(SameBytes(got[i], expected[i])) << legend << ", request " << i;
}

// The write-all frame of WriteProfile("127.0.0.1").
const std::string kWriteAllFields = "G010000000001\xFFM255255000000\xFF"
                                    "C127000000001\xFFS127000000001\xFFT-05\xFFN00600\xFF"
                                    "D00120\xFFZ+03";

// One row serves both channels: the same arguments are run with --lan in one test and with
// --serial in another, and each compares with its own list. Keeping the lists side by side shows
// where the channels differ, in the password field and in how a write-all is sent.
struct CommandCase {
    const char* legend;
    QStringList args;           // after the target and the password option
    bool profile = false;       // --profile (the complete one)
    std::vector<ByteVec> lan;   // what the converter receives on the LAN
    std::vector<ByteVec> serial;
};

// Five bytes: 0xA0, "0", "0", "A" and 0xFF. A read is the same on both channels and has no
// password field. The literal is split after \xA0 because a hex escape takes in all hex digits
// that follow, and "00A" are three of them.
const ByteVec kReadAll = Bytes("\xA0" "00A\xFF");

// Run in this order against one converter that starts at its factory
// settings: write, write-all and apply read first, write and apply read
// back, and a write sends only what the converter does not hold already.
std::vector<CommandCase> CommandCases()
{
    // Each row relies on what the rows before it left in the converter. After the full write it
    // holds zone +3, which is why the next row expects no zone frame; after write-all it holds the
    // profile, which is why the plain apply expects a single read. Moving, adding or removing a
    // row can change the expected bytes of those after it.
    std::vector<CommandCase> cases;
    cases.push_back({"read", {"read"}, false, {kReadAll}, {kReadAll}});
    // Each setting gets a frame of its own, in the order of the command line, between the read
    // before and the read-back after. The address settings begin with \xBA and the numeric ones
    // with \xBB. The converter address written is the one the LAN emulator already listens on, so
    // the read-back still reaches it.
    cases.push_back({"write, every setting",
                     {"write", "gateway=10.0.0.1", "subnet-mask=255.255.0.0", "converter-address=127.0.0.1",
                      "ntp-server=127.0.0.1", "second-error=-5", "sync-period=600", "dcf-timeout=120",
                      "time-zone=+3"},
                     false,
                     {kReadAll, Lan("\xBA" "00G010000000001"), Lan("\xBA" "00M255255000000"),
                      Lan("\xBA" "00C127000000001"), Lan("\xBA" "00S127000000001"), Lan("\xBB" "00T-05"),
                      Lan("\xBB" "00N00600"), Lan("\xBB" "00D00120"), Lan("\xBB" "00Z+03"), kReadAll},
                     {kReadAll, Serial("\xBA" "00G010000000001"), Serial("\xBA" "00M255255000000"),
                      Serial("\xBA" "00C127000000001"), Serial("\xBA" "00S127000000001"), Serial("\xBB" "00T-05"),
                      Serial("\xBB" "00N00600"), Serial("\xBB" "00D00120"), Serial("\xBB" "00Z+03"), kReadAll}});
    // The converter holds time-zone +3 already: sent only with --force.
    cases.push_back({"write, held and new", {"write", "time-zone=3", "gateway=10.0.0.2"}, false,
                     {kReadAll, Lan("\xBA" "00G010000000002"), kReadAll},
                     {kReadAll, Serial("\xBA" "00G010000000002"), kReadAll}});
    // Both values are already held, so without --force this row would send a single read. With
    // --volatile the first byte is \xB0 for both kinds of setting, where the stored writes above
    // have \xBA and \xBB. The zone comes first because the command line names it first.
    cases.push_back({"write --volatile --force",
                     {"write", "--volatile", "--force", "time-zone=3", "gateway=10.0.0.2"},
                     false,
                     {kReadAll, Lan("\xB0" "00Z+03"), Lan("\xB0" "00G010000000002"), kReadAll},
                     {kReadAll, Serial("\xB0" "00Z+03"), Serial("\xB0" "00G010000000002"), kReadAll}});
    // With nothing to write there is nothing to confirm either, so the read-back is left out as
    // well.
    cases.push_back({"write, nothing differs", {"write", "time-zone=3"}, false, {kReadAll}, {kReadAll}});
    // Restoring the defaults neither reads before nor reads back: the one request is all that goes
    // out. From here on the converter holds its factory settings again, which the write-all row
    // starts from.
    cases.push_back({"defaults", {"defaults"}, false, {Lan("\xBA" "00R")}, {Serial("\xBA" "00R")}});
    cases.push_back({"defaults --volatile", {"defaults", "--volatile"}, false, {Lan("\xB0" "00R")},
                     {Serial("\xB0" "00R")}});
    // On the LAN all eight settings travel in one frame that begins with \xBC. The serial line
    // gets eight single frames, with the same first bytes as separate writes have. Unlike apply,
    // write-all does not read back.
    cases.push_back({"write-all",
                     {"write-all"},
                     true,
                     {kReadAll, Lan("\xBC" "00" + kWriteAllFields)},
                     {kReadAll, Serial("\xBA" "00G010000000001"), Serial("\xBA" "00M255255000000"),
                      Serial("\xBA" "00C127000000001"), Serial("\xBA" "00S127000000001"), Serial("\xBB" "00T-05"),
                      Serial("\xBB" "00N00600"), Serial("\xBB" "00D00120"), Serial("\xBB" "00Z+03")}});
    // write-all writes whatever the converter holds.
    cases.push_back({"write-all --volatile", {"write-all", "--volatile"}, true,
                     {kReadAll, Lan("\xB0" "00" + kWriteAllFields)},
                     {kReadAll, Serial("\xB0" "00G010000000001"), Serial("\xB0" "00M255255000000"),
                      Serial("\xB0" "00C127000000001"), Serial("\xB0" "00S127000000001"), Serial("\xB0" "00T-05"),
                      Serial("\xB0" "00N00600"), Serial("\xB0" "00D00120"), Serial("\xB0" "00Z+03")}});
    // The write-all rows left exactly the profile's values in the converter, so apply finds no
    // difference and sends no write.
    cases.push_back({"apply, nothing differs", {"apply"}, true, {kReadAll}, {kReadAll}});
    // The same frames as write-all, followed by a read-back. This read at the end is what sets a
    // forced apply apart from a write-all.
    cases.push_back({"apply --force", {"apply", "--force"}, true, {kReadAll, Lan("\xBC" "00" + kWriteAllFields), kReadAll},
                     {kReadAll, Serial("\xBA" "00G010000000001"), Serial("\xBA" "00M255255000000"),
                      Serial("\xBA" "00C127000000001"), Serial("\xBA" "00S127000000001"), Serial("\xBB" "00T-05"),
                      Serial("\xBB" "00N00600"), Serial("\xBB" "00D00120"), Serial("\xBB" "00Z+03"), kReadAll}});
    // diff just reads. It also must exit with 0 here, as the tests require of each row, because
    // the forced apply before it left the profile's values in place.
    cases.push_back({"diff", {"diff"}, true, {kReadAll}, {kReadAll}});
    return cases;
}

}  // namespace

// Uses one emulator for the whole table, so its settings carry over from row to row, while its
// list of requests is cleared before each. The bytes are compared before the exit status, so that
// a wrong frame is reported even when the converter accepted it.
TEST_F(Ctl, EveryCommandSendsTheWindowsBytesOnTheLan)
{
    auto emu = StartEmulator(1);
    const QString profile = WriteProfile("127.0.0.1");
    for (const auto& c : CommandCases()) {
        emu->ClearRequests();
        QStringList args = c.args;
        // The password file is given to reads as well. Their expected bytes hold no password
        // field, so this also shows that a password at hand is not sent with a read.
        args << "--lan" << LanTarget(*emu) << "--password-file" << m_passwordFile;
        if (c.profile)
            args << "--profile" << profile;
        const Result r = Run(args);
        ExpectRequests(*emu, c.lan, c.legend);
        EXPECT_EQ(r.exit, 0) << c.legend << "\n" << r.out.toStdString() << r.err.toStdString();
    }

    // passwd: the new password in the value, the current one in the trailer.
    emu->ClearRequests();
    // This comes after the table because it succeeds: from then on the emulator wants the new
    // password, and a row that still used m_passwordFile would be refused.
    const QString fresh = m_dir.filePath("new");
    WriteFile(fresh, kNewPassword + "\n");
    const Result r = Run({"passwd", "--lan", LanTarget(*emu), "--password-file", m_passwordFile,
                          "--new-password-file", fresh, "--json"});
    ExpectRequests(*emu, {Lan("\xBB" "00P" + kNewPassword)}, "passwd");
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    // Ends the test when no object was printed, because taking element 0 of an empty vector is
    // undefined behaviour. The same guard stands before such accesses throughout the tests.
    ASSERT_EQ(r.Json().size(), 1u);
    EXPECT_EQ(r.Json()[0]["verdict"].toString(), "password-changed");
    EXPECT_EQ(r.Json()[0]["messages"].toArray().first().toString(), "Пароль успешно изменён!");
    EXPECT_TRUE(emu->PasswordIs(kNewPassword));
}

// Runs the same table over a pseudo-terminal and compares with the serial lists. No password
// option is given, in line with frames that carry no password field. The emulator is one object
// for all rows, as the order of the table requires.
TEST_F(Ctl, EveryCommandSendsTheWindowsBytesOnTheSerialLine)
{
    // Where the platform has no pseudo-terminals there is no line to test, so the test is skipped
    // rather than failed.
    if (!emulator::PtySupported())
        GTEST_SKIP() << "no pseudo-terminals here";
    Emulator emu(kPassword);
    QString error;
    ASSERT_TRUE(emu.StartPty({}, &error)) << error.toStdString();
    const QString profile = WriteProfile("127.0.0.1");
    for (const auto& c : CommandCases()) {
        emu.ClearRequests();
        QStringList args = c.args;
        args << "--serial" << emu.PtyPath() << "--baud" << "115200";
        if (c.profile)
            args << "--profile" << profile;
        const Result r = Run(args);
        ExpectRequests(emu, c.serial, c.legend);
        EXPECT_EQ(r.exit, 0) << c.legend << "\n" << r.out.toStdString() << r.err.toStdString();
    }
    // A serial write-all is judged as the window judges it: 104 bytes echoed.
    const Result r = Run({"write-all", "--serial", emu.PtyPath(), "--profile", profile, "--json"});
    ASSERT_EQ(r.Json().size(), 1u);
    // The eight fields with their 0xFF bytes are 80 bytes: four of 14, two of 7 and two of 5. Sent
    // one by one, each has three bytes in front, so 8 x 3 + 80 = 104. The LAN's single frame has
    // one such head and the password field: 3 + 80 + 10 = 93.
    EXPECT_EQ(r.Json()[0]["verdict_text"].toString(), "Успешная передача: передано 104 байт");

    // The serial line needs no current password for passwd.
    emu.ClearRequests();
    // Without --new-password-file the new password is taken from standard input, as one line. This
    // has to follow the table, since it changes the emulator's password.
    const Result p = Run({"passwd", "--serial", emu.PtyPath()}, QByteArray::fromStdString(kNewPassword + "\n"));
    EXPECT_EQ(p.exit, 0) << p.err.toStdString();
    ExpectRequests(emu, {Serial("\xBB" "00P" + kNewPassword)}, "serial passwd");
    EXPECT_TRUE(emu.PasswordIs(kNewPassword));

    // A silent line: the window's read-all verdict, with its "Нет ответа".
    emu.SetMisbehaviour({.silent = true});
    // The short --timeout keeps the wait for an emulator that says nothing to 300 ms. The
    // misbehaviour stays set until replaced, which is why this comes after the checks that need
    // answers.
    const Result s = Run({"read", "--serial", emu.PtyPath(), "--timeout", "300", "--json"});
    EXPECT_EQ(s.exit, 3);
    ASSERT_EQ(s.Json().size(), 1u);
    EXPECT_EQ(s.Json()[0]["verdict"].toString(), "no-reply");
    EXPECT_EQ(s.Json()[0]["verdict_text"].toString(), "Ошибка приёма: получено 0 байт");
    EXPECT_EQ(s.Json()[0]["messages"].toArray().first().toString(), "Нет ответа");

    // The path lies in the test's own folder, so it surely names no device. A line that cannot be
    // opened has a verdict of its own but the same exit status as one that stays silent, and
    // --json still prints an object for it.
    const Result missing = Run({"read", "--serial", m_dir.filePath("no-such-tty"), "--json"});
    EXPECT_EQ(missing.exit, 3);
    ASSERT_EQ(missing.Json().size(), 1u);
    EXPECT_EQ(missing.Json()[0]["verdict"].toString(), "port-open-failed");
}

namespace {

// What happened, in the order it happened, from any thread.
class EventLog {
public:
    // Takes the lock because log sinks and the test's own wait both add events. The order in the
    // vector is the order in which they got the lock.
    void Add(const std::string& event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    // Returns a copy made under the lock, so the caller can compare it while events may still be
    // added.
    std::vector<std::string> Events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    // Mutable so that Events can lock it and still be const.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

}  // namespace

TEST_F(Ctl, SerialAndLanConvertersAreReadTogether)
{
    if (!emulator::PtySupported())
        GTEST_SKIP() << "no pseudo-terminals here";
    // The LAN converter's reply is held back until the serial request is in
    // (a relay here stands between tovrelctl and the LAN emulator), and the
    // serial converter answers 6 s after its request. Run side by side, the
    // serial request comes while the LAN exchange waits, and the LAN result
    // is printed while the serial reply is still held back. One after the
    // other, the LAN exchange would time out before the serial request went
    // out, or the serial reply would come before the LAN result.
    EventLog events;
    // Atomic, so that the relay need not care on which thread the serial emulator writes its log.
    std::atomic<bool> serialRequestIn{false};
    auto lan = StartEmulator(2);
    QUdpSocket front, upstream;  // tovrelctl's converter, and the relay's end towards the emulator
    // Both sockets take a free port at the same address. Two are needed to tell the directions
    // apart: what arrives at front comes from tovrelctl, and what arrives at upstream comes from
    // the emulator.
    ASSERT_TRUE(front.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
    ASSERT_TRUE(upstream.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
    QHostAddress client;
    quint16 clientPort = 0;
    std::vector<QByteArray> heldReplies;
    // Passes requests on at once but collects the replies, and releases them when the serial
    // request has been seen. It does not wait for anything: it is called at each turn of Run's
    // wait and handles what is there. The sender of the latest request is remembered, as the reply
    // must go back to it. It leaves through front, the socket whose address tovrelctl was given as
    // its converter.
    const auto relay = [&] {
        while (front.hasPendingDatagrams()) {
            const QNetworkDatagram d = front.receiveDatagram();
            client = d.senderAddress();
            clientPort = static_cast<quint16>(d.senderPort());
            upstream.writeDatagram(d.data(), lan->UdpAddress(), lan->UdpPort());
        }
        while (upstream.hasPendingDatagrams())
            heldReplies.push_back(upstream.receiveDatagram().data());
        if (serialRequestIn && !heldReplies.empty()) {
            for (const QByteArray& reply : heldReplies) {
                events.Add("lan reply");
                front.writeDatagram(reply, client, clientPort);
            }
            // Emptied so that the next turn does not send the same reply again, which would also
            // add a second "lan reply" to the events.
            heldReplies.clear();
        }
    };
    Emulator serial;
    // Turns the emulator's own log into events. A received frame and a sent one are told apart by
    // the words in the line, so a change in the log's wording would leave these events out and
    // fail the comparison at the end.
    serial.SetLogSink([&](std::string_view line) {
        if (line.find(" rx serial ") != std::string_view::npos) {
            events.Add("serial request");
            // Set after the event has been added. In the other order the relay could release the
            // LAN reply and log it before the request that allowed it.
            serialRequestIn = true;
        }
        if (line.find(" tx serial ") != std::string_view::npos)
            events.Add("serial reply");
    });
    ASSERT_TRUE(serial.StartPty());
    serial.SetMisbehaviour({.delay = std::chrono::milliseconds(6000)});
    RunOptions o;
    bool lanPrinted = false;
    // Serves the relay first, then looks for the first line feed on standard output. A complete
    // first line means that the LAN result has been printed, because the LAN converter comes first
    // on the command line. The flag keeps this to one event, though the output still holds that
    // line at later turns.
    o.watch = [&](const Result& r) {
        relay();
        if (!lanPrinted && r.out.contains('\n')) {
            lanPrinted = true;
            events.Add("lan result");
        }
    };
    const QString lanTarget = QStringLiteral("127.0.0.3:") + QString::number(front.localPort());
    // Twenty seconds leave ample room for the serial reply after 6 s and stay below the thirty
    // that Run waits.
    const Result r = Run({"read", "--lan", lanTarget, "--serial", serial.PtyPath(), "--timeout", "20000", "--json"}, o);
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    const auto objects = r.Json();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["channel"].toString(), "lan");
    EXPECT_EQ(objects[0]["verdict_text"].toString(), "Успешная передача: получено 83 байт");
    EXPECT_EQ(objects[1]["channel"].toString(), "serial");
    EXPECT_EQ(objects[1]["verdict_text"].toString(), "Успешная передача: получено 104 байт");
    EXPECT_EQ(objects[1]["settings"].toObject()["sync-period"].toInt(), 3600);

    // The exact order proves both overlaps: the serial request went out while the LAN exchange was
    // still open, and the LAN result was printed without waiting for the serial reply.
    EXPECT_EQ(events.Events(),
              (std::vector<std::string>{"serial request", "lan reply", "lan result", "serial reply"}));
}

// Uses each way of naming a converter in one command line, with the inventory in the middle, and
// compares the "target" values with the order given. A program that listed LAN converters before
// serial ones, or inventory ones last, would fail.
TEST_F(Ctl, ConvertersAreReportedInTheOrderTheCommandLineGivesThem)
{
    if (!emulator::PtySupported())
        GTEST_SKIP() << "no pseudo-terminals here";
    auto a = StartEmulator(60);
    auto b = StartEmulator(61);
    auto c = StartEmulator(62);
    auto d = StartEmulator(63);
    Emulator s1, s2;
    ASSERT_TRUE(s1.StartPty());
    ASSERT_TRUE(s2.StartPty());
    // An inventory's converters at its place, in the file's order.
    const QString inventory = m_dir.filePath("rack.txt");
    // A line may name its channel, "lan" or "serial", or give just an address, which means the
    // LAN. All three forms stand here so that none of them changes the order.
    WriteFile(inventory, "lan " + LanTarget(*c).toStdString() + "\nserial " + s2.PtyPath().toStdString() + "\n" +
                             LanTarget(*d).toStdString() + "\n");
    // The inventory comes after a and before s1, so the expected order is a, then c, s2 and d from
    // the file, then s1 and b.
    const Result r = Run({"read", "--lan", LanTarget(*a), "--inventory", inventory, "--serial", s1.PtyPath(), "--lan",
                          LanTarget(*b), "--json"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    QStringList order;
    for (const QJsonObject& o : r.Json())
        order << o["target"].toString();
    EXPECT_EQ(order, (QStringList{LanTarget(*a), LanTarget(*c), s2.PtyPath(), LanTarget(*d), s1.PtyPath(),
                                  LanTarget(*b)}));
    // The people's output keeps the same order.
    const Result h = Run({"read", "--serial", s1.PtyPath(), "--lan", LanTarget(*a)});
    EXPECT_EQ(h.exit, 0) << h.err.toStdString();
    const qsizetype serialAt = h.out.indexOf(s1.PtyPath().toUtf8() + ": ");
    const qsizetype lanAt = h.out.indexOf(LanTarget(*a).toUtf8() + ": ");
    // indexOf gives -1 for what is not found. Asking that the serial position be at least 0 and
    // the LAN one greater therefore also proves that both targets were printed.
    EXPECT_TRUE(serialAt >= 0 && lanAt > serialAt) << h.out.toStdString();
}

// Fixes the names and types of the members that scripts read. Two converters are read so that the
// first result can be examined in full and the second shows that there is one object for each.
TEST_F(Ctl, JsonHasOneObjectAConverterWithStableFields)
{
    auto a = StartEmulator(3);
    auto b = StartEmulator(4);
    // Moves one setting away from its factory value, so the number below must come from this
    // converter's reply. The field "-07" has to appear as the JSON number -7.
    a->WithModel([](emulator::ConverterModel& m) { m.SetParameter('Z', "-07"); });
    const Result r = Run({"read", "--lan", LanTarget(*a), "--lan", LanTarget(*b), "--json"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(r.err.isEmpty()) << "no progress line off a terminal: " << r.err.toStdString();
    const auto objects = r.Json();
    ASSERT_EQ(objects.size(), 2u);
    const QJsonObject& o = objects[0];
    EXPECT_EQ(o["target"].toString(), LanTarget(*a));
    EXPECT_EQ(o["channel"].toString(), "lan");
    EXPECT_EQ(o["command"].toString(), "read");
    EXPECT_TRUE(o["ok"].isBool() && o["ok"].toBool());
    EXPECT_EQ(o["verdict"].toString(), "received");
    EXPECT_EQ(o["verdict_text"].toString(), "Успешная передача: получено 83 байт");
    EXPECT_TRUE(o["messages"].isArray());
    // The read-all request is five bytes long: 0xA0, "00A" and 0xFF.
    EXPECT_EQ(o["bytes_sent"].toInt(), 5);
    EXPECT_EQ(o["bytes_received"].toInt(), 83);
    EXPECT_EQ(o["attempts"].toInt(), 1);
    ASSERT_TRUE(o["steps"].isArray());
    EXPECT_EQ(o["steps"].toArray().size(), 1);
    const QJsonObject s = o["settings"].toObject();
    // QJsonObject gives its keys sorted, so this compares the set of settings, whatever order the
    // program prints them in. A setting added or renamed fails here.
    EXPECT_EQ(s.keys(), (QStringList{"converter-address", "dcf-timeout", "gateway", "ntp-server", "second-error",
                                     "subnet-mask", "sync-period", "time-zone"}));
    // These are the emulator's factory values, written in its frames as twelve digits without
    // dots; the output must show them as dotted addresses without leading zeros.
    EXPECT_EQ(s["gateway"].toString(), "192.168.0.1");
    EXPECT_EQ(s["converter-address"].toString(), "192.168.0.60");
    EXPECT_EQ(s["time-zone"].toInt(), -7);
    EXPECT_EQ(s["dcf-timeout"].toInt(), 43200);
    EXPECT_EQ(objects[1]["target"].toString(), LanTarget(*b));
}

#ifdef TOVREL_TEST_HAVE_POSIX
namespace {

// A pseudo-terminal to be the program's stderr. The test holds both ends
// open, so that what the program wrote stays readable after it ended.
class Terminal {
public:
    // Opens the master side, makes its slave usable and opens that too. A constructor cannot use
    // ASSERT, so a failure simply leaves a descriptor at -1 and Open tells of it. The master is
    // made non-blocking at the end, so that Take returns when there is nothing more to read.
    Terminal()
    {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. O_CLOEXEC
        // keeps this descriptor out of the programs started; the copy that Run makes with dup2
        // does not inherit the flag and so survives the exec.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        if (const char* name = ::ptsname(m_master))
            m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    // Each descriptor is tested by itself, because a constructor that gave up halfway leaves the
    // master open without a slave.
    ~Terminal()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    // A copy would own the same two numbers, and the second destructor would close descriptors
    // that might by then belong to something else.
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool Open() const { return m_master >= 0 && m_slave >= 0; }
    // The object still owns the descriptor. It must outlive the run that uses it.
    int Slave() const { return m_slave; }

    // Everything written to the terminal so far.
    QByteArray Take()
    {
        QByteArray all;
        char buffer[4096];
        for (;;) {
            // The bytes read are consumed, so a second call gives just what came in between. When
            // nothing is left, the non-blocking read returns -1 and the loop ends; an end of file
            // ends it as well.
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                return all;
            all.append(buffer, n);
        }
    }

private:
    int m_master = -1;
    int m_slave = -1;
};

}  // namespace

// Runs the same command with standard error a terminal or a pipe, and compares all that arrived
// there, so that both the progress text and its absence are checked exactly.
TEST_F(Ctl, AProgressLineGoesToATerminalOnlyForAFleet)
{
    auto a = StartEmulator(64);
    auto b = StartEmulator(65);
    auto slow = StartEmulator(66);
    // The delay makes the order of the results certain: in the row with the failing serial line,
    // the failure is there first and the line reads "1 failed" before the LAN converter answers.
    slow->SetMisbehaviour({.delay = std::chrono::milliseconds(1500)});
    const QString missing = m_dir.filePath("no-such-tty");
    struct Case {
        const char* legend;
        bool terminal;  // stderr a terminal, else a pipe
        QStringList args;
        int exit;
        QByteArray progress;  // what stderr gets
    };
    // "\r\033[K" returns to the start of the line and clears it. The expected text is thus one
    // progress line, written when the first of two converters is done, and its removal at the end;
    // a "2/2" is not shown. There is no line feed in it, which a terminal would turn into CR LF,
    // so the bytes can be compared as they were written.
    const std::vector<Case> cases = {
        {"two converters on a terminal", true, {"--lan", LanTarget(*a), "--lan", LanTarget(*b)}, 0,
         "\r\033[K1/2 done, 0 failed\r\033[K"},
        // The serial line fails at once, the LAN converter answers 1.5 s later.
        {"a failure is counted", true, {"--serial", missing, "--lan", LanTarget(*slow), "--timeout", "10000"}, 3,
         "\r\033[K1/2 done, 1 failed\r\033[K"},
        {"--no-progress", true, {"--lan", LanTarget(*a), "--lan", LanTarget(*b), "--no-progress"}, 0, ""},
        {"one converter", true, {"--lan", LanTarget(*a)}, 0, ""},
        {"stderr not a terminal", false, {"--lan", LanTarget(*a), "--lan", LanTarget(*b)}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        // A new terminal for each row, so that nothing left unread by one row can count for the
        // next.
        Terminal terminal;
        ASSERT_TRUE(terminal.Open());
        RunOptions o;
        if (c.terminal)
            o.stderrFd = terminal.Slave();
        const Result r = Run(QStringList{"read", "--json"} + c.args, o);
        const QByteArray err = c.terminal ? terminal.Take() : r.err;
        EXPECT_EQ(err.toStdString(), c.progress.toStdString());
        if (c.terminal) {
            // With a terminal in its place, the pipe must have got nothing; otherwise the
            // redirection did not work and the comparison above would prove little.
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        }
        EXPECT_EQ(r.exit, c.exit);
        const auto objects = r.Json();
        // The number of converters is counted from the options of the row, so rows with one and
        // with two need no extra field.
        ASSERT_EQ(objects.size(), c.args.count(QStringLiteral("--lan")) + c.args.count(QStringLiteral("--serial")));
        // In each row the last converter named is one that answers, also in the row whose first
        // converter fails.
        EXPECT_EQ(objects.back()["verdict"].toString(), "received");
        EXPECT_FALSE(r.out.contains('\033')) << "no progress on stdout";
    }
}

// Uses forkpty instead of Run, because a typed key becomes a signal just for a program whose
// controlling terminal it is typed on. The steps must keep their order: wait for the prompt with
// the echo off, type the key, wait for the end, then look at the echo. The terminal is watched
// from the test's side throughout.
TEST_F(Ctl, CtrlCAtThePasswordPromptGivesTheEchoBack)
{
    // tovrelctl on a terminal of its own (its controlling terminal), asking
    // for the LAN password with the echo off; Ctrl+C there ends it, and the
    // terminal echoes again. Nothing is sent.
    auto emu = StartEmulator(7);
    // Built before the fork, so the child has nothing to do but replace itself with tovrelctl.
    const std::string target = LanTarget(*emu).toStdString();
    struct Case {
        const char* legend;
        char key;  // typed at the prompt
        int signal;
    };
    // The keys are sent as bytes, and the terminal turns them into the signals, as it does for a
    // person at the keyboard. Calling kill would leave that path untested.
    const Case cases[] = {{"Ctrl+C", '\x03', SIGINT}, {"Ctrl+\\", '\x1c', SIGQUIT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        int master = -1;
        // The child gets a session of its own, with the new terminal as its controlling terminal
        // and as its standard input, output and error.
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        // If the exec fails, the child leaves by _exit, so that it neither goes on with the test
        // nor runs the parent's exit handlers. Status 127 then shows as an end without a signal
        // and fails the check below.
        if (pid == 0) {
            ::execl(TOVRELCTL_PROGRAM, "tovrelctl", "write", "--lan", target.c_str(), "time-zone=1",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The terminal's settings, seen from its other end after the program.
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The test keeps this descriptor open past the end of the program, so that the settings
        // the program left can still be read.
        ASSERT_GE(slave, 0);
        QByteArray seen;
        const bool prompted = QTest::qWaitFor(
            [&] {
                char buffer[256];
                pollfd p{master, POLLIN, 0};
                // poll with no waiting time asks whether there is something to read. The master is
                // a blocking descriptor here, and a read without that question could stop the
                // event loop.
                while (::poll(&p, 1, 0) > 0) {
                    const ssize_t n = ::read(master, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    seen.append(buffer, n);
                }
                termios now{};
                // Both conditions are needed. With the prompt alone, the key might be typed before
                // the echo was switched off, and the test would pass without anything having been
                // restored.
                return seen.contains("LAN password of the converters: ") && ::tcgetattr(slave, &now) == 0 &&
                       (now.c_lflag & ECHO) == 0;
            },
            kPatience);
        // Not an ASSERT: the key is sent and the child is waited for even when the prompt was not
        // seen, so that no process is left behind for this reason.
        EXPECT_TRUE(prompted) << seen.toStdString();
        (void)!::write(master, &c.key, 1);
        int status = 0;
        // WNOHANG keeps the loop turning. waitpid returns the child's number once, with the status
        // filled in, and that ends the wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, kPatience));
        // The program must end by the signal itself, not by an exit status of its own choice. A
        // shell can tell the two apart and stops a script after a Ctrl+C.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
        termios after{};
        ASSERT_EQ(::tcgetattr(slave, &after), 0);
        EXPECT_NE(after.c_lflag & ECHO, 0u) << "the echo stayed off";
        ::close(slave);
        ::close(master);
    }
    // Covers both rows, since the requests are not cleared between them.
    EXPECT_TRUE(emu->Requests().empty());
}

#endif  // TOVREL_TEST_HAVE_POSIX

// Fixes the exit statuses that scripts rely on and ties them to what was sent. A table of command
// lines comes first, then the texts of --help and of the man page, which must agree with each
// other and with the options, and last a usage error with --json.
TEST_F(Ctl, ExitStatusesAndUsageErrors)
{
    auto emu = StartEmulator(5);
    const QString target = LanTarget(*emu);
    auto silent = StartEmulator(8);
    silent->SetMisbehaviour({.silent = true});
    const QString quiet = LanTarget(*silent);
    const QString port = QString::number(emu->UdpPort());
    // A profile the converter matches, and one it does not.
    const QString same = m_dir.filePath("same.json");
    // The profile is made by the program itself from this converter, so it matches by
    // construction. Many rows depend on it, hence the ASSERT.
    ASSERT_EQ(Run({"export", "--lan", target, "--profile", same}).exit, 0);
    const QString other = m_dir.filePath("other.json");
    // Both values differ from the factory's zone 0 and period 3600, so a comparison must report a
    // difference. The settings not named play no part.
    WriteFile(other, R"({"time-zone": 5, "sync-period": 900})");
    const QStringList pw{"--password-file", m_passwordFile};
    struct Case {
        const char* legend;
        QStringList args;
        int exit;
        // An empty string is found in any text, so "" means that the row asks nothing of standard
        // error.
        const char* stderrHas;
        // Guards the rows with --check and diff: whatever they report, the converter may have been
        // sent reads and nothing else.
        bool onlyReads = false;  // the converter got nothing but reads
    };
    const std::vector<Case> cases = {
        {"read succeeds", {"read", "--lan", target}, 0, ""},
        {"diff, nothing differs", {"diff", "--lan", target, "--profile", same}, 0, "", true},
        {"diff, something differs", {"diff", "--lan", target, "--profile", other}, 1, "", true},
        {"apply --check, nothing would change", QStringList{"apply", "--check", "--lan", target, "--profile", same} + pw,
         0, "", true},
        {"apply --check, something would", QStringList{"apply", "--check", "--lan", target, "--profile", other} + pw, 1,
         "", true},
        {"write --check", QStringList{"write", "--check", "--lan", target, "time-zone=7"} + pw, 1, "", true},
        {"write-all --check, nothing would change",
         QStringList{"write-all", "--check", "--lan", target, "--profile", same} + pw, 0, "", true},
        {"write-all --check, something would",
         QStringList{"write-all", "--check", "--lan", target, "--profile", other} + pw, 1, "", true},
        {"defaults --check", QStringList{"defaults", "--check", "--lan", target} + pw, 1, "", true},
        {"a silent converter", {"read", "--lan", quiet, "--timeout", "200"}, 3, ""},
        {"differs and fails: the higher", {"diff", "--lan", target, "--lan", quiet, "--profile", other, "--timeout",
                                           "200"}, 3, ""},
        {"--check on a read", {"read", "--check", "--lan", target}, 2, "--check"},
        {"--force with --check", QStringList{"apply", "--check", "--force", "--lan", target, "--profile", same} + pw, 2,
         "--force"},
        {"one converter by two spellings", {"read", "--lan", "127.0.0.5:" + port, "--lan", "127.000.000.005:" + port}, 2,
         "given twice"},
        {"by name and by address", {"read", "--lan", "localhost:" + port, "--lan", "127.0.0.01:" + port}, 2,
         "given twice"},
        {"an address out of range", {"read", "--lan", "127.0.0.256"}, 2, "four decimal groups"},
        {"no command", {"--lan", target}, 2, "no command"},
        {"unknown command", {"frobnicate", "--lan", target}, 2, "unknown command"},
        {"no converter", {"read"}, 2, "no converter"},
        {"password as an argument", {"write", "--lan", target, "--password", "x", "time-zone=1"}, 2,
         "unknown option \"--password\""},
        {"bad port", {"read", "--lan", "127.0.0.5:0"}, 2, "bad port"},
        {"same converter twice", {"read", "--lan", target, "--lan", target}, 2, "given twice"},
        {"write without a setting", {"write", "--lan", target}, 2, "KEY=VALUE"},
        {"write-all without a profile", {"write-all", "--lan", target}, 2, "--profile"},
        {"unknown setting", {"write", "--lan", target, "colour=red"}, 2, "unknown setting \"colour\""},
        {"bad timeout", {"read", "--lan", target, "--timeout", "0"}, 2, "--timeout"},
        {"bad baud", {"read", "--serial", "/dev/null", "--baud", "7"}, 2, "baud"},
    };
    for (const auto& c : cases) {
        emu->ClearRequests();
        const Result r = Run(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.legend << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.stderrHas)) << c.legend << ": " << r.err.toStdString();
        if (c.onlyReads) {
            for (const ByteVec& request : RequestBytes(*emu))
                EXPECT_TRUE(SameBytes(request, kReadAll)) << c.legend << ": something other than a read was sent";
        }
        // Usage errors must be found before any traffic, so that a mistyped command line changes
        // nothing on a converter.
        if (c.exit == 2) {
            EXPECT_TRUE(emu->Requests().empty()) << c.legend << ": something was sent";
        }
    }
    const Result help = Run({"--help"});
    EXPECT_EQ(help.exit, 0);
    for (const char* word : {"read", "write-all", "defaults", "passwd", "export", "diff", "apply", "--lan",
                             "--serial", "--inventory", "--password-file", "--password-env", "--new-password-file",
                             "--volatile", "--json", "--timeout", "--retries", "Exit status", "Examples"})
        EXPECT_TRUE(help.out.contains(word)) << word;
    // The examples in the platform's spelling of ports and paths.
#ifdef Q_OS_WIN
    for (const char* example : {"--serial COM3", "--profile C:\\Tovrel\\site.json"})
#else
    for (const char* example : {"--serial /dev/ttyUSB0", "--password-file ~/"})
#endif
        EXPECT_TRUE(help.out.contains(example)) << example;

    // The man page lists every option --help lists (roff writes a dash as \-).
    const QByteArray man = ReadFile(QStringLiteral(TOVREL_SOURCE_DIR "/packaging/man/tovrelctl.1"));
    ASSERT_FALSE(man.isEmpty());
    // Finds the lines of --help that introduce an option: leading space, perhaps a short form with
    // a comma, then the long name, which is captured. MultilineOption lets ^ match at each line
    // instead of at the start of the text alone. Options named inside running text are not at the
    // start of a line and are not counted.
    const QRegularExpression option(QStringLiteral("^\\s+(?:-\\w, )?(--[a-z-]+)"),
                                    QRegularExpression::MultilineOption);
    int options = 0;
    for (const auto& m : option.globalMatch(QString::fromUtf8(help.out))) {
        ++options;
        QString roff = m.captured(1);
        // A dash is written as \- in the man page's source, so "--lan" has to be looked for as
        // "\-\-lan".
        roff.replace(QLatin1String("-"), QLatin1String("\\-"));
        EXPECT_TRUE(man.contains(roff.toUtf8())) << "man page lacks " << m.captured(1).toStdString();
    }
    // Keeps the loop above from passing by finding nothing. If the layout of --help changed so
    // that the pattern no longer matched, the count would fall below 18 and fail here.
    EXPECT_GE(options, 18);
    // Both name the five exit statuses.
    for (const char* status : {"0  success", "1  something differs", "2  usage error", "3  at least one converter",
                               "4  the local UDP port"})
        EXPECT_TRUE(help.out.contains(status)) << status;
    for (const char* status : {"at least one converter failed", "could not be had"})
        EXPECT_TRUE(man.contains(status)) << "man page lacks " << status;
    // Both say that a volatile write cannot be told from a stored one, and
    // what stores it all the same.
    EXPECT_TRUE(help.out.contains("be told from a stored one")) << help.out.toStdString();
    EXPECT_TRUE(man.contains("cannot be told from a stored one"));
    EXPECT_TRUE(Run({"help", "apply"}).out.contains("give --force to store"));

    // One command's usage, two ways.
    for (const QStringList& args : {QStringList{"help", "apply"}, QStringList{"apply", "--help"}}) {
        // Both ways of asking must begin with the same usage line and leave with 0, as help that
        // was asked for is no error.
        const Result h = Run(args);
        EXPECT_EQ(h.exit, 0);
        EXPECT_TRUE(h.out.startsWith("Usage: tovrelctl apply TARGET... --profile FILE")) << h.out.toStdString();
        EXPECT_TRUE(h.out.contains("--check")) << h.out.toStdString();
    }
    // Asking for help on a command that does not exist is itself a usage error.
    EXPECT_EQ(Run({"help", "frobnicate"}).exit, 2);

    // With --json a usage error is a JSON object on stdout too.
    const Result j = Run({"read", "--json", "--lan", target, "--timeout", "0"});
    EXPECT_EQ(j.exit, 2);
    ASSERT_EQ(j.Json().size(), 1u);
    EXPECT_EQ(j.Json()[0]["tovrelctl"].toInt(), 1);
    EXPECT_EQ(j.Json()[0]["verdict"].toString(), "usage-error");
    EXPECT_TRUE(j.Json()[0]["error"].toString().contains("--timeout"));
    // The default of true makes an object without a boolean "ok" fail, where a default of false
    // would let it pass.
    EXPECT_FALSE(j.Json()[0]["ok"].toBool(true));
}

// Compares the whole text of standard error, not pieces of it. Each row gives a wrong command line
// and the first line expected after "tovrelctl: "; the second line is the same for all. Since the
// comparison is exact, rewording a message means changing its row here.
TEST_F(Ctl, MistakesAreToldInOneVoice)
{
    // tovrelctl's own words: "tovrelctl: ", a lower-case sentence without a
    // full stop, what was typed in double quotes (options with their
    // dashes), the nearest option, command or setting offered; then where
    // to look. Nothing is sent.
    auto emu = StartEmulator(1);
    const QString target = LanTarget(*emu);
    QTemporaryDir dir;
    const QString colour = dir.filePath("colour.json");
    // Valid JSON with a setting that does not exist. It serves as the profile of the "colour" row,
    // and elsewhere as the file argument of options that are refused before their file matters.
    WriteFile(colour, R"({"colour": "red"})");
    // The list of settings that follows an unknown one, in the fixed order in which the program
    // names them.
    const std::string keys =
        "the settings are gateway, subnet-mask, converter-address, ntp-server, second-error, sync-period, "
        "dcf-timeout, time-zone";
    struct Case {
        QStringList args;
        std::string first;  // the first line of standard error, whole
    };
    // The messages are raw string literals, so their double quotes stand as printed. A suggestion
    // appears for a near miss alone: "--lna" is offered "--lan", while "--frobnicate" is offered
    // nothing. Where a message quotes a path or target that is not known before the run, the text
    // is put together from ordinary strings.
    const std::vector<Case> cases = {
        {{"read", "--lna", target}, R"(unknown option "--lna" (did you mean "--lan"?))"},
        {{"read", "-lan=" + target, "--jsno"}, R"(unknown option "--jsno" (did you mean "--json"?))"},
        {{"read", "--lan", target, "--frobnicate"}, R"(unknown option "--frobnicate")"},
        {{"read", "--lan"}, R"(option "--lan" needs a value)"},
        {{"raed", "--lan", target}, R"(unknown command "raed" (did you mean "read"?))"},
        {{"wirte-all", "--lan", target}, R"(unknown command "wirte-all" (did you mean "write-all"?))"},
        {{"frobnicate", "--lan", target}, R"(unknown command "frobnicate")"},
        {{"help", "exprot"}, R"(unknown command "exprot" (did you mean "export"?))"},
        {{"write", "--lan", target, "gatway=10.0.0.1"},
         R"(unknown setting "gatway" (did you mean "gateway"?); )" + keys},
        {{"write", "--lan", target, "colour=red"}, R"(unknown setting "colour"; )" + keys},
        {{"diff", "--lan", target, "--profile", colour},
         "profile \"" + colour.toStdString() + R"(": unknown setting "colour"; )" + keys},
        {{"read", "--lan", target, "--timeout", "0"}, R"("--timeout" takes a whole number 1..60000, not "0")"},
        {{"read", "--check", "--lan", target}, R"("read" writes nothing; "--check" does not apply)"},
        {{"read", "--force", "--lan", target}, R"("--force" is for "write" and "apply")"},
        {{"read", "--lan", target, "--profile", colour}, R"("read" takes no "--profile")"},
        {{"diff", "--lan", target}, R"("diff" needs "--profile FILE")"},
        {{"read"}, R"(no converter given ("--lan", "--serial" or "--inventory"))"},
        {{"read", "--lan", target, "--password-file", colour, "--password-env", "X"},
         R"(give the LAN password by "--password-file" or by "--password-env", not both)"},
        {{"read", "--lan", target, "--password-env", "TOVREL_TEST_NO_SUCH_VARIABLE"},
         R"(environment variable "TOVREL_TEST_NO_SUCH_VARIABLE" is not set)"},
        {{"read", "--lan", "127.0.0.5:0"}, R"("--lan": bad port in "127.0.0.5:0" (1..65535))"},
        {{"read", "--lan", target, "--lan", target},
         "converter \"" + target.toStdString() + R"(" given twice)"},
        {{"write", "--lan", target, "time-zone"}, R"("time-zone" is not KEY=VALUE)"},
        {{"read", "--lan", target, "time-zone=1"}, R"("read" takes no KEY=VALUE; unexpected "time-zone=1")"},
        {{"read", "--lan", target, "--new-password-file", colour}, R"("--new-password-file" is for "passwd")"},
        {{"read", "--inventory", dir.filePath("none.txt")},
         "cannot read inventory \"" + dir.filePath("none.txt").toStdString() + R"(": No such file or directory)"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        const QString err = QString::fromUtf8(r.err);
        EXPECT_EQ(r.exit, 2) << c.first << ": " << err.toStdString();
        EXPECT_EQ(err.section('\n', 0, 0).toStdString(), "tovrelctl: " + c.first) << c.args.join(' ').toStdString();
        // Everything after the first line feed must be this one line. A second complaint about the
        // same command line would therefore fail, even if the first was right.
        EXPECT_EQ(err.section('\n', 1), QStringLiteral("tovrelctl: try \"tovrelctl --help\"\n"))
            << c.args.join(' ').toStdString();
    }
    EXPECT_TRUE(emu->Requests().empty());
}

// Each row puts a good setting in front of a bad one. If values were checked one at a time while
// sending, the subnet mask would already have reached the converter; the empty list of requests at
// the end shows that all were checked first.
TEST_F(Ctl, ABadValueIsRefusedBeforeAnythingIsSent)
{
    auto emu = StartEmulator(6);
    struct Case {
        const char* arg;
        const char* named;  // what the message names
    };
    // Values just outside what is taken stand beside malformed ones. 43200 is a value the
    // converter holds from the factory, so 43201 is refused for its size, and "0x100" shows that
    // hexadecimal is not read as a number. For an address, the message names the wrong group, such
    // as 256, and not just the whole text.
    const std::vector<Case> cases = {
        {"gateway=256.0.0.1", "«256»"},       {"gateway=10.0.0", "four groups"},
        {"ntp-server=1.2.3.x", "«x»"},        {"time-zone=+13", "«+13»"},
        {"second-error=100", "«100»"},        {"sync-period=59", "«59»"},
        {"dcf-timeout=43201", "«43201»"},     {"time-zone=", "time-zone="},
        {"sync-period=0x100", "«0x100»"},
    };
    for (const auto& c : cases) {
        // The good write before the bad one is not sent either.
        const Result r = Run({"write", "--lan", LanTarget(*emu), "--password-file", m_passwordFile,
                              "subnet-mask=255.0.0.0", c.arg});
        EXPECT_EQ(r.exit, 2) << c.arg;
        const std::string key = std::string(c.arg).substr(0, std::string(c.arg).find('='));
        EXPECT_TRUE(r.err.contains(QByteArray::fromStdString(key))) << c.arg << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.named)) << c.arg << ": " << r.err.toStdString();
    }
    // A profile with a bad value is refused the same way.
    const QString bad = m_dir.filePath("bad.json");
    WriteFile(bad, R"({"time-zone": 13})");
    // No password is given, and yet the message has to name the setting. The profile is thus
    // judged before the want of a password is.
    const Result r = Run({"apply", "--lan", LanTarget(*emu), "--profile", bad});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.contains("time-zone")) << r.err.toStdString();
    // A password has no place in a profile. A file that holds one is refused as a whole, though
    // its time zone is good.
    WriteFile(bad, R"({"time-zone": 1, "password": "x"})");
    EXPECT_EQ(Run({"apply", "--lan", LanTarget(*emu), "--profile", bad}).exit, 2);
    // A member given twice: neither value is taken.
    for (const char* twice : {R"({"time-zone": 3, "time-zone": 5})", R"({"time-zone": 3, "time-zone": 3})"}) {
        // The second text gives the same value twice. It is refused too, so the rule is about the
        // repetition and does not depend on the values disagreeing.
        WriteFile(bad, twice);
        const Result d = Run({"apply", "--lan", LanTarget(*emu), "--password-file", m_passwordFile, "--profile", bad});
        EXPECT_EQ(d.exit, 2) << twice;
        EXPECT_TRUE(d.err.contains("\"time-zone\" given twice")) << twice << ": " << d.err.toStdString();
    }
    // One check for all runs of this test, as the requests are not cleared in between.
    EXPECT_TRUE(emu->Requests().empty());
}

// Gives two settings with a wrong password and follows the consequences: the verdict, the number
// of requests and the settings the converter still holds.
TEST_F(Ctl, ARefusedPasswordIsTheWindowsVerdict)
{
    auto emu = StartEmulator(7);
    const QString wrong = m_dir.filePath("wrong");
    WriteFile(wrong, "nope\n");
    // Taken before the run, so that the comparison afterwards covers all of the converter's
    // parameters and not just the two that were to be written.
    const auto before = emu->CurrentParameters();
    const Result r = Run({"write", "--lan", LanTarget(*emu), "--password-file", wrong, "time-zone=+3",
                          "gateway=10.0.0.9", "--json"});
    EXPECT_EQ(r.exit, 3);
    ASSERT_EQ(r.Json().size(), 1u);
    const QJsonObject o = r.Json()[0];
    EXPECT_FALSE(o["ok"].toBool());
    EXPECT_EQ(o["verdict"].toString(), "password-refused");
    EXPECT_EQ(o["verdict_text"].toString(), "Ошибка записи: пароль не верен!");
    EXPECT_EQ(o["messages"].toArray().first().toString(), "Введите действующий пароль");
    // The first refusal ends that converter's writes (after the read); one
    // read-back says what it holds.
    EXPECT_EQ(o["steps"].toArray().size(), 3);
    EXPECT_EQ(emu->Requests().size(), 3u);
    // "changes" is an empty list here and not null: the read-back was answered, so it is known
    // that nothing changed.
    EXPECT_FALSE(o["changed"].toBool());
    EXPECT_TRUE(o["changes"].isArray() && o["changes"].toArray().isEmpty());
    EXPECT_EQ(emu->CurrentParameters(), before);

    // The same from the environment, in the human output.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable holds the same wrong password as the file. The message in brackets must
    // therefore be the same, whichever way the password came in.
    env.insert("TOVRELCTL_TEST_PW", "nope");
    const Result h = Run({"defaults", "--lan", LanTarget(*emu), "--password-env", "TOVRELCTL_TEST_PW"}, {}, env);
    EXPECT_EQ(h.exit, 3);
    EXPECT_TRUE(h.out.contains("Ошибка записи: пароль не верен! (Введите действующий пароль)")) << h.out.toStdString();
}

// Four converters are read together and the third stays silent. The others must succeed at the
// first attempt, and the results must keep the order given although the silent one is finished
// last.
TEST_F(Ctl, ASilentConverterAmongHealthyOnesFailsAlone)
{
    std::vector<std::unique_ptr<Emulator>> emus;
    QStringList args{"read", "--json", "--retries", "1"};
    for (int k = 10; k < 14; ++k) {
        emus.push_back(StartEmulator(k));
        args << "--lan" << LanTarget(*emus.back());
    }
    emus[2]->SetMisbehaviour({.silent = true});
    const Result r = Run(args);
    EXPECT_EQ(r.exit, 3);
    const auto objects = r.Json();
    ASSERT_EQ(objects.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(objects[i]["target"].toString(), LanTarget(*emus[i]));  // in the order given
        EXPECT_EQ(objects[i]["ok"].toBool(), i != 2) << i;
    }
    EXPECT_EQ(objects[2]["verdict"].toString(), "no-reply");
    EXPECT_EQ(objects[2]["verdict_text"].toString(), "Ошибка передачи данных");
    EXPECT_EQ(objects[2]["messages"].toArray().first().toString(), "Нет ответа");
    // One attempt and the one retry that --retries 1 allows. The emulator counts the same two
    // requests, so the number printed is what was really sent.
    EXPECT_EQ(objects[2]["attempts"].toInt(), 2);
    EXPECT_EQ(emus[2]->Requests().size(), 2u);  // the read was tried again
    EXPECT_EQ(emus[0]->Requests().size(), 1u);

    // Writes are never tried again.
    emus[2]->ClearRequests();
    // With --retries 3 the read before the write is sent four times, 1 + 3. As it is never
    // answered, the write does not follow.
    const Result w = Run({"write", "--lan", LanTarget(*emus[2]), "--password-file", m_passwordFile, "--retries", "3",
                          "time-zone=1"});
    EXPECT_EQ(w.exit, 3);
    EXPECT_EQ(emus[2]->Requests().size(), 4u);  // the read before the write, tried again; no write
}

TEST_F(Ctl, AConverterAddressWriteMovesTheReadBackUnlessThePasswordIsRefused)
{
    // A write of the converter's own address, as the window's: the echo
    // still comes from the old address and passes, and the converter is
    // asked next at the new one (another loopback address, where nothing
    // answers here). Refused, the converter stays where it was and is read
    // back there.
    struct Case {
        const char* legend;
        int k;
        bool rightPassword;
        const char* writeVerdict;
        // Tells where the read-back went. The old address sees two requests when the program moved
        // on with the converter, and three when it stayed.
        std::size_t requestsAtOld;  // the read, the write, and a read-back that went there
        const char* readBackVerdict;
        bool moved;
    };
    const Case cases[] = {
        {"taken", 80, true, "sent", 2u, "no-reply", true},
        {"refused", 81, false, "password-refused", 3u, "received", false},
    };
    const QString wrong = m_dir.filePath("wrong");
    WriteFile(wrong, "nope\n");
    for (const Case& c : cases) {
        auto emu = StartEmulator(c.k);
        const QString moved = QStringLiteral("127.0.0.%1").arg(c.k + 100);
        const Result r = Run({"write", "--lan", LanTarget(*emu), "--password-file", c.rightPassword ? m_passwordFile : wrong,
                              "converter-address=" + moved, "--json"});
        // Both rows end with 3, for different reasons: an unanswered read-back in one, a refused
        // write in the other. The steps below tell them apart.
        EXPECT_EQ(r.exit, 3) << c.legend << ": " << r.out.toStdString();
        ASSERT_EQ(r.Json().size(), 1u) << c.legend;
        const QJsonArray steps = r.Json()[0]["steps"].toArray();
        ASSERT_EQ(steps.size(), 3) << c.legend;
        EXPECT_EQ(steps[1].toObject()["step"].toString(), "write converter-address") << c.legend;
        EXPECT_EQ(steps[1].toObject()["verdict"].toString(), c.writeVerdict) << c.legend;
        EXPECT_EQ(steps[2].toObject()["step"].toString(), "read-back") << c.legend;
        EXPECT_EQ(steps[2].toObject()["verdict"].toString(), c.readBackVerdict) << c.legend;
        EXPECT_EQ(emu->Requests().size(), c.requestsAtOld) << c.legend;
        const std::string held = emu->CurrentParameters()['C'];
        EXPECT_EQ(held == "127000000" + std::to_string(c.k + 100), c.moved) << c.legend << ": " << held;
    }
}

// Shows why apply reads back. The echo of the write says that all was taken, and just the settings
// read afterwards show that one was not. The result must then be a failure that names the setting.
TEST_F(Ctl, ApplyReportsTheSettingThatDidNotTake)
{
    // An emulator told to drop the time zone: it echoes the write-all as
    // taken and keeps its old zone.
    auto emu = StartEmulator(20);
    emu->SetMisbehaviour({.dropField = 'Z'});
    const QString profile = WriteProfile("127.0.0.20", 5);
    const Result r = Run({"apply", "--lan", LanTarget(*emu), "--profile", profile, "--password-file", m_passwordFile,
                          "--json"});
    EXPECT_EQ(r.exit, 3) << r.out.toStdString();
    ASSERT_EQ(r.Json().size(), 1u);
    const QJsonObject o = r.Json()[0];
    EXPECT_FALSE(o["ok"].toBool());
    // "changed" is true beside "ok" false: the other settings did take, and a script has to learn
    // of both.
    EXPECT_TRUE(o["changed"].toBool());
    const QJsonArray steps = o["steps"].toArray();
    ASSERT_EQ(steps.size(), 3);
    EXPECT_EQ(steps[0].toObject()["step"].toString(), "read-all");
    // 93 bytes sent is the complete write-all frame, 3 + 80 + 10, so the time zone was in it and
    // was lost on the converter's side.
    EXPECT_EQ(steps[1].toObject()["verdict_text"].toString(), "Успешная передача: передано 93 байт");
    EXPECT_EQ(steps[2].toObject()["step"].toString(), "read-back");
    const QJsonArray notTaken = o["not_taken"].toArray();
    ASSERT_EQ(notTaken.size(), 1);
    EXPECT_EQ(notTaken[0].toObject()["setting"].toString(), "time-zone");
    // The converter still holds the factory's zone 0, while the profile asks for 5. Both numbers
    // are reported, so the difference can be understood without another read.
    EXPECT_EQ(notTaken[0].toObject()["converter"].toInt(), 0);
    EXPECT_EQ(notTaken[0].toObject()["profile"].toInt(), 5);
    EXPECT_EQ(emu->StoredParameters()['N'], "00600");  // the others took
    EXPECT_EQ(emu->StoredParameters()['Z'], "+00");

    // By now the converter holds all of the profile but the zone, and it still drops that. The
    // text output has to report the same setting again, with a sign before the 5.
    const Result h = Run({"apply", "--lan", LanTarget(*emu), "--profile", profile, "--password-file", m_passwordFile});
    EXPECT_TRUE(h.out.contains("not taken: time-zone: converter 0, profile +5")) << h.out.toStdString();
}

// Takes a profile through its whole life: exported, edited, compared, applied and compared again.
// The two diffs frame the apply: status 1 before it and 0 after it.
TEST_F(Ctl, ProfileRoundTrip)
{
    auto emu = StartEmulator(21);
    emu->WithModel([](emulator::ConverterModel& m) { m.SetParameter('C', "127000000021"); });
    const QString profile = m_dir.filePath("site.json");
    const Result e = Run({"export", "--lan", LanTarget(*emu), "--profile", profile});
    ASSERT_EQ(e.exit, 0) << e.err.toStdString();
    QJsonObject p = QJsonDocument::fromJson(ReadFile(profile)).object();
    EXPECT_EQ(p["converter-address"].toString(), "127.0.0.21");
    EXPECT_EQ(p["sync-period"].toInt(), 3600);
    EXPECT_FALSE(p.contains("password"));

    // Edit, apply, and the converter matches the profile.
    p["time-zone"] = -4;
    p["sync-period"] = 900;
    p["gateway"] = "10.1.2.3";
    WriteFile(profile, QJsonDocument(p).toJson().toStdString());
    EXPECT_EQ(Run({"diff", "--lan", LanTarget(*emu), "--profile", profile}).exit, 1);
    const Result a = Run({"apply", "--lan", LanTarget(*emu), "--profile", profile, "--password-file", m_passwordFile});
    EXPECT_EQ(a.exit, 0) << a.out.toStdString();
    const Result d = Run({"diff", "--lan", LanTarget(*emu), "--profile", profile, "--json"});
    EXPECT_EQ(d.exit, 0) << d.out.toStdString();
    ASSERT_EQ(d.Json().size(), 1u);
    EXPECT_TRUE(d.Json()[0]["differences"].toArray().isEmpty());
    EXPECT_EQ(emu->StoredParameters()['Z'], "-04");
    EXPECT_EQ(emu->StoredParameters()['N'], "00900");
    EXPECT_EQ(emu->StoredParameters()['G'], "010001002003");

    // A profile of some settings only: the others keep the converter's values.
    WriteFile(profile, R"({"dcf-timeout": 7200})");
    // The profile names one setting. The others must be taken from the converter and not from the
    // factory values, which the zone still at -04 shows.
    EXPECT_EQ(Run({"apply", "--lan", LanTarget(*emu), "--profile", profile, "--password-file", m_passwordFile}).exit, 0);
    EXPECT_EQ(emu->StoredParameters()['D'], "07200");
    EXPECT_EQ(emu->StoredParameters()['Z'], "-04");
}

TEST_F(Ctl, InventoryFileNamesConvertersOneALine)
{
    auto a = StartEmulator(22);
    auto b = StartEmulator(23);
    const QString inventory = m_dir.filePath("rack.txt");
    // Holds a comment line, a comment after an address, an empty line, and both an address alone
    // and one after "lan". Just the two converters may come out of it.
    WriteFile(inventory, "# rack 1\n" + LanTarget(*a).toStdString() + "   # top\n\nlan " +
                             LanTarget(*b).toStdString() + "\n");
    const Result r = Run({"read", "--inventory", inventory, "--json"});
    EXPECT_EQ(r.exit, 0);
    ASSERT_EQ(r.Json().size(), 2u);
    WriteFile(inventory, "serial\n");
    const Result bad = Run({"read", "--inventory", inventory});
    EXPECT_EQ(bad.exit, 2);
    // The message names the file and the line, here the first, since an inventory can be long.
    EXPECT_TRUE(bad.err.contains("rack.txt:1:")) << bad.err.toStdString();
}

// Takes the port from which tovrelctl talks to LAN converters before it can, and expects a result
// that a script can tell from a converter's failure.
TEST_F(Ctl, ATakenPort6869IsAClearError)
{
    auto emu = StartEmulator(24);
    QUdpSocket holder;
    // DontShareAddress makes the test the sole owner of the port, so the program's own bind has to
    // fail.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 6869, QAbstractSocket::DontShareAddress));
    // --wait 0 means to give up at once. With a waiting time the program would queue for the port
    // instead, as the test of runs started together shows.
    const Result r = Run({"read", "--lan", LanTarget(*emu), "--json", "--wait", "0"});
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(r.err.contains("6869") && r.err.contains("Tovrel window")) << r.err.toStdString();
    // The run's error first, then the converter's result.
    ASSERT_EQ(r.Json().size(), 2u);
    EXPECT_EQ(r.Json()[0]["verdict"].toString(), "local-port-busy");
    EXPECT_TRUE(r.Json()[0]["error"].toString().contains("6869"));
    EXPECT_EQ(r.Json()[1]["verdict"].toString(), "local-port-busy");
    EXPECT_TRUE(r.Json()[1]["settings"].isNull());
    EXPECT_TRUE(emu->Requests().empty());
}

// Sends the flood at a moment known exactly, between a request and its reply, and then requires
// that the result be the same as without it: one attempt, 83 bytes and the right settings for all
// three converters.
TEST_F(Ctl, AFloodOnPort6869DoesNotStarveTheReads)
{
    // Three converters; the middle one answers 500 ms late. While its read
    // is in flight (its request taken in, its reply not out yet: both
    // happen on this thread, and the flood goes out from this thread in
    // between), thousands of datagrams land on 6869: from an address that
    // is no converter, frames and a whole read-all reply of other settings;
    // from the converter's own address (another port), datagrams without a
    // frame, empty ones and oversized ones full of frames. None of them
    // may end the read or change what it reports.
    const char* const zones[] = {"-03", "+07", "+02"};
    std::vector<std::unique_ptr<Emulator>> emus;
    QStringList args{"read", "--json", "--timeout", "5000"};
    for (int k = 30; k < 33; ++k) {
        emus.push_back(StartEmulator(k));
        emus.back()->WithModel([&](emulator::ConverterModel& m) { m.SetParameter('Z', zones[k - 30]); });
        args << "--lan" << LanTarget(*emus.back());
    }
    Emulator& late = *emus[1];
    late.SetMisbehaviour({.delay = std::chrono::milliseconds(500)});
    bool replied = false;
    late.SetLogSink([&](std::string_view line) {
        if (line.find(" tx udp ") != std::string_view::npos)
            replied = true;
    });

    const auto bytes = [](const std::vector<std::uint8_t>& v) {
        return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
    };
    // A converter model without a socket, used to make a reply that is right in form. It can be
    // told from a real one just by where it comes from and by its zone.
    emulator::ConverterModel other;
    other.SetParameter('Z', "+12");
    const QByteArray otherReply = bytes(other.Handle(emulator::Channel::Udp, Bytes("\xA0" "00A\xFF")));
    ASSERT_EQ(otherReply.size(), 83);
    const QByteArray frames(64, '\xA0');
    const QByteArray noFrame = bytes(emulator::NoiseBytes(64));
    // The datagram must hold no byte with which a frame could begin, or it would not be the case
    // the test means. The noise comes from elsewhere, so this is checked here.
    ASSERT_FALSE(noFrame.contains('\xA0'));
    const QByteArray oversized = otherReply.repeated(20);  // 1660 bytes: more than any reply

    // Two senders for two questions: stranger has an address that no converter has, and ownAddress
    // has the late converter's address but another port.
    QUdpSocket stranger, ownAddress;
    ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.40"), 0));
    ASSERT_TRUE(ownAddress.bind(late.UdpAddress(), 0));
    const QHostAddress to("127.0.0.1");
    constexpr int kRounds = 1000;
    // -1 means that the flood has not begun. Afterwards it counts the rounds, so the final
    // comparison tells a flood that was cut short from one that did not take place.
    int flooded = -1;  // rounds sent while the read was in flight
    RunOptions o;
    // Waits until the late converter has the request, then sends all rounds in one go. During the
    // loop control does not return to the event loop, so the delayed reply, due on this same
    // thread, cannot go out in between. Five datagrams a round make 5000 in all. Later turns find
    // flooded at 0 or more and do nothing.
    o.watch = [&](const Result&) {
        if (flooded >= 0 || late.Requests().empty())
            return;
        flooded = 0;
        for (int i = 0; i < kRounds && !replied; ++i, ++flooded) {
            stranger.writeDatagram(frames, to, 6869);
            stranger.writeDatagram(otherReply, to, 6869);
            ownAddress.writeDatagram(noFrame, to, 6869);
            ownAddress.writeDatagram(QByteArray(), to, 6869);
            ownAddress.writeDatagram(oversized, to, 6869);
        }
    };
    const Result r = Run(args, o);
    EXPECT_EQ(flooded, kRounds) << "the flood went out while the read was in flight";
    EXPECT_TRUE(replied);
    EXPECT_EQ(r.exit, 0) << r.out.toStdString();
    const auto objects = r.Json();
    ASSERT_EQ(objects.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(objects[i]["verdict"].toString(), "received");
        EXPECT_EQ(objects[i]["bytes_received"].toInt(), 83);
        // One attempt means that the flood did not make the program take the read for lost and
        // repeat it.
        EXPECT_EQ(objects[i]["attempts"].toInt(), 1);
        // toInt reads the sign and the leading zero of the wire form: "-03" is -3 and "+07" is 7.
        EXPECT_EQ(objects[i]["settings"].toObject()["time-zone"].toInt(), QString(zones[i]).toInt());
    }
    EXPECT_EQ(late.Requests().size(), 1u);
}

// Goes through commands that handle a password, in both output forms and with some failures,
// because error messages are where a value is most easily quoted. Run searches each output itself;
// at the end the files written and the emulators' logs are searched as well. The exit statuses in
// the loop are of no interest here and are not checked.
TEST_F(Ctl, ThePasswordShowsInNoOutputLogOrFile)
{
    auto emu = StartEmulator(25);
    const QString profile = WriteProfile("127.0.0.25");
    const QString fresh = m_dir.filePath("new");
    WriteFile(fresh, kNewPassword + "\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TOVRELCTL_TEST_PW", QString::fromStdString(kPassword));
    for (const bool json : {false, true}) {
        QStringList extra;
        if (json)
            extra << "--json";
        Run(QStringList{"write", "--lan", LanTarget(*emu), "--password-env", "TOVRELCTL_TEST_PW", "time-zone=2"} + extra,
            {}, env);
        Run(QStringList{"apply", "--lan", LanTarget(*emu), "--password-file", m_passwordFile, "--profile", profile} +
            extra);
        Run(QStringList{"export", "--lan", LanTarget(*emu), "--profile", m_dir.filePath("out.json")} + extra);
        Run(QStringList{"defaults", "--lan", LanTarget(*emu), "--password-file", m_passwordFile} + extra);
        // A wrong password, an unreachable converter, a bad new password.
        Run(QStringList{"write", "--lan", "127.0.0.26:9", "--password-file", m_passwordFile, "--timeout", "100",
                        "gateway=1.2.3.4"} + extra);
        // The new password comes from standard input and is the current one with a space after it.
        // A message that quoted the refused value would therefore show the current password and be
        // caught.
        Run(QStringList{"passwd", "--lan", LanTarget(*emu), "--password-file", m_passwordFile},
            QByteArray::fromStdString(kPassword + " \n"));
    }
    // The successful change stands outside the loop and last, because the runs before it need the
    // old password to be accepted.
    const Result p = Run({"passwd", "--lan", LanTarget(*emu), "--password-file", m_passwordFile, "--new-password-file",
                          fresh, "--json"});
    EXPECT_EQ(p.exit, 0) << p.out.toStdString();
    EXPECT_TRUE(emu->PasswordIs(kNewPassword));

    const QByteArray files = ReadFile(profile) + ReadFile(m_dir.filePath("out.json"));
    // The emulators' log matters because the LAN frames it records carry the password in their
    // last field, and the new one in the passwd request.
    for (const QByteArray& where : {Printed(), files, m_log}) {
        EXPECT_FALSE(Holds(where, kPassword)) << "the password shows";
        EXPECT_FALSE(Holds(where, kNewPassword)) << "the new password shows";
    }
    // Both must hold something: searching empty text would find no password whatever the program
    // did.
    EXPECT_FALSE(Printed().isEmpty());
    EXPECT_FALSE(m_log.isEmpty());
}

TEST_F(Ctl, ConvertersBehindOneAddressAreToldApartByTheirPort)
{
    auto a = StartEmulator(50);
    Emulator b(kPassword);
    // The same address as a, with another free port, as converters behind one forwarding address
    // would appear.
    ASSERT_TRUE(b.StartUdp(QHostAddress("127.0.0.50"), 0));
    // Different zones show whether each reply was credited to the right converter. With equal
    // settings, an exchange of the two would not be noticed.
    a->WithModel([](emulator::ConverterModel& m) { m.SetParameter('Z', "-07"); });
    b.WithModel([](emulator::ConverterModel& m) { m.SetParameter('Z', "+09"); });
    const Result r = Run({"read", "--lan", LanTarget(*a), "--lan", LanTarget(b), "--json"});
    EXPECT_EQ(r.exit, 0);
    const auto objects = r.Json();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["settings"].toObject()["time-zone"].toInt(), -7);
    EXPECT_EQ(objects[1]["settings"].toObject()["time-zone"].toInt(), 9);
}

// Runs the very same command line twice. The first run has to change everything, the second has to
// find nothing to do and write nothing, which is what lets a script call apply repeatedly.
TEST_F(Ctl, ASecondApplyOfTheSameProfileSendsOnlyARead)
{
    auto emu = StartEmulator(40);
    const QString profile = WriteProfile("127.0.0.40", 4);
    const QStringList args{"apply", "--lan", LanTarget(*emu), "--profile", profile, "--password-file", m_passwordFile,
                           "--json"};
    const Result first = Run(args);
    EXPECT_EQ(first.exit, 0) << first.out.toStdString();
    ASSERT_EQ(first.Json().size(), 1u);
    const QJsonObject a = first.Json()[0];
    EXPECT_TRUE(a["changed"].toBool());
    EXPECT_EQ(a["tovrelctl"].toInt(), 1);
    // Every setting of the factory's differs.
    const QJsonArray changes = a["changes"].toArray();
    // All eight settings of the profile differ from the factory's, so each must be listed. The
    // text of the object is added to the message to show which one is not.
    ASSERT_EQ(changes.size(), 8) << QJsonDocument(a).toJson().toStdString();
    QJsonObject zone;
    for (const auto& c : changes)
        if (c.toObject()["key"] == "time-zone")
            zone = c.toObject();
    // The expected value is 0, which is also what toInt gives when there is no number. The default
    // of -1 makes an absent "from" fail.
    EXPECT_EQ(zone["from"].toInt(-1), 0);
    EXPECT_EQ(zone["to"].toInt(), 4);
    EXPECT_TRUE(a["not_taken"].isArray() && a["not_taken"].toArray().isEmpty());
    EXPECT_EQ(emu->Requests().size(), 3u);  // read, write-all, read-back

    emu->ClearRequests();
    const Result second = Run(args);
    EXPECT_EQ(second.exit, 0) << second.out.toStdString();
    ExpectRequests(*emu, {kReadAll}, "the second apply");
    ASSERT_EQ(second.Json().size(), 1u);
    const QJsonObject b = second.Json()[0];
    EXPECT_TRUE(b["changed"].isBool() && !b["changed"].toBool());
    EXPECT_TRUE(b["changes"].isArray() && b["changes"].toArray().isEmpty());
    EXPECT_EQ(b["settings"].toObject()["time-zone"].toInt(), 4);

    // The same for a write, in the human output too.
    emu->ClearRequests();
    // Both values are the ones the profile put there. Giving them again must send the read and
    // stop.
    const Result w = Run({"write", "--lan", LanTarget(*emu), "--password-file", m_passwordFile, "time-zone=4",
                          "sync-period=600"});
    EXPECT_EQ(w.exit, 0) << w.out.toStdString();
    EXPECT_TRUE(w.out.contains("nothing to change")) << w.out.toStdString();
    ExpectRequests(*emu, {kReadAll}, "a write of held values");
    const Result w2 = Run({"write", "--lan", LanTarget(*emu), "--password-file", m_passwordFile, "time-zone=-2"});
    EXPECT_TRUE(w2.out.contains("changed: time-zone: +4 -> -2")) << w2.out.toStdString();
}

// With --check each writing command must say what it would do and then not do it. That is tested
// from both sides: one read and no more on the wire, and the stored settings and the password
// unchanged after all rows.
TEST_F(Ctl, CheckSendsNoWrite)
{
    auto emu = StartEmulator(41);
    const QString profile = WriteProfile("127.0.0.41", 6);
    const QString fresh = m_dir.filePath("new");
    WriteFile(fresh, kNewPassword + "\n");
    const QString target = LanTarget(*emu);
    const QStringList pw{"--password-file", m_passwordFile, "--json", "--check"};
    struct Case {
        const char* legend;
        QStringList args;
        int changes;  // entries in "changes"; -1: null
    };
    // The number of changes follows from the factory settings: two for the two settings named,
    // eight for a profile that differs in all of them, and one for the password. For defaults the
    // list is null, though a change is still announced.
    const std::vector<Case> cases = {
        {"write", {"write", "--lan", target, "time-zone=6", "gateway=10.9.9.9"}, 2},
        {"write-all", {"write-all", "--lan", target, "--profile", profile}, 8},
        {"apply", {"apply", "--lan", target, "--profile", profile}, 8},
        {"defaults", {"defaults", "--lan", target}, -1},
        {"passwd", {"passwd", "--lan", target, "--new-password-file", fresh}, 1},
    };
    const auto before = emu->StoredParameters();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        emu->ClearRequests();
        const Result r = Run(c.args + pw);
        EXPECT_EQ(r.exit, 1) << r.out.toStdString() << r.err.toStdString();
        ExpectRequests(*emu, {kReadAll}, c.legend);
        ASSERT_EQ(r.Json().size(), 1u);
        const QJsonObject o = r.Json()[0];
        EXPECT_TRUE(o["check"].toBool());
        // With --check, "changed" tells that something would change, and the exit status 1 says
        // the same.
        EXPECT_TRUE(o["changed"].toBool());
        if (c.changes < 0) {
            EXPECT_TRUE(o["changes"].isNull());
        } else {
            EXPECT_EQ(o["changes"].toArray().size(), c.changes);
        }
    }
    EXPECT_EQ(emu->StoredParameters(), before);
    EXPECT_TRUE(emu->PasswordIs(kPassword));
}

// Separates "nothing" from "not known". A silent converter gives no settings, so what depends on
// them must be null, where an empty list would claim that there was no difference or no change.
TEST_F(Ctl, WhatASilentConverterCannotTellIsNull)
{
    auto emu = StartEmulator(42);
    emu->SetMisbehaviour({.silent = true});
    const QString profile = WriteProfile("127.0.0.42");
    const QString fresh = m_dir.filePath("new");
    WriteFile(fresh, kNewPassword + "\n");
    const QString target = LanTarget(*emu);
    const QStringList common{"--lan", target, "--password-file", m_passwordFile, "--json", "--timeout", "150"};
    struct Case {
        QStringList args;
        std::vector<const char*> nulls;  // members that must be null (present)
    };
    // "not_taken" is asked of write and apply alone, the two commands that compare a read-back
    // with what was wanted. The row with --check shows that the members do not depend on whether a
    // write was intended.
    const std::vector<Case> cases = {
        {{"read"}, {"settings"}},
        {{"diff", "--profile", profile}, {"settings", "differences"}},
        {{"apply", "--profile", profile}, {"settings", "changes", "not_taken"}},
        {{"apply", "--check", "--profile", profile}, {"settings", "changes", "not_taken"}},
        {{"write", "time-zone=2"}, {"settings", "changes", "not_taken"}},
        {{"write-all", "--profile", profile}, {"settings", "changes"}},
        {{"defaults"}, {"settings", "changes"}},
        {{"passwd", "--new-password-file", fresh}, {"settings", "changes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = Run(c.args + common);
        EXPECT_EQ(r.exit, 3);
        ASSERT_EQ(r.Json().size(), 1u);
        const QJsonObject o = r.Json()[0];
        EXPECT_FALSE(o["ok"].toBool(true));
        EXPECT_EQ(o["tovrelctl"].toInt(), 1);
        EXPECT_EQ(o["verdict"].toString(), "no-reply");
        EXPECT_EQ(o["address"].toString(), target);
        for (const char* key : c.nulls)
            EXPECT_TRUE(o.contains(key) && o[key].isNull()) << key;
        // Not each command has this member. Where it is present it must be false, and the default
        // of true makes a value that is not a boolean fail.
        if (o.contains("changed")) {
            EXPECT_FALSE(o["changed"].toBool(true));
        }
    }
}

// Starts both programs itself, because Run would wait for the first to end before the second
// began. Both need port 6869, so one must wait for the other, and both must succeed.
TEST_F(Ctl, RunsStartedTogetherQueueForThePort)
{
    // Each converter answers 400 ms late, so the first run holds port 6869
    // while the second one starts and waits for it.
    auto a = StartEmulator(43);
    auto b = StartEmulator(44);
    a->WithModel([](emulator::ConverterModel& m) { m.SetParameter('Z', "-05"); });
    b->WithModel([](emulator::ConverterModel& m) { m.SetParameter('Z', "+08"); });
    a->SetMisbehaviour({.delay = std::chrono::milliseconds(400)});
    b->SetMisbehaviour({.delay = std::chrono::milliseconds(400)});
    // Held by pointer because a QProcess can be neither copied nor moved into a vector.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (Emulator* emu : {a.get(), b.get()}) {
        runs.push_back(std::make_unique<QProcess>());
        // --wait 20 lets the second run queue for the port instead of failing, and it is far
        // longer than the first run's 400 ms exchange.
        runs.back()->start(QStringLiteral(TOVRELCTL_PROGRAM),
                           {"read", "--json", "--lan", LanTarget(*emu), "--timeout", "5000", "--wait", "20"});
        runs.back()->closeWriteChannel();
    }
    for (auto& p : runs)
        ASSERT_TRUE(p->waitForStarted(kPatience));
    // One wait for both processes, with the event loop turning, since the emulators that serve
    // them live on this thread.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(runs.begin(), runs.end(), [](auto& p) { return p->state() == QProcess::NotRunning; }); },
        kPatience));
    const int zones[] = {-5, 8};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        const QByteArray out = runs[i]->readAllStandardOutput();
        EXPECT_EQ(runs[i]->exitCode(), 0) << out.toStdString() << runs[i]->readAllStandardError().toStdString();
        const QJsonObject o = QJsonDocument::fromJson(out.trimmed()).object();
        EXPECT_EQ(o["verdict"].toString(), "received");
        EXPECT_EQ(o["settings"].toObject()["time-zone"].toInt(), zones[i]);
    }
    // One request each: the run that waited for the port sent nothing until it had it, so it had
    // nothing to repeat.
    EXPECT_EQ(a->Requests().size(), 1u);
    EXPECT_EQ(b->Requests().size(), 1u);
}

// Feeds each option that reads a file from something that is not an ordinary file: standard input,
// a bash process substitution and a FIFO. Such sources have no size to ask for and may have to be
// waited for.
TEST_F(Ctl, FilesComeFromStandardInputPipesAndFifos)
{
    auto emu = StartEmulator(45);
    const QString target = LanTarget(*emu);
    const QByteArray inventory = target.toUtf8() + "\n";
    const QString profile = WriteProfile("127.0.0.45", 2);
    // Read back from the file, so that standard input carries the same bytes as the named profile
    // would.
    const QByteArray profileBytes = ReadFile(profile);

    // "-" for each file option that reads.
    EXPECT_EQ(Run({"read", "--inventory", "-"}, inventory).exit, 0);
    const Result viaStdin = Run({"apply", "--lan", target, "--profile", "-", "--password-file", m_passwordFile},
                                profileBytes);
    EXPECT_EQ(viaStdin.exit, 0) << viaStdin.err.toStdString();
    EXPECT_EQ(emu->StoredParameters()['Z'], "+02");
    const Result pwStdin = Run({"write", "--lan", target, "--password-file", "-", "time-zone=3"},
                               QByteArray::fromStdString(kPassword + "\n"));
    EXPECT_EQ(pwStdin.exit, 0) << pwStdin.out.toStdString() << pwStdin.err.toStdString();
    EXPECT_EQ(emu->StoredParameters()['Z'], "+03");
    EXPECT_EQ(Run({"read", "--inventory", "/dev/stdin"}, inventory).exit, 0);
    // Standard input serves one option.
    EXPECT_EQ(Run({"apply", "--inventory", "-", "--profile", "-", "--password-file", m_passwordFile}, inventory).exit,
              2);

    // export to standard output: the profile alone there, the report on stderr.
    const Result e = Run({"export", "--lan", target, "--profile", "-"});
    EXPECT_EQ(e.exit, 0);
    // The whole of standard output is parsed as one document. If the report stood there too,
    // parsing would fail, the object would be empty and the values below would not match.
    const QJsonObject exported = QJsonDocument::fromJson(e.out).object();
    EXPECT_EQ(exported["time-zone"].toInt(), 3);
    EXPECT_EQ(exported["tovrel-profile"].toInt(), 1);
    EXPECT_TRUE(e.err.contains("Успешная передача")) << e.err.toStdString();

    // A pipe with no known size, as <(...) gives it.
    QProcess bash;
    // Bash gives the program a path such as /dev/fd/N for <(...). In the script $0 is the program
    // and $1 the target, so neither has to be quoted into the text. exec makes tovrelctl's exit
    // status the one that the test sees.
    bash.start("bash", {"-c", "exec \"$0\" read --json --inventory <(printf '%s\\n' \"$1\")", TOVRELCTL_PROGRAM,
                        target});
    // The emulator answers from this thread's event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bash.state() == QProcess::NotRunning; }, kPatience));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    EXPECT_TRUE(bash.readAllStandardOutput().contains("\"received\""));

#ifdef TOVREL_TEST_HAVE_POSIX
    // A FIFO: read once a writer comes; given up after --timeout when none does.
    const QString fifo = m_dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it. The writer therefore needs a
    // thread of its own; on this one it would stop the test before the program was started.
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        if (fd >= 0) {
            (void)!::write(fd, inventory.constData(), static_cast<std::size_t>(inventory.size()));
            ::close(fd);
        }
    });
    const Result fromFifo = Run({"read", "--inventory", fifo, "--timeout", "10000"});
    // Joined before the next part, which relies on there being no writer at the FIFO.
    writer.join();
    EXPECT_EQ(fromFifo.exit, 0) << fromFifo.err.toStdString();
    for (const char* option : {"--inventory", "--profile", "--password-file"}) {
        SCOPED_TRACE(option);
        QStringList args{"apply", "--lan", target, "--timeout", "300", "--profile", profile, "--password-file",
                         m_passwordFile};
        // The inventory takes the place of the targets, so it needs its own arguments. For the two
        // others the value behind the option is replaced by the FIFO and the rest stays good,
        // which leaves the FIFO as the sole reason to fail.
        if (std::string(option) == "--inventory")
            args = QStringList{"read", "--inventory", fifo, "--timeout", "300"};
        else
            args[args.indexOf(option) + 1] = fifo;
        emu->ClearRequests();
        const Result r = Run(args);
        EXPECT_EQ(r.exit, 2);
        // The message tells how long was waited, 300 ms here, taken from --timeout.
        EXPECT_TRUE(r.err.contains("nothing came from") && r.err.contains("300 ms")) << r.err.toStdString();
        EXPECT_TRUE(emu->Requests().empty());
    }
#endif
}

// A table of LAN runs about addresses and about what is printed from a reply. Each row has its own
// check, a lambda, because each looks at another part of the result.
TEST_F(Ctl, FaultsFoundByTryingItOnTheLan)
{
    // A converter whose time-zone field carries an escape sequence that
    // would retitle the terminal and ring its bell.
    QUdpSocket hostile;
    ASSERT_TRUE(hostile.bind(QHostAddress("127.0.0.46"), 0));
    emulator::ConverterModel model;
    std::vector<std::uint8_t> reply = model.Handle(emulator::Channel::Udp, Bytes("\xA0" "00A\xFF"));
    const std::string text(reply.begin(), reply.end());
    // Finds the zone field in a real reply, so the change below does not depend on where the field
    // stands.
    const auto z = text.find("Z+00");
    ASSERT_NE(z, std::string::npos);
    const std::string evil = "\x1b]0";
    // Overwrites the three characters after the Z, "+00", with ESC, "]" and "0". The length stays
    // the same, so the reply is still well formed and just this value is strange.
    std::copy(evil.begin(), evil.end(), reply.begin() + static_cast<std::ptrdiff_t>(z + 1));
    // Answers any datagram with the prepared reply, without looking at the request. Run's waiting
    // keeps this handler served, as it does the emulators.
    QObject::connect(&hostile, &QUdpSocket::readyRead, [&] {
        while (hostile.hasPendingDatagrams()) {
            QHostAddress from;
            quint16 port = 0;
            QByteArray d(static_cast<int>(hostile.pendingDatagramSize()), 0);
            hostile.readDatagram(d.data(), d.size(), &from, &port);
            hostile.writeDatagram(reinterpret_cast<const char*>(reply.data()), static_cast<qint64>(reply.size()), from,
                                  port);
        }
    });
    auto padded = StartEmulator(48);
    const QString port = QString::number(padded->UdpPort());
    struct Case {
        const char* legend;
        QStringList args;
        int exit;
        std::function<void(const Result&)> check;
    };
    const std::vector<Case> cases = {
        {"a zero-padded address is decimal, and the output names the address used",
         {"read", "--lan", "127.000.000.048:" + port},
         0,
         [&](const Result& r) {
             EXPECT_EQ(padded->Requests().size(), 1u);
             EXPECT_TRUE(r.out.startsWith("127.0.0.48:" + port.toUtf8() + ": read-all: Успешная")) << r.out.toStdString();
         }},
        {"the same in JSON", {"read", "--json", "--lan", "127.0.0.048:" + port}, 0,
         [&](const Result& r) {
             ASSERT_EQ(r.Json().size(), 1u);
             EXPECT_EQ(r.Json()[0]["target"].toString(), "127.0.0.48:" + port);
             EXPECT_EQ(r.Json()[0]["address"].toString(), "127.0.0.48:" + port);
         }},
        {"a name is shown with the address it resolved to", {"read", "--lan", "localhost:" + port}, 3,
         [&](const Result& r) {
             EXPECT_TRUE(r.out.startsWith("localhost:" + port.toUtf8() + " (127.0.0.1:" + port.toUtf8() + "): "))
                 << r.out.toStdString();
         }},
        {"control bytes from the converter are escaped", {"read", "--lan", "127.0.0.46:" +
                                                                             QString::number(hostile.localPort())},
         0,
         [&](const Result& r) {
             EXPECT_FALSE(r.out.contains('\x1b')) << "a raw escape reached the terminal";
             // The control byte appears as the four visible characters \x1b, so what the converter
             // sent can be read without acting on the terminal.
             EXPECT_TRUE(r.out.contains("time-zone = \"\\x1b]0\"")) << r.out.toStdString();
         }},
        {"and kept as they are in JSON, which escapes them itself",
         {"read", "--json", "--lan", "127.0.0.46:" + QString::number(hostile.localPort())}, 0,
         [&](const Result& r) {
             ASSERT_EQ(r.Json().size(), 1u);
             // A zone that is not a number is given as a string with the bytes as received.
             // Parsing the JSON has undone its escaping.
             EXPECT_EQ(r.Json()[0]["settings"].toObject()["time-zone"].toString(), QString::fromLatin1("\x1b]0"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        padded->ClearRequests();
        const Result r = Run(c.args + QStringList{"--timeout", "300"});
        EXPECT_EQ(r.exit, c.exit) << r.out.toStdString() << r.err.toStdString();
        c.check(r);
    }
}

// A table of lines that are slow or pause in the middle but do deliver, followed by one that
// breaks off. The first must all succeed with complete byte counts; the last must fail early.
TEST_F(Ctl, SerialLinesSlowPausedOrGone)
{
    if (!emulator::PtySupported())
        GTEST_SKIP() << "no pseudo-terminals here";
    struct Case {
        const char* legend;
        std::uint32_t baud;
        // No gap unless a row gives one. A row with a gap also says, in gapAt, where in the stream
        // it comes.
        std::chrono::milliseconds gap{0};
        std::size_t gapAt = 1;
        QStringList args;
        const char* verdictText;
    };
    // The rows at 300 baud take longer than --timeout: 104 bytes are 832 bits without any framing,
    // about 2.8 s at 300 baud, against 2000 ms. They pass just when the time limit does not cut
    // off a line that is still delivering.
    const std::vector<Case> cases = {
        {"a read at 300 baud", 300, {}, 1, {"read"}, "Успешная передача: получено 104 байт"},
        {"defaults at 300 baud", 300, {}, 1, {"defaults"}, "Успешная передача: получено 68 байт"},
        {"a write at 600 baud", 600, {}, 1, {"write", "--force", "time-zone=3"}, "Успешная передача: получено 104 байт"},
        {"a read at 115200 with a 50 ms pause inside a frame", 115200, std::chrono::milliseconds(50), 40, {"read"},
         "Успешная передача: получено 104 байт"},
        {"a write-all at 115200 with a 50 ms pause inside the first echo", 115200, std::chrono::milliseconds(50), 5,
         {"write-all", "--profile", WriteProfile("127.0.0.1")}, "Успешная передача: передано 104 байт"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        Emulator emu;
        ASSERT_TRUE(emu.StartPty());
        // The emulator paces its output to the same rate that --baud names, since a
        // pseudo-terminal by itself passes bytes on without delay.
        emu.SetLinePacing({.baud = c.baud, .gap = c.gap, .gapAt = c.gapAt});
        const Result r = Run(c.args + QStringList{"--serial", emu.PtyPath(), "--baud", QString::number(c.baud),
                                                  "--json", "--timeout", "2000"});
        EXPECT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
        ASSERT_EQ(r.Json().size(), 1u);
        const QJsonArray steps = r.Json()[0]["steps"].toArray();
        // Checks the single steps too, because the verdict below is one for the whole command and
        // would not show which step failed.
        for (const auto& step : steps)
            EXPECT_TRUE(step.toObject()["ok"].toBool()) << QJsonDocument(step.toObject()).toJson().toStdString();
        EXPECT_EQ(r.Json()[0]["verdict_text"].toString().toStdString(), c.verdictText);
    }

    // A line that hangs up is given up at once, not at the deadline.
    Emulator gone;
    ASSERT_TRUE(gone.StartPty());
    gone.SetMisbehaviour({.silent = true});
    RunOptions o;
    bool stopped = false;
    // Closes the line once, and not before the request has arrived. Thus the program is surely
    // waiting for the reply when the line goes away, and does not merely fail to open it.
    o.watch = [&](const Result&) {
        if (!stopped && !gone.Requests().empty()) {
            stopped = true;
            gone.Stop();
        }
    };
    QElapsedTimer clock;
    clock.start();
    const Result r = Run({"read", "--serial", gone.PtyPath(), "--timeout", "30000", "--json"}, o);
    // Half of the 30 s deadline. A program that noticed the hang-up just when its time ran out
    // would take twice as long, while a slow test machine still has room.
    EXPECT_LT(clock.elapsed(), 15000) << "the hang-up was judged only at the deadline";
    EXPECT_EQ(r.exit, 3);
    ASSERT_EQ(r.Json().size(), 1u);
    EXPECT_TRUE(r.Json()[0]["messages"].toArray().contains(QJsonValue("Ошибка приёма"))) << r.out.toStdString();
}

// One front end plays a thousand converters on consecutive addresses with a shared port. The test
// checks the whole fleet three times: a read, an apply that changes all of them, and the same
// apply again, which must write nothing.
TEST_F(Ctl, AFleetOfAThousandIsReadAndAppliedAtOnce)
{
    emulator::FleetFrontEnd fleet(1000, kPassword);
    QString error;
    ASSERT_TRUE(fleet.Start(0x7F000001u, 0, &error)) << error.toStdString();
    std::string inventory;
    for (std::uint32_t k = 0; k < 1000; ++k)
        inventory += QHostAddress(0x7F000001u + k).toString().toStdString() + ":" + std::to_string(fleet.Port()) + "\n";
    const QString path = m_dir.filePath("fleet.txt");
    WriteFile(path, inventory);

    const Result r = Run({"read", "--inventory", path, "--json", "--timeout", "5000"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    const auto objects = r.Json();
    ASSERT_EQ(objects.size(), 1000u);
    QSet<int> periods;
    for (std::uint32_t k = 0; k < 1000; ++k) {
        const QJsonObject s = objects[k]["settings"].toObject();
        // The results come in the order of the inventory, and each converter's own address is in
        // its settings, so a reply credited to the wrong converter shows at once.
        EXPECT_EQ(s["converter-address"].toString(), QHostAddress(0x7F000001u + k).toString()) << k;
        periods.insert(s["sync-period"].toInt());
    }
    // A set keeps equal values once. A thousand entries therefore mean a thousand different
    // periods, and no reply was used twice.
    EXPECT_EQ(periods.size(), 1000) << "each converter its own settings";

    const QString profile = m_dir.filePath("zone.json");
    WriteFile(profile, R"({"time-zone": 7, "dcf-timeout": 600})");
    const QStringList apply{"apply", "--inventory", path, "--profile", profile, "--password-file", m_passwordFile,
                            "--json", "--timeout", "5000"};
    const Result first = Run(apply);
    EXPECT_EQ(first.exit, 0) << first.err.toStdString();
    ASSERT_EQ(first.Json().size(), 1000u);
    for (const QJsonObject& o : first.Json())
        EXPECT_TRUE(o["changed"].toBool()) << o["target"].toString().toStdString();
    // The front end counts requests from its start, so the second run is measured as a difference.
    const std::uint64_t before = fleet.RequestsServed();
    const Result second = Run(apply);
    EXPECT_EQ(second.exit, 0);
    EXPECT_EQ(fleet.RequestsServed() - before, 1000u) << "one read a converter, nothing written";
    for (const QJsonObject& o : second.Json())
        EXPECT_FALSE(o["changed"].toBool(true));
    // Looks into one converter from the middle of the fleet, to see that the zone was really
    // stored and not just reported.
    EXPECT_EQ(fleet.Model(500).Stored()['Z'], "+07");
}

// The first half reads the completion script as text and compares it with --help, which works
// anywhere. The second half runs it in bash and needs the bash-completion package, so the skip
// stands between the two.
TEST_F(Ctl, BashCompletesCommandsOptionsKeysAndFiles)
{
    const QString loader = QStringLiteral("/usr/share/bash-completion/bash_completion");
    const QString script = QStringLiteral(TOVREL_SOURCE_DIR "/packaging/completion/tovrelctl");
    // The completion knows every command and option --help names.
    const QByteArray text = ReadFile(script);
    ASSERT_FALSE(text.isEmpty());
    const Result help = Run({"--help"});
    const QRegularExpression option(QStringLiteral("^\\s+(?:-\\w, )?(--[a-z-]+)"), QRegularExpression::MultilineOption);
    // The option must be followed by a space, a line feed or a quote. Otherwise a longer option
    // that begins with the same letters would count as the shorter one.
    for (const auto& m : option.globalMatch(QString::fromUtf8(help.out)))
        EXPECT_TRUE(text.contains(m.captured(1).toUtf8() + " ") || text.contains(m.captured(1).toUtf8() + "\n") ||
                    text.contains(m.captured(1).toUtf8() + "\""))
            << "completion lacks " << m.captured(1).toStdString();
    const QRegularExpression commandList(QStringLiteral("commands=\"([^\"]*)\""));
    const QStringList commands = commandList.match(QString::fromUtf8(text)).captured(1).split(' ');
    for (const char* command : {"read", "write", "write-all", "defaults", "passwd", "export", "diff", "apply", "help"})
        EXPECT_TRUE(commands.contains(command)) << command;

    if (!QFile::exists(loader))
        GTEST_SKIP() << "bash-completion is not installed";
    // One file in the folder where bash is started, for the case that completes a file name.
    WriteFile(m_dir.filePath("site-profile.json"), "{}");
    // The words of a command line, the last one being completed.
    const auto complete = [&](const QStringList& words) {
        QProcess bash;
        bash.setWorkingDirectory(m_dir.path());
        bash.start("bash", QStringList{"-c", "source \"$0\"; source \"$1\"; shift; COMP_WORDS=(\"$@\"); "
                                             "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE=\"$*\"; "
                                             "COMP_POINT=${#COMP_LINE}; _tovrelctl; printf '%s\\n' \"${COMPREPLY[@]}\"",
                                       loader, script} +
                               words);
        EXPECT_TRUE(bash.waitForFinished(kPatience));
        // Empty parts are dropped, so no proposals at all give an empty list, although printf then
        // still prints a line feed.
        return QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    };
    EXPECT_EQ(complete({"tovrelctl", "wr"}), (QStringList{"write", "write-all"}));
    EXPECT_EQ(complete({"tovrelctl", "apply", "--ch"}), QStringList{"--check"});
    // The equals sign is part of the proposal, so the value can be typed right after it.
    EXPECT_EQ(complete({"tovrelctl", "write", "--lan", "10.0.0.1", "time-"}), QStringList{"time-zone="});
    EXPECT_EQ(complete({"tovrelctl", "help", "ap"}), QStringList{"apply"});
    EXPECT_EQ(complete({"tovrelctl", "diff", "--profile", "site-"}), QStringList{"site-profile.json"});
}

namespace {

// One converter of a row below: what it is, what it must receive and
// answer (from its own frame log), and what the JSON must say of it.
struct ReportedConverter {
    // Defaults to the password that the runs use. A row sets another one for a converter that is
    // to refuse the write.
    std::string password = kPassword;  // the converter's own
    emulator::Misbehaviour misbehaviour;
    // The requests it logs, in order, each with whether a reply followed.
    std::vector<std::pair<ByteVec, bool>> frames;
    std::optional<std::vector<const char*>> changes;  // the keys; nullopt: null
    std::optional<std::vector<std::pair<const char*, QJsonValue>>> settings;  // some of them; nullopt: null
    int address = 0;  // 127.0.0.address
    const char* verdict = "";  // the decisive one: a failure's, not the read-back after it
    bool ok = false;
};

// One command line and the converters it is run against. The converters are listed in the order of
// their --lan options, and the JSON objects are matched with them by position.
struct ReportCase {
    const char* legend;
    QStringList args;     // the command and its settings, before the targets
    bool wrongPassword;   // run with a password file that holds another password
    std::vector<ReportedConverter> converters;
};

// The requests one emulator logged ("rx ... [N] HEX"), each with whether a
// reply ("tx") followed before the next request.
std::vector<std::pair<std::string, bool>> LoggedFrames(const QByteArray& log)
{
    std::vector<std::pair<std::string, bool>> out;
    for (const QByteArray& line : log.split('\n')) {
        // The second word tells the direction, "rx" or "tx". Lines with fewer than five words are
        // no frames, the empty one at the end among them.
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 5)
            continue;
        const qsizetype hex = line.indexOf("] ");
        if (words[1] == "rx" && hex > 0) {
            QByteArray bytes = line.mid(hex + 2);
            // The log may add a note in brackets after the bytes. It is cut off, so that the rest
            // can be compared with the hex text of the expected frame.
            if (const qsizetype note = bytes.indexOf("  ("); note >= 0)
                bytes.truncate(note);
            out.emplace_back(bytes.toStdString(), false);
        } else if (words[1] == "tx" && !out.empty()) {
            // Marks the latest request as answered. This is right because requests to one
            // converter follow each other, with the reply to one coming before the next.
            out.back().second = true;
        }
    }
    return out;
}

}  // namespace

// changed, changes and settings say what the converter confirmed: its echo
// or, after a write that failed or went unanswered, one read-back; null
// when that read fails too. The text says "changed:" for those alone.
TEST_F(Ctl, ChangesAreWhatTheConverterConfirmed)
{
    const QString wrong = m_dir.filePath("wrong");
    WriteFile(wrong, "nope\n");
    // A profile without the converter's address, for a fleet.
    const QString partial = m_dir.filePath("partial.json");
    // Two settings alone. A full profile would name one converter's address and so could not be
    // applied to several.
    WriteFile(partial, "{\"tovrel-profile\": 1, \"time-zone\": 9, \"sync-period\": 600}");
    const std::string other = "0ther#pw";
    const ByteVec G = Lan("\xBA" "00G010000000002");
    const ByteVec Z = Lan("\xBB" "00Z+09");
    // The same zone write with the wrong password in its last field: the refusal is the
    // converter's decision, so the frame does go out.
    const ByteVec Zwrong = Lan("\xBB" "00Z+09", "nope");
    // The frame that the partial profile gives: the settings it names, period 600 and zone +9, and
    // for the rest the converter's factory values as read before. The address is the converter's
    // own, so k = 66 puts "127000000066" in it.
    const auto writeAll = [](int k, const std::string& password) {
        // The partial profile over the factory settings of a converter at 127.0.0.k.
        char c[13];
        // Twelve digits and the closing NUL fill the 13 bytes exactly.
        std::snprintf(c, sizeof c, "127000000%03d", k);
        // The literal is split before C and before D because both are hex digits and would be
        // taken into the \xFF in front of them. S, T, N, M and Z are not, and may follow directly.
        return Lan("\xBC" "00G192168000001\xFFM255255255000\xFF" "C" + std::string(c) +
                       "\xFFS162159200001\xFFT+00\xFFN00600\xFF" "D43200\xFFZ+09",
                   password);
    };
    const QJsonValue factoryZone(0), factoryGateway("192.168.0.1");
    // Each row gives a converter's misbehaviour and the conversation that must follow. As the
    // frames show, dropReplyTo counts writes and not reads: 2 loses the reply to the zone write,
    // which is the third request. silentFrom 2 silences that write and everything after it, so the
    // read-back fails as well and the changes are unknown. With a dropped reply alone, the
    // read-back still finds what was taken.
    const std::vector<ReportCase> cases = {
        {"a refused password: nothing changed, the read-back says what it holds",
         {"write", "time-zone=9"},
         true,
         {{.frames = {{kReadAll, true}, {Zwrong, true}, {kReadAll, true}},
           .changes = std::vector<const char*>{},
           .settings = {{{"time-zone", factoryZone}}},
           .address = 61,
           .verdict = "password-refused"}}},
        {"the reply to the second write lost: the read-back finds both taken",
         {"write", "gateway=10.0.0.2", "time-zone=9"},
         false,
         {{.misbehaviour = {.dropReplyTo = 2},
           .frames = {{kReadAll, true}, {G, true}, {Z, false}, {kReadAll, true}},
           .changes = std::vector<const char*>{"gateway", "time-zone"},
           .settings = {{{"gateway", "10.0.0.2"}, {"time-zone", 9}}},
           .address = 62,
           .verdict = "no-reply"}}},
        {"the reply to the second write lost and the read-back unanswered: unknown",
         {"write", "gateway=10.0.0.2", "time-zone=9"},
         false,
         {{.misbehaviour = {.silentFrom = 2},
           .frames = {{kReadAll, true}, {G, true}, {Z, false}, {kReadAll, false}},
           .changes = std::nullopt,
           .settings = std::nullopt,
           .address = 63,
           .verdict = "no-reply"}}},
        {"a setting echoed but not taken: only the other one changed",
         {"write", "gateway=10.0.0.2", "time-zone=9"},
         false,
         {{.misbehaviour = {.dropField = 'Z'},
           .frames = {{kReadAll, true}, {G, true}, {Z, true}, {kReadAll, true}},
           .changes = std::vector<const char*>{"gateway"},
           .settings = {{{"gateway", "10.0.0.2"}, {"time-zone", factoryZone}}},
           .address = 64,
           .verdict = "received"}}},
        {"write-all with a refused password",
         {"write-all", "--profile", partial},
         true,
         {{.frames = {{kReadAll, true}, {writeAll(65, "nope"), true}, {kReadAll, true}},
           .changes = std::vector<const char*>{},
           .settings = {{{"time-zone", factoryZone}, {"sync-period", 3600}}},
           .address = 65,
           .verdict = "password-refused"}}},
        {"write-all with its reply lost: the read-back finds it taken",
         {"write-all", "--profile", partial},
         false,
         {{.misbehaviour = {.dropReplyTo = 1},
           .frames = {{kReadAll, true}, {writeAll(66, kPassword), false}, {kReadAll, true}},
           .changes = std::vector<const char*>{"sync-period", "time-zone"},
           .settings = {{{"time-zone", 9}, {"sync-period", 600}}},
           .address = 66,
           .verdict = "no-reply"}}},
        {"a fleet, two of its converters with another password",
         {"apply", "--profile", partial},
         false,
         {{.password = other,
           .frames = {{kReadAll, true}, {writeAll(67, kPassword), true}, {kReadAll, true}},
           .changes = std::vector<const char*>{},
           .settings = {{{"time-zone", factoryZone}, {"gateway", factoryGateway}}},
           .address = 67,
           .verdict = "password-refused"},
          {.frames = {{kReadAll, true}, {writeAll(68, kPassword), true}, {kReadAll, true}},
           .changes = std::vector<const char*>{"sync-period", "time-zone"},
           .settings = {{{"time-zone", 9}, {"sync-period", 600}}},
           .address = 68,
           .verdict = "received",
           .ok = true},
          {.password = other,
           .frames = {{kReadAll, true}, {writeAll(69, kPassword), true}, {kReadAll, true}},
           .changes = std::vector<const char*>{},
           .settings = {{{"time-zone", factoryZone}, {"sync-period", 3600}}},
           .address = 69,
           .verdict = "password-refused"}}},
    };

    for (const auto& c : cases) {
        // Each row is run twice, as JSON and as text, with new emulators each time, because the
        // first run changes what they hold.
        for (const bool json : {true, false}) {
            SCOPED_TRACE(std::string(c.legend) + (json ? ", JSON" : ", text"));
            std::vector<std::unique_ptr<Emulator>> emus;
            std::vector<std::shared_ptr<QByteArray>> logs;
            QStringList args = c.args;
            for (const auto& conv : c.converters) {
                emus.push_back(std::make_unique<Emulator>(conv.password));
                // Each converter has its own log, since the frames are checked one by one. The
                // sink holds a share of it, so the log stays in place when the vector of pointers
                // grows.
                auto log = std::make_shared<QByteArray>();
                logs.push_back(log);
                emus.back()->SetLogSink([log](std::string_view l) { *log += QByteArray(l.data(), l.size()) + "\n"; });
                QString error;
                const QHostAddress at(QStringLiteral("127.0.0.%1").arg(conv.address));
                ASSERT_TRUE(emus.back()->StartUdp(at, 0, &error)) << error.toStdString();
                char own[13];
                std::snprintf(own, sizeof own, "127000000%03d", conv.address);
                // Makes the address that the converter reports the one it is reached at. A
                // write-all carries this address, and the read-back after it must arrive at the
                // same emulator.
                emus.back()->WithModel([&](emulator::ConverterModel& m) { m.SetOwnAddress(own); });
                emus.back()->SetMisbehaviour(conv.misbehaviour);
                args << "--lan" << LanTarget(*emus.back());
            }
            args << "--password-file" << (c.wrongPassword ? wrong : m_passwordFile) << "--timeout" << "300";
            if (json)
                args << "--json";
            const Result r = Run(args);
            // Each row holds at least one converter that fails, so 3 is right for all, also for
            // the fleet in which one converter succeeds.
            EXPECT_EQ(r.exit, 3) << r.out.toStdString() << r.err.toStdString();
            const auto objects = json ? r.Json() : std::vector<QJsonObject>{};
            if (json)
                ASSERT_EQ(objects.size(), c.converters.size()) << r.out.toStdString();
            for (std::size_t i = 0; i < c.converters.size(); ++i) {
                const auto& conv = c.converters[i];
                SCOPED_TRACE("converter 127.0.0." + std::to_string(conv.address));
                const auto logged = LoggedFrames(*logs[i]);
                EXPECT_EQ(logged.size(), conv.frames.size()) << logs[i]->toStdString();
                // Goes as far as both lists do. A difference in length is already recorded, and
                // the frames that exist are still compared, which shows where the conversation
                // went astray.
                for (std::size_t f = 0; f < std::min(logged.size(), conv.frames.size()); ++f) {
                    EXPECT_EQ(logged[f].first, tovrel::test::Hex(conv.frames[f].first)) << "request " << f;
                    EXPECT_EQ(logged[f].second, conv.frames[f].second) << "whether request " << f << " was answered";
                }
                // Cuts one converter's part out of the text output, because with a fleet
                // "changed:" may belong to another. A line that does not begin with a space opens
                // a part, which is this converter's if it starts with its target and a colon; the
                // indented lines below belong to the part they follow.
                const std::string block = [&] {
                    // This converter's lines of the text output.
                    const std::string target = LanTarget(*emus[i]).toStdString();
                    std::string mine;
                    bool inside = false;
                    for (const QByteArray& line : r.out.split('\n')) {
                        const std::string l = line.toStdString();
                        if (!l.empty() && l[0] != ' ')
                            inside = l.rfind(target + ":", 0) == 0;
                        if (inside)
                            mine += l + "\n";
                    }
                    return mine;
                }();
                if (!json) {
                    // Checked in both directions: a setting in the row's list must have its
                    // "changed:" line, and one not in it must have none. With unknown changes none
                    // may be listed.
                    for (const char* key : {"gateway", "time-zone", "sync-period"}) {
                        const bool listed = conv.changes && std::find_if(conv.changes->begin(), conv.changes->end(),
                                                                         [&](const char* k) {
                                                                             return std::string(k) == key;
                                                                         }) != conv.changes->end();
                        EXPECT_EQ(block.find(std::string("    changed: ") + key + ":") != std::string::npos, listed)
                            << key << "\n" << block;
                    }
                    if (!conv.changes)
                        EXPECT_NE(block.find("what changed is unknown"), std::string::npos) << block;
                    else if (conv.changes->empty())
                        EXPECT_NE(block.find("nothing changed"), std::string::npos) << block;
                    continue;
                }
                const QJsonObject o = objects[i];
                EXPECT_EQ(o["ok"].toBool(), conv.ok);
                if (!conv.changes) {
                    EXPECT_TRUE(o.contains("changes") && o["changes"].isNull()) << QJsonDocument(o).toJson().toStdString();
                    // When the changes are unknown, "changed" must be false and not null; the null
                    // list beside it tells that this is no assurance.
                    EXPECT_FALSE(o["changed"].toBool(true));
                } else {
                    QStringList keys;
                    for (const auto& x : o["changes"].toArray())
                        keys << x.toObject()["key"].toString();
                    QStringList expected;
                    for (const char* k : *conv.changes)
                        expected << k;
                    // Compares the order too. The keys must come in the order in which the row
                    // lists them.
                    EXPECT_EQ(keys, expected) << QJsonDocument(o).toJson().toStdString();
                    EXPECT_EQ(o["changed"].toBool(), !expected.isEmpty());
                }
                if (!conv.settings) {
                    EXPECT_TRUE(o.contains("settings") && o["settings"].isNull());
                } else {
                    for (const auto& [key, value] : *conv.settings)
                        EXPECT_EQ(o["settings"].toObject()[key], value) << key;
                }
                // The verdict is that of the failure, even where a later read-back went well.
                EXPECT_EQ(o["verdict"].toString(), conv.verdict);
            }
        }
    }
}

namespace {

// Whether `bytes` holds a control byte other than the line feed (what
// could retitle or recolour a terminal).
bool HasRawControl(const QByteArray& bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        // char may be signed, and the bytes of Russian text in UTF-8 would then be negative and
        // less than 0x20. Made unsigned, they are above 0x7F and pass. A tab or a carriage return
        // does count as a control byte here.
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\n') || b == 0x7F;
    });
}

}  // namespace

// What tovrelctl takes in from files and standard input: standard input by
// any of its names serves one option; a password line ends only at LF or
// CR LF; an inventory line holds no control character; and what a message
// quotes is escaped and cut.
TEST_F(Ctl, InputsAreTakenAsTheyAreAndQuotedSafely)
{
    auto emu = StartEmulator(70);
    const QString target = LanTarget(*emu);
    const QByteArray line = target.toUtf8();
    const QByteArray password = QByteArray::fromStdString(kPassword);
    const QString stdinLink = m_dir.filePath("stdin-link");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/stdin"), stdinLink));
    // Writes a small file and returns its path, so that the inputs below can be listed in one
    // place. The bytes are passed on by length.
    const auto file = [&](const char* name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        WriteFile(path, bytes.toStdString());
        return path;
    };
    const QString crlf = file("crlf", password + "\r\n");
    // The text before the CR is the right password. A program that ended the line there would be
    // accepted by the converter, so the refusal proves that the line was taken whole.
    const QString crInside = file("cr-inside", password + "\rjunk\n");
    const QString newCrInside = file("new-cr-inside", "N3w#pa\rss\n");
    const QString escLine = file("esc", line + "\x1b]0;owned\x07\n");
    // The length is given because the text contains a NUL, where a plain C string would end: 10
    // characters of address, the NUL, "evil" and the line feed are 16.
    const QString nulLine = file("nul", QByteArray("127.0.0.70\0evil\n", 16));
    const QString loneCr = file("lone-cr", "127.0.0.70\r:80\n");
    const QString crlfInventory = file("crlf-inventory", "# the rack\r\n" + line + "\r\n");
    const QString tabs = file("tabs", "lan\t" + line + "\t# tabbed\n");
    const QString huge = file("huge", QByteArray(3 << 20, 'a') + "\n");
    // The control character comes after three million letters. The message must still be cut, and
    // must not show the byte.
    const QString hugeEsc = file("huge-esc", QByteArray(3 << 20, 'b') + "\x1b\n");
    const QString inventory = file("inventory", line + "\n");

    struct Case {
        const char* legend;
        QStringList args;
        QByteArray stdinData;
        int exit;
        const char* stderrHas;        // "" for none
        const char* zone = nullptr;   // the time zone written, with the right password
    };
    const QByteArray pwLine = password + "\n";
    // In the first group standard input holds both an inventory line and a password line, so a
    // program that let two options share it could go on. The refusal must come from recognising
    // standard input behind each of its names, a symbolic link included. The other groups pair an
    // accepted form with refused ones: CR LF against a lone CR, tabs against ESC and NUL.
    const std::vector<Case> cases = {
        // Standard input by what it is.
        {"--password-file /dev/stdin with --inventory -",
         {"write", "--inventory", "-", "--password-file", "/dev/stdin", "time-zone=5"}, line + "\n" + pwLine, 2,
         "standard input can be read by one option only"},
        {"--password-file /dev/fd/0 with --inventory -",
         {"write", "--inventory", "-", "--password-file", "/dev/fd/0", "time-zone=5"}, line + "\n" + pwLine, 2,
         "standard input can be read by one option only"},
        {"--password-file /proc/self/fd/0 with --inventory -",
         {"write", "--inventory", "-", "--password-file", "/proc/self/fd/0", "time-zone=5"}, line + "\n" + pwLine, 2,
         "standard input can be read by one option only"},
        {"a link to /dev/stdin with --inventory -",
         {"write", "--inventory", "-", "--password-file", stdinLink, "time-zone=5"}, line + "\n" + pwLine, 2,
         "standard input can be read by one option only"},
        {"--inventory /dev/stdin with --password-file -",
         {"write", "--inventory", "/dev/stdin", "--password-file", "-", "time-zone=5"}, line + "\n" + pwLine, 2,
         "standard input can be read by one option only"},
        {"--password-file /dev/stdin alone", {"write", "--lan", target, "--password-file", "/dev/stdin", "time-zone=5"},
         pwLine, 0, "", "+05"},
        // A password line ends at LF or CR LF only.
        {"a password line ending in CR LF", {"write", "--lan", target, "--password-file", crlf, "time-zone=6"}, {}, 0,
         "", "+06"},
        {"a CR inside the password line, the password before it",
         {"write", "--lan", target, "--password-file", crInside, "time-zone=7"}, {}, 2, "carriage return"},
        {"a CR inside the password line on standard input",
         {"write", "--lan", target, "--password-file", "-", "time-zone=7"}, password + "\rjunk\n", 2,
         "carriage return"},
        {"a CR inside the new password line",
         {"passwd", "--lan", target, "--password-file", m_passwordFile, "--new-password-file", newCrInside}, {}, 2,
         "carriage return"},
        {"a CR inside the new password on standard input", {"passwd", "--lan", target, "--password-file", m_passwordFile},
         "N3w#pa\rss\n", 2, "carriage return"},
        // An inventory line holds no control character.
        {"ESC and BEL in an inventory line", {"read", "--inventory", escLine}, {}, 2, "\\x1b]0;owned\\x07"},
        {"NUL in an inventory line", {"read", "--inventory", nulLine}, {}, 2, "127.0.0.70\\x00evil"},
        {"a lone CR in an inventory line", {"read", "--inventory", loneCr}, {}, 2, "\\x0d"},
        {"ESC in an inventory line on standard input", {"read", "--inventory", "-"}, line + "\x1b[31m\n", 2,
         "\\x1b[31m"},
        {"an inventory of CR LF lines", {"read", "--inventory", crlfInventory}, {}, 0, ""},
        {"an inventory line split by tabs", {"read", "--inventory", tabs}, {}, 0, ""},
        {"a 3 MiB inventory line", {"read", "--inventory", huge}, {}, 2, "aaaaaaaaaa…\""},
        {"a 3 MiB inventory line ending in ESC", {"read", "--inventory", hugeEsc}, {}, 2, "bbbbbbbbbb…\""},
        // The same rules for the command line.
        {"ESC in --lan", {"read", "--lan", "127.0.0.70\x1b]0;owned\x07"}, {}, 2, "\\x1b]0;owned\\x07"},
        {"ESC in --serial", {"read", "--serial", "/dev/tty\x1b[2J"}, {}, 2, "\\x1b[2J"},
        {"a long unknown setting", {"write", "--lan", target, "--password-file", m_passwordFile,
                                    QString(200, QChar(0x0436)) + "=1"}, {}, 2, "жжжж…\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        emu->ClearRequests();
        const Result r = Run(c.args + QStringList{"--timeout", "2000"}, c.stdinData);
        EXPECT_EQ(r.exit, c.exit) << r.out.toStdString() << r.err.toStdString();
        if (*c.stderrHas)
            EXPECT_TRUE(r.err.contains(c.stderrHas)) << r.err.left(400).toStdString();
        EXPECT_FALSE(HasRawControl(r.out + r.err)) << "a control byte reached the terminal";
        // One of the inputs is 3 MiB long, so a message that quoted it in full would be far beyond
        // this limit.
        EXPECT_LT(r.err.size(), 1000) << "a long value is cut";
        const auto requests = emu->Requests();
        if (c.exit == 2)
            EXPECT_TRUE(requests.empty()) << "nothing is sent";
        if (c.zone) {
            // Read, the write with the whole password, the read-back.
            ASSERT_EQ(requests.size(), 3u);
            // The second of the three requests is the write. Comparing its last field shows that
            // the password arrived without the line's end, be it LF or CR LF.
            EXPECT_TRUE(SameBytes(requests[1].bytes, Lan(std::string("\xBB" "00Z") + c.zone)));
        }
    }
}

// Neither tovrelctl nor the window leaves a core dump, which would hold
// the password: killed by SIGABRT while a write waits for its reply (the
// window: once it has its windows), with no limit on the core size.
TEST_F(Ctl, NeitherProgramLeavesACoreDump)
{
#ifndef Q_OS_LINUX
    // The method below, with core_pattern and resource limits, is that of Linux.
    GTEST_SKIP() << "the programs forbid core dumps on Linux; this platform makes none of its own accord";
#else
    QFile patternFile(QStringLiteral("/proc/sys/kernel/core_pattern"));
    if (!patternFile.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no /proc/sys/kernel/core_pattern: where cores go is unknown";
    // The pattern decides where a core goes. The test can judge just the plain case, a file name
    // without a folder, which the kernel places in the working directory of the process; the two
    // checks that follow skip the rest.
    const QByteArray pattern = patternFile.readAll().trimmed();
    if (pattern.startsWith('|'))
        GTEST_SKIP() << "cores go to a program (" << pattern.toStdString() << "), not to a file the test can see";
    if (pattern.contains('/'))
        GTEST_SKIP() << "cores go to " << pattern.toStdString() << ", outside the test's folder";
    rlimit limit{};
    // A hard limit of 0 cannot be raised without privileges. Then no program would leave a core
    // here, and its absence would prove nothing.
    if (::getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_max == 0)
        GTEST_SKIP() << "core dumps are limited to nothing here (ulimit -Hc 0)";

    QTemporaryDir cores;  // the programs' working folder, where their cores would go
    ASSERT_TRUE(cores.isValid());
    const auto coreFiles = [&] {
        return QDir(cores.path()).entryList({QStringLiteral("core*")}, QDir::Files);
    };
    // Gives a program the folder that is watched and lifts its core limit, so that a core can be
    // held back by the program alone. The limit is set in the child and leaves the test's own as
    // it was.
    const auto prepare = [&](QProcess& p) {
        p.setWorkingDirectory(cores.path());
        p.setChildProcessModifier([] {
            rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            if (::setrlimit(RLIMIT_CORE, &unlimited) != 0) {
                rlimit hard{};
                ::getrlimit(RLIMIT_CORE, &hard);
                // Raising the hard limit needs privileges. Without them the soft limit is raised
                // as far as the hard one allows.
                unlimited.rlim_cur = hard.rlim_max;
                ::setrlimit(RLIMIT_CORE, &unlimited);
            }
        });
    };
    // An ASSERT in this lambda ends just the lambda, and the test goes on to look for core files.
    // CrashExit confirms that the signal ended the program, and not an orderly exit before it
    // arrived.
    const auto abortAndWait = [&](QProcess& p) {
        ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGABRT), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, kPatience));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    };

    // A program that forbids nothing leaves one here: else this system
    // makes none, and there is nothing to test.
    {
        // The control run: a shell that kills itself with the same signal, under the same
        // conditions. If it leaves a core, an empty folder later on is the program's doing; if
        // not, the test has nothing to say and is skipped.
        QProcess sh;
        prepare(sh);
        sh.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("kill -ABRT $$")});
        ASSERT_TRUE(sh.waitForFinished(kPatience));
        if (coreFiles().isEmpty())
            GTEST_SKIP() << "this system writes no core for a program killed by SIGABRT (core_pattern \""
                         << pattern.toStdString() << "\")";
        // Removed so that the later checks, which want an empty folder, do not find the shell's
        // core.
        for (const QString& f : coreFiles())
            QFile::remove(QDir(cores.path()).filePath(f));
    }

    // tovrelctl, holding the password while its write waits for a reply
    // that never comes.
    auto emu = StartEmulator(71);
    // The read is answered and the reply to the first write is not, so the program stays in its
    // wait with the password in memory.
    emu->SetMisbehaviour({.dropReplyTo = 1});
    QProcess ctl;
    prepare(ctl);
    ctl.start(QStringLiteral(TOVRELCTL_PROGRAM), {"write", "--lan", LanTarget(*emu), "--password-file", m_passwordFile,
                                                  "--timeout", "60000", "time-zone=5"});
    ASSERT_TRUE(ctl.waitForStarted(kPatience));
    // Also ends when the program does, so that an early failure is reported at once by the count
    // below and not after the full patience.
    ASSERT_TRUE(QTest::qWaitFor([&] { return emu->Requests().size() >= 2 || ctl.state() == QProcess::NotRunning; },
                                kPatience));
    ASSERT_EQ(emu->Requests().size(), 2u) << "the read and the write";
    abortAndWait(ctl);
    EXPECT_TRUE(coreFiles().isEmpty()) << "tovrelctl left a core dump";

    // The window, once it is far enough to open the profile it is given.
    const QString fifo = m_dir.filePath("profile-fifo");
    // A FIFO as the profile gives a sign that can be waited for: it shows when the window opens
    // the file, without any guess about how long it takes to start.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess window;
    prepare(window);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the window run on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(env);
    window.start(QStringLiteral(TOVREL_WINDOW_PROGRAM), {fifo});
    ASSERT_TRUE(window.waitForStarted(kPatience));
    int writer = -1;
    // Opening the FIFO to write succeeds once the window has it open to read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // With O_NONBLOCK, opening for writing fails as long as no reader has the FIFO open,
            // instead of blocking. It is tried at each turn until the window is there or has
            // ended.
            writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0 || window.state() == QProcess::NotRunning;
        },
        kPatience));
    ASSERT_GE(writer, 0) << "the window ended before it opened the profile";
    // The signal comes while the writing end is still open, so the window has not been given an
    // end of file and cannot have finished with the profile.
    abortAndWait(window);
    ::close(writer);
    EXPECT_TRUE(coreFiles().isEmpty()) << "the window left a core dump";
#endif
}
