// The UDP front end against a real socket on loopback.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>
#include <functional>
#include <optional>

#include "TestBytes.h"
#include "emulator/Emulator.h"

using namespace tovrel::emulator;
using namespace tovrel::emulator::test;

namespace {

// The tests here drive an emulator listening on loopback through a second UDP socket and compare
// the datagrams that come back with the expected frames. The fixture owns both ends: Send writes a
// request, and Next keeps the event loop running until a reply is pending or the wait gives up.
// What the emulator recorded is read separately, so a request that was taken in but not answered
// can be told from one that never counted. Silence is proved by order rather than by sleeping: a
// later read-all must be the first thing answered.
constexpr int Patience = 5000;  // ms; generous, for a loaded machine

// The length is passed explicitly, so a zero byte inside a frame would not cut it short.
QByteArray Q(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

Bytes ToBytes(const QByteArray& a) { return Bytes(a.begin(), a.end()); }

class emulator_udp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, so a busy fixed port cannot fail the test.
        // UdpPort then tells the client where to send.
        QString error;
        ASSERT_TRUE(emu.StartUdp(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
        ASSERT_NE(emu.UdpPort(), 0);
        ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    }

    void Send(const std::string& bytes)
    {
        // writeDatagram returns -1 on failure, so this one comparison covers both an error and a
        // short write.
        ASSERT_EQ(client.writeDatagram(Q(bytes), QHostAddress::LocalHost, emu.UdpPort()), qint64(bytes.size()));
    }

    // Gives nullopt after Patience milliseconds without a datagram. An empty datagram still counts
    // as pending, which the truncated-to-nothing case relies on.
    std::optional<QNetworkDatagram> Next()
    {
        if (!QTest::qWaitFor([&] { return client.hasPendingDatagrams(); }, Patience))
            return std::nullopt;
        return client.receiveDatagram();
    }

    // Proves that nothing was answered before: the read-all sent now must
    // be answered first, since one socket's datagrams keep their order on
    // loopback.
    void ExpectNothingBeforeAReadAll()
    {
        // The switches are reset first, because a silent emulator would swallow the read-all too.
        emu.SetMisbehaviour({});
        Send(A0 + "00A" + FF);
        const auto d = Next();
        ASSERT_TRUE(d);
        // A belated reply to a write would be 18 bytes long, so the size alone tells the two
        // apart.
        EXPECT_EQ(d->data().size(), 83);
    }

    Emulator emu;
    QUdpSocket client;
};

}  // namespace

TEST_F(emulator_udp, AnswersTheSenderAndRecordsWhatItGot)
{
    // The spy is connected before the request goes out, so the signal cannot be missed.
    QSignalSpy received(&emu, &Emulator::RequestReceived);
    const std::string write = BB + "00Z+03" + FF + "V" + Spaces8 + FF;
    Send(write);
    const auto d = Next();
    ASSERT_TRUE(d);
    EXPECT_TRUE(SameBytes(ToBytes(d->data()), B(A0 + "00Z+03" + FF + "V" + Spaces8 + FF)));
    EXPECT_EQ(d->senderAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(d->senderPort(), emu.UdpPort());
    EXPECT_EQ(emu.CurrentParameters()['Z'], "+03");

    // The signal may already have come while Next ran the loop. wait() would then wait for a
    // second one and time out, so the count is looked at first.
    ASSERT_TRUE(received.count() > 0 || received.wait(Patience));
    const auto requests = emu.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].channel, Channel::Udp);
    EXPECT_TRUE(requests[0].wellFormed);
    EXPECT_TRUE(SameBytes(requests[0].bytes, B(write)));
}

TEST_F(emulator_udp, DrainsEveryQueuedDatagram)
{
    // Three datagrams queue up before the event loop runs again.
    for (const char* zone : {"+01", "+02", "+03"})
        Send(BB + "00Z" + zone + FF + "V" + Spaces8 + FF);
    for (const char* zone : {"+01", "+02", "+03"}) {
        const auto d = Next();
        ASSERT_TRUE(d);
        EXPECT_TRUE(SameBytes(ToBytes(d->data()), B(A0 + "00Z" + zone + FF + "V" + Spaces8 + FF)));
    }
}

TEST_F(emulator_udp, DropsOversizedAndMalformedDatagramsSilently)
{
    Send(std::string(94, '\xA0'));           // larger than any request: not even recorded
    Send(BB + "00Z+13" + FF + "V" + Spaces8 + FF);  // out of range: recorded, not answered
    ExpectNothingBeforeAReadAll();
    const auto requests = emu.Requests();
    // The two entries are the out-of-range write and the read-all sent by the helper; the 94-byte
    // datagram left none.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].wellFormed);
    EXPECT_TRUE(requests[1].wellFormed);
}

TEST_F(emulator_udp, MisbehaviourSwitches)
{
    const std::string request = BB + "00Z+03" + FF + "V" + Spaces8 + FF;
    const Bytes echo = B(A0 + "00Z+03" + FF + "V" + Spaces8 + FF);
    // Noise and junk must not contain the byte that starts a reply.
    auto noA0 = [](const Bytes& b) { return std::find(b.begin(), b.end(), 0xA0) == b.end(); };
    struct Row {
        const char* legend;
        Misbehaviour m;
        std::function<bool(const QNetworkDatagram&)> expect;  // nullptr: no reply
    };
    const Row rows[] = {
        {"silent", {.silent = true}, nullptr},
        {"refused password", {.refusePassword = true},
         [&](const QNetworkDatagram& d) { return ToBytes(d.data()) == B(A0 + "00Z+03" + FF + "E" + Spaces8 + FF); }},
        {"noise before the reply", {.noise = 5},
         [&](const QNetworkDatagram& d) {
             const Bytes b = ToBytes(d.data());
             // 23 is 5 bytes of noise plus the 18-byte echo.
             return b.size() == 23 && Bytes(b.begin() + 5, b.end()) == echo && noA0(Bytes(b.begin(), b.begin() + 5));
         }},
        {"truncated", {.truncate = 10},
         [&](const QNetworkDatagram& d) { return ToBytes(d.data()) == Bytes(echo.begin(), echo.begin() + 10); }},
        {"truncated to an empty datagram", {.truncate = 0},
         [&](const QNetworkDatagram& d) { return d.isValid() && d.data().isEmpty(); }},
        {"oversized", {.oversize = 200},
         [&](const QNetworkDatagram& d) { return d.data().size() == 200 && ToBytes(d.data().left(18)) == echo; }},
        {"junk", {.junk = 20}, [&](const QNetworkDatagram& d) { return d.data().size() == 20 && noA0(ToBytes(d.data())); }},
        {"from another address", {.wrongSource = true},
         [&](const QNetworkDatagram& d) {
             return ToBytes(d.data()) == echo && d.senderAddress() == QHostAddress(QStringLiteral("127.0.0.2"));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        emu.SetMisbehaviour(row.m);
        Send(request);
        if (!row.expect) {
            // The request must be recorded while the silent switch is still set. Resetting the
            // switches sooner could let it be answered normally.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !emu.Requests().empty(); }, Patience));
            ExpectNothingBeforeAReadAll();
        } else {
            const auto d = Next();
            ASSERT_TRUE(d);
            EXPECT_TRUE(row.expect(*d));
        }
        // Without this, the wait for a recorded request in a later row would be met by an old one.
        emu.ClearRequests();
    }
}

TEST_F(emulator_udp, DelayedReplyComesLate)
{
    constexpr int delayMs = 300;
    emu.SetMisbehaviour({.delay = std::chrono::milliseconds(delayMs)});
    QElapsedTimer clock;
    // Started before the send, so the measured time includes the whole delay.
    clock.start();
    Send(BB + "00Z+03" + FF + "V" + Spaces8 + FF);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !emu.Requests().empty(); }, Patience));
    EXPECT_FALSE(client.hasPendingDatagrams());  // taken in, not answered yet
    const auto d = Next();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->data().size(), 18);
    EXPECT_GE(clock.elapsed(), delayMs);  // a floor only: never early, however loaded the machine
}
