// The link over a real UDP socket on loopback: what leaves port 6869, what
// comes back, and what the sender check lets through.
#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>
#include <cstring>

#include "commands/Requests.h"
#include "link/Link.h"
#include "link/UdpPort.h"
#include "support/Bytes.h"
#include "support/FakeLinkHost.h"

using namespace tovrel;
using tovrel::test::Bytes;
using tovrel::test::ByteVec;
using tovrel::test::Hex;
using tovrel::test::SameBytes;

namespace {

// Upper limit for a wait, in milliseconds, not a fixed delay: qWaitFor returns as soon as its
// condition holds, so the full time passes only when a test is failing.
constexpr int kWaitMs = 5000;

ByteVec ToBytes(const QByteArray& a)
{
    return ByteVec(a.begin(), a.end());
}

// The explicit length keeps zero bytes inside a frame, and the constructor copies, so the result
// doesn't depend on the vector's lifetime.
QByteArray ToQt(const ByteVec& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// Runs the link against m_peer, a socket that plays the converter. Everything shares one thread,
// so signals for incoming datagrams are delivered only while a test spins the event loop in
// qWaitFor; a reply must be waited for before the state is checked.
class LinkUdp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port. The bind has to come first, because localPort()
        // is read below to fill the host's port text.
        ASSERT_TRUE(m_peer.bind(QHostAddress("127.0.0.1"), 0));
        m_host.address = "127.0.0.1";
        m_host.port = std::to_string(m_peer.localPort());
        // The port only emits signals; these two relays carry them to the link. Without the
        // second, a datagram would reach the socket but never change m_state.
        QObject::connect(&m_udp, &UdpPort::DataSend, [this] { m_link.DataSend(); });
        QObject::connect(&m_udp, &UdpPort::DataReceived, [this](int n, const QString& ip, int port) {
            m_link.DataReceived(n, ip.toStdString(), port);
        });
    }

    // The next datagram the peer receives.
    QNetworkDatagram Receive()
    {
        // A method that returns a value can't use ASSERT, so a timeout is recorded as a failure
        // and an invalid datagram is returned.
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_peer.hasPendingDatagrams(); }, kWaitMs));
        return m_peer.receiveDatagram();
    }

    void SendGatewayWrite()
    {
        commands::ParamSource gateway;
        gateway.texts = {"192", "168", "0", "1"};
        commands::BuildParamWrite(m_state, commands::kParamWrites[0], gateway, true);
        m_link.SendFrame();
        // If SendFrame throws, control leaves before the wait, so the evaluation timer stays
        // unarmed. The failure tests rely on this.
        if (m_state.FrameSent)
            m_link.WaitSerialReply();
    }

    LinkState m_state;
    test::FakeLinkHost m_host;
    UdpPort m_udp;
    // The link works on the members above, so it must be declared after them: they are then built
    // before it and destroyed after it.
    Link m_link{m_state, m_host, m_host, m_udp};
    QUdpSocket m_peer;
};

// The literal is broken after \xBA because a hex escape would swallow the digits that follow.
// Length: 1 lead byte, "00G", 12 address digits and 0xFF make 17; 'V', 8 password characters and
// 0xFF make 10 more, 27 in all.
const ByteVec kGatewayRequest = Bytes("\xBA"
                                      "00G192168000001\xFFV        \xFF");

}  // namespace

TEST_F(LinkUdp, AWriteLeavesPort6869AndItsEchoIsTakenIn)
{
    SendGatewayWrite();
    const QNetworkDatagram request = Receive();
    EXPECT_TRUE(SameBytes(ToBytes(request.data()), kGatewayRequest));
    EXPECT_EQ(request.senderPort(), kLocalUdpPort);
    EXPECT_EQ(m_state.TxTotal, 27u);
    EXPECT_EQ(m_link.LastDestination(), "127.0.0.1");
    EXPECT_EQ(m_host.timer1, kEvaluationDelay);  // armed by the wait
    EXPECT_TRUE(m_host.boxes.empty());

    ByteVec echo = kGatewayRequest;
    // The echo differs from the request only in its first byte, 0xBA becoming 0xA0.
    echo[0] = 0xA0;
    m_peer.writeDatagram(ToQt(echo), request.senderAddress(), request.senderPort());
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_state.ReplyReceived != 0; }, kWaitMs));
    EXPECT_EQ(m_state.ReplyLength, 27u);
    // Offset 17 is the first byte after the 0xFF that closes the address field, so the trailer is
    // kept in the raw reply too.
    EXPECT_EQ(m_state.RxRaw[17], 'V');
}

TEST_F(LinkUdp, TheTrailerCarriesThePasswordAndReadAllGoesWithout)
{
    // Four characters of password leave four spaces of padding, so the trailer keeps its fixed
    // width.
    std::strcpy(m_state.LanPassword.data(), "k3y!");
    SendGatewayWrite();
    EXPECT_TRUE(SameBytes(ToBytes(Receive().data()), Bytes("\xBA"
                                                         "00G192168000001\xFFVk3y!    \xFF")));

    commands::BuildReadAll(m_state);
    m_state.ReadStatusPending = 1;
    m_state.ReadDecodePending = 1;
    m_link.SendFrame();
    m_link.WaitSerialReply();
    const QNetworkDatagram request = Receive();
    EXPECT_TRUE(SameBytes(ToBytes(request.data()), Bytes("\xA0"
                                                       "00A\xFF")));
    // 0xA0, "00A" and 0xFF: the password is still set, yet adds nothing to the count.
    EXPECT_EQ(m_state.TxTotal, 5u);

    // The 83-byte reply lands de-framed in ReplyCopy, followed by zeros.
    const ByteVec reply = Bytes("\xA0"
                                "00G192168000001\xFFM255255255000\xFF"
                                "C192168000060\xFFS088147254232\xFF"
                                "T-05\xFFN03600\xFF"
                                "D43200\xFFZ+03\xFF");
    // A filler other than zero tells bytes the link cleared from bytes it never touched.
    m_state.ReplyCopy.fill(0x77);
    m_peer.writeDatagram(ToQt(reply), request.senderAddress(), request.senderPort());
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_state.ReplyLength != 0; }, kWaitMs));
    EXPECT_EQ(m_state.ReplyLength, 83u);
    // The first field's 0xFF sat at offset 16 and is replaced, not removed, so 'M' stays at 17 and
    // later offsets don't shift.
    EXPECT_EQ(m_state.ReplyCopy[16], 0x00);
    EXPECT_EQ(m_state.ReplyCopy[17], 'M');
    for (std::size_t i = 83; i < 98; ++i)
        EXPECT_EQ(m_state.ReplyCopy[i], 0x00) << i;
    EXPECT_EQ(m_state.ReplyCopy[98], 0x77);  // the datagram rule writes 98 bytes only
}

TEST_F(LinkUdp, OnlyTheConverterPassesTheSenderCheck)
{
    // The request goes first so that the link has a destination to compare senders with, and the
    // peer learns where to reply.
    SendGatewayWrite();
    const QNetworkDatagram request = Receive();

    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.2"), 0)) << "Linux routes all of 127/8 to loopback";
    stranger.writeDatagram(QByteArray("\xA0"
                                      "00G",
                                      4),
                           QHostAddress::LocalHost, request.senderPort());
    // A datagram from the converter after the stranger's shows the stranger's was dropped.
    m_peer.writeDatagram(QByteArray("\xA0"
                                    "00Z+03\xFF",
                                    8),
                         request.senderAddress(), request.senderPort());
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_state.ReplyReceived != 0; }, kWaitMs));
    // The stranger's datagram has 4 bytes with 'G' at offset 3, the converter's 8 with 'Z' there,
    // so length and letter show which one was taken.
    EXPECT_EQ(m_state.ReplyLength, 8u);
    EXPECT_EQ(m_state.RxRaw[3], 'Z');
}

TEST_F(LinkUdp, DatagramsTooLargeOrEmptyOrWithoutFrame)
{
    SendGatewayWrite();
    const QNetworkDatagram request = Receive();
    const auto send = [&](const QByteArray& bytes) {
        m_peer.writeDatagram(bytes, request.senderAddress(), request.senderPort());
    };

    QByteArray big(1024, 'x');
    // With a valid first byte, only the size can be the reason for the refusal.
    big[0] = char(0xA0);
    send(big);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return m_host.panel[1] == "Ошибка передачи: буфер слишком мал для принятого сообщения"; }, kWaitMs));
    EXPECT_FALSE(m_state.ReplyReceived);
    EXPECT_EQ(m_state.ReplyLength, 0u);

    send(QByteArray());
    send(QByteArray("\x01\x02\x03\x04\x05", 5));
    // Neither datagram contains 0xA0, so the length must stay 0 whichever of them sets
    // ReplyReceived.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_state.ReplyReceived != 0; }, kWaitMs));
    EXPECT_EQ(m_state.ReplyLength, 0u);  // received, but nothing to keep
}

TEST_F(LinkUdp, FailuresEndTheCommandWithNothingSent)
{
    // A port text that is not an integer.
    m_host.port = "8O";
    // The text ends in the letter O, so it fails as a number; 70000 below converts but exceeds
    // 65535, hence the different exception type.
    EXPECT_THROW(SendGatewayWrite(), ConversionError);
    m_host.port = "70000";
    EXPECT_THROW(SendGatewayWrite(), LinkError);
    m_host.port = std::to_string(m_peer.localPort());

    // An address nobody can resolve, and the prompt cancelled. (No lookup
    // leaves the machine: an empty host is refused before any.)
    m_host.address = "";
    QObject::connect(&m_udp, &UdpPort::InvalidHost, [](bool* handled) { *handled = false; });
    EXPECT_THROW(SendGatewayWrite(), LinkError);

    EXPECT_FALSE(m_host.timer1.has_value());
    EXPECT_TRUE(m_host.boxes.empty());

    // Loopback keeps the order: the first datagram the peer sees is the
    // next good request, so none of the failed ones left.
    m_host.address = "127.0.0.1";
    SendGatewayWrite();
    EXPECT_TRUE(SameBytes(ToBytes(Receive().data()), kGatewayRequest));
}

TEST_F(LinkUdp, ThePromptCanSettleAnUnresolvableHost)
{
    m_host.address = "";
    // The handler supplies a host and reports the matter settled, so the same SendFrame call goes
    // on to send.
    QObject::connect(&m_udp, &UdpPort::InvalidHost, [this](bool* handled) {
        m_udp.SetRemoteHost("127.0.0.1");
        *handled = true;
    });
    SendGatewayWrite();
    EXPECT_TRUE(SameBytes(ToBytes(Receive().data()), kGatewayRequest));
    // SendGatewayWrite waits only if FrameSent was set, so a cleared flag with an armed timer
    // shows the exchange ran through its wait.
    EXPECT_TRUE(m_state.FrameSent == 0 && m_host.timer1 == kEvaluationDelay);
}

// The groups of an address are decimal, zero padding and all, as the
// converter shows its own addresses; a resolver would read "010" as octal 8.
// Other number-like forms are no address: the prompt is raised, nothing sent.
TEST_F(LinkUdp, AddressesAreFourDecimalGroups)
{
    QUdpSocket tenth;
    // Same port number as m_peer, since the host's port text stays unchanged; only the address
    // decides which socket gets the request.
    ASSERT_TRUE(tenth.bind(QHostAddress("127.0.0.10"), m_peer.localPort())) << "Linux routes all of 127/8 to loopback";
    int prompts = 0;
    QObject::connect(&m_udp, &UdpPort::InvalidHost, [&](bool* handled) {
        ++prompts;
        *handled = false;
    });
    struct Case {
        const char* typed;
        const char* sentTo;  // nullptr: no address, nothing sent
    };
    const Case cases[] = {
        {"127.0.0.010", "127.0.0.10"},
        {" 127.000.000.010 ", "127.0.0.10"},
        {"127.0.0.1", "127.0.0.1"},
        {"127.10", nullptr},
        {"127.0.0.0x0a", nullptr},
        {"127.0.0.256", nullptr},
        {"127.0.0.1.", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        prompts = 0;
        m_host.address = c.typed;
        if (!c.sentTo) {
            EXPECT_THROW(SendGatewayWrite(), LinkError);
            // One prompt exactly: a declined prompt ends the send without asking again.
            EXPECT_EQ(prompts, 1);
            continue;
        }
        SendGatewayWrite();
        EXPECT_EQ(prompts, 0);
        EXPECT_EQ(m_link.LastDestination(), c.sentTo);
        QUdpSocket& peer = std::string(c.sentTo) == "127.0.0.10" ? tenth : m_peer;
        // Receive() reads only m_peer, so the wait is written out for the chosen socket.
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.hasPendingDatagrams(); }, kWaitMs));
        const QNetworkDatagram request = peer.receiveDatagram();
        EXPECT_TRUE(SameBytes(ToBytes(request.data()), kGatewayRequest));

        // The echo passes the sender check, the typed form notwithstanding.
        ByteVec echo = kGatewayRequest;
        echo[0] = 0xA0;
        peer.writeDatagram(ToQt(echo), request.senderAddress(), request.senderPort());
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_state.ReplyReceived != 0; }, kWaitMs));
        EXPECT_EQ(m_state.ReplyLength, 27u);
    }
    // Each accepted case took its one request off its socket, so anything left would come from a
    // refused address.
    EXPECT_FALSE(m_peer.hasPendingDatagrams() || tenth.hasPendingDatagrams()) << "a refused address sent nothing";
}

TEST_F(LinkUdp, APortHeldByAnotherProgramIsAClearError)
{
    QUdpSocket holder;
    // DontShareAddress makes the hold exclusive. The bind can succeed because m_udp doesn't take
    // the port before its first send.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, kLocalUdpPort, QAbstractSocket::DontShareAddress));
    // A try block instead of EXPECT_THROW, because the message is checked as well: it must name
    // the port.
    try {
        SendGatewayWrite();
        ADD_FAILURE() << "sent although 6869 is taken";
    } catch (const LinkError& e) {
        EXPECT_NE(std::string(e.what()).find("6869"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(m_host.timer1.has_value());
}
