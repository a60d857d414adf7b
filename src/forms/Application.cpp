/*
 * Builds the program's four windows as one unit and turns the command line into what they start
 * with. WhatTheCommandLineNeeds judges the arguments without printing, while ParseStartOptions
 * reads them for use; both share one set of option definitions and one check, so they agree on
 * what is wrong. ApplyStartOptions then puts the result into the windows that Application built. A
 * file-wide flag allows one live Application at a time, and ShowAndAwaitFirstFrame shows a window
 * and waits, within a bound, for its first paint.
 */
#include "forms/Application.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <initializer_list>
#include <stdexcept>

#include "forms/TitleRoom.h"
#include "forms/UAbout.h"
#include "platform/CommandLine.h"
#include "forms/ProfileActions.h"
#include "forms/ULAN.h"
#include "forms/UNTPclk.h"
#include "forms/UPort.h"
#include "platform/IntConv.h"
#include "platform/Translations.h"
#include "Version.h"

namespace tovrel::forms {

namespace {

// True from the start of Application's constructor until its destructor ends. A failed
// construction clears it too, so that a later attempt is possible.
bool g_alive = false;

}  // namespace

void PrepareApplication(QCoreApplication& app)
{
    QCoreApplication::setApplicationName(QStringLiteral("Tovrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOVREL_VERSION));
    InstallQtTranslations(app);
}

Application::Application(LinkState& state, Notifier& notifier,
                         const std::function<void(TFmainWin&)>& mainWindowCreated)
{
    // Thrown before the flag or a member is touched, so the existing instance is unaffected.
    if (g_alive)
        throw std::logic_error("the application's windows exist already");
    g_alive = true;
    try {
        m_FmainWin.reset(new TFmainWin(state, notifier));
        // The hook runs while only the main window exists; the dialogs are neither built nor
        // attached yet.
        if (mainWindowCreated)
            mainWindowCreated(*m_FmainWin);
        m_AboutBox.reset(new TAboutBox(m_FmainWin.get(), notifier));
        m_COMportDlg.reset(new TCOMportDlg(m_FmainWin.get(), state, notifier));
        m_LANportDlg.reset(new TLANportDlg(m_FmainWin.get(), state, notifier));
    } catch (...) {
        // The destructor does not run when the constructor throws, so the windows are taken down
        // here in the same order, dialogs before the main window they were built with. A reset of
        // one not yet made does nothing.
        m_LANportDlg.reset();
        m_COMportDlg.reset();
        m_AboutBox.reset();
        m_FmainWin.reset();
        g_alive = false;
        throw;
    }
    m_FmainWin->AttachDialogs(m_AboutBox.get(), m_COMportDlg.get(), m_LANportDlg.get());
    for (QWidget* dialog : std::initializer_list<QWidget*>{m_AboutBox.get(), m_COMportDlg.get(), m_LANportDlg.get()})
        WidenForTitle(*dialog);
    // Plain pointers; the smart pointer members stay the owners, so these are good only while this
    // object lives.
    m_windows = {m_FmainWin.get(), m_AboutBox.get(), m_COMportDlg.get(), m_LANportDlg.get()};
}

Application::~Application()
{
    m_LANportDlg.reset();
    m_COMportDlg.reset();
    m_AboutBox.reset();
    m_FmainWin.reset();
    g_alive = false;
}

bool ShowAndAwaitFirstFrame(QWidget& window, std::chrono::milliseconds bound)
{
    QEventLoop loop;
    struct FirstPaint final : QObject {
        QEventLoop& loop;
        bool painted = false;
        explicit FirstPaint(QEventLoop& l) : loop(l) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            // The loop ends once this paint - the window's whole update,
            // flush included - has returned to it.
            if (event->type() == QEvent::Paint && !painted) {
                painted = true;
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            }
            // False passes the event on, so the window still paints itself.
            return false;
        }
    } firstPaint(loop);
    // Installed before show(), so that the first paint cannot slip past the filter.
    window.installEventFilter(&firstPaint);
    // loop is also the timer's context: if the paint comes first, the timer is dropped when loop
    // goes out of scope. On a time-out painted is still false, and that is the result.
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    window.show();
    // Clicks and keys are held back until a later event loop takes them, so the user cannot act on
    // the window during this wait.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    window.removeEventFilter(&firstPaint);
    return firstPaint.painted;
}

ConverterAddress ParseConverterAddress(const QString& text)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == text.size() - 1)
        throw PlatformError(QStringLiteral("Адрес преобразователя «%1» задан не в виде АДРЕС:ПОРТ (например, 192.168.0.60:80).")
                                .arg(text)
                                .toStdString());
    return {text.left(colon), text.mid(colon + 1)};
}

namespace {

// Tovrel's options and its one argument, a profile; `converter` is the
// option with a value. Qt's own parts of the help (usage line, --help,
// --version) come in Russian from its translation.
void DefineStartOptions(QCommandLineParser& parser, const QCommandLineOption& converter)
{
    parser.setApplicationDescription(QStringLiteral("Программа настройки преобразователя Ривек-NTP."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(converter);
    parser.addPositionalArgument(
        QStringLiteral("ПРОФИЛЬ.json"),
        QStringLiteral("Профиль (файл JSON), которым заполняются поля при запуске, как по «Открыть профиль…»; "
                       "с преобразователем программа при этом не обменивается."),
        QStringLiteral("[ПРОФИЛЬ.json]"));
}

QCommandLineOption ConverterOption()
{
    return QCommandLineOption(
        QStringLiteral("converter"),
        QStringLiteral("Адрес и UDP-порт преобразователя; задают поля «Настройка LAN-порта» при запуске."),
        QStringLiteral("АДРЕС:ПОРТ"));
}

// What is wrong with a command line the parser took: a malformed converter
// address or more than one profile. Nothing when it is sound.
std::optional<QString> StartOptionsProblem(const QCommandLineParser& parser, const QCommandLineOption& converter)
{
    if (parser.isSet(converter)) {
        try {
            // Called for its exception only; the result is dropped, and ParseStartOptions parses
            // the value again.
            ParseConverterAddress(parser.value(converter));
        } catch (const PlatformError& e) {
            return QString::fromUtf8(e.what());
        }
    }
    if (const QStringList profiles = parser.positionalArguments(); profiles.size() > 1)
        return QStringLiteral("Лишний аргумент «%1»: профиль можно указать только один.").arg(profiles.at(1));
    return std::nullopt;
}

// Whether `argument` is one of the options Qt's GUI application, widgets or
// platform plugins take off the command line, with one dash or two and with
// or without "=value": Qt's documented generic, widget and X11 options.
bool IsQtOption(const QString& argument)
{
    static const char* const names[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
        "qwindowgeometry", "qwindowicon", "qwindowtitle", "reverse", "session",
        "style", "stylesheet", "widgetcount", "testability",
        "display", "geometry", "title", "icon", "name", "visual", "ncols", "cmap",
        "im", "inputstyle", "nograb", "dograb", "sync",
    };
    if (!argument.startsWith(QLatin1Char('-')))
        return false;
    // Leaves the bare name: "-style=fusion" and "--style" both become "style".
    QStringView name = QStringView(argument).mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    if (const qsizetype equals = name.indexOf(QLatin1Char('=')); equals >= 0)
        name = name.left(equals);
    for (const char* qt : names)
        if (name == QLatin1String(qt))
            return true;
    return false;
}

}  // namespace

StartOptions ParseStartOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption converter = ConverterOption();
    DefineStartOptions(parser, converter);
    ProcessCommandLine(parser, arguments);
    if (const auto problem = StartOptionsProblem(parser, converter))
        RefuseCommandLine(*problem);

    StartOptions options;
    if (parser.isSet(converter))
        options.converter = ParseConverterAddress(parser.value(converter));
    if (!parser.positionalArguments().isEmpty())
        options.profile = parser.positionalArguments().constFirst();
    return options;
}

CommandLineNeed WhatTheCommandLineNeeds(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return CommandLineNeed::Windows;
    // The program name at index 0 is skipped. DefineStartOptions declares none of Qt's own
    // options, so the parse below would call them errors; one of them is enough to answer Windows.
    for (const QString& argument : arguments.mid(1))
        if (IsQtOption(argument))
            return CommandLineNeed::Windows;
    // parse only records an error, where process would print and exit, so asking has no side
    // effect.
    QCommandLineParser parser;
    const QCommandLineOption converter = ConverterOption();
    DefineStartOptions(parser, converter);
    // The same order as QCommandLineParser::process: an error first, then
    // --version, then --help, then --help-all.
    if (!parser.parse(arguments) || parser.isSet(QStringLiteral("version")) || parser.isSet(QStringLiteral("help")))
        return CommandLineNeed::Text;
    if (StartOptionsProblem(parser, converter))
        return CommandLineNeed::Text;
    if (parser.isSet(QStringLiteral("help-all")))
        return CommandLineNeed::QtOptionsText;
    return CommandLineNeed::Windows;
}

void ApplyStartOptions(const Windows& windows, const StartOptions& options)
{
    // The fields are filled before Summary() is read, so that panel 0 shows the new address.
    // Without the option they keep what they had.
    if (options.converter) {
        windows.LANportDlg->SetAddressText(options.converter->host);
        windows.LANportDlg->SetPortText(options.converter->port);
        // Panel 0 names the converter the LAN channel goes to, as after
        // «Установить» in the LAN dialog.
        windows.FmainWin->SetStatusPanel(0, windows.LANportDlg->Summary());
    }
    // Opened last, once the address is in place.
    if (options.profile)
        windows.FmainWin->Profiles().Open(*options.profile);
}

}  // namespace tovrel::forms
