#pragma once
// One converter's part of a tovrelctl run: the exchanges its command needs,
// one after another (a read, the writes, a write-all and its read-back),
// each judged as the window judges it. Jobs of many converters run side by
// side on one Engine.

#include <QHostAddress>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/Engine.h"
#include "commands/Requests.h"
#include "cli/TargetLink.h"
#include "cli/Targets.h"
#include "cli/Verdict.h"
#include "profile/Profile.h"
#include "profile/Settings.h"

namespace tovrel::cli {

// The settings and profiles, shared with the window.
using profile::kSettingKeys;
using profile::LoadProfile;
using profile::ParseSetting;
using profile::DecodeReadAll;
using profile::Profile;
using profile::ReportedSetting;
using profile::ReportedSettings;
using profile::SameSetting;
using profile::SaveProfile;
using profile::SettingIndex;
using profile::SettingJson;
using profile::SettingText;
using profile::SettingValue;
using profile::ValueRefusal;

enum class Command { Read, Write, WriteAll, Defaults, Passwd, Export, Diff, Apply };

const char* CommandName(Command command);
std::optional<Command> CommandByName(const std::string& name);
// Every command's name, in the order of the help.
std::vector<std::string> CommandNames();
// Whether the command writes (and so needs the LAN password).
bool Writes(Command command);

struct RunConfig {
    Command command = Command::Read;
    std::vector<std::pair<std::size_t, SettingValue>> writes;  // write: in the order given
    Profile profile;                                          // write-all, diff, apply
    QString profilePath;                                      // export
    bool store = true;  // false: --volatile, the working copy only (0xB0)
    std::string password;     // the LAN password (trailer of every LAN write)
    std::string newPassword;  // passwd
    std::chrono::milliseconds timeout = kEvaluationDelay;
    int retries = 0;  // further attempts of a read that failed
    bool check = false;  // --check: read what is needed, report what would change, write nothing
    bool force = false;  // --force: write even what the converter holds already
};

struct StepRecord {
    std::string step;  // "read-all", "write gateway", "write-all", "read-back", ...
    Verdict verdict;
    int attempts = 1;
};

struct Difference {
    std::size_t index = 0;
    std::optional<ReportedSetting> converter;  // absent: the reply lacked it
    SettingValue wanted;
};

// One setting a command changed (or, with --check, would change): what the
// converter held before and what was written. Only what the converter
// confirmed is a change: by its echo, or by the read-back, which wins when
// there is one. The password is a change too, under the key "password",
// without either value.
struct Change {
    static constexpr std::size_t kPassword = static_cast<std::size_t>(-1);
    std::size_t index = 0;  // into kSettingKeys, or kPassword
    std::optional<ReportedSetting> from;  // absent: the reply lacked it
    std::optional<SettingValue> to;
};

// What one converter's result adds to the exit status (the highest of all
// converters' wins).
enum class Outcome { Success = 0, Differs = 1, Failed = 3 };

struct JobResult {
    Target target;
    Command command = Command::Read;
    bool ok = false;     // no failure: every exchange succeeded and every setting took
    bool check = false;  // a --check run: nothing was written
    std::vector<StepRecord> steps;
    std::optional<ReportedSettings> settings;  // the last read-all's; absent when none succeeded
    // Absent whenever they could not be determined (a converter that did
    // not answer is never "in sync").
    std::optional<std::vector<Difference>> differences;  // diff
    std::optional<std::vector<Difference>> notTaken;     // write, apply: written but not read back
    // Absent when what the converter holds could not be known (a write
    // failed or went unanswered, and the read-back failed too). changed is
    // true exactly when changes holds any (--check: would).
    std::optional<std::vector<Change>> changes;
    bool changed = false;
    std::optional<std::string> problem;  // a failure beyond the verdicts (profile not written, ...)

    Outcome Status() const;
};

class Job {
public:
    Job(Engine& engine, const RunConfig& config, Target target, std::function<void()> finished);

    // `address`: the LAN target's IPv4 address, resolved.
    void Start(const QHostAddress& address);
    // Finishes at once with a verdict of our own (the port is taken, the
    // host does not resolve).
    void Fail(const std::string& code, const std::string& text);

    void OnFinished(std::function<void()> finished) { m_finished = std::move(finished); }

    const JobResult& Result() const { return m_result; }
    // The result, handed over once the job is done and will not touch it again.
    JobResult TakeResult() { return std::move(m_result); }
    bool Done() const { return m_done; }

private:
    using StepDone = std::function<void(const Verdict&)>;

    // One exchange of the converter's link (`start` calls one of its
    // sequences), at m_address, recorded as `step`.
    using Starter = std::function<void(TargetLink&, TargetLink::Done)>;
    void Exchange(const std::string& step, const Starter& start, StepDone then, int attempt = 1);
    void Read(const std::string& step, const QHostAddress& to, std::function<void()> then);
    bool LastOk() const { return !m_result.steps.empty() && m_result.steps.back().verdict.ok; }
    // The settings of `wanted` the converter does not hold as they are.
    std::vector<Difference> Differing(const std::vector<std::pair<std::size_t, SettingValue>>& wanted) const;
    void PlanWrites();
    void NextWrite(std::size_t i);
    void PlanWriteAll(bool apply);
    void WriteAll(bool readBack);
    // Reads back what `written` was sent to: after the last write, or after
    // one that failed or went unanswered (`failed`), and reports from it
    // what the converter holds and what changed.
    void ReadBack(const QHostAddress& to, std::vector<std::pair<std::size_t, SettingValue>> written, bool failed);
    // The settings of `written` the converter holds now (`now`) as written
    // and did not hold before the writes.
    std::vector<Change> Taken(const std::vector<std::pair<std::size_t, SettingValue>>& written,
                              const ReportedSettings* now) const;
    void SetChanges(std::optional<std::vector<Change>> changes);
    void Finish(bool ok);

    bool Lan() const { return m_result.target.kind == Target::Kind::Lan; }

    Engine& m_engine;
    const RunConfig& m_config;
    // The converter, from the start until the job is done.
    std::unique_ptr<TargetLink> m_link;
    std::function<void()> m_finished;
    QHostAddress m_address = NoAddress();  // where the next LAN request goes
    std::vector<std::pair<std::size_t, SettingValue>> m_toWrite;  // write: the single writes to send
    std::optional<ReportedSettings> m_before;  // what the first read found, before any write
    JobResult m_result;
    bool m_done = false;
};

}  // namespace tovrel::cli
