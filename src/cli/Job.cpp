#include "cli/Job.h"

#include "cli/Console.h"

#include <algorithm>
#include <cstdio>

#include "commands/Encodings.h"
#include "commands/Password.h"
#include "commands/Requests.h"

namespace tovrel::cli {

namespace {

struct CommandInfo {
    Command command;
    const char* name;
    bool writes;
};

// A command without a row here would be named "?", count as not writing and be unknown to
// CommandByName, so a new command needs its row.
constexpr CommandInfo kCommands[] = {
    {Command::Read, "read", false},        {Command::Write, "write", true},   {Command::WriteAll, "write-all", true},
    {Command::Defaults, "defaults", true}, {Command::Passwd, "passwd", true}, {Command::Export, "export", false},
    {Command::Diff, "diff", false},        {Command::Apply, "apply", true},
};

// The same number picks the entry in kParamWrites and in the sources of a write-all, as these
// share the order of kSettingKeys.
constexpr std::size_t kConverterAddress = 2;  // index of "converter-address"

// The converter's own address in a setting, as a datagram destination.
QHostAddress AddressOf(const SettingValue& value)
{
    // Text that is no address gives a null QHostAddress, whose toIPv4Address() is 0. Callers test
    // for 0 before they direct later requests there.
    return QHostAddress(QString::fromStdString(SettingText(kConverterAddress, value)));
}

// export: to the file, or for "-" to standard output (which then carries
// nothing else).
std::optional<std::string> ExportProfile(const QString& path, const ReportedSettings& settings)
{
    if (path != QLatin1String("-"))
        return profile::SaveProfile(path, settings);
    Profile whole;
    if (auto e = profile::ProfileOf(settings, whole))
        return e;
    QByteArray bytes;
    if (auto e = profile::ProfileBytes(whole, bytes))
        return e;
    if (!WriteText(stdout, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        return std::string("cannot write the profile to standard output");
    return std::nullopt;
}

}  // namespace

const char* CommandName(Command command)
{
    for (const auto& c : kCommands)
        if (c.command == command)
            return c.name;
    return "?";
}

std::optional<Command> CommandByName(const std::string& name)
{
    for (const auto& c : kCommands)
        if (name == c.name)
            return c.command;
    return std::nullopt;
}

std::vector<std::string> CommandNames()
{
    std::vector<std::string> names;
    for (const auto& c : kCommands)
        names.emplace_back(c.name);
    return names;
}

bool Writes(Command command)
{
    for (const auto& c : kCommands)
        if (c.command == command)
            return c.writes;
    return false;
}

// The engine and the configuration are held by reference and must outlive the job. The target and
// the command are kept in the result, so it can be reported without the job.
Job::Job(Engine& engine, const RunConfig& config, Target target, std::function<void()> finished)
    : m_engine(engine), m_config(config), m_finished(std::move(finished))
{
    m_result.target = std::move(target);
    m_result.command = config.command;
}

void Job::Fail(const std::string& code, const std::string& text)
{
    // The step carries the command's name, since no exchange took place that could name it.
    m_result.steps.push_back({CommandName(m_config.command), LocalVerdict(code, text), 1});
    Finish(false);
}

Outcome JobResult::Status() const
{
    // Failure outranks differences. A --check run that would write gives Differs (1), while a real
    // run that wrote and read back well gives Success (0), although `changed` is true in both.
    if (!ok)
        return Outcome::Failed;
    if (differences && !differences->empty())
        return Outcome::Differs;
    if (check && changed)
        return Outcome::Differs;
    return Outcome::Success;
}

void Job::Start(const QHostAddress& address)
{
    m_address = address;
    m_link = std::make_unique<TargetLink>(m_engine, m_config, m_result.target);
    m_result.check = m_config.check;
    switch (m_config.command) {
    case Command::Read:
    case Command::Export:
    case Command::Diff:
        Read("read-all", m_address, [this] {
            if (m_config.command == Command::Read) {
                Finish(LastOk());
            } else if (!LastOk() || !m_result.settings) {
                Finish(false);
            } else if (m_config.command == Command::Diff) {
                m_result.differences = Differing({m_config.profile.settings.begin(), m_config.profile.settings.end()});
                Finish(true);
            } else if (auto e = ExportProfile(m_config.profilePath, *m_result.settings)) {
                m_result.problem = *e;
                Finish(false);
            } else {
                Finish(true);
            }
        });
        return;
    case Command::Write:
        // Read first: only what differs is written.
        Read("read-all", m_address, [this] {
            if (LastOk() && m_result.settings)
                PlanWrites();
            else
                Finish(false);
        });
        return;
    case Command::WriteAll:
    case Command::Apply: {
        const bool apply = m_config.command == Command::Apply;
        // Read first: what differs is reported (apply writes nothing when
        // nothing does), and the settings the profile leaves out keep the
        // converter's values.
        Read("read-all", m_address, [this, apply] {
            if (LastOk() && m_result.settings)
                PlanWriteAll(apply);
            else
                Finish(false);
        });
        return;
    }
    case Command::Defaults:
    case Command::Passwd:
        if (m_config.check) {
            // Nothing to compare: the converter alone knows its initial
            // values, and no password can be read. The read says whether
            // the converter can be reached.
            Read("read-all", m_address, [this] {
                if (!LastOk()) {
                    Finish(false);
                    return;
                }
                m_result.changed = true;
                if (m_config.command == Command::Passwd)
                    m_result.changes = std::vector<Change>{{Change::kPassword, std::nullopt, std::nullopt}};
                Finish(true);
            });
            return;
        }
        if (m_config.command == Command::Defaults) {
            Exchange("defaults", [](TargetLink& link, TargetLink::Done done) { link.SetDefaults(std::move(done)); },
                     [this](const Verdict& v) {
                         m_result.changed = v.ok;
                         Finish(v.ok);
                     });
        } else {
            Exchange("passwd", [](TargetLink& link, TargetLink::Done done) { link.ChangePassword(std::move(done)); },
                     [this](const Verdict& v) {
                         m_result.changed = v.code == "password-changed";
                         // Known when the converter answered: changed, or refused.
                         if (v.code != "no-reply" && !v.code.empty() && v.code != "send-failed")
                             m_result.changes = m_result.changed
                                                    ? std::vector<Change>{{Change::kPassword, std::nullopt, std::nullopt}}
                                                    : std::vector<Change>{};
                         Finish(v.ok);
                     });
        }
        return;
    }
}

// Keeps the order of `wanted`. An empty list means "all equal" only if settings are there: without
// a read it is empty too, so callers check m_result.settings first.
std::vector<Difference> Job::Differing(const std::vector<std::pair<std::size_t, SettingValue>>& wanted) const
{
    std::vector<Difference> out;
    if (!m_result.settings)
        return out;
    for (const auto& [index, value] : wanted) {
        // A setting the reply lacked counts as different, with no converter value, so it gets
        // written.
        const auto it = m_result.settings->find(index);
        if (it == m_result.settings->end())
            out.push_back({index, std::nullopt, value});
        else if (!SameSetting(index, it->second, value))
            out.push_back({index, it->second, value});
    }
    return out;
}

namespace {

// Copies the converter's values, so the "from" side survives the read-back that later replaces
// m_result.settings.
std::vector<Change> ChangesOf(const std::vector<Difference>& differences)
{
    std::vector<Change> out;
    for (const auto& d : differences)
        out.push_back({d.index, d.converter, d.wanted});
    return out;
}

}  // namespace

void Job::Exchange(const std::string& step, const Starter& start, StepDone then, int attempt)
{
    m_link->SetAddress(m_address);
    start(*m_link, [this, step, then = std::move(then), attempt](const Verdict& v,
                                                                 std::optional<ReportedSettings> decoded) {
        if (decoded)
            m_result.settings = std::move(decoded);
        m_result.steps.push_back({step, v, attempt});
        then(v);
    });
}

void Job::Read(const std::string& step, const QHostAddress& to, std::function<void()> then)
{
    // Reads, and only reads, are tried again (--retries): a read changes
    // nothing in the converter.
    auto attemptRead = std::make_shared<std::function<void(int)>>();
    *attemptRead = [this, step, to, then, attemptRead](int attempt) {
        m_address = to;
        m_result.settings.reset();
        Exchange(step, [](TargetLink& link, TargetLink::Done done) { link.ReadAll(std::move(done)); },
                 [this, then, attemptRead, attempt](const Verdict& v) {
                     if (!v.ok && attempt <= m_config.retries) {
                         // Only the last attempt stays on record.
                         m_result.steps.pop_back();
                         (*attemptRead)(attempt + 1);
                         return;
                     }
                     // Break the cycle: the function is done with itself.
                     auto keep = attemptRead;
                     *attemptRead = nullptr;
                     then();
                 },
                 attempt);
    };
    (*attemptRead)(1);
}

void Job::PlanWrites()
{
    m_before = m_result.settings;
    const auto differing = Differing(m_config.writes);
    for (const auto& w : m_config.writes) {
        const bool differs = std::any_of(differing.begin(), differing.end(),
                                         [&](const Difference& d) { return d.index == w.first; });
        if (differs || m_config.force)
            m_toWrite.push_back(w);
    }
    if (m_config.check || m_toWrite.empty()) {
        // --check: what would change; else nothing differs, nothing is sent.
        SetChanges(ChangesOf(differing));
        if (!m_config.check)
            m_result.notTaken = std::vector<Difference>{};
        Finish(true);
        return;
    }
    NextWrite(0);
}

void Job::NextWrite(std::size_t i)
{
    if (i >= m_toWrite.size()) {
        ReadBack(m_address, m_toWrite, false);
        return;
    }
    const auto& [index, value] = m_toWrite[i];
    Exchange(std::string("write ") + kSettingKeys[index],
             [index, source = value.source](TargetLink& link, TargetLink::Done done) {
                 link.SingleWrite(index, source, std::move(done));
             },
             [this, i](const Verdict& v) {
                 if (!v.ok) {
                     // The writes end here. This one may have taken all the
                     // same (its reply lost): the converter is asked.
                     ReadBack(m_address, {m_toWrite.begin(), m_toWrite.begin() + static_cast<std::ptrdiff_t>(i) + 1},
                              true);
                     return;
                 }
                 // A write of the converter's own address moved the link
                 // (and took its reply from there, as the window does): once
                 // the converter took it, the requests that follow go there.
                 if (Lan())
                     m_address = m_link->Address();
                 NextWrite(i + 1);
             });
}

void Job::PlanWriteAll(bool apply)
{
    const std::vector<std::pair<std::size_t, SettingValue>> wanted(m_config.profile.settings.begin(),
                                                                    m_config.profile.settings.end());
    m_before = m_result.settings;
    const auto differing = Differing(wanted);
    // write-all writes whatever the converter holds; apply only what differs.
    const bool writes = !apply || m_config.force || !differing.empty();
    if (m_config.check || !writes) {
        SetChanges(ChangesOf(differing));
        if (apply && !m_config.check)
            m_result.notTaken = std::vector<Difference>{};
        Finish(true);
        return;
    }
    WriteAll(apply);
}

void Job::WriteAll(bool readBack)
{
    std::array<commands::ParamSource, 8> sources;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto wanted = m_config.profile.settings.find(i);
        if (wanted != m_config.profile.settings.end()) {
            sources[i] = wanted->second.source;
            continue;
        }
        const ReportedSetting* held = nullptr;
        if (m_result.settings) {
            const auto it = m_result.settings->find(i);
            if (it != m_result.settings->end())
                held = &it->second;
        }
        if (!held || !held->sound) {
            m_result.problem = std::string("the converter did not report a usable ") + kSettingKeys[i] +
                               "; give it in the profile";
            SetChanges(std::vector<Change>{});  // nothing was sent
            Finish(false);
            return;
        }
        sources[i] = held->value.source;
    }

    // On the LAN one datagram; the serial line takes the eight single
    // writes, in the order of the sources.
    // Only a profile that gives the converter's address moves it: the
    // address it reports otherwise is written back as it is, and need not
    // be where it is reached (behind a router, say).
    QHostAddress moved;
    if (const auto given = m_config.profile.settings.find(kConverterAddress); given != m_config.profile.settings.end())
        moved = AddressOf(given->second);
    std::vector<QHostAddress> alsoFrom;
    if (Lan() && moved.toIPv4Address() != 0)
        alsoFrom.push_back(moved);
    Exchange("write-all",
             [sources, alsoFrom](TargetLink& link, TargetLink::Done done) {
                 link.WriteAll(sources, alsoFrom, std::move(done));
             },
             [this, readBack, moved](const Verdict& v) {
                 std::vector<std::pair<std::size_t, SettingValue>> written(m_config.profile.settings.begin(),
                                                                           m_config.profile.settings.end());
                 if (!v.ok) {
                     // It may have taken all the same (its reply lost): the
                     // converter is asked where it was last heard.
                     ReadBack(m_address, std::move(written), true);
                     return;
                 }
                 if (!readBack) {
                     // write-all: its echo confirms the writes.
                     SetChanges(Taken(written, nullptr));
                     Finish(true);
                     return;
                 }
                 // Read back from where the converter now is.
                 const QHostAddress to = Lan() && moved.toIPv4Address() != 0 ? moved : m_address;
                 ReadBack(to, std::move(written), false);
             });
}

void Job::ReadBack(const QHostAddress& to, std::vector<std::pair<std::size_t, SettingValue>> written, bool failed)
{
    Read("read-back", to, [this, written = std::move(written), failed] {
        if (!LastOk() || !m_result.settings) {
            // What the converter holds is unknown (settings stay null).
            // Every write was echoed: the echoes tell what changed; after
            // a write that failed, nothing does.
            SetChanges(failed ? std::nullopt : std::optional(Taken(written, nullptr)));
            Finish(false);
            return;
        }
        SetChanges(Taken(written, &*m_result.settings));
        m_result.notTaken = Differing(written);
        Finish(!failed && m_result.notTaken->empty());
    });
}

std::vector<Change> Job::Taken(const std::vector<std::pair<std::size_t, SettingValue>>& written,
                               const ReportedSettings* now) const
{
    const auto find = [](const std::optional<ReportedSettings>& settings, std::size_t index) {
        const ReportedSetting* found = nullptr;
        if (settings)
            if (const auto it = settings->find(index); it != settings->end())
                found = &it->second;
        return found;
    };
    std::vector<Change> out;
    for (const auto& [index, value] : written) {
        if (now) {
            const auto it = now->find(index);
            if (it == now->end() || !SameSetting(index, it->second, value))
                continue;  // not taken (reported as such)
        }
        const ReportedSetting* before = find(m_before, index);
        if (before && SameSetting(index, *before, value))
            continue;  // held already: written again, changed nothing
        out.push_back({index, before ? std::optional(*before) : std::nullopt, value});
    }
    return out;
}

void Job::SetChanges(std::optional<std::vector<Change>> changes)
{
    m_result.changed = changes && !changes->empty();
    m_result.changes = std::move(changes);
}

void Job::Finish(bool ok)
{
    if (m_done)
        return;
    m_done = true;
    m_result.ok = ok;
    // Its last callback has returned to it (or none was made): the link
    // touches nothing of it after this.
    m_link.reset();
    if (!Lan())
        m_engine.CloseSerial(m_result.target.device);
    if (m_finished)
        m_finished();
}

}  // namespace tovrel::cli
