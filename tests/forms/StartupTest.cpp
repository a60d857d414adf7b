// Start-up: the four windows in their order, and every control as the
// operator first sees it.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <stdexcept>

#include "support/FormsFixture.h"

namespace tovrel::testing {
namespace {

using FormsStartup = FormsTest;

// The fixture supplies the running application, its four windows, the state and the notifier.
// Creation order is read from the window tree: QObject appends a child to its parent's list when
// the parent is set, so the dialogs' positions among the main window's children tell which was
// made first.
TEST_F(FormsStartup, WindowsAreCreatedInTheirOrderAndAreTheOnlyOnes)
{
    EXPECT_EQ(mainWin.objectName(), QStringLiteral("FmainWin"));
    EXPECT_EQ(mainWin.windowTitle(), QStringLiteral("Программа настройки Ривек-NTP"));
    EXPECT_FALSE(mainWin.windowIcon().isNull());

    // The dialogs hang off the main window in the order they were created.
    QStringList dialogs;
    // The main window's children also include its layout, menus, timers and the like. The cast to
    // QDialog keeps the dialogs alone, and the exact list comparison below then fails on a fourth
    // dialog as well as on a changed order.
    for (QObject* child : mainWin.children())
        if (auto* dialog = qobject_cast<QDialog*>(child))
            dialogs << dialog->objectName();
    EXPECT_EQ(dialogs, (QStringList{"AboutBox", "COMportDlg", "LANportDlg"}));
    // The casts give the three different dialog classes one element type, which the braced list
    // needs for its type to be deduced.
    for (QDialog* dialog : {static_cast<QDialog*>(&aboutBox), static_cast<QDialog*>(&comDlg),
                            static_cast<QDialog*>(&lanDlg)}) {
        EXPECT_FALSE(dialog->isVisible()) << dialog->objectName().toStdString();
        // isModal() reads the property, not what is on screen, so it can be checked while the
        // dialog is hidden.
        EXPECT_TRUE(dialog->isModal()) << dialog->objectName().toStdString();
    }
    EXPECT_EQ(aboutBox.windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(comDlg.windowTitle(), QStringLiteral("Настройка COM-порта"));
    EXPECT_EQ(lanDlg.windowTitle(), QStringLiteral("Настройка LAN-порта"));

    // The second application gets a state and a notifier of its own, so the refusal cannot come
    // from sharing these with the first. The constructor must throw std::logic_error while the
    // fixture's application is alive.
    LinkState other;
    RecordingNotifier otherNotifier;
    EXPECT_THROW(forms::Application second(other, otherNotifier), std::logic_error);
}

TEST_F(FormsStartup, LinkStateStartsWithNoPortAndNoPassword)
{
    // A null handle means no serial port is open. WholeConverterTest.cpp sets the same handle back
    // to null to provoke the transfer error of a serial read-all.
    EXPECT_EQ(state.PortHandle, nullptr);
    // A NUL in the first place makes the array an empty C string: no password has been entered
    // yet.
    EXPECT_EQ(state.LanPassword[0], '\0');
    EXPECT_EQ(mainWin.SelectedChannel(), Channel::Lan);
    // An empty record means that start-up itself raised no message, prompt or exception box.
    EXPECT_TRUE(notifier.Entries().empty());
}

// The length limits match the fields of the converter's requests. An address group takes three
// digits, so 192, 168, 0, 1 goes out as 192168000001; a period takes five, so 3600 goes out as
// 03600; a password fills eight places.
TEST_F(FormsStartup, EditsHoldTheirDefaults)
{
    struct Case {
        const char* name;
        const char* text;
        int maxLength;
    };
    const Case cases[] = {
        {"Egate1", "192", 3}, {"Egate2", "168", 3}, {"Egate3", "0", 3},   {"Egate4", "1", 3},
        {"Emask1", "255", 3}, {"Emask2", "255", 3}, {"Emask3", "255", 3}, {"Emask4", "0", 3},
        {"Eclk1", "192", 3},  {"Eclk2", "168", 3},  {"Eclk3", "0", 3},    {"Eclk4", "60", 3},
        {"Esvr1", "129", 3},  {"Esvr2", "6", 3},    {"Esvr3", "15", 3},   {"Esvr4", "28", 3},
        {"Esync", "3600", 5}, {"Edcf", "43200", 5}, {"EnewPass", "", 8},  {"EconfPass", "", 8},
    };
    for (const Case& c : cases) {
        auto* edit = Find<QLineEdit>(mainWin, c.name);
        // ASSERT ends the test here if the edit is not found, because the lines below dereference
        // the pointer. The EXPECT checks let the loop go on to the next edit.
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.text)) << c.name;
        EXPECT_EQ(edit->maxLength(), c.maxLength) << c.name;
    }
    // The password edits start disabled, like the BchgPass button and the CBchgPass box checked in
    // the tests below, so the whole password group is out of use at first.
    for (const char* name : {"EnewPass", "EconfPass"}) {
        auto* edit = Find<QLineEdit>(mainWin, name);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << name;
        EXPECT_FALSE(edit->isEnabled()) << name;
    }
    EXPECT_EQ(Find<QLineEdit>(mainWin, "EnewPass")->toolTip(), QStringLiteral("Новый пароль"));
    EXPECT_EQ(Find<QLineEdit>(mainWin, "EconfPass")->toolTip(), QStringLiteral("Подтверждение пароля"));
}

// Both boxes follow one layout: the negative values, zero, the positive values with a plus sign,
// then one empty item. A value v stands at index v + limit, so -5 is item 94 of CBSecErr and +3 is
// item 15 of CBTzone, the indexes the read-all test in WholeConverterTest.cpp expects.
TEST_F(FormsStartup, SignedBoxesListTheirRangeAndShowZeroWithNothingSelected)
{
    struct Case {
        const char* name;
        int limit;
    };
    for (const Case& c : {Case{"CBSecErr", 99}, Case{"CBTzone", 12}}) {
        auto* box = Find<QComboBox>(mainWin, c.name);
        ASSERT_NE(box, nullptr);
        // The count is limit negatives, one zero, limit positives and the empty item. For CBTzone
        // that is 12 + 1 + 12 + 1 = 26, with the last index 25; for CBSecErr it is 200.
        ASSERT_EQ(box->count(), 2 * c.limit + 2) << c.name;
        EXPECT_EQ(box->itemText(0), QStringLiteral("-%1").arg(c.limit)) << c.name;
        EXPECT_EQ(box->itemText(c.limit - 1), QStringLiteral("-1")) << c.name;
        EXPECT_EQ(box->itemText(c.limit), QStringLiteral("0")) << c.name;
        EXPECT_EQ(box->itemText(c.limit + 1), QStringLiteral("+1")) << c.name;
        EXPECT_EQ(box->itemText(2 * c.limit), QStringLiteral("+%1").arg(c.limit)) << c.name;
        // The empty item sits where limit + 1 would be, so a time zone of +13 decoded from a reply
        // lands on item 25 and shows an empty text.
        EXPECT_EQ(box->itemText(2 * c.limit + 1), QString()) << c.name;
        EXPECT_TRUE(box->isEditable()) << c.name;
        // The shown "0" is text in the edit part and not item `limit`, which also reads "0". Code
        // that took the value from the index would get -1 here, so the text is what counts.
        EXPECT_EQ(box->currentIndex(), -1) << c.name;
        EXPECT_EQ(box->currentText(), QStringLiteral("0")) << c.name;
    }
}

TEST_F(FormsStartup, ButtonsLabelsAndGroupsCarryTheirCaptions)
{
    struct Case {
        const char* name;
        const char* caption;
        bool enabled;
    };
    // BchgPass is the one button that starts disabled; the others can be clicked straight after
    // start-up.
    const Case buttons[] = {
        {"BMemoGate", "Сохранить", true}, {"BMemoMask", "Сохранить", true},
        {"BMemoClk", "Сохранить", true},  {"BMemoSvr", "Сохранить", true},
        {"BMemoCor", "Сохранить", true},  {"BMemoSync", "Сохранить", true},
        {"BMemoDCF", "Сохранить", true},  {"BMemoTZ", "Сохранить", true},
        // The command buttons carry mnemonics (the & letter).
        {"BRdAll", "&Считать все параметры", true},
        {"BWrAll", "Сохранить вс&е параметры", true},
        {"BSetDef", "&Установить исходные параметры", true},
        {"BchgPass", "&Изменить", false},
    };
    for (const Case& c : buttons) {
        auto* button = Find<QPushButton>(mainWin, c.name);
        ASSERT_NE(button, nullptr);
        // The captions are Cyrillic in UTF-8, two bytes a letter. fromLatin1, which serves for the
        // digits of the edits above, would turn each byte into a character of its own and the
        // comparison would fail.
        EXPECT_EQ(button->text(), QString::fromUtf8(c.caption)) << c.name;
        EXPECT_EQ(button->isEnabled(), c.enabled) << c.name;
    }
    EXPECT_EQ(Find<QPushButton>(mainWin, "BSetDef")->toolTip(),
              QStringLiteral("В преобразователе будут установлены исходные значения параметров сети"));

    // Several of these captions also stand inside the refusal messages that WholeConverterTest.cpp
    // expects, for example «Часовой пояс, ч» and «Маска подсети, группа 2». A change of wording
    // here has to be checked against those texts too.
    const std::pair<const char*, const char*> labels[] = {
        {"LGate", "IP-адрес шлюза"},
        {"LMask", "Маска подсети"},
        {"LClock", "IP-адрес преобразователя"},
        {"LServer", "IP-адрес NTP-сервера"},
        {"LSecErr", "Погрешность секунды, мкс"},
        {"LSyncInt", "Период синхронизации, с"},
        {"LDCFout", "Таймаут DCF-сигнала, с"},
        {"LTZone", "Часовой пояс, ч"},
        {"LnewPass", "Новый пароль"},
        {"LconfPass", "Подтверждение пароля"},
        {"PformName", "Настройка параметров NTP-DCF преобразователя Ривек-NTP"},
    };
    for (const auto& [name, caption] : labels) {
        auto* label = Find<QLabel>(mainWin, name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(caption)) << name;
    }
    EXPECT_TRUE(Find<QLabel>(mainWin, "PformName")->font().bold());

    const std::pair<const char*, const char*> groups[] = {
        {"GBNetParam", "Параметры сети"},
        {"GBSyncParam", "Параметры синхронизации"},
        {"GBchgPass", "Изменение пароля"},
    };
    for (const auto& [name, caption] : groups)
        EXPECT_EQ(Find<QGroupBox>(mainWin, name)->title(), QString::fromUtf8(caption)) << name;
}

TEST_F(FormsStartup, CheckBoxesSpeedButtonsAndStatusBar)
{
    auto* eeSave = Find<QCheckBox>(mainWin, "CBeeSave");
    EXPECT_EQ(eeSave->text(), QStringLiteral("Сохранять в энергонезависимую память"));
    // Checked at the start, so a write asks for permanent storage unless the operator clears the
    // box. On the LAN this selects the opcode: a write-all begins with 0xBC when checked and with
    // 0xB0 when not.
    EXPECT_TRUE(eeSave->isChecked());
    EXPECT_TRUE(eeSave->isEnabled());
    auto* chgPass = Find<QCheckBox>(mainWin, "CBchgPass");
    EXPECT_EQ(chgPass->text(), QStringLiteral("Сменить пароль"));
    EXPECT_FALSE(chgPass->isChecked());
    EXPECT_FALSE(chgPass->isEnabled());

    struct Case {
        const char* name;
        const char* hint;
        bool down;
    };
    // The two buttons show the port's state by which one is down. With no port open the closing
    // button is the one pressed in, and both are disabled all the same: being down and being
    // enabled are separate properties.
    for (const Case& c : {Case{"SBOpenPort", "Открыть COM-порт", false}, Case{"SBClosePort", "Закрыть COM-порт", true}}) {
        auto* button = Find<QToolButton>(mainWin, c.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.hint)) << c.name;
        EXPECT_EQ(button->isChecked(), c.down) << c.name;
        EXPECT_TRUE(button->isCheckable()) << c.name;
        EXPECT_FALSE(button->isEnabled()) << c.name;
        EXPECT_FALSE(button->icon().isNull()) << c.name;
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor) << c.name;
    }

    EXPECT_NE(Find<QStatusBar>(mainWin, "StatusBar1"), nullptr);
    EXPECT_EQ(mainWin.StatusText(0), QStringLiteral("Параметры порта"));
    EXPECT_EQ(mainWin.StatusText(1), QStringLiteral("Состояние отправки данных"));

    // Panel 0 keeps 200 pixels; panel 1 takes what is left of the width.
    mainWin.resize(800, 640);
    // Widths are only settled once the layout has run for a shown window, so the window is resized
    // and shown first. The wait is an ASSERT because the numbers below mean nothing before that.
    mainWin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWin));
    auto* panel0 = Find<QLabel>(mainWin, "StatusPanel0");
    auto* panel1 = Find<QLabel>(mainWin, "StatusPanel1");
    EXPECT_EQ(panel0->width(), 200);
    // The bound is 800 - 200 - 60 = 540 pixels. The 60 are slack for whatever else takes up width
    // in the bar, so the check does not depend on a style's exact margins.
    EXPECT_GT(panel1->width(), 800 - 200 - 60);
    mainWin.hide();
}

TEST_F(FormsStartup, MenuItemsAndTheirMarks)
{
    auto* menuBar = Find<QMenuBar>(mainWin, "MainMenu1");
    ASSERT_NE(menuBar, nullptr);
    auto* file = Find<QMenu>(mainWin, "MMFile");
    auto* setup = Find<QMenu>(mainWin, "MMSetup");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(file->title(), QStringLiteral("&Файл"));
    EXPECT_EQ(setup->title(), QStringLiteral("&Настройки"));

    // The profile items stand between the two (ProfileTest.cpp).
    ASSERT_GE(file->actions().size(), 2);
    // The size check before this keeps first() and last() off an empty list and makes them two
    // different items. Only the ends are fixed, so items may be added between them without
    // touching this test.
    EXPECT_EQ(file->actions().first()->objectName(), QStringLiteral("About"));
    EXPECT_EQ(file->actions().first()->text(), QStringLiteral("&О программе"));
    EXPECT_EQ(file->actions().last()->objectName(), QStringLiteral("Exit"));
    EXPECT_EQ(file->actions().last()->text(), QStringLiteral("&Выход"));

    // The channel items are addressed by their position.
    ASSERT_EQ(setup->actions().size(), 2);
    // The exact count asserted just before makes both indexes valid. Swapping the two items, or
    // putting another before them, breaks code that relies on the position.
    QAction* setPort = setup->actions()[0];
    QAction* setLan = setup->actions()[1];
    EXPECT_EQ(setPort->objectName(), QStringLiteral("SetPort"));
    EXPECT_EQ(setPort->text(), QStringLiteral("COM-&порт"));
    EXPECT_FALSE(setPort->isChecked());
    EXPECT_EQ(setLan->objectName(), QStringLiteral("SetLAN"));
    EXPECT_EQ(setLan->text(), QStringLiteral("LAN-по&рт"));
    // The one checked item is the LAN channel, which agrees with SelectedChannel() returning
    // Channel::Lan at the start.
    EXPECT_TRUE(setLan->isChecked());

    auto* timer1 = Find<QTimer>(mainWin, "Timer1");
    auto* timer2 = Find<QTimer>(mainWin, "Timer2");
    ASSERT_NE(timer1, nullptr);
    ASSERT_NE(timer2, nullptr);
    // Timer1 runs the evaluation of an exchange after it was sent, and Timer2 follows a completed
    // one. Both idle means that no exchange is waiting to be judged at start-up.
    EXPECT_FALSE(timer1->isActive());
    EXPECT_FALSE(timer2->isActive());
}

// The ports depend on the machine, so the expected list comes from SerialPortNames() at run time
// instead of from literals. The line settings below do not depend on it and are given as fixed
// values.
TEST_F(FormsStartup, SerialDialogListsThePortsAndSelectsTheDefaultLine)
{
    auto* port = Find<QComboBox>(comDlg, "CBPort");
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->isEditable());
    comDlg.EnsurePortList();  // the list is gathered beside the start-up
    const QStringList present = forms::TCOMportDlg::SerialPortNames();
    QStringList listed;
    for (int i = 0; i < port->count(); ++i)
        listed << port->itemText(i);
    EXPECT_EQ(listed, present);
    // With no port on the machine the list is empty and nothing can be selected, hence -1;
    // otherwise the first port is preselected.
    EXPECT_EQ(port->currentIndex(), present.isEmpty() ? -1 : 0);
    // A bare name such as ttyS0 fails, while one with its directory, /dev/ttyS0, passes. On a
    // machine without ports the loop checks nothing.
    for (const QString& name : present)
        EXPECT_FALSE(name.startsWith(QStringLiteral("tty"))) << "listed by a name that does not open it";

    struct Case {
        const char* name;
        int count;
        int index;
        const char* text;
    };
    // Together the selected items give 115200 baud, 8 data bits, no parity and 1 stop bit. Index
    // and text are both checked, so inserting an item ahead of a default shows up even if the text
    // stays right.
    const Case boxes[] = {
        {"CBBaudRate", 15, 10, "115200"},
        {"CBByteSize", 5, 4, "8"},
        {"CBParity", 5, 0, "Нет"},
        {"CBStopBits", 3, 0, "1"},
    };
    for (const Case& c : boxes) {
        auto* box = Find<QComboBox>(comDlg, c.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->count(), c.count) << c.name;
        EXPECT_EQ(box->currentIndex(), c.index) << c.name;
        EXPECT_EQ(box->currentText(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_TRUE(box->isEditable()) << c.name;
    }
    auto* baud = Find<QComboBox>(comDlg, "CBBaudRate");
    EXPECT_EQ(baud->itemText(0), QStringLiteral("110"));
    EXPECT_EQ(baud->itemText(13), QStringLiteral("921600"));
    // The baud list ends in an empty item like the signed boxes of the main window: 15 items, of
    // which 0 to 13 hold rates.
    EXPECT_EQ(baud->itemText(14), QString());
    auto* parity = Find<QComboBox>(comDlg, "CBParity");
    EXPECT_EQ(parity->itemText(3), QStringLiteral("Маркер (1)"));
    EXPECT_EQ(parity->itemText(4), QStringLiteral("Пробел (0)"));
    // The second item is 1.5, so an index in this box is not the number of stop bits.
    EXPECT_EQ(Find<QComboBox>(comDlg, "CBStopBits")->itemText(1), QStringLiteral("1.5"));

    EXPECT_EQ(Find<QLabel>(comDlg, "LPort")->text(), QStringLiteral("Порт"));
    EXPECT_EQ(Find<QGroupBox>(comDlg, "GBPortSet")->title(), QStringLiteral("Основные параметры"));
    auto* ok = Find<QPushButton>(comDlg, "OKBtn");
    EXPECT_EQ(ok->text(), QStringLiteral("&Установить"));
    // Enabled and default are independent. Enter goes to the default button, but a disabled one is
    // not clicked, so the key does nothing here until OKBtn is enabled.
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(ok->isDefault());
    auto* cancel = Find<QPushButton>(comDlg, "CancelBtn");
    EXPECT_EQ(cancel->text(), QStringLiteral("&Выход"));
    EXPECT_TRUE(cancel->isEnabled());
}

TEST_F(FormsStartup, LanDialogAndAboutBoxHoldTheirTexts)
{
    EXPECT_EQ(Find<QGroupBox>(lanDlg, "GBconvIP")->title(), QStringLiteral("Преобразователь Ривек-NTP"));
    EXPECT_EQ(Find<QLabel>(lanDlg, "Laddr")->text(), QStringLiteral("IP-адрес"));
    EXPECT_EQ(Find<QLabel>(lanDlg, "Lport")->text(), QStringLiteral("порт"));
    EXPECT_EQ(Find<QLabel>(lanDlg, "Lpass")->text(), QStringLiteral("Пароль"));
    EXPECT_EQ(Find<QLineEdit>(lanDlg, "Eaddr")->text(), QStringLiteral("192.168.0.60"));
    EXPECT_EQ(Find<QLineEdit>(lanDlg, "Eport")->text(), QStringLiteral("80"));
    auto* pass = Find<QLineEdit>(lanDlg, "Epass");
    EXPECT_TRUE(pass->text().isEmpty());
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    // Eight characters is also the width of the password field in a request, where a shorter
    // password is padded with blanks.
    EXPECT_EQ(pass->maxLength(), 8);
    EXPECT_EQ(pass->toolTip(), QStringLiteral("Введите пароль"));
    auto* ok = Find<QPushButton>(lanDlg, "OKBtn");
    EXPECT_EQ(ok->text(), QStringLiteral("&Установить"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(Find<QPushButton>(lanDlg, "CancelBtn")->text(), QStringLiteral("&Выход"));
    // The main window already reports the dialog's address and port although OKBtn was not
    // clicked: the preset texts are in force from the start.
    EXPECT_EQ(mainWin.LanAddressText(), "192.168.0.60");
    EXPECT_EQ(mainWin.LanPortText(), "80");

    EXPECT_NE(Find<QFrame>(aboutBox, "Panel1"), nullptr);
    auto* icon = Find<QLabel>(aboutBox, "ProgramIcon");
    EXPECT_EQ(icon->size(), QSize(33, 33));
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(Find<QLabel>(aboutBox, "ProductName")->text(), QStringLiteral("Программа настройки Ривек-NTP"));
    EXPECT_EQ(Find<QLabel>(aboutBox, "Version")->text(), QStringLiteral("Tovrel v1.0"));
    EXPECT_EQ(Find<QLabel>(aboutBox, "Comments")->text(),
              QStringLiteral("Свободная программа для настройки преобразователя Ривек-NTP. "
                             "Распространяется по лицензии MIT «как есть», без каких-либо гарантий."));
    auto* okButton = Find<QPushButton>(aboutBox, "OKButton");
    EXPECT_EQ(okButton->text(), QStringLiteral("&OK"));
    EXPECT_TRUE(okButton->isDefault());
}

TEST_F(FormsStartup, ConverterOptionSetsTheLanAddressAndPort)
{
    EXPECT_EQ(mainWin.StatusText(0), QStringLiteral("Параметры порта"));
    const auto options = forms::ParseStartOptions({"tovrel", "--converter", "127.000.000.001:40123"});
    forms::ApplyStartOptions(app.windows(), options);
    EXPECT_EQ(mainWin.LanAddressText(), "127.000.000.001");
    EXPECT_EQ(mainWin.LanPortText(), "40123");
    // Panel 0 shows the converter, as after «Установить» in the LAN dialog.
    EXPECT_EQ(mainWin.StatusText(0), QStringLiteral("IP-адрес:127.0.0.1 порт:40123"));

    // Without the option nothing is touched.
    const auto none = forms::ParseStartOptions({"tovrel"});
    EXPECT_FALSE(none.converter.has_value());
    // The panel is put back to its first text so that a rewrite by the next call would be seen.
    // The address stays as the first call left it and must still be there afterwards.
    mainWin.SetStatusPanel(0, QStringLiteral("Параметры порта"));
    forms::ApplyStartOptions(app.windows(), none);
    EXPECT_EQ(mainWin.LanAddressText(), "127.000.000.001");
    EXPECT_EQ(mainWin.StatusText(0), QStringLiteral("Параметры порта"));

    // The malformed forms are, in turn, a host without a port, a port without a host, a colon with
    // no port after it, and an empty text. Each must throw PlatformError instead of yielding a
    // half-filled address.
    for (const char* bad : {"127.0.0.1", ":80", "host:", ""})
        EXPECT_THROW(forms::ParseConverterAddress(QString::fromLatin1(bad)), PlatformError) << bad;
}

// This is a plain TEST without the forms fixture: the decision is made from the argument list
// alone, with no window involved.
TEST(StartupCommandLine, OnlyTextAnswersAndNoQtOptionSkipTheDisplay)
{
    using Need = forms::CommandLineNeed;
    struct Case {
        QStringList arguments;
        Need need;
    };
    // The rows fix an order of precedence. A Qt option gives Windows even beside --version,
    // --help-all or an unknown option; next, a plain text answer or an error gives Text, so
    // --help-all with --version is Text; --help-all alone gives QtOptionsText. An empty list
    // counts as an ordinary start.
    const Case cases[] = {
        {{"tovrel"}, Need::Windows},
        {{"tovrel", "--converter", "127.0.0.1:80"}, Need::Windows},
        // A malformed address and a second profile are command-line errors.
        {{"tovrel", "--converter", "nonsense"}, Need::Text},
        {{"tovrel", "one.json", "two.json"}, Need::Text},
        {{"tovrel", "profile.json"}, Need::Windows},
        {{"tovrel", "--version"}, Need::Text},
        {{"tovrel", "-v"}, Need::Text},
        {{"tovrel", "--help"}, Need::Text},
        {{"tovrel", "-h"}, Need::Text},
        {{"tovrel", "-hv"}, Need::Text},
        {{"tovrel", "--converter", "127.0.0.1:80", "--help"}, Need::Text},
        {{"tovrel", "--no-such-option"}, Need::Text},
        {{"tovrel", "--converter"}, Need::Text},
        {{"tovrel", "--help-all"}, Need::QtOptionsText},
        {{"tovrel", "--help-all", "--version"}, Need::Text},
        // Qt's own options are taken off the line by the GUI application
        // only, whatever else the line asks for.
        {{"tovrel", "-platform", "offscreen", "--version"}, Need::Windows},
        {{"tovrel", "--platform", "offscreen", "--help-all"}, Need::Windows},
        {{"tovrel", "-style=fusion", "--no-such-option"}, Need::Windows},
        {{"tovrel", "-reverse"}, Need::Windows},
        {{"tovrel", "-display", ":0", "--help"}, Need::Windows},
        {{}, Need::Windows},
    };
    // On a failure the arguments are printed joined by blanks, which identifies the row, since the
    // cases carry no legend.
    for (const Case& c : cases)
        EXPECT_EQ(forms::WhatTheCommandLineNeeds(c.arguments), c.need) << c.arguments.join(' ').toStdString();
}

}  // namespace
}  // namespace tovrel::testing
