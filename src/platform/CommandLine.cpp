#include "platform/CommandLine.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace tovrel {

namespace {

[[noreturn]] void Print(std::FILE* stream, const QString& text, int status)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
    std::exit(status);
}

}  // namespace

void RefuseCommandLine(const QString& message)
{
    const QString text = QCoreApplication::applicationName() + QStringLiteral(": ") + message + QLatin1Char('\n');
    if (!HasStreams()) {
        ShowErrorBox(text);
        std::exit(EXIT_FAILURE);
    }
    Print(stderr, text, EXIT_FAILURE);
}

void ProcessCommandLine(QCommandLineParser& parser, const QStringList& arguments)
{
    if (!HasStreams()) {
        parser.process(arguments);
        return;
    }
    // The same order and texts as QCommandLineParser::process().
    const QString name = QCoreApplication::applicationName();
    if (!parser.parse(arguments))
        Print(stderr, name + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n'), EXIT_FAILURE);
    if (parser.isSet(QStringLiteral("version")))
        Print(stdout, name + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n'),
              EXIT_SUCCESS);
    if (parser.isSet(QStringLiteral("help")))
        Print(stdout, parser.helpText(), EXIT_SUCCESS);
    // --help-all lists Qt's own options too, which only process() knows.
    parser.process(arguments);
}

}  // namespace tovrel
