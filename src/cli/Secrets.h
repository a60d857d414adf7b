#pragma once
// Where tovrelctl takes passwords from: a file, an environment variable, or
// a prompt on the terminal that does not echo. Never from an argument, and
// never printed: messages here name the source, not the text.

#include <QString>
#include <chrono>

#include "commands/Password.h"
#include <optional>
#include <string>

#include "commands/Password.h"

namespace tovrel::cli {

// Reads the first line of `path` into `out`; "-" is standard input. Only
// a line feed, or a carriage return and a line feed, ends it: a carriage
// return anywhere else is refused. Gives up after `patience` without a
// byte (a FIFO that nobody writes).
std::optional<std::string> ReadSecretFile(const QString& path, std::string& out,
                                          std::chrono::milliseconds patience = std::chrono::seconds(5));

// The value of the environment variable `name`.
std::optional<std::string> ReadSecretEnv(const QString& name, std::string& out);

// Asks on the controlling terminal with echo off.
std::optional<std::string> PromptSecret(const std::string& prompt, std::string& out);

// Whether standard input is a terminal (a prompt can be answered).
bool StdinIsTerminal();
bool StderrIsTerminal();

// The converter's rule: at most 8 characters, each 0x21..0x7E. `what`
// names the password in the message ("the LAN password").
std::optional<std::string> CheckConverterPassword(const std::string& password, const std::string& what);

// Overwrites the characters before releasing them.
using commands::Wipe;

}  // namespace tovrel::cli
