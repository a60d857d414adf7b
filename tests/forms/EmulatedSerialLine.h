#pragma once
// A SerialLine whose far end is the emulated converter's core, in-process:
// every write is handed to the converter's serial stream parser at once and
// its replies are queued for the next read. It records each write with the
// time it was handed over, for tests of what leaves in which order and with
// which pauses.

#include <algorithm>
#include <chrono>
#include <deque>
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

    void Flush() override {}
    void DiscardInput() override { m_pending.clear(); }

    bool StartWrite(std::span<const std::uint8_t> bytes) override
    {
        writes.push_back({{bytes.begin(), bytes.end()}, Clock::now()});
        m_lastWrite = static_cast<std::uint32_t>(bytes.size());
        const auto replies = core.ProcessSerialBytes(m_parser, bytes, "test");
        if (dropReplyTo && *dropReplyTo == writes.size() - 1)
            return true;
        for (const auto& r : replies)
            m_pending.insert(m_pending.end(), r.bytes.begin(), r.bytes.end());
        return true;
    }

    std::optional<std::uint32_t> CompletedWriteCount() override { return m_lastWrite; }

    // Everything queued, then the line is quiet.
    ReadResult Read(std::span<std::uint8_t> dest, std::chrono::milliseconds, std::chrono::milliseconds) override
    {
        if (m_pending.empty())
            return {ReadResult::Status::Silence, 0, false};
        const std::size_t n = std::min(dest.size(), m_pending.size());
        std::copy_n(m_pending.begin(), n, dest.begin());
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n));
        return {ReadResult::Status::Data, n, m_pending.empty()};
    }

private:
    emulator::SerialStreamParser m_parser;
    std::deque<std::uint8_t> m_pending;
    std::optional<std::uint32_t> m_lastWrite;
};

}  // namespace tovrel::test
