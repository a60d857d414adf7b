// Tovrel: the configuration utility of the Ривек-NTP converter.
// Creates the four windows in their order, shows the main window and runs
// the event loop until it closes. An error that escapes start-up is shown in
// the exception display; the program's result is 0 either way.

#include <QApplication>

#include "forms/Application.h"
#include "forms/Guard.h"
#include "forms/Icons.h"
#include "forms/UNTPclk.h"
#include "link/LinkState.h"
#include "platform/Notifier.h"

namespace {

void Run(QApplication& app, tovrel::DialogNotifier& notifier)
{
    const tovrel::forms::StartOptions options = tovrel::forms::ParseStartOptions(QApplication::arguments());

    tovrel::LinkState state;
    tovrel::forms::Application windows(state, notifier);
    tovrel::forms::ApplyStartOptions(windows.windows(), options);

    // Boxes are shown over the main window while it lives.
    struct ParentScope {
        tovrel::DialogNotifier& notifier;
        ~ParentScope() { notifier.SetParent(nullptr); }
    } scope{notifier};
    notifier.SetParent(windows.windows().FmainWin);

    windows.windows().FmainWin->show();
    app.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovrel"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    QApplication::setApplicationDisplayName(QStringLiteral("Программа настройки Ривек-NTP"));
    QApplication::setWindowIcon(tovrel::forms::ProgramIcon());

    tovrel::DialogNotifier notifier;
    tovrel::forms::Guarded(notifier, [&] { Run(app, notifier); });
    return 0;
}
