#include "emulator/EmulatorCore.h"

#include <cstdio>

#include "emulator/MaskedHex.h"
#include "link/Frame.h"

namespace tovrel::emulator {

namespace {

// How many requests the record keeps; the oldest go first. A long demo
// run must not grow without bound.
constexpr std::size_t RecordLimit = 10000;

}  // namespace

EmulatorCore::EmulatorCore(std::string password) : m_model(std::move(password)) {}

std::vector<PlannedReply> EmulatorCore::ProcessSerialBytes(SerialStreamParser& parser,
                                                           std::span<const std::uint8_t> bytes, std::string_view peer)
{
    CountSerialBytes(bytes.size());
    // The parser belongs to one stream and keeps an unfinished frame between calls, so a request
    // split over two chunks is processed when its end arrives.
    auto parsed = parser.Feed(bytes);
    if (parsed.dropped > 0)
        LogDropped(Channel::Serial, peer, parsed.dropped, "not part of a frame");
    std::vector<PlannedReply> replies;
    for (const auto& frame : parsed.frames) {
        auto reply = Process(Channel::Serial, frame, peer);
        // An empty reply stands for an empty datagram; a serial line has no such thing, so it is
        // left out here.
        if (reply && !reply->bytes.empty())
            replies.push_back(std::move(*reply));
    }
    return replies;
}

std::optional<PlannedReply> EmulatorCore::Process(Channel channel, std::span<const std::uint8_t> request,
                                                  std::string_view peer)
{
    std::vector<std::uint8_t> reply;
    Misbehaviour m;
    std::function<void()> observer;
    const char* dropped = nullptr;  // why a reply the model made is not sent
    {
        std::lock_guard lock(m_mutex);
        m = m_misbehaviour;
        m_model.SetRefuseEveryPassword(m.refusePassword);
        m_model.SetDroppedField(m.dropField);
        reply = m_model.Handle(channel, request);
        if (!reply.empty() && request.front() != frame::OpRead) {
            ++m_writes;
            if (m.dropReplyTo && m_writes == *m.dropReplyTo)
                dropped = "reply to this write dropped";
        }
        if (m.silentFrom && m_writes >= *m.silentFrom)
            dropped = "silent since a write";
        if (dropped && !reply.empty())
            m.silent = true;
        if (m_requests.size() >= RecordLimit)
            m_requests.erase(m_requests.begin(), m_requests.begin() + RecordLimit / 2);
        m_requests.push_back({channel, std::vector<std::uint8_t>(request.begin(), request.end()), !reply.empty()});
        observer = m_observer;
    }

    if (Logging()) {
        std::string line = "rx ";
        line += ChannelName(channel);
        line += ' ';
        line += peer;
        line += " [" + std::to_string(request.size()) + "]";
        if (reply.empty()) {
            // Only the length: the masking finds a password by the letter in
            // front of it, and in a frame that is not a request nothing tells
            // where a password might stand.
            line += "  (not a request: no reply)";
        } else {
            line += ' ';
            line += MaskedHex(request);
            if (dropped) {
                line += "  (";
                line += dropped;
                line += ": no reply)";
            } else if (m.silent) {
                line += "  (silent: no reply)";
            }
        }
        Log(line);
    }

    if (observer)
        observer();

    auto shaped = ShapeReply(std::move(reply), m);
    if (!shaped)
        return std::nullopt;
    return PlannedReply{std::move(*shaped), m.delay, m.wrongSource};
}

void EmulatorCore::LogSent(Channel channel, std::string_view peer, std::span<const std::uint8_t> bytes)
{
    if (!Logging())
        return;
    std::string line = "tx ";
    line += ChannelName(channel);
    line += ' ';
    line += peer;
    line += " [" + std::to_string(bytes.size()) + "] ";
    line += MaskedHex(bytes);
    Log(line);
}

void EmulatorCore::LogDropped(Channel channel, std::string_view peer, std::size_t count, std::string_view why)
{
    if (!Logging())
        return;
    // Only the count: dropped bytes are not framed, so nothing tells where a
    // password might stand in them.
    std::string line = "-- ";
    line += ChannelName(channel);
    line += ' ';
    line += peer;
    line += " dropped " + std::to_string(count) + " bytes: ";
    line += why;
    Log(line);
}

void EmulatorCore::Log(std::string_view line)
{
    // The sink runs with this mutex held, which keeps lines from different threads whole and in
    // time order; a sink that calls Log or SetLogSink would deadlock.
    std::lock_guard lock(m_logMutex);
    if (!m_sink)
        return;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
    // Seconds since construction, with the milliseconds padded to three digits: 12045 ms gives
    // "12.045 ".
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    m_sink(std::string(stamp) + std::string(line));
}

void EmulatorCore::SetLogSink(LogSink sink)
{
    std::lock_guard lock(m_logMutex);
    m_sink = std::move(sink);
    // Relaxed order is enough, as the flag only saves formatting; Log checks m_sink again under
    // the lock.
    m_logging.store(static_cast<bool>(m_sink), std::memory_order_relaxed);
}

void EmulatorCore::SetRequestObserver(std::function<void()> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void EmulatorCore::CountDropped(Drop what, std::size_t n)
{
    // The enumerator is the array index, so Count_, one past the last counter, is not a valid
    // argument.
    m_dropped[static_cast<std::size_t>(what)].fetch_add(n, std::memory_order_relaxed);
}

std::size_t EmulatorCore::Dropped(Drop what) const
{
    return m_dropped[static_cast<std::size_t>(what)].load(std::memory_order_relaxed);
}

LinePacing EmulatorCore::GetLinePacing() const
{
    std::lock_guard lock(m_mutex);
    return m_pacing;
}

void EmulatorCore::SetLinePacing(const LinePacing& p)
{
    std::lock_guard lock(m_mutex);
    m_pacing = p;
}

void EmulatorCore::CountSerialBytes(std::size_t n)
{
    std::lock_guard lock(m_mutex);
    m_serialBytes += n;
}

std::size_t EmulatorCore::SerialBytesReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_serialBytes;
}

std::vector<ReceivedRequest> EmulatorCore::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void EmulatorCore::ClearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

Misbehaviour EmulatorCore::GetMisbehaviour() const
{
    std::lock_guard lock(m_mutex);
    return m_misbehaviour;
}

void EmulatorCore::SetMisbehaviour(const Misbehaviour& m)
{
    std::lock_guard lock(m_mutex);
    m_misbehaviour = m;
    m_writes = 0;
}

void EmulatorCore::WithModel(const std::function<void(ConverterModel&)>& f)
{
    std::lock_guard lock(m_mutex);
    // The lock is held while f runs, so f must not call members that take it, such as Requests().
    // Process sets password refusal and the dropped field anew for each request, so changes f
    // makes to those two last only until then.
    f(m_model);
}

void EmulatorCore::WithModel(const std::function<void(const ConverterModel&)>& f) const
{
    std::lock_guard lock(m_mutex);
    f(m_model);
}

}  // namespace tovrel::emulator
