// Every window's title as the window system sees it: the X11 properties a
// window manager draws in the title bar (_NET_WM_NAME and WM_NAME), read by
// another X client (xprop) from a real X server (Xvfb, started here), for
// the main window, the three dialogs, the exchange log, the message box and
// the exception display, the profile dialog and the input prompt. Each is
// exactly its own text: nothing is appended to it. The fixed-size dialogs
// are as wide as their whole title needs.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "forms/Application.h"
#include "forms/ExchangeLog.h"
#include "forms/TitleRoom.h"
#include "forms/UAbout.h"
#include "forms/ULAN.h"
#include "forms/UNTPclk.h"
#include "forms/UPort.h"
#include "link/LinkState.h"
#include "forms/Notifier.h"

// Lets gtest print QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace tovrel::testing {
namespace {

// One property of the X window `id` as xprop prints it: the text between
// the quotes of `NAME = "..."`, or why it could not be read.
QString XProperty(WId id, const char* name)
{
    QProcess xprop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    xprop.setProcessEnvironment(env);
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-notype"), QStringLiteral("-id"),
                                          QString::number(id), QString::fromLatin1(name)});
    if (!xprop.waitForFinished(30000))
        return QStringLiteral("<xprop did not finish>");
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype open = out.indexOf(QLatin1Char('"'));
    if (open < 0 || !out.endsWith(QLatin1Char('"')))
        return QStringLiteral("<%1>").arg(out);
    return out.mid(open + 1, out.size() - open - 2);
}

// Both title properties of `window` once it is mapped; they must agree.
QString SeenTitle(QWidget& window)
{
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, 30000)) << window.windowTitle().toStdString();
    const QString net = XProperty(window.winId(), "_NET_WM_NAME");
    EXPECT_EQ(XProperty(window.winId(), "WM_NAME"), net) << window.windowTitle().toStdString();
    return net;
}

class FormsTitlesX11 : public ::testing::Test {
protected:
    FormsTitlesX11() { QApplication::setQuitOnLastWindowClosed(false); }

    // The title of the modal window `open` shows, seen while it is open;
    // then it is closed.
    QString ModalTitle(const std::function<void()>& open)
    {
        QString seen = QStringLiteral("<never shown>");
        bool done = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (done || modal == nullptr || !modal->isVisible())
                return;
            done = true;
            poll.stop();
            seen = SeenTitle(*modal);
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
        poll.start(20);
        open();
        return seen;
    }

    LinkState state;
    DialogNotifier notifier;
    forms::Application app{state, notifier};
    forms::TFmainWin& mainWin = *app.windows().FmainWin;
};

TEST_F(FormsTitlesX11, EveryWindowShowsExactlyItsOwnTitle)
{
    mainWin.show();
    notifier.SetParent(&mainWin);
    struct Case {
        const char* legend;
        std::function<QString()> seen;
        const char* title;
    };
    const Case cases[] = {
        {"main window", [&] { return SeenTitle(mainWin); }, "Программа настройки Ривек-NTP"},
        {"About box", [&] { return ModalTitle([&] { mainWin.AboutClick(); }); }, "О программе"},
        {"COM dialog", [&] { return ModalTitle([&] { mainWin.SetPortClick(); }); }, "Настройка COM-порта"},
        {"LAN dialog", [&] { return ModalTitle([&] { mainWin.SetLANClick(); }); }, "Настройка LAN-порта"},
        {"exchange log",
         [&] {
             mainWin.ShowExchangeLogClick();
             const QString title = SeenTitle(mainWin.ExchangeLogWin());
             mainWin.ExchangeLogWin().close();
             return title;
         },
         "Журнал обмена"},
        {"message box", [&] { return ModalTitle([&] { notifier.ShowMessage(QStringLiteral("Нет ответа")); }); },
         "Программа настройки Ривек-NTP"},
        {"exception display",
         [&] { return ModalTitle([&] { notifier.ShowException(QStringLiteral("'x' is not a valid integer value.")); }); },
         "Программа настройки Ривек-NTP"},
        {"profile dialog",
         [&] {
             return ModalTitle([&] {
                 notifier.ChooseFile(Notifier::FileAction::Open, QStringLiteral("Открыть профиль"), QDir::tempPath(),
                                     QStringLiteral("Профили (*.json)"));
             });
         },
         "Открыть профиль"},
        {"input prompt",
         [&] {
             return ModalTitle([&] {
                 notifier.PromptText(QStringLiteral("Invalid host"), QStringLiteral("Адрес:"), QString());
             });
         },
         "Invalid host"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.seen(), QString::fromUtf8(c.title)) << c.legend;
}

TEST_F(FormsTitlesX11, TheFixedDialogsAreWideEnoughForTheirTitles)
{
    for (QWidget* dialog : std::initializer_list<QWidget*>{app.windows().AboutBox, app.windows().COMportDlg,
                                                           app.windows().LANportDlg}) {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 30000));
        EXPECT_GE(dialog->width(), forms::TitleRoom(*dialog)) << dialog->windowTitle().toStdString();
        dialog->hide();
    }
}

// An X server of the test's own, on the display number it picks.
class Xvfb {
public:
    Xvfb()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&p, 1, 30000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }
    ~Xvfb()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

}  // namespace
}  // namespace tovrel::testing

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    tovrel::testing::Xvfb server;
    if (server.Display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    ::setenv("DISPLAY", server.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    tovrel::forms::PrepareApplication(app);
    return RUN_ALL_TESTS();
}
