// The LAN dialog's OK: the password checked character by character into the
// link state, the summary in status panel 0, the channel marks, the
// speed buttons and the password controls of the main window. The passwords
// here are throwaway values and are never printed.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <algorithm>
#include <string>

#include "support/FormsFixture.h"

namespace tovrel::testing {
namespace {

// The tests expect one box with this text for each character that was replaced, so the number of
// boxes equals the number of replacements.
const QString kInvalid = QStringLiteral("Ошибка: допустимы только цифровые,\n        буквенные и знаковые символы.");
const QString kReadOnly = QStringLiteral("\t\t\tВНИМАНИЕ!\n\nБез пароля будет доступна только операция чтения.");

// The pointers below are looked up in the windows of the base fixture, which is fully constructed
// before these initializers run.
class FormsLanDialog : public FormsTest {
protected:
    QLineEdit* pass = Find<QLineEdit>(lanDlg, "Epass");
    QPushButton* ok = Find<QPushButton>(lanDlg, "OKBtn");
    QCheckBox* chgPass = Find<QCheckBox>(mainWin, "CBchgPass");

    // Reads up to the first NUL, so it cannot show bytes left behind a terminator. Tests that care
    // about those go through state.LanPassword itself.
    std::string Password() const { return std::string(state.LanPassword.data()); }

    // The state the serial dialog's OK leaves: serial channel, speed buttons
    // enabled.
    void SelectSerialAsItsOkDoes()
    {
        // The opposite of what the LAN dialog's OK must leave, so a later check cannot pass on
        // marks or buttons left over from the previous case.
        mainWin.SetChannelMark(Channel::Lan, false);
        mainWin.SetChannelMark(Channel::Serial, true);
        mainWin.SetPortButtonsEnabled(true);
    }
};

TEST_F(FormsLanDialog, PasswordIsCheckedCharacterByCharacter)
{
    struct Case {
        const char* legend;
        QString typed;
        std::string taken;
        int replaced;
    };
    // A refused character becomes '0' and keeps its place: in "a\tb" plus DEL the second and
    // fourth are refused, giving "a0b0" and two boxes. The length never changes.
    const Case cases[] = {
        {"a space in the middle", QStringLiteral("ab cd"), "ab0cd", 1},
        {"six Cyrillic letters and a digit", QStringLiteral("пароль7"), "0000007", 6},
        {"exactly eight characters", QStringLiteral("Ab!~2z#9"), "Ab!~2z#9", 0},
        {"a tab and DEL", QStringLiteral("a\tb\x7f"), "a0b0", 2},
    };
    for (const Case& c : cases) {
        SelectSerialAsItsOkDoes();
        notifier.Clear();
        pass->setText(c.typed);
        ok->click();

        // A plain comparison inside EXPECT_TRUE, since EXPECT_EQ would print both passwords on
        // failure.
        EXPECT_TRUE(Password() == c.taken) << c.legend;
        // With zero replacements the list is empty, so the eight-character case also proves that
        // no box appears at all.
        EXPECT_EQ(notifier.Messages(), QStringList(QList<QString>(c.replaced, kInvalid))) << c.legend;
        EXPECT_TRUE(pass->text() == c.typed) << c.legend << ": the edit keeps what was typed";
        EXPECT_EQ(mainWin.StatusText(0), QStringLiteral("IP-адрес:192.168.0.60 порт:80")) << c.legend;
        EXPECT_FALSE(mainWin.ChannelMarked(Channel::Serial)) << c.legend;
        EXPECT_TRUE(mainWin.ChannelMarked(Channel::Lan)) << c.legend;
        EXPECT_FALSE(Find<QToolButton>(mainWin, "SBOpenPort")->isEnabled()) << c.legend;
        EXPECT_FALSE(Find<QToolButton>(mainWin, "SBClosePort")->isEnabled()) << c.legend;
        EXPECT_TRUE(chgPass->isEnabled()) << c.legend;
        // A password only enables the check box; the edit for the new one stays locked until that
        // box is ticked.
        EXPECT_FALSE(Find<QLineEdit>(mainWin, "EnewPass")->isEnabled()) << c.legend;
    }
}

TEST_F(FormsLanDialog, OkTellsTheMainWindowBeforeItWarns)
{
    // The dialog knows nothing of the main window: OK signals what it did,
    // and the main window has moved its marks and controls by the time the
    // read-only warning is on screen.
    struct Case {
        const char* legend;
        QString typed;
        bool withPassword;
        QStringList boxes;
    };
    const Case cases[] = {
        {"a password", QStringLiteral("w0rd"), true, {}},
        {"no password", QString(), false, {kReadOnly}},
    };
    for (const Case& c : cases) {
        SelectSerialAsItsOkDoes();
        notifier.Clear();
        pass->setText(c.typed);
        // Created anew for each case, so its count covers this one OK.
        QSignalSpy chosen(&lanDlg, &forms::TLANportDlg::LanChosen);
        bool lanMarkedDuringBox = false;
        // Samples the mark while the box is open; looking after the click returns could not tell
        // which came first.
        notifier.WhileNextOpen(RecordingNotifier::Kind::Message,
                               [&] { lanMarkedDuringBox = mainWin.ChannelMarked(Channel::Lan); });
        ok->click();

        ASSERT_EQ(chosen.size(), 1) << c.legend;
        EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("IP-адрес:192.168.0.60 порт:80")) << c.legend;
        EXPECT_EQ(chosen[0][1].toBool(), c.withPassword) << c.legend;
        EXPECT_EQ(notifier.Messages(), c.boxes) << c.legend;
        // Without a box the callback never runs and the flag stays false, so the case with a
        // password expects false here.
        EXPECT_EQ(lanMarkedDuringBox, !c.boxes.isEmpty()) << c.legend;
        EXPECT_EQ(chgPass->isEnabled(), c.withPassword) << c.legend;
        // The callback refers to a local of this iteration. In the case without a box it is still
        // waiting, and must be dropped before that local goes out of scope.
        notifier.WhileNextOpen(RecordingNotifier::Kind::Message, nullptr);
    }
}

TEST_F(FormsLanDialog, EditTakesNoNinthCharacter)
{
    // Nine keys are typed and the last, 'z', is not taken.
    QTest::keyClicks(pass, QStringLiteral("k3y-9x_Qz"));
    EXPECT_EQ(pass->text().size(), 8);
    ok->click();
    EXPECT_TRUE(Password() == "k3y-9x_Q");
    EXPECT_TRUE(notifier.Entries().empty());
}

TEST_F(FormsLanDialog, EmptyPasswordWarnsAndLocksThePasswordControls)
{
    // Start with a password set and the change box ticked, so that the empty password has
    // something to undo.
    pass->setText(QStringLiteral("w0rd"));
    ok->click();
    chgPass->click();
    ASSERT_TRUE(Find<QLineEdit>(mainWin, "EnewPass")->isEnabled());
    notifier.Clear();

    // A click into the edit empties it; OK then takes an empty password.
    lanDlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lanDlg));
    QTest::mouseClick(pass, Qt::LeftButton);
    EXPECT_TRUE(pass->text().isEmpty());
    ok->click();
    lanDlg.hide();

    EXPECT_TRUE(Password().empty());
    // Password() is empty as soon as the first byte is NUL, even with "0rd" still behind it, hence
    // the look at the whole array.
    EXPECT_TRUE(std::all_of(state.LanPassword.begin(), state.LanPassword.end(), [](char c) { return c == '\0'; }))
        << "nothing of the old password is left behind";
    EXPECT_EQ(notifier.Messages(), QStringList{kReadOnly});
    EXPECT_FALSE(chgPass->isChecked());
    for (const char* name : {"CBchgPass", "EnewPass", "EconfPass", "BchgPass"})
        EXPECT_FALSE(Find<QWidget>(mainWin, name)->isEnabled()) << name;
    EXPECT_TRUE(mainWin.ChannelMarked(Channel::Lan));
}

TEST_F(FormsLanDialog, OkTwiceGivesTheSameResult)
{
    pass->setText(QStringLiteral("a bж"));
    ok->click();
    const std::string first = Password();
    const QStringList firstBoxes = notifier.Messages();
    notifier.Clear();
    ok->click();
    EXPECT_TRUE(Password() == first);
    EXPECT_EQ(notifier.Messages(), firstBoxes);
    // The space and the Cyrillic letter give one box each. Without this count, two empty lists
    // would also compare equal.
    EXPECT_EQ(firstBoxes.size(), 2);
}

TEST_F(FormsLanDialog, ShorterPasswordLeavesNoTailOfTheLongerOne)
{
    pass->setText(QStringLiteral("abcdefgh"));
    ok->click();
    pass->setText(QStringLiteral("xy"));
    ok->click();
    EXPECT_TRUE(Password() == "xy");
    // From index 2 on, just past "xy": a leftover "defgh" behind the terminator would escape the
    // check above.
    EXPECT_TRUE(std::all_of(state.LanPassword.begin() + 2, state.LanPassword.end(), [](char c) { return c == '\0'; }));
}

TEST_F(FormsLanDialog, SummaryShowsTheFieldsAsTheyStandAtOk)
{
    Find<QLineEdit>(lanDlg, "Eaddr")->setText(QStringLiteral("127.0.0.1"));
    Find<QLineEdit>(lanDlg, "Eport")->setText(QStringLiteral("40123"));
    ok->click();
    EXPECT_EQ(mainWin.StatusText(0), QStringLiteral("IP-адрес:127.0.0.1 порт:40123"));

    // Leaving with the port changed: the next frame goes to the new port,
    // the summary stays.
    Find<QLineEdit>(lanDlg, "Eport")->setText(QStringLiteral("40124"));
    // OK is not pressed this time: the port text follows the edit directly, while panel 0 keeps
    // what the last OK wrote.
    EXPECT_EQ(TriggerAndLeave(*Find<QAction>(mainWin, "SetLAN")), &lanDlg);
    EXPECT_EQ(mainWin.LanPortText(), "40124");
    EXPECT_EQ(mainWin.StatusText(0), QStringLiteral("IP-адрес:127.0.0.1 порт:40123"));
}

}  // namespace
}  // namespace tovrel::testing
