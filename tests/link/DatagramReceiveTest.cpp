// Datagrams taken off a real loopback socket one read each: whole whatever
// their size, with their sender; nothing when none waits;
// and what a bounded batch leaves behind is announced again. The UDP layer
// over it announces each datagram with its true size.
#include <gtest/gtest.h>

#include <QTest>
#include <QUdpSocket>
#include <optional>
#include <vector>

#include "link/DatagramReceive.h"
#include "link/Link.h"
#include "link/UdpPort.h"

using namespace tovrel;

namespace {

constexpr int kWaitMs = 5000;

QByteArray Pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed) % 251);
    return bytes;
}

QByteArray ToQt(std::span<const std::uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

class DatagramReceive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_socket.bind(QHostAddress::LocalHost, 0));
        ASSERT_TRUE(m_peer.bind(QHostAddress::LocalHost, 0));
    }

    void Send(const QByteArray& bytes, QUdpSocket& from)
    {
        ASSERT_EQ(from.writeDatagram(bytes, QHostAddress::LocalHost, m_socket.localPort()), bytes.size());
    }

    // The next datagram, waited for.
    std::optional<ReceivedDatagram> Next()
    {
        std::optional<ReceivedDatagram> d;
        QTest::qWaitFor([&] { return (d = m_reader.Next(m_socket)).has_value(); }, kWaitMs);
        return d;
    }

    QUdpSocket m_socket;
    QUdpSocket m_peer;
    DatagramReader m_reader;
};

}  // namespace

TEST_F(DatagramReceive, EveryDatagramComesWholeWithItsSender)
{
    // Empty, a request, the link's limits and either side of them, and the
    // largest datagram UDP carries over IPv4.
    for (const qsizetype size : {0, 1, 5, 98, 1023, 1024, 2048, 2049, 4096, 65507}) {
        SCOPED_TRACE(size);
        const QByteArray sent = Pattern(size, static_cast<int>(size));
        Send(sent, m_peer);
        const auto d = Next();
        ASSERT_TRUE(d);
        EXPECT_EQ(static_cast<qsizetype>(d->bytes.size()), size);
        EXPECT_TRUE(ToQt(d->bytes) == sent);
        EXPECT_EQ(d->sender, QHostAddress(QHostAddress::LocalHost));
        EXPECT_EQ(d->senderPort, m_peer.localPort());
        // Taken: nothing more waits.
        EXPECT_FALSE(m_reader.Next(m_socket));
    }
}

TEST_F(DatagramReceive, EachSenderIsNamed)
{
    QUdpSocket second;
    ASSERT_TRUE(second.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0)) << "Linux routes all of 127/8 to loopback";
    Send("from the peer", m_peer);
    Send("from the second", second);
    const auto a = Next();
    ASSERT_TRUE(a);
    EXPECT_EQ(ToQt(a->bytes), QByteArray("from the peer"));
    EXPECT_EQ(a->sender, QHostAddress(QHostAddress::LocalHost));
    const auto b = Next();
    ASSERT_TRUE(b);
    EXPECT_EQ(ToQt(b->bytes), QByteArray("from the second"));
    EXPECT_EQ(b->sender, QHostAddress(QStringLiteral("127.0.0.2")));
    EXPECT_EQ(b->senderPort, second.localPort());
}

// A handler that takes at most a few datagrams per announcement still gets
// every one, in order: each read re-arms the socket's notification.
TEST_F(DatagramReceive, WhatABatchLeavesIsAnnouncedAgain)
{
    constexpr int kCount = 40;
    constexpr int kBatch = 3;
    std::vector<QByteArray> got;
    int announcements = 0;
    QObject::connect(&m_socket, &QUdpSocket::readyRead, [&] {
        ++announcements;
        for (int i = 0; i < kBatch; ++i) {
            const auto d = m_reader.Next(m_socket);
            if (!d)
                break;
            got.push_back(ToQt(d->bytes));
        }
    });
    for (int i = 0; i < kCount; ++i)
        Send(QByteArray::number(i), m_peer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == kCount; }, kWaitMs)) << got.size() << " of " << kCount;
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(got[static_cast<std::size_t>(i)], QByteArray::number(i));
    EXPECT_GE(announcements, (kCount + kBatch - 1) / kBatch);
}

// The UDP layer announces each datagram with its true size, however large,
// and copies out at most what the caller has room for.
TEST(UdpPortReceive, AnnouncesTheTrueSizeAndCopiesWhatFits)
{
    UdpPort udp;
    udp.SetLocalPort(kLocalUdpPort);
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    struct Announced {
        int size = -1;
        QString from;
        int port = 0;
        QByteArray copied;
    };
    std::optional<Announced> last;
    QObject::connect(&udp, &UdpPort::DataReceived, [&](int n, const QString& from, int port) {
        std::vector<std::uint8_t> room(1024);
        const qsizetype copied = udp.ReadBuffer(room.data(), static_cast<qsizetype>(room.size()));
        last = Announced{n, from, port, ToQt(std::span(room).first(static_cast<std::size_t>(copied)))};
    });
    for (const qsizetype size : {0, 5, 1023, 1024, 3000, 65507}) {
        SCOPED_TRACE(size);
        last.reset();
        const QByteArray sent = Pattern(size, 3);
        ASSERT_EQ(peer.writeDatagram(sent, QHostAddress::LocalHost, kLocalUdpPort), size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return last.has_value(); }, kWaitMs));
        EXPECT_EQ(last->size, size);
        EXPECT_EQ(last->from, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(last->port, peer.localPort());
        EXPECT_TRUE(last->copied == sent.left(1024));
    }
}
