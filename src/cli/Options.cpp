/*
 * Turns the parsed command line into checked values: whole numbers within bounds, distinct
 * converters, the LAN password and the new one, a profile read from a file. Most refusals leave as
 * a thrown UsageError, while the profile reader hands its message back and the parse failure text
 * is only composed here for the caller to use. Nothing is kept between calls. A secret that fails
 * its check is wiped before the throw.
 */
#include "cli/Options.h"

#include <QFileInfo>
#include <QHash>

#include "platform/InputFile.h"
#include "cli/Secrets.h"
#include "cli/Voice.h"
#include "platform/TerminalText.h"

namespace tovrel::cli {

// The range applies only to a value that was given; the fallback is returned unchecked. Base 10 is
// fixed, so "010" is ten and "0x10" is refused.
int IntOption(const QCommandLineParser& p, const QString& name, int low, int high, int fallback)
{
    if (!p.isSet(name))
        return fallback;
    bool ok = false;
    const int v = p.value(name).toInt(&ok, 10);
    if (!ok || v < low || v > high)
        throw UsageError{Option(name.toStdString()) + " takes a whole number " + std::to_string(low) + ".." +
                         std::to_string(high) + ", not " + Quoted(p.value(name).toStdString())};
    return v;
}

// One converter named twice (by address or by name, "127.0.0.1",
// "127.000.000.001" and "localhost" alike; a serial device by its path or a
// link to it) would be written twice at once.
void RefuseDuplicates(const std::vector<Target>& targets)
{
    // Each map leads from a converter's identity to its index in targets, so that a second hit can
    // name the first one in the message.
    QHash<quint64, std::size_t> lan;
    QHash<QString, std::size_t> serial;
    lan.reserve(static_cast<qsizetype>(targets.size()));
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Target& t = targets[i];
        std::optional<std::size_t> first;
        if (t.kind == Target::Kind::Serial) {
            // canonicalFilePath follows links and is empty for a path that does not exist; such a
            // device is compared by its path as given.
            const QString canonical = QFileInfo(t.device).canonicalFilePath();
            const QString key = canonical.isEmpty() ? t.device : canonical;
            if (auto it = serial.constFind(key); it != serial.constEnd())
                first = *it;
            else
                serial.insert(key, i);
        } else if (t.ipv4) {
            const quint64 key = (static_cast<quint64>(*t.ipv4) << 16) | t.port;
            if (auto it = lan.constFind(key); it != lan.constEnd())
                first = *it;
            else
                lan.insert(key, i);
        }
        if (first) {
            const Target& f = targets[*first];
            std::string both = Quoted(f.Label());
            if (f.Label() != t.Label())
                both += " and " + Quoted(t.Label());
            // The shared address is added only when the labels differ, since equal labels already
            // show the clash.
            const std::string at =
                t.kind == Target::Kind::Lan && f.Label() != t.Label() ? " (both " + t.AddressLabel() + ")" : "";
            throw UsageError{"converter " + both + at + " given twice"};
        }
    }
}

// `needed` governs only the prompt: a password given by option is read and checked even for a
// command that does not need it.
std::string TakePassword(const QCommandLineParser& p, bool needed, std::chrono::milliseconds patience)
{
    std::string password;
    if (p.isSet("password-file") && p.isSet("password-env"))
        throw UsageError{"give the LAN password by " + Option("password-file") + " or by " + Option("password-env") +
                         ", not both"};
    std::optional<std::string> error;
    if (p.isSet("password-file"))
        error = ReadSecretFile(p.value("password-file"), password, patience);
    else if (p.isSet("password-env"))
        error = ReadSecretEnv(p.value("password-env"), password);
    else if (needed && StdinIsTerminal())
        error = PromptSecret("LAN password of the converters: ", password);
    // Without a source and without a terminal the password is empty, as the
    // converter's is when it leaves the factory.
    if (error)
        throw UsageError{*error};
    // Wiped here because the string's destructor frees its memory without clearing it.
    if (auto bad = CheckConverterPassword(password, "the LAN password")) {
        Wipe(password);
        throw UsageError{*bad};
    }
    return password;
}

std::string TakeNewPassword(const QCommandLineParser& p, std::chrono::milliseconds patience)
{
    std::string fresh;
    std::optional<std::string> error;
    if (p.isSet("new-password-file")) {
        error = ReadSecretFile(p.value("new-password-file"), fresh, patience);
    } else if (StdinIsTerminal()) {
        std::string again;
        error = PromptSecret("New password: ", fresh);
        if (!error)
            error = PromptSecret("New password again: ", again);
        if (!error && again != fresh)
            error = "the two new passwords differ";
        // The repeat has served its purpose whether or not it matched, so it is wiped on every
        // outcome.
        Wipe(again);
    } else {
        error = ReadSecretFile(QStringLiteral("-"), fresh, patience);
    }
    // Each check runs only while there is no error, so the first problem is the one reported and a
    // single branch below wipes and throws.
    if (!error && fresh.empty())
        error = "the new password is empty";
    if (!error)
        error = CheckConverterPassword(fresh, "the new password");
    if (error) {
        Wipe(fresh);
        throw UsageError{*error};
    }
    return fresh;
}

// Returns nothing on success, otherwise the message to show.
std::optional<std::string> ReadProfileInput(const QString& path, std::chrono::milliseconds patience, profile::Profile& out)
{
    // The window's reader; an unknown setting named with the valid ones.
    if (auto p = profile::ReadProfile(path, out, patience)) {
        if (p->kind == profile::ProfileProblem::Kind::UnknownSetting)
            return Named("profile", path) + ": " + UnknownSetting(p->key);
        return std::move(p->message);
    }
    return std::nullopt;
}

// What QCommandLineParser refused, in tovrelctl's voice: an unknown option
// (with the nearest known one) or an option without its value.
std::string ParseFailure(const QCommandLineParser& p, const QStringList& arguments,
                         const QList<QCommandLineOption>& options)
{
    // One-letter names are left out of the candidates for the nearest match.
    std::vector<std::string> known;
    for (const QCommandLineOption& o : options)
        for (const QString& name : o.names())
            if (name.size() > 1)
                known.push_back(name.toStdString());
    if (const QStringList unknown = p.unknownOptionNames(); !unknown.isEmpty()) {
        // The option as it was typed, one dash or two, without its value.
        std::string typed = "--" + unknown.front().toStdString();
        // For "-prot=5" the section is "-prot" and the bare name "prot", so the message quotes
        // "-prot". Arguments after "--" are positional and are not searched. With no match the
        // two-dash form above stands.
        for (const QString& argument : arguments.mid(1)) {
            if (argument == QLatin1String("--"))
                break;
            const QString option = argument.section(QLatin1Char('='), 0, 0);
            QString name = option;
            while (name.startsWith(QLatin1Char('-')))
                name.remove(0, 1);
            if (option.startsWith(QLatin1Char('-')) && name == unknown.front()) {
                typed = option.toStdString();
                break;
            }
        }
        return UnknownOption(typed, known);
    }
    // The parser's one other refusal: "Missing value after '--lan'."
    const QString text = p.errorText();
    // In the example the quotes stand at 20 and 26, which leaves the 5 characters of "--lan". Text
    // without such a pair is passed on unchanged.
    const qsizetype open = text.indexOf(QLatin1Char('\''));
    const qsizetype close = text.lastIndexOf(QLatin1Char('\''));
    if (open >= 0 && close > open)
        return "option " + Quoted(text.mid(open + 1, close - open - 1).toStdString()) + " needs a value";
    return text.toStdString();
}

// Looks at the raw arguments, without the parser, so the answer does not depend on whether parsing
// succeeded. Index 0 is the program's name.
bool WantsJson(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            break;
        if (arguments[i] == QLatin1String("--json") || arguments[i] == QLatin1String("-json"))
            return true;
    }
    return false;
}

}  // namespace tovrel::cli
