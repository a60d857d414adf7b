#include "platform/InputFile.h"

// Reading through QFile: standard input by "-" only.

#include <QFile>
#include <QFileInfo>

#include "platform/InputFile_p.h"

namespace tovrel {

using namespace input_detail;

bool IsStandardInput(const QString& path)
{
    return IsStdinPath(path);
}

std::optional<std::string> ReadInput(const QString& path, const std::string& what, qint64 limit,
                                     std::chrono::milliseconds, QByteArray& out, bool firstLine,
                                     InputProblem* problem)
{
    using Kind = InputProblem::Kind;
    out.clear();
    if (!IsStdinPath(path) && QFileInfo(path).isDir())
        return GiveUp(problem, Kind::Directory, 0,
                      "cannot read " + Named(what, path) + ": it is a directory");
    QFile file;
    const bool ok = IsStdinPath(path) ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(path),
                                                                                 file.open(QIODevice::ReadOnly));
    if (!ok)
        return GiveUp(problem, Kind::Unreadable, 0,
                      "cannot read " + Named(what, path) + ": " + file.errorString().toStdString());
    if (firstLine) {
        out = file.readLine(limit);
        KeepFirstLine(out);
        return std::nullopt;
    }
    out = file.read(limit + 1);
    if (out.size() > limit) {
        out.clear();
        return GiveUp(problem, Kind::TooLarge, 0, TooLarge(what, path, limit));
    }
    return std::nullopt;
}

}  // namespace tovrel
