/*
 * Turns one command line into a run over many converters and an exit status. Run calls RunChecked,
 * which parses the options, checks targets, values and passwords, and throws UsageError before a
 * request goes out if something is wrong. It then gives the finished RunConfig and the targets to
 * Runner, whose event loop keeps a bounded number of Jobs going on one Engine and releases their
 * results in target order. Those results are written either on the loop's own thread, when a
 * progress line is shown, or through OutputThread, whose formatters and writer share one
 * mutex-guarded queue of slots. The RunConfig is held by reference during the run, so it has to
 * outlive the Runner.
 */
#include "cli/Tovrelctl.h"
#include "cli/Voice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QHostInfo>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/Engine.h"
#include "cli/HelpExamples.h"
#include "platform/InputFile.h"
#include "cli/Job.h"
#include "cli/Report.h"
#include "cli/Secrets.h"
#include "cli/Targets.h"
#include "profile/Profile.h"
#include "platform/TerminalText.h"
#include "profile/Settings.h"

namespace tovrel::cli {

namespace {

// These limits are enforced by IntOption, but the option descriptions in RunChecked spell the same
// numbers out as text (1..4096 and 256, 0..10, 1..60000, 0..3600). Changing a constant means
// changing that text as well.
constexpr int kDefaultParallel = 256;
constexpr int kMaxParallel = 4096;
constexpr int kMaxRetries = 10;
constexpr int kMaxTimeoutMs = 60000;
constexpr int kMaxWaitSeconds = 3600;

// Handed to QCommandLineParser as the application description, so it appears inside helpText()
// between the usage line and the option list. Being a raw string, its line breaks and indentation
// are printed as they stand here.
const char* const kDescription = R"HELP(The converter's commands for terminals, scripts and fleets: the same
requests, bytes and verdicts as the Tovrel window, for one converter or many
at once.

Commands:
  read TARGET...                       the eight settings of each converter
  write TARGET... KEY=VALUE...         single-setting writes, in the order given
  write-all TARGET... --profile FILE   all eight settings in one write-all
  defaults TARGET...                   network settings back to the converter's defaults
  passwd TARGET...                     a new LAN password (asked twice, or --new-password-file, or stdin)
  export TARGET --profile FILE         save one converter's settings as a profile
  diff TARGET... --profile FILE        compare setting by setting (exit 1 when any differ)
  apply TARGET... --profile FILE       write what differs, read back, report any setting that did not take
  help [COMMAND]                       this text, or one command's usage

Targets: --lan HOST[:PORT] (port 80 unless given), --serial DEVICE with
--baud N, --inventory FILE (one a line: "HOST[:PORT]", "lan HOST[:PORT]" or
"serial DEVICE [BAUD]", '#' starts a comment). Options may be repeated.

Settings (KEY=VALUE, profile members):
  gateway=A.B.C.D  subnet-mask=A.B.C.D  converter-address=A.B.C.D  ntp-server=A.B.C.D
  second-error=-99..99 (us)  sync-period=60..43200 (s)  dcf-timeout=60..43200 (s)
  time-zone=-12..12 (h)
Values are checked by the window's rules before anything is sent. Writes
are stored in non-volatile memory unless --volatile is given. The
converter's reads return its working copy only, so a volatile write cannot
be told from a stored one: after apply --volatile, the same apply without it
finds nothing to change and stores nothing; --force writes (and so stores)
the values all the same. A profile is a
JSON object of these keys ({"tovrel-profile": 1, "gateway": "192.168.0.1",
"time-zone": 3, ...}); it never holds a password. write-all and apply keep
the converter's own value for a setting the profile leaves out.

The LAN password (carried by every LAN write) comes from --password-file,
--password-env or a prompt without echo; never from an argument. Reads need
none. Replies come back to local UDP port 6869: another tovrelctl holding it
is waited for (--wait); the Tovrel window must be closed. "-" as FILE is
standard input (--inventory, --profile, --password-file); it serves one
option, whatever it is called ("-", /dev/stdin, /dev/fd/0, ...). A password
line ends at LF or CR LF only; an inventory line holds no control character.)HELP";

// Holds Cyrillic text in UTF-8 and is appended to the help as plain bytes after helpText() has
// been converted with toStdString(), which yields UTF-8 too. The output therefore has one encoding
// throughout.
const char* const kEpilogue = R"HELP(
Output: for each converter its verdicts, the window's status texts
("Успешная передача: получено 83 байт", "Ошибка записи: пароль не верен!",
"Ошибка передачи данных (Нет ответа)", ...), and what changed. Bytes a
converter sent that are control characters show as \xNN.

write, write-all, apply read first. write and apply write only the settings
that differ (--force: all of them) and read back; a second apply of the same
profile sends only a read. "changed:" lists only what the converter
confirmed (its echo, or the read-back); after a write that failed or went
unanswered the converter is read back once to learn what it holds. --check
writes nothing and reports what would change ("would change:").

With --json one JSON object a line a converter: tovrelctl (the schema
version, 1), target, address (where the requests went, or null), channel,
command, check, ok, verdict (a stable code: sent, received, receive-error,
transfer-error, transfer-failed, no-reply, no-data, password-refused,
password-changed, password-not-changed, local-port-busy, host-unresolved,
port-open-failed, send-failed), verdict_text, messages, bytes_sent,
bytes_received, attempts, steps, settings (null when nothing was read);
diff: differences; write, apply: not_taken; write, write-all, apply,
defaults, passwd: changes ([{"key", "from", "to"}], what the converter
confirmed) and changed (true exactly when changes lists any). A list that
could not be determined is null: after a failed write whose read-back failed
too, settings and changes are null (unknown, not "nothing changed"). A usage error, or port 6869 not to be had,
is also one object on stdout: {"tovrelctl": 1, "ok": false, "verdict":
"usage-error" or "local-port-busy", "error": TEXT}. A progress line
(done/failed/total) goes to a terminal on stderr for more than one converter.

Exit status (with several converters the highest applies):
  0  success; for diff and --check: nothing differs
  1  something differs (diff, --check)
  2  usage error: bad command line, value, profile, inventory or password; nothing sent
  3  at least one converter failed: no reply, refused password, transfer error, setting not taken
  4  the local UDP port 6869 could not be had (within --wait)

)HELP";

// Each command's own usage: "tovrelctl help COMMAND", "tovrelctl COMMAND --help".
struct CommandHelp {
    Command command;
    // Continues "Usage: tovrelctl " in CommandUsage, so it starts with the command's name and has
    // no line break.
    const char* usage;
    // Wrapped by hand with \n and without a break at the end, since CommandUsage adds the blank
    // line that follows.
    const char* text;
};

// Searched by HelpOf in order. A command without an entry here gets an empty usage text from
// CommandUsage instead of an error, so a new Command needs its entry added.
constexpr CommandHelp kCommandHelp[] = {
    {Command::Read, "read TARGET... [--json] [--timeout MS] [--retries N]",
     "Reads the eight settings of each converter (a read-all) and prints them."},
    {Command::Write, "write TARGET... KEY=VALUE... [--volatile] [--check] [--force]",
     "Reads each converter, then writes, one single-setting write each, the settings\n"
     "given that it does not hold (--force: all of them), in the order given, and\n"
     "reads back. A setting that did not take is reported (not_taken, exit 3)."},
    {Command::WriteAll, "write-all TARGET... --profile FILE [--volatile] [--check]",
     "Reads each converter, then writes all eight settings in one write-all: the\n"
     "profile's, and the converter's own for any the profile leaves out."},
    {Command::Defaults, "defaults TARGET... [--volatile] [--check]",
     "Sets the network settings back to the converter's initial values. --check\n"
     "only reads (whether the converter can be reached)."},
    {Command::Passwd, "passwd TARGET... [--new-password-file FILE] [--check]",
     "Sets a new LAN password: asked twice on a terminal, else the first line of\n"
     "--new-password-file or of standard input. Over the LAN the current password\n"
     "is needed (--password-file or --password-env)."},
    {Command::Export, "export TARGET --profile FILE",
     "Saves one converter's settings as a profile; --profile - writes it to\n"
     "standard output (the report then goes to standard error)."},
    {Command::Diff, "diff TARGET... --profile FILE",
     "Compares each converter with the profile, setting by setting (exit 1 when any differ)."},
    {Command::Apply, "apply TARGET... --profile FILE [--volatile] [--check] [--force]",
     "Reads each converter; when a setting differs from the profile (--force:\n"
     "always), writes the profile with a write-all, reads back and reports any\n"
     "setting that did not take. Nothing differing: nothing is written. The reads\n"
     "return the converter's working copy, so after apply --volatile the same\n"
     "apply stores nothing: give --force to store the values."},
};

// Thrown by the checks that come before the run and turned by Run into exit status kExitUsage. It
// does not derive from std::exception, so a handler for that type alone would let it pass; Run has
// a catch clause of its own for it.
struct UsageError {
    // Without the "tovrelctl: " prefix, which Run adds for stderr; the JSON object carries the
    // bare message.
    std::string message;
};

void PrintOut(const std::string& text, bool flush = true)
{
    WriteText(stdout, text, flush);
}

void PrintErr(const std::string& text)
{
    WriteText(stderr, text);
}

// Returns `fallback` unchecked when the option is absent, so a caller may pass a default outside
// low..high. A given value must be a whole decimal number within both bounds: "--retries 11" with
// 0..10 throws, as does "5x", because toInt then clears `ok`. Of a repeated option the last value
// counts.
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

// The compact form holds no line breaks of its own, so each call yields exactly one line, as
// readers that take one object a line need.
void PrintJson(const QJsonObject& o, bool flush = true)
{
    PrintOut(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() + "\n", flush);
}

// Writes the results in the order they are handed over, formatted by a
// few threads of their own: a fleet's lines are then formatted beside the
// exchanges, and beside each other, instead of between the exchanges. At
// most kQueued results wait; past that the run waits for the output, as it
// would for a slow pipe.
class OutputThread {
public:
    // Bounds memory when the reader of the output is slow: Push blocks at this many slots, and
    // since Runner calls Push from its event loop, no further jobs are started until the writer
    // has made room.
    static constexpr std::size_t kQueued = 1024;

    // Uses half the cores, at least one thread and at most four: 1 core gives 1 formatter, 6 give
    // 3, 16 give 4. hardware_concurrency() may return 0 when the count is unknown, hence the inner
    // max. The threads start while m_formatters is still growing, but Format reads its size only
    // once a slot is queued, and that cannot happen before the constructor has returned.
    OutputThread(bool json, std::FILE* out) : m_json(json), m_out(out)
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned formatters = std::clamp(cores / 2, 1u, 4u);
        for (unsigned i = 0; i < formatters; ++i)
            m_formatters.emplace_back([this] { Format(); });
        m_writer = std::thread([this] { WriteInOrder(); });
    }
    // Covers the case where an exception leaves Runner before its own call of Finish: destroying a
    // std::thread that is still joinable would end the program. After a normal run this second
    // call returns at once.
    ~OutputThread() { Finish(); }

    // Hands over results in output order, with one wake-up for them all.
    void Push(std::vector<JobResult>& results)
    {
        // The results written already are freed here, on the thread that
        // made them: freeing them elsewhere would contend for its heap.
        std::vector<std::unique_ptr<Slot>> written;
        {
            // Only the swap happens under the lock. The slots are destroyed after it is released,
            // so freeing a long list does not hold up the formatters or the writer.
            std::lock_guard lock(m_mutex);
            written.swap(m_written);
        }
        written.clear();
        std::size_t i = 0;
        // Fills the queue in as many rounds as it takes. With 1500 results and an empty queue the
        // first round moves 1024, then the wait lasts until the writer has popped some slots, and
        // the next round continues at the same `i`.
        while (i < results.size()) {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [this] { return m_slots.size() < kQueued; });
            for (; i < results.size() && m_slots.size() < kQueued; ++i) {
                m_slots.push_back(std::make_unique<Slot>());
                m_slots.back()->result = std::move(results[i]);
            }
            // Wakes every formatter, because one round may have queued enough for all of them;
            // each one takes its share under the lock and goes back to waiting if nothing is left.
            m_work.notify_all();
        }
        // The elements have been moved from by now. Emptying the vector here lets the caller go on
        // collecting into the same one.
        results.clear();
    }

    // Writes everything still queued and ends the threads.
    void Finish()
    {
        {
            std::lock_guard lock(m_mutex);
            // Makes a repeated call harmless, as the threads can be joined only once. The flag is
            // set under the mutex so that a thread between testing its wait condition and falling
            // asleep cannot miss the change. Nothing may be pushed after this point: no formatter
            // would be left to take the slot.
            if (m_finished)
                return;
            m_finished = true;
        }
        m_work.notify_all();
        m_formatted.notify_all();
        // Formatters leave only when no unclaimed slot remains, and the writer only when the queue
        // is empty, so all that was pushed is on its way out before the joins return. The
        // formatters' last m_formatted signals come before they end, which lets the writer finish.
        for (auto& t : m_formatters)
            t.join();
        m_writer.join();
        std::fflush(m_out);
    }

    // Shared by the formatter threads and by Write, and touches no member, so it needs no lock.
    // The line feed is added for JSON only; ResultText is passed on as it is. The returned array
    // holds its own copy of the bytes, since the string it is built from ends with the call.
    static QByteArray Format(const JobResult& r, bool json)
    {
        if (json) {
            std::string line = ResultJson(r);
            line += '\n';
            return QByteArray(line.data(), static_cast<qsizetype>(line.size()));
        }
        const std::string text = ResultText(r);
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    }

    // The path without threads, used by Runner when a progress line is drawn. It leaves the stream
    // unflushed; Runner::Fill does that once a turn.
    static void Write(const JobResult& r, bool json, std::FILE* out)
    {
        const QByteArray bytes = Format(r, json);
        WriteText(out, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), false);
    }

private:
    // One result on its way through the queue. From the moment a formatter has claimed it until
    // `done` is set, that formatter alone uses `result` and `bytes`, which is why it can work on
    // them without the lock; afterwards they belong to the writer.
    struct Slot {
        JobResult result;
        QByteArray bytes;
        bool claimed = false;
        // Set and read under m_mutex only. It is what hands `bytes` over from the formatter to the
        // writer.
        bool done = false;
    };

    void Format()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // The end of the run is a reason to wake but not yet to leave: the test below it
            // returns only if no slot is waiting, so slots still queued when Finish is called are
            // formatted first.
            m_work.wait(lock, [this] { return m_unclaimed < m_slots.size() || m_finished; });
            if (m_unclaimed >= m_slots.size())
                return;  // finished, and nothing left to format
            // A run of slots at a time, shared out among the formatters.
            const std::size_t waiting = m_slots.size() - m_unclaimed;
            // An even share of the waiting slots, kept within 1..64. With 4 formatters, 300
            // waiting slots give 75, cut to 64; 3 waiting give 0, raised to 1 so that the thread
            // makes progress. The upper bound keeps one thread from holding back a long run that
            // the writer needs next.
            const std::size_t take = std::clamp<std::size_t>(waiting / m_formatters.size(), 1, 64);
            std::vector<Slot*> mine;
            // Takes plain pointers while the lock is held. The writer may pop from the front of
            // the deque meanwhile and shift the indexes, but a Slot lives in its own heap block
            // and stays put, and the writer leaves it alone until `done` is set.
            for (std::size_t i = 0; i < take; ++i)
                mine.push_back(m_slots[m_unclaimed++].get());
            lock.unlock();
            for (Slot* slot : mine)
                slot->bytes = Format(slot->result, m_json);
            lock.lock();
            // Marked in one go after the lock is back, since the writer's wait condition reads
            // `done`. A single wake-up is enough because only the writer waits on m_formatted.
            for (Slot* slot : mine)
                slot->done = true;
            m_formatted.notify_one();
        }
    }

    void WriteInOrder()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Waits for the front slot in particular, which is what keeps the output order: a slot
            // finished early stays queued behind one still being formatted. After Finish the
            // thread goes on until the queue is empty, and only then returns.
            m_formatted.wait(lock, [this] { return (!m_slots.empty() && m_slots.front()->done) ||
                                                   (m_finished && m_slots.empty()); });
            if (m_slots.empty())
                return;
            std::vector<std::unique_ptr<Slot>> ready;
            while (!m_slots.empty() && m_slots.front()->done) {
                ready.push_back(std::move(m_slots.front()));
                m_slots.pop_front();
                // m_unclaimed is an index counted from the front, so each pop moves it down by
                // one. With 5 slots of which 4 are claimed, popping 2 leaves 3 slots and an index
                // of 2, still the same slot. It cannot fall below zero, as a slot that is done has
                // been claimed.
                --m_unclaimed;
            }
            m_room.notify_all();
            // The writing goes on without the lock, so a slow pipe holds up this thread alone;
            // formatting and Push carry on until the queue is full.
            lock.unlock();
            for (const auto& slot : ready) {
                WriteText(m_out,
                          std::string_view(slot->bytes.constData(), static_cast<std::size_t>(slot->bytes.size())),
                          false);
                // Releases the formatted text right away, while the JobResult beside it is kept
                // for the pushing thread to free through m_written.
                slot->bytes = QByteArray();
            }
            std::fflush(m_out);
            lock.lock();
            for (auto& slot : ready)
                m_written.push_back(std::move(slot));
        }
    }

    bool m_json;
    std::FILE* m_out;
    // Guards m_slots, m_written, m_unclaimed and m_finished, and the `done` flag of each slot. It
    // is not held while a result is formatted or written.
    std::mutex m_mutex;
    std::condition_variable m_work;       // a slot to format, or the end
    std::condition_variable m_formatted;  // the front slot is formatted, or the end
    // Signalled by the writer after it has popped slots; Push waits on it when the queue is full.
    std::condition_variable m_room;
    std::deque<std::unique_ptr<Slot>> m_slots;  // in output order
    std::vector<std::unique_ptr<Slot>> m_written;  // to be freed by the thread that pushes
    std::size_t m_unclaimed = 0;                // index of the first slot no formatter took
    bool m_finished = false;
    std::vector<std::thread> m_formatters;
    std::thread m_writer;
};

// The run over all targets: jobs started up to the parallel limit, results
// printed in the order of the targets as soon as they are known.
class Runner {
public:
    // Keeps a reference to `config`, which must therefore outlive the Runner and stay unchanged
    // while it runs. m_progress takes the number of targets in the initializer list, before the
    // body moves them into jobs one by one.
    Runner(const RunConfig& config, std::vector<Target> targets, bool json, bool progress, int parallel,
           std::chrono::milliseconds wait, std::FILE* report)
        : m_config(config), m_json(json), m_parallel(parallel), m_wait(wait), m_report(report),
          m_progress(progress, targets.size(), stderr)
    {
        m_jobs.reserve(targets.size());
        for (auto& t : targets) {
            m_jobs.push_back(std::make_unique<Job>(m_engine, m_config, std::move(t), nullptr));
            // The callback keeps this plain pointer. The Job is owned through a unique_ptr, so its
            // address holds even if the vector moves its elements.
            Job* job = m_jobs.back().get();
            job->OnFinished([this, job] { OnFinished(*job); });
        }
    }

    // Runs every job and returns the exit status. It is meant for one call per Runner, as the
    // counters and the released jobs are not set back.
    int Exec()
    {
        bool anyLan = false;
        for (const auto& j : m_jobs)
            anyLan |= j->Result().target.kind == Target::Kind::Lan;
        if (anyLan) {
            QString error;
            // A port that cannot be had does not end the run: the message is kept in m_portError,
            // Fill then fails each LAN job with it, and serial converters are still served. With
            // --json the error goes out as an object of its own ahead of the results.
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
        // A single-shot timer of zero length runs Fill on a coming turn of the event loop. Several
        // jobs finishing in one turn thus share one Fill, because OnFinished starts the timer only
        // when it is not already pending.
        m_fill.setSingleShot(true);
        m_fill.setInterval(0);
        QObject::connect(&m_fill, &QTimer::timeout, &m_loop, [this] { Fill(); });
        // A progress line shares the terminal with the results: then they
        // are written here, between its redraws; else by a thread of their own.
        if (!m_progress.Enabled())
            m_output = std::make_unique<OutputThread>(m_json, m_report);
        m_fill.start();
        m_loop.exec();
        // Fill passes on pending results at its beginning, before it starts jobs. A result that
        // arrives later in the Fill that ends the loop would still be in m_pending, so it is
        // pushed here, before Finish ends the threads.
        if (m_output) {
            if (!m_pending.empty())
                m_output->Push(m_pending);
            m_output->Finish();
        }
        std::fflush(m_report);
        m_progress.Clear();
        // The highest status wins. A busy port raises the result to at least kExitPortBusy, even
        // when all serial converters succeeded.
        return m_portError.empty() ? m_status : std::max(m_status, kExitPortBusy);
    }

private:
    void Print(const std::string& text)
    {
        WriteText(m_report, text, false);
    }

    // One turn of the run: frees printed jobs, passes results on, starts new jobs, flushes, and
    // checks for the end. Jobs are freed here and not in OnFinished, because OnFinished is called
    // from inside a Job that would otherwise be destroyed under its own call.
    void Fill()
    {
        // The jobs already printed are done with: their memory goes, so that
        // a fleet's run holds only the results still to be printed.
        while (m_released < m_printed)
            m_jobs[m_released++].reset();
        // The results finished since the last turn go to the output at once.
        if (m_output && !m_pending.empty())
            m_output->Push(m_pending);
        // With a limit of 256 and 1000 targets the first turn starts 256 jobs; later turns start
        // as many as have finished since. Should a job finish during Start or Fail itself,
        // m_running drops again and the loop simply goes on to the next.
        while (m_running < static_cast<std::size_t>(m_parallel) && m_next < m_jobs.size()) {
            Job& job = *m_jobs[m_next++];
            // Counted before Start or Fail, since OnFinished takes one off again: were it called
            // first, the unsigned counter would wrap around and no further job would start.
            ++m_running;
            const Target& t = job.Result().target;
            // The order of the cases matters. Serial converters need neither port nor address, so
            // they are started whatever m_portError holds. For LAN ones the busy port is tested
            // before the address, so an unresolved name is also reported as local-port-busy when
            // the port is missing.
            if (t.kind == Target::Kind::Serial)
                job.Start({});
            else if (!m_portError.empty())
                job.Fail("local-port-busy", m_portError);
            else if (!t.ipv4)
                job.Fail("host-unresolved", "cannot resolve " + Quoted(t.host.toStdString()) + " to an IPv4 address");
            else
                job.Start(QHostAddress(*t.ipv4));
        }
        // In the mode with a progress line this is what makes the results written since the last
        // turn visible.
        std::fflush(m_report);
        // Freed jobs leave null entries, so the size of m_jobs stays the number of targets
        // throughout. Counting printed rather than finished jobs keeps the loop alive until the
        // last result has been handed to the output.
        if (m_printed == m_jobs.size())
            m_loop.quit();
    }

    // Called by each Job when it ends, in whatever order the converters answer. If targets A, B, C
    // finish as C, A, B, the first call prints nothing, the second prints A, and the third prints
    // B and C together.
    void OnFinished(const Job& job)
    {
        --m_running;
        ++m_doneCount;
        if (!job.Result().ok)
            ++m_failedDone;
        // Print every finished result that all earlier targets' results precede.
        while (m_printed < m_jobs.size() && m_jobs[m_printed]->Done()) {
            Job& done = *m_jobs[m_printed];
            // Read before TakeResult below takes the result out of the job.
            m_status = std::max(m_status, static_cast<int>(done.Result().Status()));
            if (m_output) {
                m_pending.push_back(done.TakeResult());
            } else {
                // The progress line is wiped before each result, so that the result does not land
                // on the same terminal line; the Update further down draws it again.
                m_progress.Clear();
                // Flushed once per turn of the event loop, not once a converter.
                OutputThread::Write(done.Result(), m_json, m_report);
            }
            ++m_printed;
        }
        // No redraw after the last job, as the line is about to be cleared for good.
        if (m_doneCount < m_jobs.size())
            m_progress.Update(m_doneCount, m_failedDone);
        // Start the next ones from the event loop, not from inside this job.
        if (!m_fill.isActive())
            m_fill.start();
    }

    const RunConfig& m_config;
    bool m_json;
    int m_parallel;
    std::chrono::milliseconds m_wait;
    std::FILE* m_report;
    Progress m_progress;
    // Declared before m_jobs, so it is built first and destroyed last: the jobs hold on to the
    // engine they were constructed with.
    Engine m_engine;
    QEventLoop m_loop;
    QTimer m_fill;
    std::vector<std::unique_ptr<Job>> m_jobs;
    // Index of the next job to start. The counters keep m_next equal to m_running plus
    // m_doneCount, and m_released <= m_printed <= m_doneCount; the loops in Fill and OnFinished
    // rely on this to avoid touching freed jobs.
    std::size_t m_next = 0;
    std::size_t m_running = 0;
    std::size_t m_doneCount = 0;
    std::size_t m_printed = 0;
    std::size_t m_released = 0;  // jobs before this one are printed and freed
    std::unique_ptr<OutputThread> m_output;
    std::vector<JobResult> m_pending;  // finished, not yet handed to m_output
    int m_status = kExitOk;        // of the results printed
    std::size_t m_failedDone = 0;  // of the jobs finished
    // Empty unless the LAN port could not be opened. Fill uses it to choose how LAN jobs end, Exec
    // to choose the exit status.
    std::string m_portError;
};

// Looks up the LAN targets given by name, all at once, for at most `bound`.
// A name that does not resolve to an IPv4 address stays without one (its
// converter fails with host-unresolved).
void ResolveNames(std::vector<Target>& targets, std::chrono::milliseconds bound)
{
    // A local event loop, as the program's main work has not begun yet. It is also the context
    // object of the lookups, so replies are delivered while it runs and none can reach the
    // captured locals after this function has returned.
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
                    // The first IPv4 address in the reply is taken; IPv6 addresses are passed
                    // over, as Target can hold only IPv4.
                    targets[i].ipv4 = a.toIPv4Address();
                    break;
                }
            // The last reply ends the wait early, so the full bound is spent only when some name
            // stays unanswered.
            if (--pending == 0)
                loop.quit();
        }));
    }
    // With nothing to look up, no reply would ever quit the loop and a run with dotted quads only
    // would sit out the whole bound.
    if (pending == 0)
        return;
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    loop.exec();
    // Lookups that ran into the bound are given up here; for the ones already answered the call
    // has no effect.
    for (int id : ids)
        QHostInfo::abortHostLookup(id);
}

// One converter named twice (by address or by name, "127.0.0.1",
// "127.000.000.001" and "localhost" alike; a serial device by its path or a
// link to it) would be written twice at once.
void RefuseDuplicates(const std::vector<Target>& targets)
{
    QHash<quint64, std::size_t> lan;
    QHash<QString, std::size_t> serial;
    lan.reserve(static_cast<qsizetype>(targets.size()));
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Target& t = targets[i];
        // Index of the earlier target that this one repeats, if there is one.
        std::optional<std::size_t> first;
        if (t.kind == Target::Kind::Serial) {
            // Follows symbolic links, so a link and the device it points to yield the same key.
            // The result is empty for a path that does not exist; the text as given is then the
            // key.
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
            // The shared address is added only when the two labels differ, as with a host name and
            // its dotted quad, where the message would otherwise not show why they count as one.
            const std::string at =
                t.kind == Target::Kind::Lan && f.Label() != t.Label() ? " (both " + t.AddressLabel() + ")" : "";
            throw UsageError{"converter " + both + at + " given twice"};
        }
    }
}

// A given --password-file or --password-env is read whether or not the command needs a password;
// `needed` decides only about the prompt. Throws UsageError when a source fails or the converter's
// rules refuse the text, which applies to the empty password as well.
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
    if (auto bad = CheckConverterPassword(password, "the LAN password")) {
        Wipe(password);
        throw UsageError{*bad};
    }
    return password;
}

// Sources in order: --new-password-file, the terminal (asked twice), else standard input. The last
// case is counted as a reader of standard input in RunChecked, and the two places have to agree.
// Unlike the current password, an empty one is refused here.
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
        // Each step runs only if no earlier one failed, so the first error is the one reported,
        // and a cancelled prompt is not mistaken for two differing passwords.
        if (!error && again != fresh)
            error = "the two new passwords differ";
        Wipe(again);
    } else {
        error = ReadSecretFile(QStringLiteral("-"), fresh, patience);
    }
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

// A profile to write or compare: a file, "-" for standard input, a pipe.
std::optional<std::string> ReadProfileInput(const QString& path, std::chrono::milliseconds patience, Profile& out)
{
    // The window's reader; an unknown setting named with the valid ones.
    if (auto p = profile::ReadProfile(path, out, patience)) {
        // This one kind of problem gets its wording from UnknownSetting, the same function that
        // words an unknown KEY on the command line; other problems keep the message of the profile
        // reader.
        if (p->kind == profile::ProfileProblem::Kind::UnknownSetting)
            return Named("profile", path) + ": " + UnknownSetting(p->key);
        return std::move(p->message);
    }
    return std::nullopt;
}

const CommandHelp* HelpOf(Command command)
{
    for (const auto& h : kCommandHelp)
        if (h.command == command)
            return &h;
    return nullptr;
}

std::string CommandUsage(Command command)
{
    const CommandHelp* h = HelpOf(command);
    if (!h)
        return {};
    return std::string("Usage: tovrelctl ") + h->usage + "\n\n" + h->text +
           "\n\nTARGET: --lan HOST[:PORT], --serial DEVICE [--baud N], --inventory FILE (\"-\": standard input).\n"
           "Common options: --json, --timeout MS, --retries N, --parallel N, --wait SECONDS,\n"
           "--password-file FILE, --password-env NAME, --no-progress. See tovrelctl --help\n"
           "for all of them and the exit statuses.\n";
}

// What QCommandLineParser refused, in tovrelctl's voice: an unknown option
// (with the nearest known one) or an option without its value.
std::string ParseFailure(const QCommandLineParser& p, const QStringList& arguments,
                         const QList<QCommandLineOption>& options)
{
    // Only names longer than one letter are offered as suggestions, which leaves out "h" and "V".
    std::vector<std::string> known;
    for (const QCommandLineOption& o : options)
        for (const QString& name : o.names())
            if (name.size() > 1)
                known.push_back(name.toStdString());
    if (const QStringList unknown = p.unknownOptionNames(); !unknown.isEmpty()) {
        // The option as it was typed, one dash or two, without its value.
        std::string typed = "--" + unknown.front().toStdString();
        // Looks the refused option up in the raw arguments, because the parser reports its name
        // without dashes. For "-jsn=1" the part before '=' is "-jsn"; stripped of dashes it
        // matches "jsn", and the message shows "-jsn" as typed. The search skips the program name
        // and stops at "--", after which arguments are no options.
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
    const qsizetype open = text.indexOf(QLatin1Char('\''));
    const qsizetype close = text.lastIndexOf(QLatin1Char('\''));
    // If the text holds no pair of quotes, the two positions are equal or -1, and the parser's own
    // message is passed on unchanged.
    if (open >= 0 && close > open)
        return "option " + Quoted(text.mid(open + 1, close - open - 1).toStdString()) + " needs a value";
    return text.toStdString();
}

// Works on the raw arguments because it is needed when parsing itself has failed. Both spellings
// count, as the parser is set to read "-json" as a long option; after "--" the word would be a
// positional argument.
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

// Checks come in an order to be kept: option ranges, combinations, use of standard input, targets,
// the command's own arguments, and passwords last, so that nobody is asked for a password for a
// command line that is then refused. Apart from name lookups, nothing goes out before
// Runner::Exec.
int RunChecked(const QStringList& arguments)
{
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromUtf8(kDescription));
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "Show this help (after a command: its usage) and exit.");
    const QCommandLineOption version({"V", "version"}, "Show the version and exit.");
    p.addOption(help);
    p.addOption(version);
    // Kept as a list of its own because ParseFailure needs the option names once more for its
    // suggestions.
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

    // parse() only reports failure, whereas process() would print its own message and exit.
    // Throwing instead lets Run produce the JSON error object and the tool's exit status.
    if (!p.parse(arguments))
        throw UsageError{ParseFailure(p, arguments, QList<QCommandLineOption>{help, version} + options)};
    QStringList positional = p.positionalArguments();
    const bool helpCommand = !positional.isEmpty() && positional.front() == QLatin1String("help");
    if (p.isSet(help) || helpCommand) {
        // Position of the command whose usage is wanted: "help write" has it at 1, "write --help"
        // at 0. A bare "help" or "--help" has nothing at that place and gets the full text.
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
    // One value with two uses: the deadline of an exchange and, as `patience` below, the time an
    // input file may stay silent. A longer --timeout therefore also waits longer for a slow pipe.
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
        // Counts everything that would consume standard input. "--inventory - --password-file
        // /dev/stdin" makes 2 and is refused; otherwise the second reader would find the input
        // already used up. For export the profile is an output and does not count, while passwd
        // without a file and without a terminal reads its new password there and does.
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
    // Evaluated ahead of the target loop, so --baud holds for each --serial wherever it stands on
    // the command line. An inventory gives its speeds line by line.
    if (p.isSet("baud"))
        if (auto e = ParseBaud(p.value("baud"), baud))
            throw UsageError{Option("baud") + ": " + *e};
    std::vector<Target> targets;
    const QStringList lans = p.values("lan");
    const QStringList serials = p.values("serial");
    const QStringList inventories = p.values("inventory");
    // optionNames() lists the options as they were written, repeats included, while values() has
    // one list per option. The counters join the two: "--lan A --serial D --lan B" gives lan,
    // serial, lan and so takes lans[0], serials[0], lans[1].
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
    // Waits at least 10 seconds, as a name lookup may take far longer than an exchange with a
    // converter: the default timeout of 500 ms gives 10 s, one of 20000 ms gives 20 s.
    ResolveNames(targets, std::max<std::chrono::milliseconds>(config.timeout, std::chrono::seconds(10)));
    // Has to follow ResolveNames, because a name and a dotted quad can be recognised as the same
    // converter only by address.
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
        // Set for export alone, where the profile is written; the other profile commands load
        // theirs into config.profile here, before the run.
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
        // Starts at 1, as position 0 is the command itself. The order of the arguments is kept in
        // config.writes.
        for (qsizetype i = 1; i < positional.size(); ++i) {
            const std::string arg = positional[i].toStdString();
            // Splits at the first '=', so a value may contain further ones: "a=b=c" gives key "a"
            // and value "b=c". An empty key, as in "=5", goes through SettingIndex like any other.
            const auto eq = arg.find('=');
            if (eq == std::string::npos)
                throw UsageError{Quoted(arg) + " is not KEY=VALUE"};
            const std::string key = arg.substr(0, eq);
            const auto index = SettingIndex(key);
            if (!index)
                throw UsageError{UnknownSetting(key)};
            // Compares setting indexes, and refuses a repeat rather than letting the later value
            // win.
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
    // Index 2 in the test above is the setting this message calls converter-address. The test
    // covers the KEY=VALUE list and loaded profiles of write-all and apply; diff only compares, so
    // a profile holding the address may be used there for a whole fleet.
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
    // The prompt appears only for a command that writes to at least one LAN converter; with serial
    // targets alone, or for a read, none is shown.
    config.password = TakePassword(p, Writes(*command) && anyLan, patience);
    if (*command == Command::Passwd) {
        // As the window: a password is changed only by one who knows it.
        if (anyLan && config.password.empty())
            throw UsageError{std::string(commands::text::EnterCurrentPassword) + " (" + Quoted("passwd") +
                             " over the LAN needs the current password: " + Option("password-file") + " or " +
                             Option("password-env") + ")"};
        // Taken after the current password, so on a terminal the prompts come in that order.
        config.newPassword = TakeNewPassword(p, patience);
    }

    // export --profile -: the profile is standard output, the report goes to stderr.
    std::FILE* report = *command == Command::Export && IsStdinPath(config.profilePath) ? stderr : stdout;
    const bool progress = targets.size() > 1 && !p.isSet("no-progress") && StderrIsTerminal();
    // `targets` is empty after this move, so whatever depends on it, such as `progress`, is worked
    // out before.
    Runner runner(config, std::move(targets), p.isSet("json"), progress, parallel, wait, report);
    const int status = runner.Exec();
    // Wipes the passwords as soon as the run is over; the guards above cover the ways out by
    // exception.
    Wipe(config.password);
    Wipe(config.newPassword);
    return status;
}

}  // namespace

// Turns failures into exit statuses. With --json the error is one object on stdout, and the
// readable message still goes to stderr, so a script can parse the first and log the second. Other
// exceptions derived from std::exception end as "internal-error" with kExitFailed.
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
