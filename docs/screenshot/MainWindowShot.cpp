// Renders the README's picture of the main window (scripts/screenshot.sh):
// the window as main() prepares it, its LAN channel pointed at the emulated
// converter on loopback, after a click on the gateway's «Сохранить» and its
// verdict. Saves the window, menu bar included, as PNG to the path given.

#include <QApplication>
#include <QHostAddress>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "emulator/Emulator.h"
#include "forms/Application.h"
#include "forms/Icons.h"
#include "forms/ULAN.h"
#include "forms/UNTPclk.h"
#include "link/LinkState.h"
#include "platform/Notifier.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    tovrel::forms::PrepareApplication(app);
    QApplication::setWindowIcon(tovrel::forms::ProgramIcon());

    tovrel::emulator::Emulator converter;
    QString error;
    if (!converter.StartUdp(QHostAddress(QHostAddress::LocalHost), 0, &error)) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(error));
        return 1;
    }
    tovrel::LinkState state;
    tovrel::DialogNotifier notifier;
    tovrel::forms::Application windows(state, notifier);
    tovrel::forms::TFmainWin& main = *windows.windows().FmainWin;
    windows.windows().LANportDlg->SetAddressText(QStringLiteral("127.0.0.1"));
    windows.windows().LANportDlg->SetPortText(QString::number(converter.UdpPort()));
    notifier.SetParent(&main);
    main.show();
    if (!QTest::qWaitForWindowExposed(&main, 30000)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    main.findChild<QPushButton*>(QStringLiteral("BMemoGate"))->click();
    if (!QTest::qWaitFor([&] { return main.StatusText(1).startsWith(QStringLiteral("Успешная передача")); }, 10000)) {
        std::fprintf(stderr, "no verdict: %s\n", qPrintable(main.StatusText(1)));
        return 1;
    }
    if (!main.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
