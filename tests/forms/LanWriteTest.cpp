// The single-parameter writes over the LAN, from the click to the verdict,
// through the real windows against the emulated converter on loopback.
#include <QCheckBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/Bytes.h"
#include "support/LanFormsFixture.h"

using namespace tovrel;
using tovrel::test::Bytes;
using tovrel::test::ByteVec;
using tovrel::test::Hex;
using tovrel::test::SameBytes;

namespace {

constexpr int kWaitMs = 10000;  // generous: the evaluation alone takes 500 ms

const QString kIdle = QStringLiteral("Ожидание");

class LanWrites : public tovrel::testing::LanFormsTest {};

}  // namespace

TEST_F(LanWrites, EachSaveButtonSendsItsRequestAndReportsTheEcho)
{
    const std::vector<std::pair<const char*, ByteVec>> cases = {
        {"BMemoGate", Bytes("\xBA"
                            "00G192168000001\xFFV        \xFF")},
        {"BMemoMask", Bytes("\xBA"
                            "00M255255255000\xFFV        \xFF")},
        {"BMemoClk", Bytes("\xBA"
                           "00C127000000001\xFFV        \xFF")},
        {"BMemoSvr", Bytes("\xBA"
                           "00S129006015028\xFFV        \xFF")},
        {"BMemoCor", Bytes("\xBB"
                           "00T+00\xFFV        \xFF")},
        {"BMemoSync", Bytes("\xBB"
                            "00N03600\xFFV        \xFF")},
        {"BMemoDCF", Bytes("\xBB"
                           "00D43200\xFFV        \xFF")},
        {"BMemoTZ", Bytes("\xBB"
                          "00Z+00\xFFV        \xFF")},
    };
    std::size_t sent = 0;
    for (const auto& [button, request] : cases) {
        SCOPED_TRACE(button);
        Click(button);
        const QString verdict = AwaitVerdict(++sent);
        EXPECT_TRUE(SameBytes(LastRequest(), request));
        EXPECT_EQ(verdict, QStringLiteral("Успешная передача: передано %1 байт").arg(request.size()));
    }
    EXPECT_TRUE(notifier.Entries().empty());
    // Two seconds after the last verdict the panel is idle again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return mainWin.StatusText(1) == kIdle; }, kWaitMs));
}

TEST_F(LanWrites, UncheckedStorageWritesEveryParameterVolatile)
{
    Find<QCheckBox>(mainWin, "CBeeSave")->setChecked(false);
    std::size_t sent = 0;
    for (const auto& param : commands::kParamWrites) {
        SCOPED_TRACE(param.button);
        Click(param.button);
        AwaitVerdict(++sent);
        ASSERT_FALSE(LastRequest().empty());
        EXPECT_EQ(LastRequest()[0], 0xB0);
    }
    // The converter took them for this power-on only.
    EXPECT_NE(m_emulator.CurrentParameters(), m_emulator.StoredParameters());
}

TEST_F(LanWrites, RefusedPasswordIsReportedAndBoxed)
{
    m_emulator.SetMisbehaviour({.refusePassword = true});
    Click("BMemoTZ");
    EXPECT_EQ(AwaitVerdict(1), QStringLiteral("Ошибка записи: пароль не верен!"));
    EXPECT_EQ(notifier.Messages(), QStringList{QStringLiteral("Введите действующий пароль")});
}

TEST_F(LanWrites, ASilentConverterOrAStrangerGivesNoReply)
{
    const std::vector<std::pair<const char*, emulator::Misbehaviour>> cases = {
        {"silent", {.silent = true}},
        {"reply from another address", {.wrongSource = true}},
        {"reply too large for the buffer", {.oversize = 1100}},
    };
    std::size_t sent = 0;
    for (const auto& [legend, misbehaviour] : cases) {
        SCOPED_TRACE(legend);
        notifier.Clear();
        m_emulator.SetMisbehaviour(misbehaviour);
        Click("BMemoGate");
        EXPECT_EQ(AwaitVerdict(++sent), QStringLiteral("Ошибка передачи данных"));
        EXPECT_EQ(notifier.Messages(), QStringList{QStringLiteral("Нет ответа")});
    }
}

TEST_F(LanWrites, ConverterAddressWriteMovesTheLanDialog)
{
    // Leading zeros as a read-all leaves them; the new address is another
    // loopback one, where nothing answers, so nothing leaves the machine.
    SetGroups("Eclk", {"127", "000", "0", "02"});
    Click("BMemoClk");
    EXPECT_EQ(lanDlg.AddressText(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(mainWin.StatusText(0), QStringLiteral("IP-адрес:127.0.0.2 порт:%1").arg(m_emulator.UdpPort()));
    // The echo from the old address still passes the sender check.
    EXPECT_EQ(AwaitVerdict(1), QStringLiteral("Успешная передача: передано 27 байт"));
    EXPECT_TRUE(SameBytes(LastRequest(), Bytes("\xBA"
                                            "00C127000000002\xFFV        \xFF")));
}

// The converter shows its addresses zero-padded; typed so into the LAN
// dialog, the groups are decimal ("010" is ten, not octal eight), and the
// status panel shows the address the requests go to.
TEST_F(LanWrites, AZeroPaddedAddressIsDecimal)
{
    emulator::Emulator tenth;
    QString error;
    ASSERT_TRUE(tenth.StartUdp(QHostAddress(QStringLiteral("127.0.0.10")), 0, &error)) << error.toStdString();
    lanDlg.SetAddressText(QStringLiteral("127.000.000.010"));
    lanDlg.SetPortText(QString::number(tenth.UdpPort()));
    lanDlg.OKBtnClick();
    EXPECT_EQ(mainWin.StatusText(0), QStringLiteral("IP-адрес:127.0.0.10 порт:%1").arg(tenth.UdpPort()));
    notifier.Clear();

    Click("BMemoTZ");
    EXPECT_TRUE(QTest::qWaitFor([&] { return tenth.Requests().size() == 1; }, kWaitMs));
    EXPECT_EQ(AwaitEvaluation(kWaitMs), QStringLiteral("Успешная передача: передано 18 байт"));
    EXPECT_TRUE(notifier.Entries().empty());
    EXPECT_TRUE(m_emulator.Requests().empty());
}

TEST_F(LanWrites, APortTextThatIsNoNumberEndsTheCommand)
{
    lanDlg.SetPortText(QStringLiteral("8O"));
    Click("BMemoGate");
    EXPECT_EQ(notifier.Exceptions(), QStringList{QStringLiteral("'8O' is not a valid integer value.")});
    EXPECT_FALSE(mainWin.findChild<QTimer*>("Timer1")->isActive());
    EXPECT_EQ(mainWin.StatusText(1), QStringLiteral("Состояние отправки данных"));

    // The next good request is the first the converter sees.
    lanDlg.SetPortText(QString::number(m_emulator.UdpPort()));
    Click("BMemoTZ");
    AwaitVerdict(1);
    ASSERT_EQ(m_emulator.Requests().size(), 1u);
    EXPECT_EQ(LastRequest()[3], 'Z');
}

TEST_F(LanWrites, AnUnresolvableAddressAsksForAnotherOne)
{
    // An empty address is refused before any lookup, so nothing leaves the machine.
    lanDlg.SetAddressText(QString());

    notifier.QueueAnswer(QStringLiteral("127.0.0.1"));
    Click("BMemoGate");
    EXPECT_EQ(AwaitVerdict(1), QStringLiteral("Успешная передача: передано 27 байт"));
    ASSERT_FALSE(notifier.Entries().empty());
    EXPECT_EQ(notifier.Entries().front().kind, tovrel::testing::RecordingNotifier::Kind::Prompt);
    EXPECT_EQ(notifier.Entries().front().text, QStringLiteral("Введите правильный IP-адрес: "));
    EXPECT_TRUE(lanDlg.AddressText().isEmpty());  // the answer went to the UDP layer only

    // Cancelled: the command ends with the UDP layer's error, nothing is sent.
    notifier.Clear();
    Click("BMemoGate");
    ASSERT_EQ(notifier.Exceptions().size(), 1);
    EXPECT_TRUE(notifier.Exceptions().front().startsWith(QStringLiteral("Не удалось определить адрес")));
    EXPECT_FALSE(mainWin.findChild<QTimer*>("Timer1")->isActive());
    EXPECT_EQ(m_emulator.Requests().size(), 1u);
}
