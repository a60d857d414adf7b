// The eight single writes over the serial line, from the click to the
// verdict, through the real windows against the emulator on a pty.

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <functional>
#include <optional>
#include <vector>

#include "SerialFixture.h"
#include "support/Bytes.h"

using namespace tovrel;
using tovrel::test::Bytes;
using tovrel::test::ByteVec;
using tovrel::test::SameBytes;
using tovrel::testing::SerialFormsTest;

namespace {

class SerialWrites : public SerialFormsTest {
protected:
    ByteVec LastRequest() const
    {
        const auto requests = emu.Requests();
        return requests.empty() ? ByteVec{} : requests.back().bytes;
    }
};

TEST_F(SerialWrites, EachSaveButtonSendsItsFrameAndReportsTheEcho)
{
    ConnectOverSerial();
    // No password trailer on the serial line.
    const std::vector<std::pair<const char*, ByteVec>> cases = {
        {"BMemoGate", Bytes("\xBA" "00G192168000001\xFF")},
        {"BMemoMask", Bytes("\xBA" "00M255255255000\xFF")},
        {"BMemoClk", Bytes("\xBA" "00C192168000060\xFF")},
        {"BMemoSvr", Bytes("\xBA" "00S129006015028\xFF")},
        {"BMemoCor", Bytes("\xBB" "00T+00\xFF")},
        {"BMemoSync", Bytes("\xBB" "00N03600\xFF")},
        {"BMemoDCF", Bytes("\xBB" "00D43200\xFF")},
        {"BMemoTZ", Bytes("\xBB" "00Z+00\xFF")},
    };
    std::size_t sent = 0;
    for (const auto& [button, request] : cases) {
        SCOPED_TRACE(button);
        Click(button);  // returns after the blocking wait
        EXPECT_EQ(emu.Requests().size(), ++sent);
        EXPECT_TRUE(SameBytes(LastRequest(), request));
        EXPECT_EQ(AwaitVerdict(), QStringLiteral("Успешная передача: передано %1 байт").arg(request.size()));
    }
    EXPECT_TRUE(notifier.Entries().empty()) << notifier.Messages().join(" | ").toStdString();
}

TEST_F(SerialWrites, ASilentConverterGivesNoReplyThenTheTransferError)
{
    ConnectOverSerial();
    emu.SetMisbehaviour({.silent = true});
    Click("BMemoGate");
    EXPECT_EQ(notifier.Messages(), QStringList{QStringLiteral("Нет ответа")});
    EXPECT_EQ(AwaitVerdict(), QStringLiteral("Ошибка передачи: передано 17 байт, принято 0 байт"));
}

// Counts the paint events a widget gets while `counting` holds.
class PaintCounter final : public QObject {
public:
    PaintCounter(QWidget& widget, std::function<bool()> counting) : m_widget(widget), m_counting(std::move(counting))
    {
        widget.installEventFilter(this);
    }
    ~PaintCounter() override { m_widget.removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_widget && event->type() == QEvent::Paint && m_counting())
            ++paints;
        return false;
    }

private:
    QWidget& m_widget;
    std::function<bool()> m_counting;
};

TEST_F(SerialWrites, TheWindowIsDrawnWhenTheWaitEndsBeforeTheHandlerReturns)
{
    // The blocked window handled nothing during the wait; it must be drawn
    // before the click's handler returns to the event loop, not after.
    ConnectOverSerial();
    mainWin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWin));
    QTest::qWait(50);  // let pending paints go by
    emu.SetMisbehaviour({.silent = true});
    // The wait has ended once it has shown its box.
    PaintCounter counter(mainWin, [&] { return !notifier.Messages().isEmpty(); });
    // click() runs the handler at once and turns no event loop.
    Find<QPushButton>(mainWin, "BMemoGate")->click();
    EXPECT_EQ(notifier.Messages(), QStringList{QStringLiteral("Нет ответа")});
    EXPECT_GE(counter.paints, 1) << "no paint between the end of the wait and the return to the event loop";
}

// While the window waits on the line it shows that it is busy: the wait
// cursor, and «Ожидание ответа…» in panel 1, drawn at once; both go back
// when the wait ends, however it ends. A box of the wait has the ordinary
// cursor.
TEST_F(SerialWrites, TheWindowIsBusyWhileItWaitsOnTheLine)
{
    ConnectOverSerial();
    mainWin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWin));
    auto* panel1 = Find<QLabel>(mainWin, "StatusPanel1");
    struct Seen {
        QString panel;
        std::optional<Qt::CursorShape> cursor;
    };
    const auto now = [&] {
        const QCursor* c = QApplication::overrideCursor();
        return Seen{panel1->text(), c ? std::optional(c->shape()) : std::nullopt};
    };
    std::vector<Seen> painted;
    class Filter final : public QObject {
    public:
        explicit Filter(std::function<void()> onPaint) : m_onPaint(std::move(onPaint)) {}

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                m_onPaint();
            return false;
        }

    private:
        std::function<void()> m_onPaint;
    } filter([&] { painted.push_back(now()); });
    panel1->installEventFilter(&filter);

    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "no answer" : "the echo");
        QTest::qWait(50);  // let pending paints go by
        emu.SetMisbehaviour({.silent = silent});
        mainWin.SetStatusPanel(1, QStringLiteral("Ожидание"));
        notifier.Clear();
        painted.clear();
        std::optional<Seen> atTheBox;
        notifier.WhileNextOpen(tovrel::testing::RecordingNotifier::Kind::Message, [&] { atTheBox = now(); });
        Find<QPushButton>(mainWin, "BMemoTZ")->click();  // returns after the wait

        ASSERT_FALSE(painted.empty());
        EXPECT_EQ(painted.front().panel, QStringLiteral("Ожидание ответа…"));
        EXPECT_EQ(painted.front().cursor, std::optional(Qt::WaitCursor));
        if (silent) {
            ASSERT_TRUE(atTheBox);
            EXPECT_EQ(notifier.Messages(), QStringList{QStringLiteral("Нет ответа")});
            EXPECT_EQ(atTheBox->panel, QStringLiteral("Ожидание ответа…"));
            EXPECT_EQ(atTheBox->cursor, std::optional(Qt::ArrowCursor));
        } else {
            EXPECT_TRUE(notifier.Entries().empty());
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(panel1->text(), QStringLiteral("Ожидание"));
        AwaitVerdict();
    }
    panel1->removeEventFilter(&filter);
}

TEST_F(SerialWrites, NoiseBeforeTheEchoIsDropped)
{
    ConnectOverSerial();
    emu.SetMisbehaviour({.noise = 5});
    Click("BMemoTZ");
    EXPECT_TRUE(notifier.Entries().empty());
    EXPECT_EQ(AwaitVerdict(), QStringLiteral("Успешная передача: передано 8 байт"));
}

TEST_F(SerialWrites, AStreamOfBytesWithoutAFrameEndsTheWait)
{
    ConnectOverSerial();
    emu.SetMisbehaviour({.junk = 1024});
    Click("BMemoTZ");
    EXPECT_EQ(notifier.Messages(), QStringList{QStringLiteral("Ошибка приёма")});
    EXPECT_EQ(AwaitVerdict(), QStringLiteral("Ошибка передачи: передано 8 байт, принято 0 байт"));
}

TEST_F(SerialWrites, AfterLeavingTheDialogTheWriteFailsUntilThePortIsOpened)
{
    comDlg.show();
    TypePort(emu.PtyPath());
    ClickOk();
    comDlg.reject();
    notifier.Clear();
    Click("BMemoTZ");
    EXPECT_EQ(notifier.Messages(), QStringList{QStringLiteral("Ошибка передачи")});
    EXPECT_TRUE(emu.Requests().empty());
}

}  // namespace
