// The UDP layer under a flood on port 6869: it announces a bounded batch of
// datagrams per wake-up and lets the event loop run in between, so that
// clicks, timers and the evaluation keep their times.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <optional>

#include "link/Link.h"
#include "link/UdpPort.h"

using namespace tovrel;

TEST(UdpPortFlood, AnnouncesABoundedBatchThenLetsTheEventLoopRun)
{
    UdpPort udp;
    udp.SetLocalPort(kLocalUdpPort);
    QUdpSocket flood;
    ASSERT_TRUE(flood.bind(QHostAddress::LocalHost, 0));

    // A timer started by the first announcement fires only once the layer
    // has returned to the event loop: by then it must not have announced
    // the whole flood.
    constexpr int Count = 150;
    static_assert(Count > UdpPort::BatchSize);
    int announced = 0;
    std::optional<int> announcedWhenTheTimerFired;
    QObject::connect(&udp, &UdpPort::DataReceived, [&](int n, const QString& from, int) {
        EXPECT_EQ(n, 5);
        EXPECT_EQ(from, QStringLiteral("127.0.0.1"));
        if (announced++ == 0)
            QTimer::singleShot(0, [&] { announcedWhenTheTimerFired = announced; });
    });
    for (int i = 0; i < Count; ++i)
        ASSERT_EQ(flood.writeDatagram("\xA0" "00A\xFF", 5, QHostAddress::LocalHost, kLocalUdpPort), 5);

    ASSERT_TRUE(QTest::qWaitFor([&] { return announced == Count; }, 10000)) << announced << " of " << Count;
    ASSERT_TRUE(announcedWhenTheTimerFired);
    EXPECT_LT(*announcedWhenTheTimerFired, Count) << "the event loop ran only after the whole flood";
}
