// The main window from the keyboard: Ctrl+Q (from the exchange log too), Ctrl+O, Ctrl+S, the mnemonics
// of the command and dialog buttons, Tab along each row, and Enter in a
// field sending nothing. Against the emulator on loopback, so that a frame
// sent by mistake would show.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>

#include "forms/ExchangeLog.h"
#include "support/LanFormsFixture.h"

namespace tovrel::testing {
namespace {

class FormsKeyboard : public LanFormsTest {
protected:
    void SetUp() override
    {
        LanFormsTest::SetUp();
        mainWin.show();
        mainWin.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWin));
    }

    // The named control that holds the focus (an editable box's edit counts as the box).
    static QString Focused()
    {
        QWidget* w = QApplication::focusWidget();
        if (w != nullptr && w->objectName().isEmpty() && qobject_cast<QComboBox*>(w->parentWidget()))
            w = w->parentWidget();
        return w ? w->objectName() : QString();
    }

    // A key as the keyboard gives it; a Cyrillic letter too, which
    // QTest::keyClick cannot spell.
    void Press(QKeyCombination key)
    {
        QWidget* to = QApplication::focusWidget();
        const QString text = key.key() < Qt::Key_Escape ? QString(QChar(char16_t(key.key()))).toLower() : QString();
        QTest::sendKeyEvent(QTest::Press, to, key.key(), text, key.keyboardModifiers());
        if (QApplication::focusWidget() == to)
            QTest::sendKeyEvent(QTest::Release, to, key.key(), text, key.keyboardModifiers());
    }
};

TEST_F(FormsKeyboard, TabFollowsEachRowFieldsThenItsSaveButton)
{
    const QStringList order = {
        "Egate1", "Egate2", "Egate3", "Egate4", "BMemoGate", "Emask1", "Emask2", "Emask3", "Emask4", "BMemoMask",
        "Eclk1",  "Eclk2",  "Eclk3",  "Eclk4",  "BMemoClk",  "Esvr1",  "Esvr2",  "Esvr3",  "Esvr4",  "BMemoSvr",
        "CBSecErr", "BMemoCor", "Esync", "BMemoSync", "Edcf", "BMemoDCF", "CBTzone", "BMemoTZ", "BRdAll", "BWrAll",
        "BSetDef",
    };
    Find<QLineEdit>(mainWin, "Egate1")->setFocus(Qt::TabFocusReason);
    QStringList visited = {Focused()};
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << Focused();
    }
    // The password controls are disabled and skipped at start.
    EXPECT_EQ(visited, order);
}

TEST_F(FormsKeyboard, EnterInAFieldOrOnAButtonSendsNothing)
{
    for (QLineEdit* edit : mainWin.findChildren<QLineEdit*>()) {
        if (!edit->isEnabled() || !edit->isVisible())
            continue;
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Enter);
    }
    for (QPushButton* button : mainWin.findChildren<QPushButton*>()) {
        if (!button->isEnabled() || !button->isVisible())
            continue;
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
    }
    QTest::qWait(100);
    EXPECT_EQ(state.TxTotal, 0u) << "a frame was built";
    EXPECT_TRUE(m_emulator.Requests().empty()) << "a frame was sent";
    EXPECT_EQ(Find<QComboBox>(mainWin, "CBTzone")->count(), 26) << "Enter added an item";
    EXPECT_EQ(Find<QComboBox>(mainWin, "CBSecErr")->count(), 200) << "Enter added an item";
    EXPECT_TRUE(notifier.Entries().empty());
}

TEST_F(FormsKeyboard, MnemonicsAreDistinctAndAMnemonicWrites)
{
    // Every mnemonic of the window is one keystroke for one thing.
    QSet<QKeyCombination> seen;
    for (const char* name : {"BRdAll", "BWrAll", "BSetDef", "BchgPass"}) {
        auto* button = Find<QPushButton>(mainWin, name);
        const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
        ASSERT_FALSE(mnemonic.isEmpty()) << name;
        EXPECT_FALSE(seen.contains(mnemonic[0])) << name;
        seen.insert(mnemonic[0]);
    }
    for (const char* menu : {"MMFile", "MMSetup", "MMView"}) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(Find<QMenu>(mainWin, menu)->title());
        ASSERT_FALSE(mnemonic.isEmpty()) << menu;
        EXPECT_FALSE(seen.contains(mnemonic[0])) << menu;
        seen.insert(mnemonic[0]);
    }
    for (QDialog* dialog : {static_cast<QDialog*>(&lanDlg), static_cast<QDialog*>(&comDlg)})
        for (const char* name : {"OKBtn", "CancelBtn"})
            EXPECT_FALSE(QKeySequence::mnemonic(Find<QPushButton>(*dialog, name)->text()).isEmpty()) << name;

    // Alt and the letter of «Считать все параметры» reads the converter.
    Find<QLineEdit>(mainWin, "Esync")->setFocus();
    Press(QKeySequence::mnemonic(Find<QPushButton>(mainWin, "BRdAll")->text())[0]);
    AwaitVerdict(1);
    ASSERT_EQ(m_emulator.Requests().size(), 1u);
    EXPECT_EQ(m_emulator.Requests()[0].bytes, test::Bytes("\xA0" "00A\xFF"));
}

TEST_F(FormsKeyboard, CtrlOAndCtrlSAskForAProfileAndCtrlQLeaves)
{
    Find<QLineEdit>(mainWin, "Egate1")->setFocus();
    Press(Qt::CTRL | Qt::Key_O);
    Press(Qt::CTRL | Qt::Key_S);
    ASSERT_EQ(notifier.Entries().size(), 2u);
    EXPECT_EQ(notifier.Entries()[0].kind, RecordingNotifier::Kind::File);
    EXPECT_EQ(notifier.Entries()[0].text, QStringLiteral("Открыть профиль"));
    EXPECT_EQ(notifier.Entries()[1].text, QStringLiteral("Сохранить профиль"));

    Press(Qt::CTRL | Qt::Key_Q);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mainWin.isVisible(); }, 5000));
    EXPECT_TRUE(m_emulator.Requests().empty());
}

TEST_F(FormsKeyboard, CtrlQLeavesFromTheExchangeLogWindowToo)
{
    mainWin.ShowExchangeLogClick();
    auto& log = mainWin.ExchangeLogWin();
    log.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&log));
    // Within the log: its list holds the focus.
    Find<QWidget>(log, "LVframes")->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return QApplication::focusWidget() != nullptr && QApplication::focusWidget()->window() == &log;
    }, 5000));
    Press(Qt::CTRL | Qt::Key_Q);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mainWin.isVisible(); }, 5000));
    log.close();
}

}  // namespace
}  // namespace tovrel::testing
