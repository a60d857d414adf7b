// The fleet front end against a real socket on loopback: what it answers,
// what it drops and counts (a datagram larger than any request, one for an
// address past the fleet), and that a burst larger than its batch is
// answered whole, each datagram read once.

#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include "TestBytes.h"
#include "emulator/FleetFrontEnd.h"
#include "emulator/Request.h"

using namespace tovrel::emulator;
using namespace tovrel::emulator::test;

namespace {

constexpr int Patience = 10000;  // ms; generous, for a loaded machine
constexpr std::uint32_t Base = 0x7F000001u;  // 127.0.0.1

QByteArray Q(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

class emulator_fleet : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(fleet.Start(Base, 0, &error)) << error.toStdString();
        ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    }

    void Send(std::uint32_t k, const std::string& bytes)
    {
        ASSERT_EQ(client.writeDatagram(Q(bytes), QHostAddress(Base + k), fleet.Port()), qint64(bytes.size()));
    }

    FleetFrontEnd fleet{3, "abc"};
    QUdpSocket client;
};

}  // namespace

TEST_F(emulator_fleet, DropsAndCountsWhatIsForNoConverter)
{
    const std::string read = A0 + "00A" + FF;
    struct Case {
        const char* what;
        std::uint32_t k;
        std::string bytes;
        bool answered;
    };
    const Case cases[] = {
        {"a read-all", 1, read, true},
        {"one byte more than any request", 1, std::string(MaxUdpRequest + 1, '\xA0'), false},
        {"far more than any request", 0, std::string(5000, '\xA0'), false},
        {"the largest request's size", 2, std::string(MaxUdpRequest, 'x'), false},  // taken, not answered
        {"past the fleet's end", 3, read, false},
        {"an empty datagram", 0, std::string(), false},
    };
    std::uint64_t served = 0, dropped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool forAConverter = c.k < fleet.Count() && c.bytes.size() <= MaxUdpRequest;
        Send(c.k, c.bytes);
        served += forAConverter;
        dropped += !forAConverter;
        ASSERT_TRUE(QTest::qWaitFor([&] { return fleet.RequestsServed() == served && fleet.Dropped() == dropped; },
                                    Patience))
            << fleet.RequestsServed() << " served, " << fleet.Dropped() << " dropped";
        // A read-all sent now is answered first: nothing came before it.
        Send(0, read);
        ++served;
        if (c.answered) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return client.hasPendingDatagrams(); }, Patience));
            const QNetworkDatagram d = client.receiveDatagram();
            EXPECT_EQ(d.data().size(), 83);
            EXPECT_EQ(d.senderAddress(), QHostAddress(Base + c.k));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.hasPendingDatagrams(); }, Patience));
        const QNetworkDatagram d = client.receiveDatagram();
        EXPECT_EQ(d.data().size(), 83);
        EXPECT_EQ(d.senderAddress(), QHostAddress(Base)) << "an answer to the datagram before";
    }
}

TEST_F(emulator_fleet, ABurstLargerThanABatchIsAnsweredWhole)
{
    constexpr int Count = 3 * FleetFrontEnd::BatchSize + 17;
    client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 22);
    for (int i = 0; i < Count; ++i)
        Send(static_cast<std::uint32_t>(i % 3), A0 + "00A" + FF);
    int replies = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            while (client.hasPendingDatagrams()) {
                if (client.receiveDatagram().data().size() == 83)
                    ++replies;
            }
            return replies == Count;
        },
        Patience))
        << replies << " of " << Count;
    EXPECT_EQ(fleet.RequestsServed(), std::uint64_t(Count));
    EXPECT_EQ(fleet.Dropped(), 0u);
}
