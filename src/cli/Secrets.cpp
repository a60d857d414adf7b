#include "cli/Secrets.h"
#include "cli/Voice.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "cli/Secrets_p.h"
#include "commands/Password.h"
#include "platform/InputFile.h"

namespace tovrel::cli {

namespace secret_detail {

std::optional<std::string> EndLine(std::string& line, const std::string& source)
{
    if (!line.empty() && line.back() == '\r') {
        line.back() = '\0';
        line.pop_back();
    }
    if (line.find('\r') != std::string::npos) {
        Wipe(line);
        return "the password from " + source +
               " holds a carriage return within its line; only LF or CR LF ends a password";
    }
    return std::nullopt;
}

}  // namespace secret_detail

using namespace secret_detail;

std::optional<std::string> ReadSecretFile(const QString& path, std::string& out, std::chrono::milliseconds patience)
{
    QByteArray line;
    if (auto e = ReadInput(path, "password file", kSecretLineLimit, patience, line, true))
        return e;
    Wipe(out);
    out.reserve(static_cast<std::size_t>(line.size()));
    out.assign(line.constData(), static_cast<std::size_t>(line.size()));
    WipeBytes(line);
    return EndLine(out, SourceName(path));
}

std::optional<std::string> ReadSecretEnv(const QString& name, std::string& out)
{
    const QByteArray key = name.toLocal8Bit();
    const char* value = std::getenv(key.constData());
    if (!value)
        return "environment variable " + Quoted(name.toStdString()) + " is not set";
    out = value;
    return std::nullopt;
}

std::optional<std::string> CheckConverterPassword(const std::string& password, const std::string& what)
{
    // Characters, not bytes: "Пароль1" is seven characters, refused for
    // what they are rather than for a length they do not have.
    std::size_t characters = 0;
    // UTF-8 continuation bytes look like 10xxxxxx and are not counted: "Пароль1" has 13 bytes, of
    // which 7 start a character.
    for (const char c : password)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++characters;
    if (characters > commands::PasswordMaxChars)
        return what + " is longer than 8 characters";
    for (const char c : password)
        if (!commands::IsValidPasswordChar(static_cast<unsigned char>(c)))
            return what + " holds a character the converter does not take (only printable ASCII, no space)";
    return std::nullopt;
}

}  // namespace tovrel::cli
