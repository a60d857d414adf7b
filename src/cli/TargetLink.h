#pragma once
// One converter as tovrelctl's jobs reach it: the window's command
// sequences (commands::Sequences) over a link of the engine, with a host
// that stands where the window stands. Each call runs one sequence as one
// exchange and hands over its verdict, judged by Sequences::Judge when the
// exchange ends (a reply that completes it, or its deadline), with the
// status text and the boxes the window would show, and a read-all's
// settings decoded.

#include <QHostAddress>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cli/Engine.h"
#include "cli/Targets.h"
#include "cli/Verdict.h"
#include "commands/Requests.h"
#include "profile/Settings.h"

namespace tovrel::commands {
class Sequences;
}

namespace tovrel::cli {

struct RunConfig;
class TargetCore;

class TargetLink {
public:
    using Done = std::function<void(const Verdict& verdict, std::optional<profile::ReportedSettings> settings)>;

    // The LAN password of `config` goes into every LAN write's trailer.
    TargetLink(Engine& engine, const RunConfig& config, const Target& target);
    ~TargetLink();
    TargetLink(const TargetLink&) = delete;
    TargetLink& operator=(const TargetLink&) = delete;

    // LAN: where the next request goes. A write of the converter's own
    // address moves it, as it moves the window's LAN dialog.
    void SetAddress(const QHostAddress& address);
    QHostAddress Address() const;

    void ReadAll(Done done);
    void SingleWrite(std::size_t index, const commands::ParamSource& source, Done done);
    // `alsoFrom`: LAN addresses whose replies are the converter's too (the
    // address a profile gives it).
    void WriteAll(const std::array<commands::ParamSource, 8>& sources, const std::vector<QHostAddress>& alsoFrom,
                  Done done);
    void SetDefaults(Done done);
    // The change to the run's new password (checked already).
    void ChangePassword(Done done);

private:
    void Run(std::function<void(commands::Sequences&)> call, Done done);

    Engine& m_engine;
    const RunConfig& m_config;
    QString m_device;
    // LAN: on this thread. Serial: made here, used and destroyed on the
    // line's thread only.
    std::unique_ptr<TargetCore> m_core;
    std::shared_ptr<TargetCore> m_lineCore;
    // Verdicts that come back from the line's thread after this is gone are dropped.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace tovrel::cli
