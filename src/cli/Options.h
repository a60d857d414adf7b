#pragma once
// tovrelctl's options: what the command line gives, checked before a byte
// is sent; a refusal is a UsageError (exit 2).

#include <QCommandLineParser>
#include <QStringList>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/Targets.h"
#include "profile/Profile.h"

namespace tovrel::cli {

struct UsageError {
    std::string message;
};

// An integer option in [low, high]; `fallback` when it is not given.
int IntOption(const QCommandLineParser& p, const QString& name, int low, int high, int fallback);

// The LAN password from --password-file, --password-env or the terminal
// (when `needed`); checked by the converter's character rule.
std::string TakePassword(const QCommandLineParser& p, bool needed, std::chrono::milliseconds patience);
// The new password of passwd: its file, asked twice on a terminal, or standard input.
std::string TakeNewPassword(const QCommandLineParser& p, std::chrono::milliseconds patience);
// A profile to write or compare: a file, "-" for standard input, a pipe.
std::optional<std::string> ReadProfileInput(const QString& path, std::chrono::milliseconds patience,
                                            profile::Profile& out);
// Refuses one converter named twice.
void RefuseDuplicates(const std::vector<Target>& targets);
// What QCommandLineParser refused, in tovrelctl's voice: an unknown option
// (with the nearest known one) or an option without its value.
std::string ParseFailure(const QCommandLineParser& p, const QStringList& arguments,
                         const QList<QCommandLineOption>& known);
// Whether --json is among the arguments (for a refusal's own JSON line).
bool WantsJson(const QStringList& arguments);

}  // namespace tovrel::cli
