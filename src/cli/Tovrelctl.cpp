#include "cli/Tovrelctl.h"
#include "cli/Voice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSet>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/Engine.h"
#include "cli/Help.h"
#include "cli/HelpExamples.h"
#include "platform/InputFile.h"
#include "cli/Job.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/Report.h"
#include "cli/Runner.h"
#include "cli/Secrets.h"
#include "cli/Targets.h"
#include "profile/Profile.h"
#include "platform/TerminalText.h"
#include "profile/Settings.h"

// The command line into a run: the options, the targets, the passwords and
// the profile checked before a byte is sent, then the runner (Runner.h).
// The help is in Help.cpp, the options' readers in Options.cpp, the output
// in Output.cpp.

namespace tovrel::cli {

namespace {

constexpr int kDefaultParallel = 256;
constexpr int kMaxParallel = 4096;
constexpr int kMaxRetries = 10;
constexpr int kMaxTimeoutMs = 60000;
constexpr int kMaxWaitSeconds = 3600;

int RunChecked(const QStringList& arguments)
{
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromUtf8(kDescription));
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "Show this help (after a command: its usage) and exit.");
    const QCommandLineOption version({"V", "version"}, "Show the version and exit.");
    p.addOption(help);
    p.addOption(version);
    const QList<QCommandLineOption> options = {
        {"lan", "A converter on the LAN (repeatable); PORT 80 unless given.", "HOST[:PORT]"},
        {"serial", "A converter on a serial line (repeatable).", "DEVICE"},
        {"baud", "Speed of the --serial lines, 110..921600 (default 115200).", "N"},
        {"inventory", "Targets from FILE, one a line (repeatable; - is standard input).", "FILE"},
        {"profile", "The profile to write, compare, apply (- : standard input) or export to (- : standard output).",
         "FILE"},
        {"password-file", "Take the LAN password from the first line of FILE (- : standard input).", "FILE"},
        {"password-env", "Take the LAN password from the environment variable NAME.", "NAME"},
        {"new-password-file", "passwd: take the new password from the first line of FILE.", "FILE"},
        {"volatile", "Write the working copy only (0xB0), not the non-volatile memory. Reads return the working "
                     "copy: a later write of the same values finds nothing to change unless --force."},
        {"check", "Dry run: read what is needed, report what would change, write nothing."},
        {"force", "write, apply: write every setting given, also those the converter holds already (to store "
                  "what a --volatile write left in the working copy only)."},
        {"json", "One JSON object a line a converter on stdout."},
        {"timeout", "Deadline of each exchange in ms, 1..60000 (default 500); also how long a file may "
                    "stay silent.", "MS"},
        {"retries", "Try a failed read up to N more times, 0..10 (default 0); writes are never retried.", "N"},
        {"parallel", "Converters served at once, 1..4096 (default 256).", "N"},
        {"wait", "Wait up to SECONDS, 0..3600, for local UDP port 6869 to be free (default 30 when standard "
                 "input is not a terminal, else 0).", "SECONDS"},
        {"no-progress", "No progress line, even on a terminal."},
    };
    p.addOptions(options);
    p.addPositionalArgument("command", "read, write, write-all, defaults, passwd, export, diff, apply or help.");
    p.addPositionalArgument("settings", "write: KEY=VALUE ...", "[KEY=VALUE...]");

    if (!p.parse(arguments))
        throw UsageError{ParseFailure(p, arguments, QList<QCommandLineOption>{help, version} + options)};
    QStringList positional = p.positionalArguments();
    const bool helpCommand = !positional.isEmpty() && positional.front() == QLatin1String("help");
    if (p.isSet(help) || helpCommand) {
        const qsizetype at = helpCommand ? 1 : 0;
        if (positional.size() > at) {
            const auto command = CommandByName(positional[at].toStdString());
            if (!command)
                throw UsageError{UnknownCommand(positional[at].toStdString())};
            PrintOut(CommandUsage(*command));
            return kExitOk;
        }
        // The usage line names the program as it is installed, not as started.
        QString text = p.helpText();
        const qsizetype eol = text.indexOf('\n');
        text.replace(0, eol, QStringLiteral("Usage: tovrelctl COMMAND [options] [KEY=VALUE...]"));
        PrintOut(text.toStdString() + kEpilogue + HelpExamples());
        return kExitOk;
    }
    if (p.isSet(version)) {
        PrintOut("tovrelctl " + QCoreApplication::applicationVersion().toStdString() + "\n");
        return kExitOk;
    }

    if (positional.isEmpty())
        throw UsageError{"no command given"};
    const auto command = CommandByName(positional.front().toStdString());
    if (!command)
        throw UsageError{UnknownCommand(positional.front().toStdString())};

    RunConfig config;
    // However the run ends, the passwords do not outlive it in memory.
    const commands::WipeOnExit<std::string> wipePassword(config.password);
    const commands::WipeOnExit<std::string> wipeNewPassword(config.newPassword);
    config.command = *command;
    config.store = !p.isSet("volatile");
    config.check = p.isSet("check");
    config.force = p.isSet("force");
    config.timeout = std::chrono::milliseconds(
        IntOption(p, "timeout", 1, kMaxTimeoutMs, static_cast<int>(kEvaluationDelay.count())));
    config.retries = IntOption(p, "retries", 0, kMaxRetries, 0);
    const int parallel = IntOption(p, "parallel", 1, kMaxParallel, kDefaultParallel);
    const std::chrono::seconds wait(IntOption(p, "wait", 0, kMaxWaitSeconds, StdinIsTerminal() ? 0 : 30));
    // A file that stays silent (a FIFO nobody writes) is given up after this.
    const std::chrono::milliseconds patience = config.timeout;

    if (config.check && !Writes(*command))
        throw UsageError{Quoted(CommandName(*command)) + " writes nothing; " + Option("check") + " does not apply"};
    if (config.force && *command != Command::Write && *command != Command::Apply)
        throw UsageError{Option("force") + " is for " + Quoted("write") + " and " + Quoted("apply")};
    if (config.force && config.check)
        throw UsageError{Option("force") + " and " + Option("check") + " exclude each other"};

    // Standard input can be read once: by one file option at most, "-" or
    // any other name of it (/dev/stdin, /dev/fd/0, ...).
    {
        int readers = 0;
        for (const char* option : {"inventory", "password-file", "new-password-file"})
            for (const QString& v : p.values(option))
                readers += IsStandardInput(v) ? 1 : 0;
        if (*command != Command::Export && p.isSet("profile") && IsStandardInput(p.value("profile")))
            ++readers;
        if (*command == Command::Passwd && !p.isSet("new-password-file") && !StdinIsTerminal())
            ++readers;
        if (readers > 1)
            throw UsageError{"standard input can be read by one option only (" + Quoted("-") +
                             " or another name of it, such as " + Quoted("/dev/stdin") + ", given more than once, or " +
                             Quoted("passwd") + " takes its new password from it)"};
    }

    // Targets, in the order the command line gives them: --lan, --serial
    // and --inventory interleaved as written, an inventory's targets in the
    // file's order at its place. --baud applies to every --serial.
    std::int32_t baud = kDefaultBaud;
    if (p.isSet("baud"))
        if (auto e = ParseBaud(p.value("baud"), baud))
            throw UsageError{Option("baud") + ": " + *e};
    std::vector<Target> targets;
    const QStringList lans = p.values("lan");
    const QStringList serials = p.values("serial");
    const QStringList inventories = p.values("inventory");
    qsizetype lan = 0, serial = 0, inventory = 0;
    for (const QString& name : p.optionNames()) {
        if (name == QLatin1String("lan") && lan < lans.size()) {
            Target t;
            if (auto e = ParseLanTarget(lans[lan++], t))
                throw UsageError{Option("lan") + ": " + *e};
            targets.push_back(t);
        } else if (name == QLatin1String("serial") && serial < serials.size()) {
            Target t;
            t.kind = Target::Kind::Serial;
            t.device = serials[serial++];
            if (HasControlCharacter(t.device.toStdString()))
                throw UsageError{"--serial: a control character in " + Quoted(t.device.toStdString())};
            t.baud = baud;
            targets.push_back(t);
        } else if (name == QLatin1String("inventory") && inventory < inventories.size()) {
            if (auto e = ReadInventory(inventories[inventory++], targets, patience))
                throw UsageError{*e};
        }
    }
    if (targets.empty())
        throw UsageError{"no converter given (" + Option("lan") + ", " + Option("serial") + " or " +
                         Option("inventory") + ")"};
    if (targets.size() > kMaxTargets)
        throw UsageError{"more than " + std::to_string(kMaxTargets) + " converters"};
    ResolveNames(targets, std::max<std::chrono::milliseconds>(config.timeout, std::chrono::seconds(10)));
    RefuseDuplicates(targets);

    // The arguments of each command, every value checked before anything is sent.
    const bool wantsProfile = *command == Command::WriteAll || *command == Command::Diff ||
                              *command == Command::Apply || *command == Command::Export;
    if (wantsProfile && !p.isSet("profile"))
        throw UsageError{Quoted(CommandName(*command)) + " needs " + Quoted("--profile FILE")};
    if (!wantsProfile && p.isSet("profile"))
        throw UsageError{Quoted(CommandName(*command)) + " takes no " + Option("profile")};
    if (*command == Command::Export) {
        if (targets.size() != 1)
            throw UsageError{Quoted("export") + " takes exactly one converter"};
        config.profilePath = p.value("profile");
        // Refused before anything is sent; the save checks again.
        if (!IsStdinPath(config.profilePath))
            if (auto refusal = profile::RefuseProfileTarget(config.profilePath))
                throw UsageError{refusal->message};
    } else if (wantsProfile) {
        if (auto e = ReadProfileInput(p.value("profile"), patience, config.profile))
            throw UsageError{*e};
    }
    if (*command == Command::Write) {
        if (positional.size() < 2)
            throw UsageError{Quoted("write") + " needs at least one KEY=VALUE"};
        for (qsizetype i = 1; i < positional.size(); ++i) {
            const std::string arg = positional[i].toStdString();
            const auto eq = arg.find('=');
            if (eq == std::string::npos)
                throw UsageError{Quoted(arg) + " is not KEY=VALUE"};
            const std::string key = arg.substr(0, eq);
            const auto index = SettingIndex(key);
            if (!index)
                throw UsageError{UnknownSetting(key)};
            for (const auto& w : config.writes)
                if (w.first == *index)
                    throw UsageError{"setting " + Quoted(key) + " given twice"};
            SettingValue value;
            if (auto refusal = ParseSetting(*index, arg.substr(eq + 1), value))
                throw UsageError{refusal->message};
            config.writes.emplace_back(*index, value);
        }
    } else if (positional.size() > 1) {
        throw UsageError{Quoted(CommandName(*command)) + " takes no KEY=VALUE; unexpected " +
                         Quoted(positional[1].toStdString())};
    }
    // One address for a whole fleet would leave every converter at the same one.
    const bool setsAddress =
        (*command == Command::Write && std::any_of(config.writes.begin(), config.writes.end(),
                                                   [](const auto& w) { return w.first == 2; })) ||
        ((*command == Command::WriteAll || *command == Command::Apply) && config.profile.settings.count(2));
    if (setsAddress && targets.size() > 1)
        throw UsageError{Quoted("converter-address") +
                         " would give every converter the same address; write it to one converter at a time"};
    if (!Writes(*command) && (p.isSet("volatile")))
        throw UsageError{Quoted(CommandName(*command)) + " writes nothing; " + Option("volatile") +
                         " does not apply"};
    if (*command != Command::Passwd && p.isSet("new-password-file"))
        throw UsageError{Option("new-password-file") + " is for " + Quoted("passwd")};

    const bool anyLan = std::any_of(targets.begin(), targets.end(),
                                    [](const Target& t) { return t.kind == Target::Kind::Lan; });
    config.password = TakePassword(p, Writes(*command) && anyLan, patience);
    if (*command == Command::Passwd) {
        // As the window: a password is changed only by one who knows it.
        if (anyLan && config.password.empty())
            throw UsageError{std::string(commands::text::EnterCurrentPassword) + " (" + Quoted("passwd") +
                             " over the LAN needs the current password: " + Option("password-file") + " or " +
                             Option("password-env") + ")"};
        config.newPassword = TakeNewPassword(p, patience);
    }

    // export --profile -: the profile is standard output, the report goes to stderr.
    std::FILE* report = *command == Command::Export && IsStdinPath(config.profilePath) ? stderr : stdout;
    const bool progress = targets.size() > 1 && !p.isSet("no-progress") && StderrIsTerminal();
    Runner runner(config, std::move(targets), p.isSet("json"), progress, parallel, wait, report);
    const int status = runner.Exec();
    Wipe(config.password);
    Wipe(config.newPassword);
    return status;
}

}  // namespace

int Run(const QStringList& arguments)
{
    try {
        return RunChecked(arguments);
    } catch (const UsageError& e) {
        if (WantsJson(arguments))
            PrintJson(ErrorJson("usage-error", e.message));
        PrintErr("tovrelctl: " + e.message + "\ntovrelctl: try " + Quoted("tovrelctl --help") + "\n");
        return kExitUsage;
    } catch (const std::exception& e) {
        if (WantsJson(arguments))
            PrintJson(ErrorJson("internal-error", e.what()));
        PrintErr(std::string("tovrelctl: ") + e.what() + "\n");
        return kExitFailed;
    }
}

}  // namespace tovrel::cli
