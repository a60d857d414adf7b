#pragma once
// tovrelctl's output: lines on the standard streams, and the results of a
// run written in order by threads of their own.

#include <QByteArray>
#include <QJsonObject>
#include <algorithm>
#include <iterator>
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

// Writes the results in the order they are handed over, formatted on a
// thread of its own: a fleet's lines are made beside the exchanges instead
// of between them. The thread takes whatever has been handed over since
// its last turn, all at once, and writes it with one write; so a batch
// costs one wake-up at most, and none while the thread is busy. At most
// kQueued results wait; past that the run waits for the output, as it
// would for a slow pipe.
class OutputThread {
public:
    static constexpr std::size_t kQueued = 1024;

    OutputThread(bool json, std::FILE* out) : m_json(json), m_out(out)
    {
        m_thread = std::thread([this] { WriteInOrder(); });
    }
    ~OutputThread() { Finish(); }

    // Hands over results in output order.
    void Push(std::vector<JobResult>& results)
    {
        // The results written already are freed here, on the thread that
        // made them: freeing them elsewhere would contend for its heap.
        std::vector<JobResult> written;
        std::size_t i = 0;
        while (i < results.size()) {
            std::unique_lock lock(m_mutex);
            if (written.empty())
                written.swap(m_written);
            m_room.wait(lock, [this] { return m_queue.size() < kQueued; });
            const bool wasEmpty = m_queue.empty();
            if (wasEmpty && i == 0 && results.size() <= kQueued) {
                m_queue.swap(results);  // the whole batch, without a move of each
                i = m_queue.size();
            }
            for (; i < results.size() && m_queue.size() < kQueued; ++i)
                m_queue.push_back(std::move(results[i]));
            lock.unlock();
            if (wasEmpty)
                m_work.notify_one();
        }
        results.clear();
    }

    // Writes everything still queued and ends the thread.
    void Finish()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_finished)
                return;
            m_finished = true;
        }
        m_work.notify_one();
        m_thread.join();
        std::fflush(m_out);
    }

    // One result as its text or its JSON line, appended to `out`.
    static void Format(std::string& out, const JobResult& r, bool json);
    static void Write(const JobResult& r, bool json, std::FILE* out);

private:
    void WriteInOrder()
    {
        std::vector<JobResult> batch;
        std::string bytes;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] { return !m_queue.empty() || m_finished; });
            if (m_queue.empty())
                return;  // finished, and nothing left to write
            batch.swap(m_queue);
            lock.unlock();
            m_room.notify_all();
            bytes.clear();
            for (const JobResult& r : batch)
                Format(bytes, r, m_json);
            WriteText(m_out, bytes, false);
            std::fflush(m_out);
            lock.lock();
            // Handed back to be freed by the thread that pushes.
            if (m_written.empty())
                m_written.swap(batch);
            else
                std::move(batch.begin(), batch.end(), std::back_inserter(m_written));
            batch.clear();
        }
    }

    bool m_json;
    std::FILE* m_out;
    std::mutex m_mutex;
    std::condition_variable m_work;  // results to write, or the end
    std::condition_variable m_room;
    std::vector<JobResult> m_queue;      // in output order
    std::vector<JobResult> m_written;    // to be freed by the thread that pushes
    bool m_finished = false;
    std::thread m_thread;
};

}  // namespace tovrel::cli
