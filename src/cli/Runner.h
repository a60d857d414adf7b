#pragma once
// tovrelctl's runner: the jobs of all targets on one engine, started up to
// the parallel limit, their results printed in the order of the targets as
// soon as they are known.

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/Engine.h"
#include "cli/Job.h"
#include "cli/Output.h"
#include "cli/Report.h"
#include "cli/Targets.h"
#include "cli/Tovrelctl.h"

namespace tovrel::cli {

class Runner {
public:
    Runner(const RunConfig& config, std::vector<Target> targets, bool json, bool progress, int parallel,
           std::chrono::milliseconds wait, std::FILE* report);

    int Exec();

private:
    void Print(const std::string& text);
    void Fill();
    void OnFinished(const Job& job);

    const RunConfig& m_config;
    bool m_json;
    int m_parallel;
    std::chrono::milliseconds m_wait;
    std::FILE* m_report;
    Progress m_progress;
    Engine m_engine;
    QEventLoop m_loop;
    QTimer m_fill;
    std::vector<Target> m_targets;  // each moved into its job when the job starts
    std::vector<std::unique_ptr<Job>> m_jobs;  // by target; none until started, none once printed
    std::size_t m_next = 0;
    std::size_t m_running = 0;
    std::size_t m_doneCount = 0;
    std::size_t m_printed = 0;
    std::size_t m_released = 0;  // jobs before this one are printed and freed
    std::unique_ptr<OutputThread> m_output;
    std::vector<JobResult> m_pending;  // finished, not yet handed to m_output
    int m_status = kExitOk;        // of the results printed
    std::size_t m_failedDone = 0;  // of the jobs finished
    std::string m_portError;
};

// Looks up the LAN targets given by name, all at once, for at most `bound`.
// A name that does not resolve to an IPv4 address stays without one (its
// converter fails with host-unresolved).
void ResolveNames(std::vector<Target>& targets, std::chrono::milliseconds bound);

}  // namespace tovrel::cli
