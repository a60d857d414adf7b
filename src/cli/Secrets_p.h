#pragma once
// What Secrets.cpp and the terminal prompts of Secrets_unix.cpp and
// Secrets_win.cpp share; not for other users.

#include <QtGlobal>
#include <optional>
#include <string>

namespace tovrel::cli::secret_detail {

// The longest password line read from anywhere.
inline constexpr qint64 kSecretLineLimit = 4096;

// `line` without its line feed: takes off the carriage return of a CR LF
// end. A carriage return anywhere else would end the password early, as
// nothing but LF and CR LF end a line: refused, without quoting the line.
std::optional<std::string> EndLine(std::string& line, const std::string& source);

}  // namespace tovrel::cli::secret_detail
