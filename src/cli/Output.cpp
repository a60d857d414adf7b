#include "cli/Output.h"

#include <QJsonDocument>

#include "cli/Console.h"
#include "cli/Report.h"

namespace tovrel::cli {

void PrintOut(const std::string& text, bool flush)
{
    WriteText(stdout, text, flush);
}

void PrintErr(const std::string& text)
{
    WriteText(stderr, text);
}

void PrintJson(const QJsonObject& o, bool flush)
{
    PrintOut(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() + "\n", flush);
}

QByteArray OutputThread::Format(const JobResult& r, bool json)
{
    if (json) {
        std::string line = ResultJson(r);
        line += '\n';
        return QByteArray(line.data(), static_cast<qsizetype>(line.size()));
    }
    const std::string text = ResultText(r);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void OutputThread::Write(const JobResult& r, bool json, std::FILE* out)
{
    const QByteArray bytes = Format(r, json);
    WriteText(out, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), false);
}

}  // namespace tovrel::cli
