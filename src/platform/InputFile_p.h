#pragma once
// What the two readers of InputFile.h (InputFile_unix.cpp through poll(),
// InputFile_win.cpp through QFile) share; not for other users.

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

#include "platform/InputFile.h"

namespace tovrel::input_detail {

// "WHAT PATH is larger than N KiB".
std::string TooLarge(const std::string& what, const QString& path, qint64 limit);

// Cuts `bytes` at its first line feed, wiping what is cut off; true when
// there was one.
bool KeepFirstLine(QByteArray& bytes);

// Tells `problem` (when there is one) why, and hands back `message`.
std::optional<std::string> GiveUp(InputProblem* problem, InputProblem::Kind kind, int error, std::string message);

}  // namespace tovrel::input_detail
