#include "cli/Runner.h"

#include <QHostInfo>
#include <QJsonDocument>

#include "cli/Console.h"
#include "cli/Tovrelctl.h"
#include "cli/Voice.h"
#include "platform/TerminalText.h"

namespace tovrel::cli {

Runner::Runner(const RunConfig& config, std::vector<Target> targets, bool json, bool progress, int parallel,
               std::chrono::milliseconds wait, std::FILE* report)
    : m_config(config), m_json(json), m_parallel(parallel), m_wait(wait), m_report(report),
      m_progress(progress, targets.size(), stderr)
{
    // A job is made when it starts and freed once printed: a fleet's run
    // holds only the jobs under way and the results still to be printed.
    m_targets = std::move(targets);
    m_jobs.resize(m_targets.size());
}

void Runner::Print(const std::string& text)
{
    WriteText(m_report, text, false);
}

int Runner::Exec()
{
    bool anyLan = false;
    for (const auto& t : m_targets)
        anyLan |= t.kind == Target::Kind::Lan;
    if (anyLan) {
        QString error;
        if (!m_engine.OpenLan(&error, m_wait)) {
            m_portError = "local UDP port " + std::to_string(kLocalUdpPort) +
                          " is taken (is the Tovrel window or another tovrelctl open? close it, or give "
                          "\"--wait SECONDS\", and try again): " +
                          error.toStdString();
            PrintErr("tovrelctl: " + m_portError + "\n");
            if (m_json)
                Print(QJsonDocument(ErrorJson("local-port-busy", m_portError)).toJson(QJsonDocument::Compact)
                          .toStdString() +
                      "\n");
        }
    }
    m_fill.setSingleShot(true);
    m_fill.setInterval(0);
    QObject::connect(&m_fill, &QTimer::timeout, &m_loop, [this] { Fill(); });
    // A progress line shares the terminal with the results: then they
    // are written here, between its redraws; else by a thread of their own.
    if (!m_progress.Enabled())
        m_output = std::make_unique<OutputThread>(m_json, m_report);
    m_fill.start();
    m_loop.exec();
    if (m_output) {
        if (!m_pending.empty())
            m_output->Push(m_pending);
        m_output->Finish();
    }
    std::fflush(m_report);
    m_progress.Clear();
    return m_portError.empty() ? m_status : std::max(m_status, kExitPortBusy);
}

void Runner::Fill()
{
    // The jobs already printed are done with: their memory goes, so that
    // a fleet's run holds only the results still to be printed.
    while (m_released < m_printed)
        m_jobs[m_released++].reset();
    // The results finished since the last turn go to the output at once.
    if (m_output && !m_pending.empty())
        m_output->Push(m_pending);
    while (m_running < static_cast<std::size_t>(m_parallel) && m_next < m_jobs.size()) {
        auto& slot = m_jobs[m_next];
        slot = std::make_unique<Job>(m_engine, m_config, std::move(m_targets[m_next]), nullptr);
        ++m_next;
        Job& job = *slot;
        job.OnFinished([this, &job] { OnFinished(job); });
        ++m_running;
        const Target& t = job.Result().target;
        if (t.kind == Target::Kind::Serial)
            job.Start({});
        else if (!m_portError.empty())
            job.Fail("local-port-busy", m_portError);
        else if (!t.ipv4)
            job.Fail("host-unresolved", "cannot resolve " + Quoted(t.host.toStdString()) + " to an IPv4 address");
        else
            job.Start(QHostAddress(*t.ipv4));
    }
    std::fflush(m_report);
    if (m_printed == m_jobs.size())
        m_loop.quit();
}

void Runner::OnFinished(const Job& job)
{
    --m_running;
    ++m_doneCount;
    if (!job.Result().ok)
        ++m_failedDone;
    // Print every finished result that all earlier targets' results precede.
    while (m_printed < m_jobs.size() && m_jobs[m_printed] && m_jobs[m_printed]->Done()) {
        Job& done = *m_jobs[m_printed];
        m_status = std::max(m_status, static_cast<int>(done.Result().Status()));
        if (m_output) {
            m_pending.push_back(done.TakeResult());
        } else {
            m_progress.Clear();
            // Flushed once per turn of the event loop, not once a converter.
            OutputThread::Write(done.Result(), m_json, m_report);
        }
        ++m_printed;
    }
    if (m_doneCount < m_jobs.size())
        m_progress.Update(m_doneCount, m_failedDone);
    // Start the next ones from the event loop, not from inside this job.
    if (!m_fill.isActive())
        m_fill.start();
}

void ResolveNames(std::vector<Target>& targets, std::chrono::milliseconds bound)
{
    QEventLoop loop;
    int pending = 0;
    std::vector<int> ids;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Target& t = targets[i];
        if (t.kind != Target::Kind::Lan || t.ipv4)
            continue;
        QHostAddress literal;
        if (literal.setAddress(t.host)) {
            // An IPv6 literal, say: not a converter address.
            continue;
        }
        ++pending;
        ids.push_back(QHostInfo::lookupHost(t.host, &loop, [&, i](const QHostInfo& info) {
            for (const QHostAddress& a : info.addresses())
                if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                    targets[i].ipv4 = a.toIPv4Address();
                    break;
                }
            if (--pending == 0)
                loop.quit();
        }));
    }
    if (pending == 0)
        return;
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    loop.exec();
    for (int id : ids)
        QHostInfo::abortHostLookup(id);
}

}  // namespace tovrel::cli
