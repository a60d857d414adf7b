#include "cli/Report.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <initializer_list>
#include <string_view>

#include "cli/JsonText.h"

namespace tovrel::cli {

namespace {

json::Array Strings(const std::vector<std::string>& v)
{
    json::Array a;
    for (const auto& s : v)
        a.String(s);
    return a;
}

template <typename Setting>
void SettingMember(json::Object& o, std::string_view key, std::size_t index, const Setting& setting)
{
    const profile::SettingScalar v = profile::SettingJsonScalar(index, setting);
    if (v.isString)
        o.String(key, v.text);
    else
        o.Int(key, v.number);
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

// The settings' indices in the order of their keys, as Qt writes an object.
const std::array<std::size_t, kSettingKeys.size()>& IndicesByKey()
{
    static const auto order = [] {
        std::array<std::size_t, kSettingKeys.size()> o{};
        std::iota(o.begin(), o.end(), std::size_t{0});
        std::sort(o.begin(), o.end(),
                  [](std::size_t a, std::size_t b) { return std::string_view(kSettingKeys[a]) < kSettingKeys[b]; });
        return o;
    }();
    return order;
}

json::Object SettingsJson(const ReportedSettings& settings)
{
    json::Object o(8, 256);
    for (const std::size_t index : IndicesByKey())
        if (const auto it = settings.find(index); it != settings.end())
            SettingMember(o, kSettingKeys[index], index, it->second);
    return o;
}

// Appends the pieces and a line break.
void Line(std::string& out, std::initializer_list<std::string_view> pieces)
{
    for (const std::string_view piece : pieces)
        out += piece;
    out += '\n';
}

// "step: text (message; message) [N attempts]"
void AppendVerdict(std::string& out, const StepRecord& step)
{
    out += step.step;
    out += ": ";
    out += step.verdict.text;
    if (!step.verdict.messages.empty()) {
        out += " (";
        for (std::size_t i = 0; i < step.verdict.messages.size(); ++i) {
            if (i)
                out += "; ";
            out += step.verdict.messages[i];
        }
        out += ")";
    }
    if (step.attempts > 1) {
        out += " [";
        out += std::to_string(step.attempts);
        out += " attempts]";
    }
}

}  // namespace

namespace {

bool HasChanges(Command c)
{
    return c == Command::Write || c == Command::WriteAll || c == Command::Apply || c == Command::Defaults ||
           c == Command::Passwd;
}

// Only these two commands read back what they wrote; write-all ends with its own verdict.
bool HasNotTaken(Command c)
{
    return c == Command::Write || c == Command::Apply;
}

// kPassword is the largest size_t and no index into kSettingKeys, so it has to be tested before
// the lookup.
const char* ChangeKey(const Change& c)
{
    return c.index == Change::kPassword ? "password" : kSettingKeys[c.index];
}

void DifferencesMember(json::Object& o, std::string_view key, const std::optional<std::vector<Difference>>& list)
{
    if (!list) {
        o.Null(key);
        return;
    }
    json::Array diffs;
    for (const auto& d : *list) {
        json::Object x;
        if (d.converter)
            SettingMember(x, "converter", d.index, *d.converter);
        else
            x.Null("converter");
        SettingMember(x, "profile", d.index, d.wanted);
        x.String("setting", kSettingKeys[d.index]);
        diffs.Element(x);
    }
    o.Member(key, diffs);
}

}  // namespace

void AppendResultJson(std::string& out, const JobResult& r)
{
    // The members in the order Qt writes them, their keys ascending (the
    // writer would sort them otherwise).
    std::uint32_t sent = 0;
    std::uint32_t received = 0;
    json::Array steps;
    for (const auto& s : r.steps) {
        sent += s.verdict.bytesSent;
        received += s.verdict.bytesReceived;
        json::Object step(8, 256);
        step.Int("attempts", s.attempts);
        step.Int("bytes_received", s.verdict.bytesReceived);
        step.Int("bytes_sent", s.verdict.bytesSent);
        step.Member("messages", Strings(s.verdict.messages));
        step.Bool("ok", s.verdict.ok);
        step.String("step", s.step);
        step.String("verdict", s.verdict.code);
        step.String("verdict_text", s.verdict.text);
        steps.Element(step);
    }
    const StepRecord* decisive = Decisive(r);

    json::Object o(20, 1024);
    const std::string address = r.target.AddressLabel();
    if (address.empty())
        o.Null("address");
    else
        o.String("address", address);
    if (decisive)
        o.Int("attempts", decisive->attempts);
    o.Int("bytes_received", received);
    o.Int("bytes_sent", sent);
    if (HasChanges(r.command)) {
        o.Bool("changed", r.changed);
        if (r.changes) {
            json::Array changes;
            for (const auto& c : *r.changes) {
                json::Object x;
                const bool password = c.index == Change::kPassword;
                if (!password && c.from)
                    SettingMember(x, "from", c.index, *c.from);
                else
                    x.Null("from");
                x.String("key", ChangeKey(c));
                if (!password && c.to)
                    SettingMember(x, "to", c.index, *c.to);
                else
                    x.Null("to");
                changes.Element(x);
            }
            o.Member("changes", changes);
        } else {
            o.Null("changes");
        }
    }
    o.String("channel", r.target.kind == Target::Kind::Lan ? "lan" : "serial");
    o.Bool("check", r.check);
    o.String("command", CommandName(r.command));
    if (r.command == Command::Diff)
        DifferencesMember(o, "differences", r.differences);
    if (decisive)
        o.Member("messages", Strings(decisive->verdict.messages));
    if (HasNotTaken(r.command))
        DifferencesMember(o, "not_taken", r.notTaken);
    o.Bool("ok", r.ok);
    if (r.problem)
        o.String("problem", *r.problem);
    if (r.settings)
        o.Member("settings", SettingsJson(*r.settings));
    else
        o.Null("settings");
    o.Member("steps", steps);
    o.String("target", r.target.Label());
    o.Int("tovrelctl", kJsonVersion);
    if (decisive) {
        o.String("verdict", decisive->verdict.code);
        o.String("verdict_text", decisive->verdict.text);
    }
    o.AppendTo(out);
}

std::string ResultJson(const JobResult& r)
{
    std::string text;
    text.reserve(1024);
    AppendResultJson(text, r);
    return text;
}

// For an error without a job result: it shares "tovrelctl", "ok" and "verdict" with ResultJson, so
// a reader can test these first in either object.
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
    std::string out;
    out.reserve(512);
    AppendResultText(out, r);
    return out;
}

void AppendResultText(std::string& out, const JobResult& r)
{
    std::string label = r.target.Label();
    const std::string address = r.target.AddressLabel();
    if (!address.empty() && address != label)
        label += " (" + address + ")";
    for (const auto& s : r.steps) {
        out += label;
        out += ": ";
        AppendVerdict(out, s);
        out += '\n';
    }
    const bool showSettings = r.settings && (r.command == Command::Read || r.command == Command::Export);
    if (showSettings)
        for (const auto& [index, setting] : *r.settings) {
            out += "    ";
            out += kSettingKeys[index];
            out += " = ";
            profile::AppendSettingText(out, index, setting);
            out += '\n';
        }
    const auto differenceLines = [&](const std::vector<Difference>& list, const char* head) {
        for (const auto& d : list)
            Line(out, {"    ", head, ": ", kSettingKeys[d.index], ": converter ",
                       d.converter ? SettingText(d.index, *d.converter) : std::string("(not reported)"), ", profile ",
                       SettingText(d.index, d.wanted)});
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
            Line(out, {"    ", head, ": ", ChangeKey(c), ": ",
                       c.from ? SettingText(c.index, *c.from) : std::string("(not reported)"), " -> ",
                       c.to ? SettingText(c.index, *c.to) : std::string("?")});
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
        Line(out, {"    would ", r.command == Command::Defaults ? "set the network defaults" : "change the password"});
    if (r.problem)
        Line(out, {label, ": ", *r.problem});
}

Progress::Progress(bool enabled, std::size_t total, std::FILE* out) : m_enabled(enabled), m_total(total), m_out(out) {}

void Progress::Update(std::size_t done, std::size_t failed)
{
    if (!m_enabled)
        return;
    // The carriage return and the erase sequence replace the line in place, so a shorter text
    // leaves no remains of a longer one. Without a line break the stream may hold the text back,
    // hence the flush.
    std::fprintf(m_out, "\r\033[K%zu/%zu done, %zu failed", done, m_total, failed);
    std::fflush(m_out);
    m_shown = true;
}

void Progress::Clear()
{
    // Nothing is sent unless a progress line is on the screen, so repeated calls do no harm. Call
    // it before printing other lines to the same terminal, or they would start behind the progress
    // text.
    if (!m_enabled || !m_shown)
        return;
    std::fputs("\r\033[K", m_out);
    std::fflush(m_out);
    m_shown = false;
}

}  // namespace tovrel::cli
