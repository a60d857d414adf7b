// «Журнал обмена» against the emulator on loopback: a write's request and
// echo with the password hidden, the verdict line, copy and save, and the
// log under a flood of junk on port 6869 (bounded, the window answering).

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QRegularExpression>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "forms/ExchangeLog.h"
#include "support/LanFormsFixture.h"

namespace tovrel::testing {
namespace {

const char* const kPassword = "Qw7!zP3x";

class FormsExchangeLog : public LanFormsTest {
protected:
    FormsExchangeLog() : LanFormsTest(kPassword) {}

    void SetUp() override
    {
        LanFormsTest::SetUp();
        Find<QLineEdit>(lanDlg, "Epass")->setText(QString::fromLatin1(kPassword));
        lanDlg.OKBtnClick();
        notifier.Clear();
        Find<QAction>(mainWin, "ShowExchangeLog")->trigger();
        ASSERT_TRUE(Window().isVisible());
    }

    forms::ExchangeLogWindow& Window() { return mainWin.ExchangeLogWin(); }
    forms::ExchangeLog& Log() { return Window().Log(); }

    QStringList Lines()
    {
        Log().Flush();
        return Log().AllLines();
    }

    static bool HoldsPassword(const QString& text) { return text.contains(QString::fromLatin1(kPassword)); }
};

TEST_F(FormsExchangeLog, AWriteShowsItsRequestEchoAndVerdictWithThePasswordHidden)
{
    Click("BMemoTZ");
    const QString verdict = AwaitVerdict(1);
    const QString port = QString::number(m_emulator.UdpPort());
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 3) << lines.join("\n").toStdString();

    // Request, echo, verdict, newest at the bottom. The trailer's eight
    // characters are stars in hex and beside it.
    const QString hidden = QStringLiteral("56 ** ** ** ** ** ** ** ** ff");
    EXPECT_TRUE(lines[0].contains(QStringLiteral("→  LAN  127.0.0.1:%1  18 байт  bb 30 30 5a 2b 30 30 ff ").arg(port)))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(hidden)) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("|.00Z+00.V********.|"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("←  LAN  127.0.0.1:%1  18 байт  a0 30 30 5a").arg(port)))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(hidden)) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("══  ") + verdict)) << lines[2].toStdString();
    EXPECT_TRUE(verdict.startsWith(QStringLiteral("Успешная передача"))) << verdict.toStdString();
    // Times to the millisecond.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  ")).match(lines[0]).hasMatch());
    for (const QString& line : lines)
        EXPECT_FALSE(HoldsPassword(line)) << "a line holds the password";

    // A password change carries the new password behind its 'P': hidden too.
    // Copy (select all, Ctrl+C) and «Сохранить…» give the same lines.
    auto* view = Find<QListView>(Window(), "LVframes");
    view->selectAll();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_EQ(copied, lines.join('\n') + '\n');

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("log.txt");
    notifier.QueueFile(path);
    QTest::mouseClick(Find<QPushButton>(Window(), "BSave"), Qt::LeftButton);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_EQ(QString::fromUtf8(text), lines.join('\n') + '\n');
    EXPECT_FALSE(text.contains(kPassword));

    QTest::mouseClick(Find<QPushButton>(Window(), "BClear"), Qt::LeftButton);
    EXPECT_TRUE(Lines().isEmpty());
}

TEST_F(FormsExchangeLog, APasswordChangeHidesTheNewPasswordBothWays)
{
    const char* const fresh = "N3w#pass";
    auto* change = Find<QCheckBox>(mainWin, "CBchgPass");
    change->setChecked(true);
    Find<QLineEdit>(mainWin, "EnewPass")->setText(QString::fromLatin1(fresh));
    Find<QLineEdit>(mainWin, "EconfPass")->setText(QString::fromLatin1(fresh));
    Click("BchgPass");
    AwaitVerdict(1);
    const QStringList lines = Lines();
    ASSERT_GE(lines.size(), 2) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("|.00P********.V********.|"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("|.00P********.V********.|"))) << lines[1].toStdString();
    for (const QString& line : lines) {
        EXPECT_FALSE(HoldsPassword(line));
        EXPECT_FALSE(line.contains(QString::fromLatin1(fresh)));
    }
}

TEST_F(FormsExchangeLog, AJunkFloodStaysBoundedAndTheWindowAnswers)
{
    // One exchange first: from then on 127.0.0.1 is the converter, and its
    // junk is listed; a stranger on 127.0.0.2 is only counted.
    Click("BMemoTZ");
    AwaitVerdict(1);

    QUdpSocket fromConverter;
    QUdpSocket stranger;
    ASSERT_TRUE(fromConverter.bind(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const QByteArray junk("\x13\x37junk\xA0\x30", 8);
    constexpr std::size_t kListed = forms::ExchangeLog::kMaxLines + 2000;
    std::size_t sent = 0;
    std::uint64_t strangers = 0;
    // In bursts the socket's queue can hold, the event loop turning between.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < 100; ++i) {
                fromConverter.writeDatagram(junk, QHostAddress::LocalHost, kLocalUdpPort);
                ++sent;
            }
            for (int i = 0; i < 20; ++i)
                strangers += stranger.writeDatagram(junk, QHostAddress::LocalHost, kLocalUdpPort) > 0;
            Log().Flush();
            EXPECT_LE(static_cast<std::size_t>(Log().rowCount()), forms::ExchangeLog::kMaxLines);
            return sent >= kListed && Log().LineCount() == forms::ExchangeLog::kMaxLines;
        },
        120000))
        << "lines: " << Log().LineCount();

    // The window answers a click in the flood: the write goes out and is judged.
    const std::size_t before = m_emulator.Requests().size();
    Click("BMemoSync");
    const QString verdict = AwaitVerdict(before + 1);
    EXPECT_FALSE(verdict.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Log().ForeignCount() > 0; }, 10000));
    Log().Flush();
    EXPECT_EQ(Log().LineCount(), forms::ExchangeLog::kMaxLines);
    EXPECT_EQ(static_cast<std::size_t>(Log().rowCount()), forms::ExchangeLog::kMaxLines);
    EXPECT_TRUE(Find<QLabel>(Window(), "LForeign")->text().contains(QString::number(Log().ForeignCount())));
    const QStringList lines = Log().AllLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const QString& l) { return l.contains(QStringLiteral("Датаграммы других отправителей")); }));
    EXPECT_LE(static_cast<std::uint64_t>(Log().ForeignCount()), strangers);
}

}  // namespace
}  // namespace tovrel::testing
