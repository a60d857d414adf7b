#pragma once
// A SerialLine whose far end is the emulated converter's core, in-process:
// every write is handed to the converter's serial stream parser at once and
// its replies are queued for the next read. It records each write with the
// time it was handed over, for tests of what leaves in which order and with
// which pauses.
//
// By default a read takes everything queued. With `paceReplies` the replies
// come as a converter that answers each frame as it arrives would send them:
// each write's reply on a read of its own, the first at once, every later
// one no sooner after the one before than its write came after that one's
// write (a write-all's 5 ms pauses), with the line quiet in between.

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

#include "emulator/EmulatorCore.h"
#include "emulator/SerialStreamParser.h"
#include "link/SerialLine.h"

namespace tovrel::test {

class EmulatedSerialLine final : public SerialLine {
public:
    using Clock = std::chrono::steady_clock;
    struct Write {
        std::vector<std::uint8_t> bytes;
        Clock::time_point at;
    };

    explicit EmulatedSerialLine(std::string password = {}) : core(std::move(password)) {}

    emulator::EmulatorCore core;
    std::vector<Write> writes;
    // Drop the reply to the write with this index (0-based), as a converter
    // that misses one frame.
    std::optional<std::size_t> dropReplyTo;
    // Each write's reply on a read of its own, paced as the writes were.
    bool paceReplies = false;
    // When each paced reply was handed to a read.
    std::vector<Clock::time_point> deliveries;

    void Flush() override {}
    void DiscardInput() override
    {
        m_pending.clear();
        m_paced.clear();
        m_lastDelivery.reset();
        m_lastAnsweredWrite.reset();
    }

    bool StartWrite(std::span<const std::uint8_t> bytes) override
    {
        writes.push_back({{bytes.begin(), bytes.end()}, Clock::now()});
        m_lastWrite = static_cast<std::uint32_t>(bytes.size());
        const auto replies = core.ProcessSerialBytes(m_parser, bytes, "test");
        if (dropReplyTo && *dropReplyTo == writes.size() - 1)
            return true;
        std::vector<std::uint8_t> reply;
        for (const auto& r : replies)
            reply.insert(reply.end(), r.bytes.begin(), r.bytes.end());
        if (reply.empty())
            return true;
        if (paceReplies) {
            const Clock::time_point at = writes.back().at;
            const Clock::duration gap = m_lastAnsweredWrite ? at - *m_lastAnsweredWrite : Clock::duration::zero();
            m_lastAnsweredWrite = at;
            m_paced.push_back({std::move(reply), gap});
        } else {
            m_pending.insert(m_pending.end(), reply.begin(), reply.end());
        }
        return true;
    }

    std::optional<std::uint32_t> CompletedWriteCount() override { return m_lastWrite; }

    // Everything queued, then the line is quiet.
    ReadResult Read(std::span<std::uint8_t> dest, std::chrono::milliseconds wait, std::chrono::milliseconds) override
    {
        if (paceReplies)
            return ReadPaced(dest, wait);
        if (m_pending.empty())
            return {ReadResult::Status::Silence, 0, false};
        const std::size_t n = std::min(dest.size(), m_pending.size());
        std::copy_n(m_pending.begin(), n, dest.begin());
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n));
        return {ReadResult::Status::Data, n, m_pending.empty()};
    }

private:
    struct PacedReply {
        std::vector<std::uint8_t> bytes;
        Clock::duration afterPrevious;  // after the reply before it was read
    };

    // The next reply, once it is due; the line is quiet after it.
    ReadResult ReadPaced(std::span<std::uint8_t> dest, std::chrono::milliseconds wait)
    {
        if (m_paced.empty())
            return {ReadResult::Status::Silence, 0, false};
        PacedReply& next = m_paced.front();
        const Clock::time_point due = m_lastDelivery ? *m_lastDelivery + next.afterPrevious : Clock::now();
        if (due > Clock::now() + wait) {
            std::this_thread::sleep_for(wait);
            return {ReadResult::Status::Silence, 0, false};
        }
        // A sleep may end a little early (the MinGW runtime's under Wine
        // does): the reply is never handed over before it is due.
        while (Clock::now() < due)
            std::this_thread::sleep_until(due);
        const std::size_t n = std::min(dest.size(), next.bytes.size());
        std::copy_n(next.bytes.begin(), n, dest.begin());
        next.bytes.erase(next.bytes.begin(), next.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        if (!next.bytes.empty()) {
            next.afterPrevious = Clock::duration::zero();  // its rest follows at once
            return {ReadResult::Status::Data, n, false};
        }
        m_paced.pop_front();
        m_lastDelivery = Clock::now();
        deliveries.push_back(*m_lastDelivery);
        return {ReadResult::Status::Data, n, true};
    }

    emulator::SerialStreamParser m_parser;
    std::deque<PacedReply> m_paced;
    std::optional<Clock::time_point> m_lastDelivery;
    std::optional<Clock::time_point> m_lastAnsweredWrite;
    std::deque<std::uint8_t> m_pending;
    std::optional<std::uint32_t> m_lastWrite;
};

}  // namespace tovrel::test
