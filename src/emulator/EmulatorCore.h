#pragma once
// The state every front end shares: the model, the misbehaviour switches,
// the record of requests received and the frame log. Every member function
// may be called from any thread (the pty front end answers on a thread of
// its own).

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/ConverterModel.h"
#include "emulator/Misbehaviour.h"
#include "emulator/SerialStreamParser.h"

namespace tovrel::emulator {

struct ReceivedRequest {
    Channel channel = Channel::Udp;
    std::vector<std::uint8_t> bytes;
    bool wellFormed = false;  // the model took it as a request (and so answered, unless told otherwise)
};

struct PlannedReply {
    std::vector<std::uint8_t> bytes;  // may be empty: an empty datagram
    std::chrono::milliseconds delay{0};
    bool wrongSource = false;
};

// How the serial front end on a pseudo-terminal delivers a reply: byte by
// byte at the airtime of a real line (10 bits a byte: start, 8 data, stop),
// with an optional extra pause inside every reply. A real tty paces itself.
struct LinePacing {
    std::uint32_t baud = 115200;       // 0: as fast as the client takes the bytes
    std::chrono::milliseconds gap{0};  // extra pause before byte `gapAt` of each reply
    std::size_t gapAt = 1;             // 0-based position in the reply; 0 delays the first byte

    bool operator==(const LinePacing&) const = default;
};

// What the front ends drop, rather than queue without limit, when a client
// floods them or reads nothing.
enum class Drop : std::size_t {
    DelayedReply,  // a delayed reply over the cap of pending ones
    SerialReply,   // a serial reply the client has not made room for
    Notification,  // a RequestReceived signal over the cap of queued ones
    Count_
};

class EmulatorCore {
public:
    using LogSink = std::function<void(std::string_view line)>;

    // Precondition: ValidPassword(password).
    explicit EmulatorCore(std::string password = {});

    // One whole request from `peer` (for the log): records it, lets the
    // model answer it and shapes the answer by the misbehaviour switches.
    // Nothing when nothing is to be sent.
    std::optional<PlannedReply> Process(Channel channel, std::span<const std::uint8_t> request, std::string_view peer);

    // A chunk read from the serial line: counted, fed to `parser`, bytes
    // outside a frame logged, each whole request processed. Returns the
    // replies that have bytes to send, in order.
    std::vector<PlannedReply> ProcessSerialBytes(SerialStreamParser& parser, std::span<const std::uint8_t> bytes,
                                                 std::string_view peer);

    // Log lines, each one frame or one event; frames in MaskedHex.
    void LogSent(Channel channel, std::string_view peer, std::span<const std::uint8_t> bytes);
    void LogDropped(Channel channel, std::string_view peer, std::size_t count, std::string_view why);
    void Log(std::string_view line);
    void SetLogSink(LogSink sink);
    // Whether a sink takes the lines: without one, nothing is formatted.
    bool Logging() const { return m_logging.load(std::memory_order_relaxed); }

    // Called (on the thread that received it) after each request is recorded.
    void SetRequestObserver(std::function<void()> observer);

    // Counts of what was dropped, by kind; any thread.
    void CountDropped(Drop what, std::size_t n = 1);
    std::size_t Dropped(Drop what) const;

    LinePacing GetLinePacing() const;
    void SetLinePacing(const LinePacing& p);

    void CountSerialBytes(std::size_t n);
    std::size_t SerialBytesReceived() const;

    std::vector<ReceivedRequest> Requests() const;
    void ClearRequests();

    Misbehaviour GetMisbehaviour() const;
    // Also starts the count of writes (dropReplyTo, silentFrom) afresh.
    void SetMisbehaviour(const Misbehaviour& m);

    // Runs `f` on the model under the lock.
    void WithModel(const std::function<void(ConverterModel&)>& f);
    void WithModel(const std::function<void(const ConverterModel&)>& f) const;

private:
    mutable std::mutex m_mutex;  // guards everything below but the sink
    ConverterModel m_model;
    Misbehaviour m_misbehaviour;
    std::size_t m_writes = 0;  // writes answered by the model since the switches were set
    std::vector<ReceivedRequest> m_requests;
    std::size_t m_serialBytes = 0;
    std::function<void()> m_observer;
    LinePacing m_pacing;
    std::array<std::atomic<std::size_t>, static_cast<std::size_t>(Drop::Count_)> m_dropped{};

    std::mutex m_logMutex;
    LogSink m_sink;
    std::atomic<bool> m_logging{false};
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace tovrel::emulator
