#include "cli/Report.h"

#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <array>
#include <string_view>

namespace tovrel::cli {

namespace {

const StepRecord* Decisive(const JobResult& r)
{
    return r.steps.empty() ? nullptr : &r.steps.back();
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

// Compact JSON written straight into a string: for a fleet, building a
// QJsonObject a converter and serialising it through QJsonDocument cost
// more than the exchanges. The output is what QJsonDocument's compact form
// gives for the same object: members in sorted key order (the callers
// write them so), strings escaped as Qt escapes them, UTF-8 otherwise.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : m_out(out) {}

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    // `key`: one of our own, plain ASCII with nothing to escape.
    void Key(std::string_view key)
    {
        Separate();
        m_out += '"';
        m_out += key;
        m_out += "\":";
        m_afterKey = true;
    }
    void String(std::string_view text)
    {
        Separate();
        Quoted(text);
    }
    void Number(long long value)
    {
        Separate();
        m_out += std::to_string(value);
    }
    void Bool(bool value)
    {
        Separate();
        m_out += value ? "true" : "false";
    }
    void Null()
    {
        Separate();
        m_out += "null";
    }
    void Strings(const std::vector<std::string>& texts)
    {
        BeginArray();
        for (const auto& t : texts)
            String(t);
        EndArray();
    }
    void Setting(const SettingJsonForm& form)
    {
        if (form.isNumber)
            Number(form.number);
        else
            String(form.text);
    }

private:
    void Separate()
    {
        if (m_afterKey)
            m_afterKey = false;
        else if (!m_first)
            m_out += ',';
        m_first = false;
    }
    void Open(char bracket)
    {
        Separate();
        m_out += bracket;
        m_first = true;
    }
    void Close(char bracket)
    {
        m_out += bracket;
        m_first = false;
    }
    void Quoted(std::string_view text)
    {
        // Qt reads the text as UTF-8, replacing what is not; so do we.
        if (!QByteArrayView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8()) {
            const std::string repaired =
                QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
            Quoted(repaired);
            return;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        m_out += '"';
        std::size_t plain = 0;  // start of the run of bytes that go out as they are
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            m_out.append(text.data() + plain, i - plain);
            plain = i + 1;
            switch (c) {
            case '"': m_out += "\\\""; break;
            case '\\': m_out += "\\\\"; break;
            case '\b': m_out += "\\b"; break;
            case '\f': m_out += "\\f"; break;
            case '\n': m_out += "\\n"; break;
            case '\r': m_out += "\\r"; break;
            case '\t': m_out += "\\t"; break;
            default:
                m_out += "\\u00";
                m_out += kHex[c >> 4];
                m_out += kHex[c & 0xF];
            }
        }
        m_out.append(text.data() + plain, text.size() - plain);
        m_out += '"';
    }

    std::string& m_out;
    bool m_first = true;
    bool m_afterKey = false;
};

// The setting indices in the sorted order of their keys.
const std::array<std::size_t, kSettingKeys.size()>& SettingsByKey()
{
    static const auto order = [] {
        std::array<std::size_t, kSettingKeys.size()> o{};
        for (std::size_t i = 0; i < o.size(); ++i)
            o[i] = i;
        std::sort(o.begin(), o.end(),
                  [](std::size_t a, std::size_t b) { return std::string_view(kSettingKeys[a]) < kSettingKeys[b]; });
        return o;
    }();
    return order;
}

}  // namespace

std::string ResultJsonLine(const JobResult& r)
{
    std::string out;
    out.reserve(1024);
    JsonWriter w(out);
    const StepRecord* decisive = Decisive(r);
    std::uint32_t sent = 0;
    std::uint32_t received = 0;
    for (const auto& s : r.steps) {
        sent += s.verdict.bytesSent;
        received += s.verdict.bytesReceived;
    }
    const auto differences = [&](const char* key) {
        w.Key(key);
        w.BeginArray();
        for (const auto& d : r.differences) {
            w.BeginObject();
            w.Key("converter");
            if (d.converter)
                w.Setting(SettingJsonOf(d.index, *d.converter));
            else
                w.Null();
            w.Key("profile");
            w.Setting(SettingJsonOf(d.index, d.wanted));
            w.Key("setting");
            w.String(kSettingKeys[d.index]);
            w.EndObject();
        }
        w.EndArray();
    };

    // Members in sorted key order.
    w.BeginObject();
    if (decisive) {
        w.Key("attempts");
        w.Number(decisive->attempts);
    }
    w.Key("bytes_received");
    w.Number(received);
    w.Key("bytes_sent");
    w.Number(sent);
    w.Key("channel");
    w.String(r.target.kind == Target::Kind::Lan ? "lan" : "serial");
    w.Key("command");
    w.String(CommandName(r.command));
    if (r.command == Command::Diff)
        differences("differences");
    if (decisive) {
        w.Key("messages");
        w.Strings(decisive->verdict.messages);
    }
    if (r.command == Command::Apply)
        differences("not_taken");
    w.Key("ok");
    w.Bool(r.ok);
    if (r.problem) {
        w.Key("problem");
        w.String(*r.problem);
    }
    if (r.settings) {
        w.Key("settings");
        w.BeginObject();
        for (const std::size_t index : SettingsByKey()) {
            const auto it = r.settings->find(index);
            if (it == r.settings->end())
                continue;
            w.Key(kSettingKeys[index]);
            w.Setting(SettingJsonOf(index, it->second));
        }
        w.EndObject();
    }
    w.Key("steps");
    w.BeginArray();
    for (const auto& s : r.steps) {
        w.BeginObject();
        w.Key("attempts");
        w.Number(s.attempts);
        w.Key("bytes_received");
        w.Number(s.verdict.bytesReceived);
        w.Key("bytes_sent");
        w.Number(s.verdict.bytesSent);
        w.Key("messages");
        w.Strings(s.verdict.messages);
        w.Key("ok");
        w.Bool(s.verdict.ok);
        w.Key("step");
        w.String(s.step);
        w.Key("verdict");
        w.String(s.verdict.code);
        w.Key("verdict_text");
        w.String(s.verdict.text);
        w.EndObject();
    }
    w.EndArray();
    w.Key("target");
    w.String(r.target.Label());
    if (decisive) {
        w.Key("verdict");
        w.String(decisive->verdict.code);
        w.Key("verdict_text");
        w.String(decisive->verdict.text);
    }
    w.EndObject();
    return out;
}

std::string ResultText(const JobResult& r)
{
    const std::string label = r.target.Label();
    std::string out;
    for (const auto& s : r.steps)
        out += label + ": " + VerdictLine(s) + "\n";
    const bool showSettings = r.settings && (r.command == Command::Read || r.command == Command::Export);
    if (showSettings)
        for (const auto& [index, setting] : *r.settings)
            out += "    " + std::string(kSettingKeys[index]) + " = " + SettingText(index, setting) + "\n";
    if (r.settings && (r.command == Command::Diff || r.command == Command::Apply)) {
        const char* head = r.command == Command::Diff ? "differs" : "not taken";
        for (const auto& d : r.differences)
            out += "    " + std::string(head) + ": " + kSettingKeys[d.index] + ": converter " +
                   (d.converter ? SettingText(d.index, *d.converter) : std::string("(not reported)")) +
                   ", profile " + SettingText(d.index, d.wanted) + "\n";
        if (r.differences.empty() && r.ok)
            out += r.command == Command::Diff ? "    same as the profile\n" : "    every setting took\n";
    }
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
