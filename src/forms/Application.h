#pragma once
// The application's windows, created in their fixed order - the main window
// first, then the About box, the serial-port dialog and the LAN dialog - and
// owned until the end of the run. Only this factory creates them, and only
// one factory lives at a time, so each window is the one instance of its
// class. main() and the window tests build the windows the same way.

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "link/LinkState.h"
#include "forms/Notifier.h"

class QCoreApplication;
class QWidget;

namespace tovrel::forms {

class TAboutBox;
class TCOMportDlg;
class TFmainWin;
class TLANportDlg;

// What the program sets on its application object before anything else:
// its name and version (the command line's texts), Qt's Russian catalogues
// (platform/Translations.h), and no display name - which some window
// systems would append to every window's title. main() and the tests that
// look at Qt's texts and the titles call it alike.
void PrepareApplication(QCoreApplication& app);

struct Windows {
    TFmainWin* FmainWin = nullptr;
    TAboutBox* AboutBox = nullptr;
    TCOMportDlg* COMportDlg = nullptr;
    TLANportDlg* LANportDlg = nullptr;
};

class Application {
public:
    // Creates the four windows, hidden. `mainWindowCreated`, when given, runs
    // on the main window as soon as it exists, before the dialogs are created
    // (main() shows it there, so that its first frame does not wait for the
    // dialogs). Throws std::logic_error while another Application lives.
    Application(LinkState& state, Notifier& notifier,
                const std::function<void(TFmainWin&)>& mainWindowCreated = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const Windows& windows() const { return m_windows; }

private:
    // Destroyed in the reverse order: the dialogs before the main window.
    std::unique_ptr<TFmainWin> m_FmainWin;
    std::unique_ptr<TAboutBox> m_AboutBox;
    std::unique_ptr<TCOMportDlg> m_COMportDlg;
    std::unique_ptr<TLANportDlg> m_LANportDlg;
    Windows m_windows;
};

// Shows `window` and runs the event loop, user input held back (not
// dropped), until the window's first paint has been handled - its widgets
// painted and flushed - or `bound` has passed (a window started hidden, or
// a display that is slow to map it). Returns whether it was painted.
bool ShowAndAwaitFirstFrame(QWidget& window, std::chrono::milliseconds bound);

// Where the converter is reached at start, from `--converter HOST:PORT`.
struct ConverterAddress {
    QString host;
    QString port;
};

// Splits HOST:PORT at its last colon. Throws PlatformError when either part
// is missing.
ConverterAddress ParseConverterAddress(const QString& text);

// The start-up options: `arguments` is the whole command line, program name
// first. --help and --version print and leave the program, as do unknown
// options (QCommandLineParser::process), a malformed --converter value and
// a second profile (a Russian message on the standard error, result 1).
struct StartOptions {
    std::optional<ConverterAddress> converter;
    // `tovrel PROFILE.json`: the profile that fills the fields at start.
    std::optional<QString> profile;
};
StartOptions ParseStartOptions(const QStringList& arguments);

// What answering the command line `arguments` (program name first) takes,
// decided before any application object exists:
// - Windows: the program runs, or Qt's own options (-platform, -style, ...)
//   are on the line and only the GUI application takes them off it: the GUI
//   application is built first and ParseStartOptions reads its arguments();
// - Text: --help, --version, an unknown option, a missing or malformed value
//   or a second profile, and none of Qt's options: the text (or the error)
//   needs no display - a core application answers it through
//   ParseStartOptions;
// - QtOptionsText: --help-all the same way, whose list of Qt's options only
//   a GUI application knows; that list does not depend on the platform.
enum class CommandLineNeed { Windows, Text, QtOptionsText };
CommandLineNeed WhatTheCommandLineNeeds(const QStringList& arguments);

// Puts the options into the windows: the converter's address and port into
// the LAN dialog, then the profile's values into the main window's fields
// (a refused profile is named in a message and changes no field). Without
// options every field keeps its default. Sends nothing.
void ApplyStartOptions(const Windows& windows, const StartOptions& options);

}  // namespace tovrel::forms
