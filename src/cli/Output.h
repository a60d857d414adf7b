#pragma once
// tovrelctl's output: lines on the standard streams, and the results of a
// run written in order by threads of their own.

#include <QByteArray>
#include <QJsonObject>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/Console.h"
#include "cli/Job.h"

namespace tovrel::cli {

void PrintOut(const std::string& text, bool flush = true);
void PrintErr(const std::string& text);
void PrintJson(const QJsonObject& o, bool flush = true);

// Writes the results in the order they are handed over, formatted by a
// few threads of their own: a fleet's lines are then formatted beside the
// exchanges, and beside each other, instead of between the exchanges. At
// most kQueued results wait; past that the run waits for the output, as it
// would for a slow pipe.
class OutputThread {
public:
    static constexpr std::size_t kQueued = 1024;

    OutputThread(bool json, std::FILE* out) : m_json(json), m_out(out)
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned formatters = std::clamp(cores / 2, 1u, 4u);
        for (unsigned i = 0; i < formatters; ++i)
            m_formatters.emplace_back([this] { Format(); });
        m_writer = std::thread([this] { WriteInOrder(); });
    }
    ~OutputThread() { Finish(); }

    // Hands over results in output order, with one wake-up for them all.
    void Push(std::vector<JobResult>& results)
    {
        // The results written already are freed here, on the thread that
        // made them: freeing them elsewhere would contend for its heap.
        std::vector<std::unique_ptr<Slot>> written;
        {
            std::lock_guard lock(m_mutex);
            written.swap(m_written);
        }
        written.clear();
        std::size_t i = 0;
        while (i < results.size()) {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [this] { return m_slots.size() < kQueued; });
            for (; i < results.size() && m_slots.size() < kQueued; ++i) {
                m_slots.push_back(std::make_unique<Slot>());
                m_slots.back()->result = std::move(results[i]);
            }
            m_work.notify_all();
        }
        results.clear();
    }

    // Writes everything still queued and ends the threads.
    void Finish()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_finished)
                return;
            m_finished = true;
        }
        m_work.notify_all();
        m_formatted.notify_all();
        for (auto& t : m_formatters)
            t.join();
        m_writer.join();
        std::fflush(m_out);
    }

    // One result as its text or its JSON line.
    static QByteArray Format(const JobResult& r, bool json);
    static void Write(const JobResult& r, bool json, std::FILE* out);

private:
    struct Slot {
        JobResult result;
        QByteArray bytes;
        bool claimed = false;
        bool done = false;
    };

    void Format()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] { return m_unclaimed < m_slots.size() || m_finished; });
            if (m_unclaimed >= m_slots.size())
                return;  // finished, and nothing left to format
            // A run of slots at a time, shared out among the formatters.
            const std::size_t waiting = m_slots.size() - m_unclaimed;
            const std::size_t take = std::clamp<std::size_t>(waiting / m_formatters.size(), 1, 64);
            std::vector<Slot*> mine;
            for (std::size_t i = 0; i < take; ++i)
                mine.push_back(m_slots[m_unclaimed++].get());
            lock.unlock();
            for (Slot* slot : mine)
                slot->bytes = Format(slot->result, m_json);
            lock.lock();
            for (Slot* slot : mine)
                slot->done = true;
            m_formatted.notify_one();
        }
    }

    void WriteInOrder()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_formatted.wait(lock, [this] { return (!m_slots.empty() && m_slots.front()->done) ||
                                                   (m_finished && m_slots.empty()); });
            if (m_slots.empty())
                return;
            std::vector<std::unique_ptr<Slot>> ready;
            while (!m_slots.empty() && m_slots.front()->done) {
                ready.push_back(std::move(m_slots.front()));
                m_slots.pop_front();
                --m_unclaimed;
            }
            m_room.notify_all();
            lock.unlock();
            for (const auto& slot : ready) {
                WriteText(m_out,
                          std::string_view(slot->bytes.constData(), static_cast<std::size_t>(slot->bytes.size())),
                          false);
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
    std::mutex m_mutex;
    std::condition_variable m_work;       // a slot to format, or the end
    std::condition_variable m_formatted;  // the front slot is formatted, or the end
    std::condition_variable m_room;
    std::deque<std::unique_ptr<Slot>> m_slots;  // in output order
    std::vector<std::unique_ptr<Slot>> m_written;  // to be freed by the thread that pushes
    std::size_t m_unclaimed = 0;                // index of the first slot no formatter took
    bool m_finished = false;
    std::vector<std::thread> m_formatters;
    std::thread m_writer;
};


}  // namespace tovrel::cli
