#pragma once
// The real windows with the emulated converter on loopback: the LAN dialog
// points at the emulator, and so do the converter's own address fields,
// since writing them moves the LAN dialog there.

#include <QHostAddress>
#include <QString>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <string>
#include <utility>

#include "emulator/Emulator.h"
#include "support/Bytes.h"
#include "support/FormsFixture.h"

namespace tovrel::testing {

class LanFormsTest : public FormsTest {
protected:
    static constexpr int kLanWaitMs = 10000;  // generous: the evaluation alone takes 500 ms

    // `password` is the converter's.
    explicit LanFormsTest(std::string password = {}) : m_emulator(std::move(password)) {}

    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_emulator.StartUdp(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
        lanDlg.SetAddressText(QStringLiteral("127.0.0.1"));
        lanDlg.SetPortText(QString::number(m_emulator.UdpPort()));
        SetGroups("Eclk", {"127", "0", "0", "1"});
    }

    // Waits for the request count at the emulator, then for Timer1's
    // evaluation; returns panel 1 as the evaluation left it.
    QString AwaitVerdict(std::size_t requests)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_emulator.Requests().size() >= requests; }, kLanWaitMs));
        return AwaitEvaluation(kLanWaitMs);
    }

    // The bytes of the last request the emulator took in; empty before any.
    test::ByteVec LastRequest() const
    {
        const auto requests = m_emulator.Requests();
        return requests.empty() ? test::ByteVec{} : requests.back().bytes;
    }

    emulator::Emulator m_emulator;
};

}  // namespace tovrel::testing
