// Tovrel: the configuration utility of the Ривек-NTP converter.
// Answers --help, --version and command-line errors without a display;
// otherwise creates the four windows in their order, the main window shown
// first, fills the fields from a profile named on the command line, and runs
// the event loop until it closes. Qt's own texts are Russian (its
// translation is loaded first). An error that escapes start-up is shown in
// the exception display; the program's result is 0 either way.

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <chrono>

#include "forms/Application.h"
#include "forms/FontWarmUp.h"
#include "forms/Guard.h"
#include "forms/Icons.h"
#include "forms/UNTPclk.h"
#include "link/LinkState.h"
#include "forms/Notifier.h"
#include "platform/NoCoreDump.h"

namespace {

void Run(QApplication& app, tovrel::DialogNotifier& notifier)
{
    const tovrel::forms::StartOptions options = tovrel::forms::ParseStartOptions(QApplication::arguments());

    // The main window is shown as soon as it exists, and the dialogs are
    // created once it has painted its first frame (at most 250 ms later):
    // the first frame does not wait for windows it does not show.
    tovrel::LinkState state;
    tovrel::forms::Application windows(state, notifier, [](tovrel::forms::TFmainWin& main) {
        tovrel::forms::ShowAndAwaitFirstFrame(main, std::chrono::milliseconds(250));
    });

    // Boxes are shown over the main window while it lives (a refused
    // profile's message too).
    struct ParentScope {
        tovrel::DialogNotifier& notifier;
        ~ParentScope() { notifier.SetParent(nullptr); }
    } scope{notifier};
    notifier.SetParent(windows.windows().FmainWin);
    tovrel::forms::ApplyStartOptions(windows.windows(), options);

    // Closed already, while its first frame was awaited: nothing to run.
    if (!windows.windows().FmainWin->isVisible())
        return;
    app.exec();
}

// --help, --version and a malformed command line are answered before any
// display is reached, so that they work where there is none. Returns only
// when the program is to run.
void AnswerTheCommandLineWithoutDisplay(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    switch (tovrel::forms::WhatTheCommandLineNeeds(arguments)) {
    case tovrel::forms::CommandLineNeed::Windows:
        return;
    case tovrel::forms::CommandLineNeed::Text: {
        // Prints and ends the process; should it not, the program runs.
        QCoreApplication core(argc, argv);
        tovrel::forms::PrepareApplication(core);
        tovrel::forms::ParseStartOptions(QCoreApplication::arguments());
        return;
    }
    case tovrel::forms::CommandLineNeed::QtOptionsText:
        // The GUI application lists Qt's options, the same on every
        // platform: the offscreen one needs no display. The line holds none
        // of Qt's options, so nothing overrides the choice, and the help
        // ends the process before any window.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    tovrel::ForbidCoreDumps();  // before any password is typed
    AnswerTheCommandLineWithoutDisplay(argc, argv);
    // The font configuration is read while the application connects to
    // the display; the main window's text is measured only after that.
    tovrel::forms::FontWarmUp fonts;
    QApplication app(argc, argv);
    fonts.Wait();
    tovrel::forms::PrepareApplication(app);
    QApplication::setWindowIcon(tovrel::forms::ProgramIcon());

    tovrel::DialogNotifier notifier;
    tovrel::forms::Guarded(notifier, [&] { Run(app, notifier); });
    return 0;
}
