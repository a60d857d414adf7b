// The main window's own logic: the range clamp, the storage warnings, the
// menu commands, the speed-button group, the password-group controls, and
// what the link reads from it and writes into it.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <chrono>
#include <stdexcept>

#include "forms/Controls.h"
#include "support/FormsFixture.h"

namespace tovrel::testing {
namespace {

using namespace std::chrono_literals;
using FormsMainWindow = FormsTest;

// Runs eleven typed values on two fields with two ways of finishing, 44 runs in all. The clamp to
// 60..43200 belongs to the end of the edit, so the text is checked twice: after each key, where it
// must be just what was typed, and again after Enter or the loss of focus.
TEST_F(FormsMainWindow, PeriodFieldsClampToTheirRangeWhenTheEditIsFinished)
{
    struct Case {
        const char* legend;
        const char* typed;
        const char* shown;
        const char* error;  // the exception display, or nullptr
    };
    // Text that is in range stays as typed and is not reformatted: "00060" is 60 and keeps its
    // zeros, "$100" is hexadecimal for 256 and stays as it is. "-1" read as unsigned is a huge
    // number, so it lands on the upper bound 43200 and not on 60. Text that is no integer is left
    // alone and reported instead.
    const Case cases[] = {
        {"below the range", "5", "60", nullptr},
        {"above the range", "99999", "43200", nullptr},
        {"negative counts as above (unsigned)", "-1", "43200", nullptr},
        {"leading zeros kept", "00060", "00060", nullptr},
        {"lower bound kept", "60", "60", nullptr},
        {"upper bound kept", "43200", "43200", nullptr},
        {"hexadecimal in range kept", "$100", "$100", nullptr},
        {"typed into an empty field, no clamp on the way", "120", "120", nullptr},
        {"empty: error, text left", "", "", "'' is not a valid integer value."},
        {"lone sign: error, text left", "-", "-", "'-' is not a valid integer value."},
        {"letters: error, text left", "1a", "1a", "'1a' is not a valid integer value."},
    };
    // Qt gives keyboard focus to widgets of the active window. Without the activation, setFocus()
    // below would send no focus-out to the edit, and the runs that finish by leaving the field
    // would test nothing.
    mainWin.show();
    QApplication::setActiveWindow(&mainWin);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWin));
    // A place for the focus to go that is neither of the two fields under test, so that leaving
    // one does not enter the other.
    auto* elsewhere = Find<QLineEdit>(mainWin, "Egate1");
    for (const char* field : {"Esync", "Edcf"}) {
        auto* edit = Find<QLineEdit>(mainWin, field);
        ASSERT_NE(edit, nullptr);
        for (const bool byFocus : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(field) + (byFocus ? ", focus leaving: " : ", Enter: ") + c.legend);
                // The previous case may have left "", "-" or "1a" behind, so each run starts again
                // from a value in range. The notifier is cleared after the focus change, so that
                // whatever the setup records does not count against the case.
                edit->setText(QStringLiteral("3600"));
                edit->setFocus();
                notifier.Clear();
                // The operator empties the field and types, character by
                // character: nothing is rewritten and no box appears meanwhile.
                edit->selectAll();
                // With everything selected, one Backspace empties the field. The case that types
                // "" sends no further key and is finished from this state.
                QTest::keyClick(edit, Qt::Key_Backspace);
                std::string sofar;
                // Half-typed values are often out of range themselves: on the way to "43200" the
                // field holds "4" and then "43", both fitting differently than the end value. A
                // clamp on each change would turn the "4" into "60" and spoil the rest.
                for (const char ch : std::string(c.typed)) {
                    QTest::keyClick(edit, ch);
                    sofar.push_back(ch);
                    EXPECT_EQ(edit->text(), QString::fromLatin1(sofar.c_str()));
                }
                EXPECT_TRUE(notifier.Entries().empty());
                // Then finishes the edit.
                if (byFocus)
                    elsewhere->setFocus();
                else
                    QTest::keyClick(edit, Qt::Key_Return);
                EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
                // A clamp is silent, so both lists must be empty for it. Text that is no integer
                // must appear once among the exceptions and not among the plain messages.
                const QStringList expected = c.error ? QStringList{QString::fromLatin1(c.error)} : QStringList{};
                EXPECT_EQ(notifier.Exceptions(), expected);
                EXPECT_TRUE(notifier.Messages().isEmpty());
            }
        }
    }
}

// The same rule from the other side: deleting from a valid period passes through "36" and "3",
// both under 60, and through the empty text, and none of them may be corrected or reported while
// the edit goes on.
TEST_F(FormsMainWindow, BackspacingThroughAPeriodLeavesTheTyping)
{
    auto* edit = Find<QLineEdit>(mainWin, "Esync");
    edit->setText(QStringLiteral("3600"));
    // The cursor stands behind the last digit of "3600", so each Backspace takes one digit from
    // the right and the fourth leaves the field empty.
    edit->setCursorPosition(4);
    notifier.Clear();
    for (const char* left : {"360", "36", "3", ""}) {
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(edit->text(), QString::fromLatin1(left));
    }
    QTest::keyClicks(edit, QStringLiteral("7200"));
    EXPECT_EQ(edit->text(), QStringLiteral("7200"));
    EXPECT_TRUE(notifier.Entries().empty());
}

TEST_F(FormsMainWindow, StorageBoxWarnsOnTheOperatorsClicksOnly)
{
    auto* box = Find<QCheckBox>(mainWin, "CBeeSave");
    // The box starts ticked, so the first click clears it and the second ticks it again. The
    // messages below are expected in that order: the loss of changes at power-off for clearing,
    // the loss of the earlier settings for ticking.
    box->click();
    EXPECT_FALSE(box->isChecked());
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(notifier.Messages(),
              (QStringList{QStringLiteral("\t\t  ВНИМАНИЕ!\n\n\tВсе изменения будут потеряны\nпосле выключения "
                                          "питания преобразователя"),
                           QStringLiteral("\t\t  ВНИМАНИЕ!\n\nВсе предыдущие установки будут потеряны")}));
    EXPECT_TRUE(mainWin.StoreInEeprom());

    notifier.Clear();
    // setChecked() emits toggled() but not clicked(). A warning tied to the state change instead
    // of the click would show up here, while StoreInEeprom() must still follow the box.
    box->setChecked(false);
    EXPECT_TRUE(notifier.Entries().empty());
    EXPECT_FALSE(mainWin.StoreInEeprom());
}

TEST_F(FormsMainWindow, MenuItemsOpenTheirDialogsWithoutMovingTheMarks)
{
    auto* setPort = Find<QAction>(mainWin, "SetPort");
    auto* setLan = Find<QAction>(mainWin, "SetLAN");
    // The LAN item carries the mark at the start and the port item does not. Triggering a
    // checkable QAction flips its mark by itself, so the window has to put it back, and the marks
    // are checked after each dialog. SetPort comes twice to show that a dialog opens again after
    // the others.
    const std::pair<const char*, QDialog*> items[] = {
        {"SetPort", &comDlg}, {"SetLAN", &lanDlg}, {"About", &aboutBox}, {"SetPort", &comDlg}};
    for (const auto& [name, dialog] : items) {
        EXPECT_EQ(TriggerAndLeave(*Find<QAction>(mainWin, name)), dialog) << name;
        EXPECT_FALSE(dialog->isVisible()) << name;
        EXPECT_FALSE(setPort->isChecked()) << name;
        EXPECT_TRUE(setLan->isChecked()) << name;
    }

    // With the serial channel marked, too.
    mainWin.SetChannelMark(Channel::Lan, false);
    // The marks are now the other way round, which tells a window that restores the current
    // channel from one that simply sets the LAN mark after each dialog.
    mainWin.SetChannelMark(Channel::Serial, true);
    EXPECT_EQ(TriggerAndLeave(*setLan), &lanDlg);
    EXPECT_EQ(TriggerAndLeave(*setPort), &comDlg);
    EXPECT_TRUE(setPort->isChecked());
    EXPECT_FALSE(setLan->isChecked());
    EXPECT_EQ(mainWin.SelectedChannel(), Channel::Serial);
    EXPECT_TRUE(notifier.Entries().empty());
}

TEST_F(FormsMainWindow, DialogsKeepTheirTextsBetweenShowings)
{
    // The text is set before the dialog opens and read after it has closed, both from the edit and
    // through LanAddressText(), so neither opening nor leaving may refill the field.
    auto* address = Find<QLineEdit>(lanDlg, "Eaddr");
    address->setText(QStringLiteral("10.0.0.7"));
    EXPECT_EQ(TriggerAndLeave(*Find<QAction>(mainWin, "SetLAN")), &lanDlg);
    EXPECT_EQ(address->text(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(mainWin.LanAddressText(), "10.0.0.7");
}

TEST_F(FormsMainWindow, SpeedButtonsReleaseEachOtherAndMayBothBeUp)
{
    // click() does nothing on a disabled button, so the steps below need the pair enabled first.
    mainWin.SetPortButtonsEnabled(true);
    auto* open = Find<QToolButton>(mainWin, "SBOpenPort");
    auto* close = Find<QToolButton>(mainWin, "SBClosePort");
    // The button to press and the state both buttons must have afterwards.
    struct Step {
        QToolButton* pressed;
        bool openDown;
        bool closeDown;
    };
    // The steps build on each other: each starts from the state the one before it left, so they
    // cannot be reordered or dropped singly. The last one leaves both buttons up, which the checks
    // after the loop rely on.
    const Step steps[] = {
        {open, true, false},    // pressing one releases the other
        {open, false, false},   // pressing the pressed one releases it
        {close, false, true},
        {open, true, false},
        {close, false, true},
        {close, false, false},
    };
    int n = 0;
    for (const Step& s : steps) {
        s.pressed->click();
        EXPECT_EQ(open->isChecked(), s.openDown) << "step " << n;
        EXPECT_EQ(close->isChecked(), s.closeDown) << "step " << n;
        ++n;
    }
    // Both buttons are up at this point, and disabling them must leave them so.
    mainWin.SetPortButtonsEnabled(false);
    EXPECT_FALSE(open->isEnabled());
    EXPECT_FALSE(close->isEnabled());
    EXPECT_FALSE(close->isChecked()) << "enabling never presses or releases";
}

// Follows one password change from offer to withdrawal. OfferPasswordChange() governs the check
// box, the check box governs the two edits and the button, and withdrawing the offer has to undo
// both levels.
TEST_F(FormsMainWindow, PasswordGroupFollowsItsCheckBoxAndClicksEmptyTheEdits)
{
    auto* box = Find<QCheckBox>(mainWin, "CBchgPass");
    auto* newPass = Find<QLineEdit>(mainWin, "EnewPass");
    auto* confPass = Find<QLineEdit>(mainWin, "EconfPass");
    auto* change = Find<QPushButton>(mainWin, "BchgPass");

    mainWin.OfferPasswordChange(true);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(newPass->isEnabled()) << "offering unlocks only the check box";

    box->click();
    // The casts give the braced list a single element type. Two QLineEdit pointers and a
    // QPushButton pointer would not deduce one.
    for (QWidget* w : {static_cast<QWidget*>(newPass), static_cast<QWidget*>(confPass), static_cast<QWidget*>(change)})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();

    // Texts survive a lock and unlock; a click into an edit empties it.
    newPass->setText(QStringLiteral("x1y2"));
    confPass->setText(QStringLiteral("x1y2"));
    // This click unticks the box and locks the edits with "x1y2" in them. The text must still be
    // there when the box is ticked again.
    box->click();
    EXPECT_FALSE(newPass->isEnabled());
    box->setChecked(true);  // set by the program: the handler runs as well
    EXPECT_TRUE(newPass->isEnabled());
    EXPECT_TRUE(newPass->text() == QStringLiteral("x1y2"));

    mainWin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWin));
    // The edits are emptied one at a time: the click into the first must leave the second with its
    // text, which is why confPass is checked before it is clicked itself.
    QTest::mouseClick(newPass, Qt::LeftButton);
    EXPECT_TRUE(newPass->text().isEmpty());
    EXPECT_FALSE(confPass->text().isEmpty());
    QTest::mouseClick(confPass, Qt::LeftButton);
    EXPECT_TRUE(confPass->text().isEmpty());
    mainWin.hide();

    // The box is still ticked from the setChecked() above, so withdrawing the offer has to untick
    // it as well as disable all four controls.
    mainWin.OfferPasswordChange(false);
    EXPECT_FALSE(box->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(box), static_cast<QWidget*>(newPass), static_cast<QWidget*>(confPass),
                       static_cast<QWidget*>(change)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(notifier.Entries().empty());
}

TEST_F(FormsMainWindow, PasswordEditsShowAStarForEveryCharacter)
{
    struct Case {
        QWidget* window;
        const char* edit;
        int maxLength;
    };
    // The LAN dialog's edit is held to the same rules as the two in the main window, so the window
    // to search in is part of the case.
    const Case cases[] = {{&mainWin, "EnewPass", 8}, {&mainWin, "EconfPass", 8}, {&lanDlg, "Epass", 8}};
    for (const Case& c : cases) {
        auto* edit = Find<QLineEdit>(*c.window, c.edit);
        ASSERT_NE(edit, nullptr) << c.edit;
        edit->setEnabled(true);
        // Five characters, of which the first is Cyrillic and takes two bytes in UTF-8. Five stars
        // therefore show that characters are counted, not bytes, and the text stays under the
        // limit of 8, so nothing is cut off.
        edit->setText(QStringLiteral("пa1 ;"));
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << c.edit;
        EXPECT_EQ(edit->displayText(), QStringLiteral("*****")) << c.edit;
        EXPECT_EQ(edit->text(), QStringLiteral("пa1 ;")) << c.edit << ": the text itself is kept";
        EXPECT_EQ(edit->maxLength(), c.maxLength) << c.edit;
        // Drawn by the application's own style: the same frame and font as
        // every other edit.
        EXPECT_TRUE(edit->styleSheet().isEmpty()) << c.edit;
        // The Password echo mode takes its mask character from the style, so the star has to come
        // from a style of the edit's own. That style must wrap one of the same name as the
        // application's, or the edit would look different from its neighbours.
        const auto* style = dynamic_cast<const forms::StarPasswordStyle*>(edit->style());
        ASSERT_NE(style, nullptr) << c.edit;
        EXPECT_EQ(style->baseStyle()->name(), QApplication::style()->name()) << c.edit;
        // Esync is an ordinary edit. An equal size hint shows that the mask style changes no
        // metrics.
        EXPECT_EQ(edit->sizeHint(), Find<QLineEdit>(mainWin, "Esync")->sizeHint()) << c.edit;
        edit->clear();
    }
}

TEST_F(FormsMainWindow, SignedBoxesAreAsWideAsThePeriodFieldsAndFitTheirLongestItem)
{
    // Positions and widths are settled by the layout when the window is shown. Before that, x()
    // and width() would not be the ones the operator sees.
    mainWin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWin));
    const auto* period = Find<QLineEdit>(mainWin, "Esync");
    for (const char* name : {"CBSecErr", "CBTzone"}) {
        auto* box = Find<QComboBox>(mainWin, name);
        ASSERT_NE(box, nullptr) << name;
        EXPECT_EQ(box->x(), period->x()) << name;
        EXPECT_EQ(box->width(), period->width()) << name;
        // Every item's text fits beside the arrow.
        QStyleOptionComboBox option;
        // initFrom() fills in the general widget state, not the fields special to a combo box.
        // Whether the box is editable decides where the style puts the edit field, so it is set by
        // hand.
        option.initFrom(box);
        option.editable = true;
        const QRect text = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        for (int i = 0; i < box->count(); ++i)
            EXPECT_LE(box->fontMetrics().horizontalAdvance(box->itemText(i)), text.width()) << name << " item " << i;
    }
    mainWin.hide();
}

TEST_F(FormsMainWindow, SignedBoxesMeasureNoItemForTheirSize)
{
    // The preferred size is the least one, three characters wide, however
    // wide an item: the window's first layout measures none of the up to
    // 200 items.
    for (const char* name : {"CBSecErr", "CBTzone"}) {
        auto* box = Find<QComboBox>(mainWin, name);
        ASSERT_NE(box, nullptr) << name;
        EXPECT_EQ(box->minimumContentsLength(), 3) << name;
        // An item far wider than three characters. If the box measured its items, the size hint
        // would now grow past the minimum one. The item is appended, so removing the last one
        // afterwards restores the list.
        box->addItem(QStringLiteral("+99999999999999999999"));
        EXPECT_EQ(box->sizeHint(), box->minimumSizeHint()) << name;
        box->removeItem(box->count() - 1);
    }
}

TEST_F(FormsMainWindow, ParamSourcesAreTheRowsControlsInWireForm)
{
    // These four fields get values of their own, and the rest of the table below expects what the
    // window holds at the start. Index 12 of the time-zone list is 0, so index 15 is "+3". "-7" is
    // typed into the other box without choosing an item, and must be read all the same.
    Find<QLineEdit>(mainWin, "Egate1")->setText(QStringLiteral("10"));
    Find<QLineEdit>(mainWin, "Esvr4")->setText(QStringLiteral("Жя"));
    Find<QComboBox>(mainWin, "CBTzone")->setCurrentIndex(15);  // "+3"
    Find<QComboBox>(mainWin, "CBSecErr")->setEditText(QStringLiteral("-7"));

    // The button that writes the row and the four texts its controls supply. Rows with a single
    // control leave the other three empty.
    struct Case {
        const char* button;
        std::array<std::string, 4> texts;
    };
    // Texts go over unchanged, without padding or range checks. "Жя" is four bytes in UTF-8 but
    // must come out as the two bytes C6 FF, one for each letter.
    const Case cases[] = {
        {"BMemoGate", {"10", "168", "0", "1"}},
        {"BMemoMask", {"255", "255", "255", "0"}},
        {"BMemoClk", {"192", "168", "0", "60"}},
        {"BMemoSvr", {"129", "6", "15", "\xC6\xFF"}},  // Windows-1251
        {"BMemoCor", {"-7", "", "", ""}},
        {"BMemoSync", {"3600", "", "", ""}},
        {"BMemoDCF", {"43200", "", "", ""}},
        {"BMemoTZ", {"+3", "", "", ""}},
    };
    for (const Case& c : cases) {
        // The index found from the button's name is checked against the write table and the
        // window's own button first, so that a wrong row shows as such and not merely as wrong
        // texts.
        const std::size_t index = forms::ParamIndex(c.button);
        EXPECT_EQ(Find<QPushButton>(mainWin, c.button)->objectName(),
                  QString::fromLatin1(commands::kParamWrites[index].button));
        EXPECT_EQ(mainWin.ParamSourceOf(index).texts, c.texts) << c.button;
    }
    // The size of the table is the first index past its end, the smallest one that must be
    // refused.
    EXPECT_THROW(mainWin.ParamSourceOf(commands::kParamWrites.size()), std::out_of_range);
}

TEST_F(FormsMainWindow, LinkHostReachesTheStatusBarTimersAndLanDialog)
{
    // The window is used here through the two interfaces and the effect is read back from its
    // widgets.
    LinkHost& host = mainWin;
    StatusView& view = mainWin;
    view.SetStatusText(1, "Успешная передача: передано 27 байт");
    EXPECT_EQ(mainWin.StatusText(1), QStringLiteral("Успешная передача: передано 27 байт"));
    // There is no panel 2. The text must vanish without touching panel 0, and reading the panel
    // back gives an empty text, not an error.
    view.SetStatusText(2, "nowhere");
    EXPECT_EQ(mainWin.StatusText(0), QStringLiteral("Параметры порта"));
    EXPECT_EQ(view.StatusTextOf(2), "");

    view.ShowMessage("Нет ответа");
    EXPECT_EQ(notifier.Messages(), QStringList{QStringLiteral("Нет ответа")});

    // A run of either timer disarms it.
    auto* timer1 = Find<QTimer>(mainWin, "Timer1");
    auto* timer2 = Find<QTimer>(mainWin, "Timer2");
    // Half a second leaves time to see the timer active and to stop it before it runs.
    host.ArmTimer1(500ms);
    EXPECT_TRUE(timer1->isActive());
    EXPECT_EQ(timer1->intervalAsDuration(), 500ms);
    host.StopTimer1();
    EXPECT_FALSE(timer1->isActive());
    host.ArmTimer1(1ms);
    host.ArmTimer2(1ms);
    // Waits in the event loop until both timers have fired and gone inactive. A timer that kept
    // repeating would stay active and fail the check after ten seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timer1->isActive() && !timer2->isActive(); }, 10000));

    Find<QLineEdit>(lanDlg, "Epass")->setText(QStringLiteral("q9"));
    view.ClearLanPasswordEdit();
    EXPECT_TRUE(Find<QLineEdit>(lanDlg, "Epass")->text().isEmpty());
}

TEST_F(FormsMainWindow, APanelTextTooLongForItsWidthIsShownWholeAsItsHint)
{
    // A serial summary with a device path is wider than panel 0's 200 pixels.
    const QString summary = QStringLiteral("/dev/serial/by-id/usb-converter-if00-port0:115200-8-Нет-1");
    mainWin.SetStatusPanel(0, summary);
    auto* panel = Find<QLabel>(mainWin, "StatusPanel0");
    ASSERT_NE(panel, nullptr);
    // Makes sure that the text really is too wide with the font in use. Otherwise the tooltip
    // check below would prove nothing about long texts.
    EXPECT_GT(panel->fontMetrics().horizontalAdvance(summary), panel->width());
    EXPECT_EQ(panel->text(), summary);
    EXPECT_EQ(panel->toolTip(), summary);

    StatusView& view = mainWin;
    // The same for the other panel, this time set through the interface the link uses.
    view.SetStatusText(1, "Ошибка передачи: передано 104 байт, принято 96 байт");
    EXPECT_EQ(Find<QLabel>(mainWin, "StatusPanel1")->toolTip(),
              QStringLiteral("Ошибка передачи: передано 104 байт, принято 96 байт"));
}

TEST_F(FormsMainWindow, DialogsAreAtLeastTheirClientWidth)
{
    // The fixed-size dialogs size themselves to their contents; the port
    // dialog's contents alone are narrower than its 241 pixels.
    for (QDialog* dialog : {static_cast<QDialog*>(&comDlg), static_cast<QDialog*>(&lanDlg)}) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        dialog->show();
        // Lets the pending layout and resize events run, so that the width read next is the final
        // one.
        QCoreApplication::processEvents();
        EXPECT_GE(dialog->width(), forms::TCOMportDlg::kMinimumClientWidth);
        dialog->reject();
    }
}

// Under Wine, against the converter on a Windows COM port: the port named
// by TOVREL_TEST_COM_PORT (tests/windows/EndToEnd.sh maps the Linux
// emulator's pty as COM5 and runs this first, with the converter as it
// starts). The dialog lists the ports Windows knows by their COM names;
// the typed name opens the line, and a read-all over it fills the window.
TEST_F(FormsMainWindow, ATypedComPortIsListedAndReadsTheConverter)
{
#ifndef Q_OS_WIN
    // GTEST_SKIP returns from the test at run time, so the body below is still compiled on the
    // other platforms.
    GTEST_SKIP() << "COM ports are Windows's";
#endif
    const QString port = qEnvironmentVariable("TOVREL_TEST_COM_PORT");
    if (port.isEmpty())
        GTEST_SKIP() << "TOVREL_TEST_COM_PORT names no mapped COM port";
    comDlg.show();
    auto* box = Find<QComboBox>(comDlg, "CBPort");
    QStringList listed;
    for (int i = 0; i < box->count(); ++i)
        listed << box->itemText(i);
    EXPECT_TRUE(listed.contains(port)) << listed.join(QLatin1Char(' ')).toStdString();
    // Accepts COM1 or COM12, but not COM0, COM05 or a name with a device prefix.
    const QRegularExpression comName(QStringLiteral("^COM[1-9][0-9]*$"));
    for (const QString& name : listed)
        EXPECT_TRUE(comName.match(name).hasMatch()) << name.toStdString();

    // Other values in the window first, so that the read-all shows.
    for (const char* prefix : {"Egate", "Emask", "Eclk", "Esvr"})
        SetGroups(prefix, {"1", "2", "3", "4"});
    // The program sets this text, so no edit is finished and the 1 is not clamped to 60. It
    // differs from the expected 03600, as index 0 in the two lists below differs from the expected
    // 99 and 12.
    Find<QLineEdit>(mainWin, "Esync")->setText(QStringLiteral("1"));
    Find<QLineEdit>(mainWin, "Edcf")->setText(QStringLiteral("1"));
    Find<QComboBox>(mainWin, "CBSecErr")->setCurrentIndex(0);
    Find<QComboBox>(mainWin, "CBTzone")->setCurrentIndex(0);

    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), port);
    // Enter in the port box opens the typed name, which is why the handle is checked before OK is
    // pressed. A null handle ends the test here, with the messages shown as the reason.
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_NE(state.PortHandle, nullptr) << notifier.Messages().join(" | ").toStdString();
    QTest::mouseClick(Find<QPushButton>(comDlg, "OKBtn"), Qt::LeftButton);
    EXPECT_TRUE(notifier.Entries().empty()) << notifier.Messages().join(" | ").toStdString();
    EXPECT_EQ(mainWin.StatusText(0), port + QStringLiteral(":115200-8-Нет-1"));
    EXPECT_TRUE(mainWin.ChannelMarked(Channel::Serial));
    comDlg.reject();
    QTest::mouseClick(Find<QToolButton>(mainWin, "SBOpenPort"), Qt::LeftButton);
    ASSERT_NE(state.PortHandle, nullptr) << notifier.Messages().join(" | ").toStdString();

    // Starts the read-all, then waits up to ten seconds for its verdict in the status bar. The
    // fields are compared after that, since the reply arrives through the event loop.
    Click("BRdAll");
    EXPECT_EQ(AwaitEvaluation(10000), QStringLiteral("Успешная передача: получено 104 байт"));
    const auto groups = [&](const char* prefix) {
        QStringList texts;
        for (int i = 1; i <= 4; ++i)
            texts << Find<QLineEdit>(mainWin, (std::string(prefix) + std::to_string(i)).c_str())->text();
        return texts.join(QLatin1Char('.'));
    };
    // The converter's values as it starts; its own address is the loopback
    // address its UDP front end listens on.
    EXPECT_EQ(groups("Egate"), QStringLiteral("192.168.000.001"));
    EXPECT_EQ(groups("Emask"), QStringLiteral("255.255.255.000"));
    EXPECT_EQ(groups("Eclk"), QStringLiteral("127.000.000.001"));
    EXPECT_EQ(groups("Esvr"), QStringLiteral("162.159.200.001"));
    EXPECT_EQ(Find<QLineEdit>(mainWin, "Esync")->text(), QStringLiteral("03600"));
    EXPECT_EQ(Find<QLineEdit>(mainWin, "Edcf")->text(), QStringLiteral("43200"));
    // The list's index is the value plus 99, so 0 stands at 99. In the time-zone list it is the
    // value plus 12.
    EXPECT_EQ(Find<QComboBox>(mainWin, "CBSecErr")->currentIndex(), 99) << "0 us";
    EXPECT_EQ(Find<QComboBox>(mainWin, "CBTzone")->currentIndex(), 12) << "0 h";
    EXPECT_TRUE(notifier.Entries().empty()) << notifier.Messages().join(" | ").toStdString();
    QTest::mouseClick(Find<QToolButton>(mainWin, "SBClosePort"), Qt::LeftButton);
    EXPECT_EQ(state.PortHandle, nullptr);
}

}  // namespace
}  // namespace tovrel::testing
