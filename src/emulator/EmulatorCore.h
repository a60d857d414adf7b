#pragma once
// The state every front end shares: the model, the misbehaviour switches,
// the record of requests received and the frame log. Every member function
// may be called from any thread (the pty front end answers on a thread of
// its own).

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

    // Called (on the thread that received it) after each request is recorded.
    void SetRequestObserver(std::function<void()> observer);

    void CountSerialBytes(std::size_t n);
    std::size_t SerialBytesReceived() const;

    std::vector<ReceivedRequest> Requests() const;
    void ClearRequests();

    Misbehaviour GetMisbehaviour() const;
    void SetMisbehaviour(const Misbehaviour& m);

    // Runs `f` on the model under the lock.
    void WithModel(const std::function<void(ConverterModel&)>& f);
    void WithModel(const std::function<void(const ConverterModel&)>& f) const;

private:
    mutable std::mutex m_mutex;  // guards everything below but the sink
    ConverterModel m_model;
    Misbehaviour m_misbehaviour;
    std::vector<ReceivedRequest> m_requests;
    std::size_t m_serialBytes = 0;
    std::function<void()> m_observer;

    std::mutex m_logMutex;
    LogSink m_sink;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace tovrel::emulator
