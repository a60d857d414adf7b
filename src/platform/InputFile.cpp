#include "platform/InputFile.h"
#include "platform/TerminalText.h"

#include <span>

#include "commands/Password.h"
#include "platform/InputFile_p.h"

namespace tovrel {

std::string SourceName(const QString& path)
{
    return IsStdinPath(path) ? std::string("standard input") : path.toStdString();
}

std::string Named(const std::string& what, const QString& path)
{
    return what + " " + (IsStdinPath(path) ? std::string("standard input") : Quoted(path.toStdString()));
}

void WipeBytes(QByteArray& bytes)
{
    // Shared, the bytes are someone else's too: only this copy goes.
    if (bytes.isDetached()) {
        bytes.resize(bytes.capacity());
        commands::Wipe(std::span<char>(bytes.data(), static_cast<std::size_t>(bytes.size())));
    }
    bytes.clear();
}

namespace input_detail {

std::string TooLarge(const std::string& what, const QString& path, qint64 limit)
{
    return Named(what, path) + " is larger than " + std::to_string(limit / 1024) + " KiB";
}

bool KeepFirstLine(QByteArray& bytes)
{
    const qsizetype nl = bytes.indexOf('\n');
    if (nl < 0)
        return false;
    commands::Wipe(std::span<char>(bytes.data() + nl, static_cast<std::size_t>(bytes.size() - nl)));
    bytes.truncate(nl);
    return true;
}

std::optional<std::string> GiveUp(InputProblem* problem, InputProblem::Kind kind, int error, std::string message)
{
    if (problem)
        *problem = InputProblem{kind, error};
    return message;
}

}  // namespace input_detail

}  // namespace tovrel
