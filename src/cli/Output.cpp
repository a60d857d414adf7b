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

void OutputThread::Format(std::string& out, const JobResult& r, bool json)
{
    if (json) {
        AppendResultJson(out, r);
        out += '\n';
    } else {
        AppendResultText(out, r);
    }
}

void OutputThread::Write(const JobResult& r, bool json, std::FILE* out)
{
    std::string bytes;
    Format(bytes, r, json);
    WriteText(out, bytes, false);
}

}  // namespace tovrel::cli
