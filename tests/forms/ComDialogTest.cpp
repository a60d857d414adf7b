// The COM dialog driven offscreen with the emulator's pty path typed into
// its port box: opening, the settings shown and applied, the time-outs,
// leaving, the two speed buttons, and the failures an operator can meet.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <functional>
#include <vector>
#include <fcntl.h>
#include <optional>
#include <termios.h>
#include <unistd.h>

#include "SerialFixture.h"
#include "link/SerialPortLine.h"

using namespace tovrel;
using tovrel::testing::SerialFormsTest;
using tovrel::testing::kSerialWaitMs;

namespace {

// The tests operate the COM dialog, the LAN dialog and the main window on an emulated pty, and
// look for the outcome in the shared state, the line itself, the status text with its channel
// marks, and the messages gathered by the notifier. Taking a port name opens the port and fills
// the boxes from the line; OK then applies the boxes and moves the channel mark. Leaving the
// dialog closes the port, but the pty keeps its settings, so a later open finds them again. LookAt
// reads or changes those settings from outside, playing the part of another program.
const QString kRefusedSettings = QStringLiteral("Значения параметров недопустимые\nУстановка не произведена");

// Adds nothing to the base fixture; it only gives the suite its name.
class ComDialog : public SerialFormsTest {};

TEST_F(ComDialog, EnterOnATypedNameOpensThePortAndShowsItsSettings)
{
    comDlg.show();
    auto* ok = Find<QPushButton>(comDlg, "OKBtn");
    // OK stays disabled until a port name has been taken, and leaving the dialog disables it again
    // below.
    EXPECT_FALSE(ok->isEnabled());
    TypePort(emu.PtyPath());
    EXPECT_NE(state.PortHandle, nullptr) << notifier.Messages().join(" | ").toStdString();
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(Box("CBBaudRate")->currentText(), QStringLiteral("115200"));
    EXPECT_EQ(Box("CBByteSize")->currentText(), QStringLiteral("8"));
    EXPECT_EQ(Box("CBParity")->currentText(), QStringLiteral("Нет"));
    EXPECT_EQ(Box("CBStopBits")->currentText(), QStringLiteral("1"));
    // Enter took the name only: nothing was applied.
    EXPECT_TRUE(mainWin.ChannelMarked(Channel::Lan));
    EXPECT_FALSE(mainWin.ChannelMarked(Channel::Serial));
    EXPECT_TRUE(notifier.Entries().empty());

    comDlg.reject();
    EXPECT_EQ(state.PortHandle, nullptr) << "leaving closes the port";
    EXPECT_FALSE(ok->isEnabled());
    SerialPortLine other;
    EXPECT_TRUE(other.Open(emu.PtyPath())) << "the port is free again";
}

// The line's own settings, through a descriptor of the test's own.
struct LineLook {
    speed_t speed = 0;
    bool twoStops = false;
};

// Opens the terminal on its own descriptor, optionally writes a speed and stop-bit setting, and
// returns what the terminal then reports. Any failing call gives nullopt. Settings other than
// those two are left as they were found.
std::optional<LineLook> LookAt(const QString& path, std::optional<LineLook> set = std::nullopt)
{
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK keeps
    // the open from waiting for a carrier.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    termios t{};
    bool ok = ::tcgetattr(fd, &t) == 0;
    if (ok && set) {
        ::cfsetispeed(&t, set->speed);
        ::cfsetospeed(&t, set->speed);
        // CSTOPB set means two stop bits, clear means one. Only this bit changes, so byte size and
        // parity survive.
        t.c_cflag = set->twoStops ? (t.c_cflag | CSTOPB) : (t.c_cflag & ~tcflag_t(CSTOPB));
        // tcsetattr reports success even if only some of the changes were made, so the settings
        // are read back and the caller compares them with what it asked for.
        ok = ::tcsetattr(fd, TCSANOW, &t) == 0 && ::tcgetattr(fd, &t) == 0;
    }
    ::close(fd);
    // The descriptor is already closed here, so the failing path leaks nothing.
    if (!ok)
        return std::nullopt;
    return LineLook{::cfgetospeed(&t), (t.c_cflag & CSTOPB) != 0};
}

TEST_F(ComDialog, SelectingAPortShowsTheLinesOwnSettingsAndChangesNothing)
{
    // Another program left the line at 19200-8-Нет-2.
    const auto left = LookAt(emu.PtyPath(), LineLook{B19200, true});
    // If the pty had not accepted these values, the checks below could pass or fail for the wrong
    // reason, so the test stops here.
    ASSERT_TRUE(left && left->speed == B19200 && left->twoStops);

    comDlg.show();
    TypePort(emu.PtyPath());
    ASSERT_NE(state.PortHandle, nullptr) << notifier.Messages().join(" | ").toStdString();
    EXPECT_TRUE(notifier.Entries().empty());
    EXPECT_EQ(Box("CBBaudRate")->currentText(), QStringLiteral("19200"));
    EXPECT_EQ(Box("CBByteSize")->currentText(), QStringLiteral("8"));
    EXPECT_EQ(Box("CBParity")->currentText(), QStringLiteral("Нет"));
    EXPECT_EQ(Box("CBStopBits")->currentText(), QStringLiteral("2"));
    // The shared record must agree with the boxes: both come from the line when the port opens,
    // before OK is pressed.
    EXPECT_EQ(state.PortDcb.BaudRate, 19200u);
    EXPECT_EQ(state.PortDcb.StopBits, 2);
    // The open did not touch the line.
    auto now = LookAt(emu.PtyPath());
    ASSERT_TRUE(now);
    EXPECT_EQ(now->speed, speed_t(B19200));
    EXPECT_TRUE(now->twoStops);

    // Only «Установить» changes it.
    Box("CBBaudRate")->setCurrentIndex(Box("CBBaudRate")->findText(QStringLiteral("115200")));
    Box("CBStopBits")->setCurrentIndex(0);
    // Two boxes were changed above, and the line must follow in both: 115200 instead of 19200, and
    // one stop bit instead of two.
    ClickOk();
    EXPECT_TRUE(notifier.Entries().empty()) << notifier.Messages().join(" | ").toStdString();
    now = LookAt(emu.PtyPath());
    ASSERT_TRUE(now);
    EXPECT_EQ(now->speed, speed_t(B115200));
    EXPECT_FALSE(now->twoStops);
    comDlg.reject();
}

TEST_F(ComDialog, ClosingTheListTakesTheTypedNameToo)
{
    comDlg.show();
    QComboBox* port = Box("CBPort");
    port->lineEdit()->clear();
    QTest::keyClicks(port->lineEdit(), emu.PtyPath());
    port->showPopup();
    port->hidePopup();
    EXPECT_TRUE(QTest::qWaitFor([&] { return state.PortHandle != nullptr; }, kSerialWaitMs))
        << notifier.Messages().join(" | ").toStdString();
    comDlg.reject();
}

// Two names in the list, the first shown: the port that opens is the one
// the box shows once the operator has chosen, however the choice was made.
// A second name chosen while a port is open opens nothing.
TEST_F(ComDialog, ThePortOpenedIsTheOneTheBoxShowsAfterTheChoice)
{
    emulator::Emulator other;
    QString error;
    ASSERT_TRUE(other.StartPty({}, &error)) << error.toStdString();
    const QString first = emu.PtyPath();
    const QString second = other.PtyPath();
    QComboBox* port = Box("CBPort");
    QAbstractItemView* list = port->view();

    // Clicks an item of the open list. Qt ignores a release that comes too
    // soon after the list opened, so the click is repeated until the list
    // has taken it.
    const auto clickItem = [&](int row) {
        const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
        return QTest::qWaitFor(
            [&] {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                return !list->isVisible();
            },
            kSerialWaitMs);
    };
    struct Case {
        const char* legend;
        std::function<void()> choose;
        QString opened;
    };
    const std::vector<Case> cases = {
        {"the second item clicked",
         [&] {
             port->showPopup();
             ASSERT_TRUE(clickItem(1));
         },
         second},
        {"the second item taken with the keys",
         [&] {
             port->showPopup();
             QTest::keyClick(list, Qt::Key_Down);
             QTest::keyClick(list, Qt::Key_Return);
         },
         second},
        {"the first item clicked", [&] {
             port->showPopup();
             ASSERT_TRUE(clickItem(0));
         },
         first},
        {"the second name typed, Enter", [&] { TypePort(second); }, second},
        {"the second name typed, the list opened and closed with Esc",
         [&] {
             port->lineEdit()->clear();
             QTest::keyClicks(port->lineEdit(), second);
             port->showPopup();
             QTest::keyClick(list, Qt::Key_Escape);
         },
         second},
        {"the list opened and closed with Esc",
         [&] {
             port->showPopup();
             QTest::keyClick(list, Qt::Key_Escape);
         },
         first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        port->clear();
        port->addItems({first, second});
        port->setCurrentIndex(0);
        notifier.Clear();
        comDlg.show();
        c.choose();
        ASSERT_TRUE(QTest::qWaitFor([&] { return state.PortHandle != nullptr; }, kSerialWaitMs))
            << notifier.Messages().join(" | ").toStdString();
        // Whatever is still queued from the choice has run.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        EXPECT_EQ(comDlg.Line().Name(), c.opened);
        EXPECT_EQ(port->currentText(), c.opened);
        EXPECT_TRUE(notifier.Entries().empty()) << notifier.Messages().join(" | ").toStdString();
        EXPECT_TRUE(Find<QPushButton>(comDlg, "OKBtn")->isEnabled());

        // «Установить» configures the port the box shows.
        ClickOk();
        EXPECT_EQ(mainWin.StatusText(0), c.opened + QStringLiteral(":115200-8-Нет-1"));

        // With a port open, the other name opens nothing.
        const QString otherName = c.opened == first ? second : first;
        port->showPopup();
        ASSERT_TRUE(clickItem(port->findText(otherName)));
        QCoreApplication::processEvents();
        EXPECT_EQ(port->currentText(), otherName);
        EXPECT_EQ(comDlg.Line().Name(), c.opened) << "the open port stays the one in use";
        SerialPortLine probe;
        EXPECT_TRUE(probe.Open(otherName)) << "the other port was not opened";
        probe.Close();
        comDlg.reject();
        ASSERT_EQ(state.PortHandle, nullptr);
    }
}

TEST_F(ComDialog, OkAppliesTheSettingsAndSelectsTheSerialChannel)
{
    comDlg.show();
    TypePort(emu.PtyPath());
    Box("CBBaudRate")->setCurrentIndex(Box("CBBaudRate")->findText(QStringLiteral("9600")));
    Box("CBStopBits")->setCurrentIndex(2);
    // The dialog tells the main window through its signals, once each.
    QSignalSpy summary(&comDlg, &forms::TCOMportDlg::SummaryChanged);
    QSignalSpy chosen(&comDlg, &forms::TCOMportDlg::SerialChosen);
    ClickOk();
    EXPECT_TRUE(notifier.Entries().empty()) << notifier.Messages().join(" | ").toStdString();
    ASSERT_EQ(summary.size(), 1);
    EXPECT_EQ(summary[0][0].toString(), emu.PtyPath() + QStringLiteral(":9600-8-Нет-2"));
    EXPECT_EQ(chosen.size(), 1);
    EXPECT_EQ(mainWin.StatusText(0), emu.PtyPath() + QStringLiteral(":9600-8-Нет-2"));
    EXPECT_EQ(state.PortDcb.BaudRate, 9600u);
    EXPECT_EQ(state.PortDcb.StopBits, 2);
    EXPECT_EQ(state.PortDcb.EofChar, 0xFF);
    EXPECT_EQ(state.PortTimeouts.ReadIntervalTimeout, 6u);
    EXPECT_EQ(comDlg.Line().ReadSettings()->BaudRate, 9600u);
    EXPECT_TRUE(mainWin.ChannelMarked(Channel::Serial));
    EXPECT_FALSE(mainWin.ChannelMarked(Channel::Lan));
    EXPECT_TRUE(Find<QToolButton>(mainWin, "SBOpenPort")->isEnabled());
    EXPECT_TRUE(Find<QToolButton>(mainWin, "SBClosePort")->isEnabled());
    auto* chg = Find<QCheckBox>(mainWin, "CBchgPass");
    EXPECT_FALSE(chg->isEnabled());
    EXPECT_FALSE(chg->isChecked());
    EXPECT_FALSE(Find<QWidget>(mainWin, "BchgPass")->isEnabled());
    EXPECT_TRUE(comDlg.isVisible()) << "the dialog stays open after OK";
    comDlg.reject();
}

TEST_F(ComDialog, TimeoutsFollowTheRate)
{
    struct Row {
        const char* rate;
        std::uint32_t m;
        std::uint32_t constant;
    };
    // Rate, m, and the two constants (256 m / 5); the interval is 2 m.
    const Row table[] = {
        {"110", 201, 10291}, {"300", 74, 3788},   {"1200", 19, 972},   {"2400", 10, 512},
        {"4800", 5, 256},    {"9600", 3, 153},    {"14400", 2, 102},   {"19200", 2, 102},
        {"38400", 1, 51},    {"57600", 1, 51},    {"115200", 1, 51},   {"230400", 1, 51},
        {"460800", 1, 51},   {"921600", 1, 51},
    };
    comDlg.show();
    TypePort(emu.PtyPath());
    // The port stays open for all the rows, so each OK reconfigures the same line. From 38400
    // upwards m stays at 1 and the time-outs no longer change.
    for (const Row& row : table) {
        SCOPED_TRACE(row.rate);
        // For 9600 this is {6, 3, 153, 3, 153}. The constant is 256 * 3 / 5 = 153.6 with the
        // fraction dropped; for 110 it is 256 * 201 / 5 = 10291.2, giving 10291.
        const LineTimeouts expected{2 * row.m, row.m, row.constant, row.m, row.constant};
        // The rate's conversion is checked on its own before the dialog uses it. value_or avoids
        // reading an empty optional if the rate gives no time-outs.
        EXPECT_EQ(TimeoutsForRate(std::stoul(row.rate)).value_or(LineTimeouts{}).ReadIntervalTimeout,
                  expected.ReadIntervalTimeout);
        Box("CBBaudRate")->setCurrentIndex(Box("CBBaudRate")->findText(QString::fromLatin1(row.rate)));
        ClickOk();
        const LineTimeouts& t = state.PortTimeouts;
        EXPECT_EQ(t.ReadIntervalTimeout, expected.ReadIntervalTimeout);
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, expected.ReadTotalTimeoutMultiplier);
        EXPECT_EQ(t.ReadTotalTimeoutConstant, expected.ReadTotalTimeoutConstant);
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier, expected.WriteTotalTimeoutMultiplier);
        EXPECT_EQ(t.WriteTotalTimeoutConstant, expected.WriteTotalTimeoutConstant);
        // The line must hold the same interval as the shared record, since the two are stored
        // separately.
        EXPECT_EQ(comDlg.Line().ReadTimeouts().ReadIntervalTimeout, expected.ReadIntervalTimeout);
    }
    EXPECT_TRUE(notifier.Entries().empty()) << notifier.Messages().join(" | ").toStdString();

    // A rate of 0: its box, the time-outs kept, the channel still selected.
    Box("CBBaudRate")->setEditText(QStringLiteral("0"));
    ClickOk();
    EXPECT_EQ(notifier.Messages(),
              (QStringList{kRefusedSettings,
                           QStringLiteral("Ошибочное значение временного интервала.\n Установка не произведена")}));
    // The 2 is left from the last row of the table, 921600, where m is 1.
    EXPECT_EQ(state.PortTimeouts.ReadIntervalTimeout, 2u);
    EXPECT_TRUE(mainWin.ChannelMarked(Channel::Serial));
    comDlg.reject();
}

TEST_F(ComDialog, BadEntriesInTheSettingBoxes)
{
    comDlg.show();
    TypePort(emu.PtyPath());

    // The empty last rate item: the conversion error, nothing applied.
    Box("CBBaudRate")->setCurrentIndex(14);
    // Unlike the rate of 0, which is refused with messages while OK carries on, empty text fails
    // to convert and ends OK at once. That is why the channel mark stays on the LAN.
    ClickOk();
    EXPECT_EQ(notifier.Exceptions(), QStringList{QStringLiteral("'' is not a valid integer value.")});
    EXPECT_TRUE(notifier.Messages().isEmpty());
    EXPECT_TRUE(mainWin.ChannelMarked(Channel::Lan));
    EXPECT_FALSE(mainWin.ChannelMarked(Channel::Serial));
    notifier.Clear();

    // Typed text in the byte-size box selects nothing: index -1 gives a
    // byte size of 3, which the port refuses; the rest of OK goes on.
    Box("CBBaudRate")->setCurrentIndex(10);
    Box("CBByteSize")->setEditText(QStringLiteral("8 бит"));
    ClickOk();
    EXPECT_EQ(notifier.Messages(), QStringList{kRefusedSettings});
    // The refused value stays in the shared record; a refusal by the port does not restore the old
    // byte size.
    EXPECT_EQ(state.PortDcb.ByteSize, 3);
    // The summary is built from the texts in the boxes, so it shows the typed "8 бит" although the
    // record holds 3.
    EXPECT_EQ(mainWin.StatusText(0), emu.PtyPath() + QStringLiteral(":115200-8 бит-Нет-1"));
    EXPECT_TRUE(mainWin.ChannelMarked(Channel::Serial));
    comDlg.reject();
}

TEST_F(ComDialog, OpenFailuresNameThePortAndGiveTheReason)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-port"));
    // A path that does not exist and an empty name must fail alike. With the empty name the first
    // line of the message ends right after "порт ".
    const QString texts[] = {missing, QString()};
    for (const QString& name : texts) {
        SCOPED_TRACE(name.toStdString());
        notifier.Clear();
        comDlg.show();
        TypePort(name);
        // Asserted, not just expected, because the next line takes the first message.
        ASSERT_EQ(notifier.Messages().size(), 1);
        const QStringList lines = notifier.Messages()[0].split(QLatin1Char('\n'));
        EXPECT_EQ(lines[0], QStringLiteral("Не удалось открыть порт ") + name);
        ASSERT_EQ(lines.size(), 2) << "the reason on a second line";
        EXPECT_EQ(lines[1], QStringLiteral("нет такого устройства"));
        EXPECT_EQ(state.PortHandle, nullptr);
        EXPECT_TRUE(Find<QPushButton>(comDlg, "OKBtn")->isEnabled()) << "enabled by a failed selection too";
        comDlg.reject();
    }

    // OK with no port open: both refusals, and the channel moves all the same.
    notifier.Clear();
    comDlg.show();
    TypePort(missing);
    // Drops the message of the failed open, so that the comparison below sees only what OK
    // reports.
    notifier.Clear();
    ClickOk();
    EXPECT_EQ(notifier.Messages(),
              (QStringList{kRefusedSettings,
                           QStringLiteral("Значения временных параметров недопустимые\n Установка не произведена")}));
    EXPECT_TRUE(mainWin.ChannelMarked(Channel::Serial));
    comDlg.reject();
}

TEST_F(ComDialog, TimeoutsSetWithNoPortOpenReachTheLineWhenItOpens)
{
    // OK with no port open records the rate's time-outs though it cannot
    // apply them; the line opened later must take that record, so that its
    // quiet time and the wait's gather time come from the same values.
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-port"));
    // Puts the five fields into an array, so that one comparison covers them all and a mismatch
    // prints every value.
    const auto fields = [](const LineTimeouts& t) {
        return std::array<std::uint32_t, 5>{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier,
                                            t.ReadTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier,
                                            t.WriteTotalTimeoutConstant};
    };
    struct Way {
        const char* name;
        const char* rate;
        std::function<void()> open;
    };
    const std::vector<Way> ways = {
        {"Enter on the name in the dialog", "110", [&] {
             comDlg.show();
             TypePort(emu.PtyPath());
         }},
        {"the open button", "9600", [&] { QTest::mouseClick(Find<QToolButton>(mainWin, "SBOpenPort"), Qt::LeftButton); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        comDlg.show();
        // The failed open is needed here: it leaves no port open but enables OK, so the click can
        // record the time-outs.
        TypePort(missing);
        Box("CBBaudRate")->setCurrentIndex(Box("CBBaudRate")->findText(QString::fromLatin1(way.rate)));
        ClickOk();
        // Dereferenced directly, since both rates used here give a value. At 110 the interval is
        // 402 ms, at 9600 it is 6 ms.
        const LineTimeouts wanted = *TimeoutsForRate(std::stoul(way.rate));
        ASSERT_EQ(fields(state.PortTimeouts), fields(wanted));
        // The pty's name in the box, not taken: leaving opens nothing.
        Box("CBPort")->setEditText(emu.PtyPath());
        comDlg.reject();
        // If the port were open already, the way under test would have nothing to open and the
        // checks after it would prove nothing.
        ASSERT_EQ(state.PortHandle, nullptr);
        notifier.Clear();

        way.open();
        ASSERT_NE(state.PortHandle, nullptr) << notifier.Messages().join(" | ").toStdString();
        // The line and the shared record are both compared with the rate's values: opening must
        // neither give the line other time-outs nor overwrite the record.
        EXPECT_EQ(fields(comDlg.Line().ReadTimeouts()), fields(wanted));
        EXPECT_EQ(fields(state.PortTimeouts), fields(wanted));
        // The quiet time between bytes is the rate's interval, unless the line's own floor is
        // longer.
        EXPECT_EQ(comDlg.Line().InterByteTime(),
                  std::max(std::chrono::milliseconds(wanted.ReadIntervalTimeout), SerialPortLine::kInterByteFloor));
        comDlg.reject();
        // The open button opens the port while the dialog is hidden, so the port is closed
        // explicitly and the next round starts without one.
        comDlg.ClosePort();
    }
}

TEST_F(ComDialog, APortHeldByAnotherProgramDoesNotOpen)
{
    // Qt's device lock stops a second open even for root; the terminal's
    // exclusive mode alone would not.
    SerialPortLine holder;
    ASSERT_TRUE(holder.Open(emu.PtyPath()));
    comDlg.show();
    TypePort(emu.PtyPath());
    // The test is skipped only when the port did open and the user is root. For any other user an
    // open port goes on to the check below and fails.
    if (state.PortHandle != nullptr && ::geteuid() == 0) {
        // GTEST_SKIP returns from the test at once, so the dialog must be left before it.
        comDlg.reject();
        GTEST_SKIP() << "root opened a port held in exclusive mode";
    }
    EXPECT_EQ(state.PortHandle, nullptr);
    ASSERT_EQ(notifier.Messages().size(), 1);
    // The message is the fixed text and the path, a line break, then the reason. Start and end are
    // checked separately.
    EXPECT_TRUE(notifier.Messages()[0].startsWith(QStringLiteral("Не удалось открыть порт ") + emu.PtyPath() +
                                                  QLatin1Char('\n')));
    EXPECT_TRUE(notifier.Messages()[0].endsWith(QStringLiteral("\nпорт занят другой программой")))
        << notifier.Messages()[0].toStdString();
    comDlg.reject();
}

TEST_F(ComDialog, ASecondNameWhileAPortIsOpenOpensNothing)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("converter"));
    ASSERT_TRUE(QFile::link(emu.PtyPath(), link));
    comDlg.show();
    TypePort(emu.PtyPath());
    // The handle is kept as a pointer, so the check below shows that the same line object is still
    // in use.
    SerialLine* first = state.PortHandle;
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Find<QPushButton>(comDlg, "OKBtn")->isEnabled());
    // This name could not be opened, so the absence of any message below shows that no open was
    // even tried.
    TypePort(dir.filePath(QStringLiteral("no-such-port")));
    EXPECT_EQ(state.PortHandle, first);
    EXPECT_TRUE(notifier.Entries().empty());
    // Enter in the port box took the name; it did not press the enabled
    // default button.
    EXPECT_TRUE(mainWin.ChannelMarked(Channel::Lan));
    EXPECT_EQ(comDlg.Line().Name(), emu.PtyPath());
    ClickOk();
    // OK configures the first port, and the summary names it: the second
    // name changed nothing on the line.
    EXPECT_TRUE(mainWin.StatusText(0).startsWith(emu.PtyPath() + QLatin1Char(':'))) << mainWin.StatusText(0).toStdString();
    comDlg.reject();
}

// The LAN dialog's OK disables the speed buttons; a port left open would
// stay locked with no way to close it, so it is closed. The buttons keep
// their pressed states.
TEST_F(ComDialog, LanOkClosesAPortLeftOpen)
{
    comDlg.show();
    TypePort(emu.PtyPath());
    ClickOk();
    comDlg.reject();
    auto* open = Find<QToolButton>(mainWin, "SBOpenPort");
    // Leaving the dialog has closed the port, so it is opened again with the button, which OK on
    // the serial channel enabled. This is the state in which the LAN dialog finds a port open.
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_NE(state.PortHandle, nullptr);
    ASSERT_TRUE(open->isChecked());

    Find<QLineEdit>(lanDlg, "Epass")->setText(QStringLiteral("pw"));
    lanDlg.OKBtnClick();
    // The shared handle and the line are checked separately: a cleared handle alone would not show
    // that the device was released.
    EXPECT_EQ(state.PortHandle, nullptr);
    EXPECT_FALSE(comDlg.Line().IsOpen());
    SerialPortLine other;
    EXPECT_TRUE(other.Open(emu.PtyPath())) << "the port is free again";
    EXPECT_FALSE(open->isEnabled());
    EXPECT_TRUE(open->isChecked());
    EXPECT_FALSE(Find<QToolButton>(mainWin, "SBClosePort")->isChecked());
    EXPECT_TRUE(mainWin.ChannelMarked(Channel::Lan));
}

TEST_F(ComDialog, SpeedButtonsReopenWithTheLinesSettingsAndClose)
{
    comDlg.show();
    TypePort(emu.PtyPath());
    Box("CBBaudRate")->setCurrentIndex(Box("CBBaudRate")->findText(QStringLiteral("9600")));
    ClickOk();
    EXPECT_TRUE(notifier.Entries().empty()) << notifier.Messages().join(" | ").toStdString();
    comDlg.reject();
    ASSERT_EQ(state.PortHandle, nullptr);
    // Closed, the line keeps what OK applied.
    const auto kept = LookAt(emu.PtyPath());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->speed, speed_t(B9600));

    auto* open = Find<QToolButton>(mainWin, "SBOpenPort");
    auto* close = Find<QToolButton>(mainWin, "SBClosePort");
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_TRUE(open->isChecked());
    EXPECT_FALSE(close->isChecked());
    ASSERT_NE(state.PortHandle, nullptr);
    EXPECT_TRUE(notifier.Entries().empty());
    // The line kept what OK applied, and reopens with it.
    EXPECT_EQ(comDlg.Line().ReadSettings()->BaudRate, 9600u);
    EXPECT_EQ(mainWin.StatusText(0), emu.PtyPath() + QStringLiteral(":9600-8-Нет-1"));
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_EQ(state.PortHandle, nullptr);

    // Meanwhile another program set a rate that is no item of the list.
    ASSERT_TRUE(LookAt(emu.PtyPath(), LineLook{B1800, false}));
    // The pty now stands at 1800, one stop bit. Opening must take over what the line has, not what
    // OK applied earlier.
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_NE(state.PortHandle, nullptr);
    EXPECT_EQ(comDlg.Line().ReadSettings()->BaudRate, 1800u);
    // The box cannot show 1800, so it goes empty, and the summary built from it has nothing
    // between the colon and the first dash. The true rate is known only from the line.
    EXPECT_EQ(Box("CBBaudRate")->currentText(), QString());
    EXPECT_EQ(mainWin.StatusText(0), emu.PtyPath() + QStringLiteral(":-8-Нет-1"));
    // Only the agreement of the two is checked, not a value, since this rate is not among those
    // offered.
    EXPECT_EQ(comDlg.Line().ReadTimeouts().ReadIntervalTimeout, state.PortTimeouts.ReadIntervalTimeout);

    // Pressing the pressed button releases it and does nothing.
    SerialLine* line = state.PortHandle;
    // The two buttons release each other, but a pressed one can also be released by a second
    // press, which leaves both up. Releasing the open button must not close the port.
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_FALSE(open->isChecked());
    EXPECT_EQ(state.PortHandle, line);

    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(close->isChecked());
    EXPECT_EQ(state.PortHandle, nullptr);
    const QString summary = mainWin.StatusText(0);
    // The close button is still down from the click before, so this one only releases it, and the
    // summary must stay.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(close->isChecked());
    EXPECT_EQ(mainWin.StatusText(0), summary) << "closing leaves panel 0";

    // Open again, then the close button releases the open one.
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_NE(state.PortHandle, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(open->isChecked());
    EXPECT_EQ(state.PortHandle, nullptr);
}

TEST_F(ComDialog, LeavingInEveryWayClosesThePortAndDisablesOk)
{
    struct Way {
        const char* name;
        std::function<void()> leave;
    };
    const std::vector<Way> ways = {
        {"the Выход button", [&] { QTest::mouseClick(Find<QPushButton>(comDlg, "CancelBtn"), Qt::LeftButton); }},
        {"Esc in the port box", [&] { QTest::keyClick(Box("CBPort")->lineEdit(), Qt::Key_Escape); }},
        {"Esc in a settings box", [&] { QTest::keyClick(Box("CBParity"), Qt::Key_Escape); }},
        {"the close box", [&] { comDlg.close(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        comDlg.show();
        // The window must be on screen before keys and clicks are sent to it, or they might not be
        // handled as an operator's would.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&comDlg));
        TypePort(emu.PtyPath());
        ASSERT_NE(state.PortHandle, nullptr) << notifier.Messages().join(" | ").toStdString();
        ASSERT_TRUE(Find<QPushButton>(comDlg, "OKBtn")->isEnabled());
        way.leave();
        EXPECT_FALSE(comDlg.isVisible());
        EXPECT_EQ(state.PortHandle, nullptr);
        EXPECT_FALSE(Find<QPushButton>(comDlg, "OKBtn")->isEnabled());
        // Declared inside the loop, so that it is gone before the next round has the dialog open
        // the same port.
        SerialPortLine other;
        EXPECT_TRUE(other.Open(emu.PtyPath())) << "the port is free again";
        // Leaving without OK moves no mark.
        EXPECT_TRUE(mainWin.ChannelMarked(Channel::Lan));
        EXPECT_FALSE(mainWin.ChannelMarked(Channel::Serial));
    }
    // Nothing clears the notifier between rounds, so this covers every way of leaving.
    EXPECT_TRUE(notifier.Entries().empty()) << notifier.Messages().join(" | ").toStdString();
}

TEST_F(ComDialog, LeavingOpensNothingThatWasNotChosen)
{
    // A name typed into the port box but never taken (no Enter, no list
    // closed) is no selection: leaving the dialog, which hides the box,
    // must not try to open it.
    struct Way {
        const char* name;
        std::function<void()> leave;
    };
    const std::vector<Way> ways = {
        {"the Выход button", [&] { QTest::mouseClick(Find<QPushButton>(comDlg, "CancelBtn"), Qt::LeftButton); }},
        {"Esc in a settings box", [&] { QTest::keyClick(Box("CBParity"), Qt::Key_Escape); }},
        {"the close box", [&] { comDlg.close(); }},
    };
    // Two names, because a wrongful open shows differently: the nonexistent path would leave an
    // error message, the real pty would open and leave a handle.
    for (const QString& name : {QStringLiteral("/nonexistent/tty-for-this-test"), emu.PtyPath()}) {
        for (const Way& way : ways) {
            SCOPED_TRACE(way.name);
            comDlg.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&comDlg));
            // Sets the text without Enter and without the list closing, so the name is only typed,
            // not taken.
            Box("CBPort")->setEditText(name);
            way.leave();
            EXPECT_FALSE(comDlg.isVisible());
            EXPECT_EQ(state.PortHandle, nullptr);
            SerialPortLine other;
            // Only the pty can be opened again as proof that it is free; the other path has
            // nothing to open.
            if (name == emu.PtyPath()) {
                EXPECT_TRUE(other.Open(name)) << "nothing holds the port";
            }
        }
    }
    EXPECT_TRUE(notifier.Entries().empty()) << notifier.Messages().join(" | ").toStdString();
}

}  // namespace
