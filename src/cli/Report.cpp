#include "cli/Report.h"

#include <QJsonArray>
#include <algorithm>
#include <QJsonDocument>

namespace tovrel::cli {

namespace {

QJsonArray Strings(const std::vector<std::string>& v)
{
    QJsonArray a;
    for (const auto& s : v)
        a.append(QString::fromStdString(s));
    return a;
}

// The step that decided the result: the first that failed (a read-back
// after a failed write does not hide the failure), else the last.
const StepRecord* Decisive(const JobResult& r)
{
    for (const auto& s : r.steps)
        if (!s.verdict.ok)
            return &s;
    return r.steps.empty() ? nullptr : &r.steps.back();
}

// Whether a request that writes went out (any step but the reads).
bool Wrote(const JobResult& r)
{
    return std::any_of(r.steps.begin(), r.steps.end(),
                       [](const StepRecord& s) { return s.step != "read-all" && s.step != "read-back"; });
}

QJsonObject SettingsJson(const ReportedSettings& settings)
{
    QJsonObject o;
    for (const auto& [index, setting] : settings)
        o.insert(QLatin1String(kSettingKeys[index]), SettingJson(index, setting));
    return o;
}

std::string VerdictLine(const StepRecord& step)
{
    std::string line = step.step + ": " + step.verdict.text;
    if (!step.verdict.messages.empty()) {
        line += " (";
        for (std::size_t i = 0; i < step.verdict.messages.size(); ++i)
            line += (i ? "; " : "") + step.verdict.messages[i];
        line += ")";
    }
    if (step.attempts > 1)
        line += " [" + std::to_string(step.attempts) + " attempts]";
    return line;
}

}  // namespace

namespace {

bool HasChanges(Command c)
{
    return c == Command::Write || c == Command::WriteAll || c == Command::Apply || c == Command::Defaults ||
           c == Command::Passwd;
}

bool HasNotTaken(Command c)
{
    return c == Command::Write || c == Command::Apply;
}

const char* ChangeKey(const Change& c)
{
    return c.index == Change::kPassword ? "password" : kSettingKeys[c.index];
}

QJsonValue DifferencesJson(const std::optional<std::vector<Difference>>& list)
{
    if (!list)
        return QJsonValue(QJsonValue::Null);
    QJsonArray diffs;
    for (const auto& d : *list) {
        QJsonObject x;
        x.insert(QLatin1String("setting"), QLatin1String(kSettingKeys[d.index]));
        x.insert(QLatin1String("converter"), d.converter ? SettingJson(d.index, *d.converter) : QJsonValue());
        x.insert(QLatin1String("profile"), SettingJson(d.index, d.wanted));
        diffs.append(x);
    }
    return diffs;
}

}  // namespace

QJsonObject ResultJson(const JobResult& r)
{
    QJsonObject o;
    o.insert(QLatin1String("tovrelctl"), kJsonVersion);
    o.insert(QLatin1String("target"), QString::fromStdString(r.target.Label()));
    const std::string address = r.target.AddressLabel();
    o.insert(QLatin1String("address"), address.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(address)));
    o.insert(QLatin1String("channel"), r.target.kind == Target::Kind::Lan ? "lan" : "serial");
    o.insert(QLatin1String("command"), CommandName(r.command));
    o.insert(QLatin1String("check"), r.check);
    o.insert(QLatin1String("ok"), r.ok);
    std::uint32_t sent = 0;
    std::uint32_t received = 0;
    QJsonArray steps;
    for (const auto& s : r.steps) {
        sent += s.verdict.bytesSent;
        received += s.verdict.bytesReceived;
        QJsonObject step;
        step.insert(QLatin1String("step"), QString::fromStdString(s.step));
        step.insert(QLatin1String("ok"), s.verdict.ok);
        step.insert(QLatin1String("verdict"), QString::fromStdString(s.verdict.code));
        step.insert(QLatin1String("verdict_text"), QString::fromStdString(s.verdict.text));
        step.insert(QLatin1String("messages"), Strings(s.verdict.messages));
        step.insert(QLatin1String("bytes_sent"), static_cast<qint64>(s.verdict.bytesSent));
        step.insert(QLatin1String("bytes_received"), static_cast<qint64>(s.verdict.bytesReceived));
        step.insert(QLatin1String("attempts"), s.attempts);
        steps.append(step);
    }
    if (const StepRecord* d = Decisive(r)) {
        o.insert(QLatin1String("verdict"), QString::fromStdString(d->verdict.code));
        o.insert(QLatin1String("verdict_text"), QString::fromStdString(d->verdict.text));
        o.insert(QLatin1String("messages"), Strings(d->verdict.messages));
        o.insert(QLatin1String("attempts"), d->attempts);
    }
    o.insert(QLatin1String("bytes_sent"), static_cast<qint64>(sent));
    o.insert(QLatin1String("bytes_received"), static_cast<qint64>(received));
    o.insert(QLatin1String("steps"), steps);
    o.insert(QLatin1String("settings"), r.settings ? QJsonValue(SettingsJson(*r.settings)) : QJsonValue());
    if (r.command == Command::Diff)
        o.insert(QLatin1String("differences"), DifferencesJson(r.differences));
    if (HasNotTaken(r.command))
        o.insert(QLatin1String("not_taken"), DifferencesJson(r.notTaken));
    if (HasChanges(r.command)) {
        o.insert(QLatin1String("changed"), r.changed);
        if (r.changes) {
            QJsonArray changes;
            for (const auto& c : *r.changes) {
                QJsonObject x;
                x.insert(QLatin1String("key"), QLatin1String(ChangeKey(c)));
                const bool password = c.index == Change::kPassword;
                x.insert(QLatin1String("from"),
                         !password && c.from ? SettingJson(c.index, *c.from) : QJsonValue(QJsonValue::Null));
                x.insert(QLatin1String("to"),
                         !password && c.to ? SettingJson(c.index, *c.to) : QJsonValue(QJsonValue::Null));
                changes.append(x);
            }
            o.insert(QLatin1String("changes"), changes);
        } else {
            o.insert(QLatin1String("changes"), QJsonValue(QJsonValue::Null));
        }
    }
    if (r.problem)
        o.insert(QLatin1String("problem"), QString::fromStdString(*r.problem));
    return o;
}

QJsonObject ErrorJson(const std::string& verdict, const std::string& error)
{
    QJsonObject o;
    o.insert(QLatin1String("tovrelctl"), kJsonVersion);
    o.insert(QLatin1String("ok"), false);
    o.insert(QLatin1String("verdict"), QString::fromStdString(verdict));
    o.insert(QLatin1String("error"), QString::fromStdString(error));
    return o;
}

std::string ResultText(const JobResult& r)
{
    std::string label = r.target.Label();
    const std::string address = r.target.AddressLabel();
    if (!address.empty() && address != label)
        label += " (" + address + ")";
    std::string out;
    for (const auto& s : r.steps)
        out += label + ": " + VerdictLine(s) + "\n";
    const bool showSettings = r.settings && (r.command == Command::Read || r.command == Command::Export);
    if (showSettings)
        for (const auto& [index, setting] : *r.settings)
            out += "    " + std::string(kSettingKeys[index]) + " = " + SettingText(index, setting) + "\n";
    const auto differenceLines = [&](const std::vector<Difference>& list, const char* head) {
        for (const auto& d : list)
            out += "    " + std::string(head) + ": " + kSettingKeys[d.index] + ": converter " +
                   (d.converter ? SettingText(d.index, *d.converter) : std::string("(not reported)")) +
                   ", profile " + SettingText(d.index, d.wanted) + "\n";
    };
    if (r.command == Command::Diff && r.differences) {
        differenceLines(*r.differences, "differs");
        if (r.differences->empty())
            out += "    same as the profile\n";
    }
    // Only what the converter confirmed is "changed".
    if (HasChanges(r.command) && r.changes && r.command != Command::Passwd) {
        const char* head = r.check ? "would change" : "changed";
        for (const auto& c : *r.changes)
            out += "    " + std::string(head) + ": " + ChangeKey(c) + ": " +
                   (c.from ? SettingText(c.index, *c.from) : std::string("(not reported)")) + " -> " +
                   (c.to ? SettingText(c.index, *c.to) : std::string("?")) + "\n";
        if (r.changes->empty()) {
            if (r.check)
                out += r.ok ? "    nothing would change\n" : "";
            else if (Wrote(r))
                out += "    nothing changed\n";
            else if (r.ok)
                out += "    nothing to change\n";
        }
    }
    if (HasChanges(r.command) && !r.changes && !r.check && r.command != Command::Defaults && Wrote(r))
        out += "    what changed is unknown: the converter confirmed nothing\n";
    if (HasNotTaken(r.command) && r.notTaken) {
        differenceLines(*r.notTaken, "not taken");
        if (r.notTaken->empty() && r.ok && r.changed)
            out += "    every setting took\n";
    }
    if (r.check && r.ok && (r.command == Command::Defaults || r.command == Command::Passwd))
        out += std::string("    would ") + (r.command == Command::Defaults ? "set the network defaults" : "change the password") +
               "\n";
    if (r.problem)
        out += label + ": " + *r.problem + "\n";
    return out;
}

Progress::Progress(bool enabled, std::size_t total, std::FILE* out) : m_enabled(enabled), m_total(total), m_out(out) {}

void Progress::Update(std::size_t done, std::size_t failed)
{
    if (!m_enabled)
        return;
    std::fprintf(m_out, "\r\033[K%zu/%zu done, %zu failed", done, m_total, failed);
    std::fflush(m_out);
    m_shown = true;
}

void Progress::Clear()
{
    if (!m_enabled || !m_shown)
        return;
    std::fputs("\r\033[K", m_out);
    std::fflush(m_out);
    m_shown = false;
}

}  // namespace tovrel::cli
