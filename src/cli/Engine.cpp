#include "cli/Engine.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <array>
#include <mutex>
#include <cstring>
#include <thread>

#include "commands/Password.h"
#include "link/Frame.h"
#include "link/Link.h"
#include "link/Reply.h"
#include "link/SerialLine.h"
#include "link/SerialPortLine.h"
#include "link/Transmit.h"
#include "platform/TerminalText.h"
#include "supervision/Evaluation.h"

namespace tovrel::cli {

namespace {

// Wipes frames (a LAN frame carries the password, a password change the
// new one) when the scope that sent them ends, however it ends.
struct FramesWiper {
    std::vector<std::vector<std::uint8_t>>& frames;
    ~FramesWiper()
    {
        for (auto& f : frames)
            commands::Wipe(std::span(f));
    }
};

template <typename F>
void Later(QObject* context, F&& f)
{
    QTimer::singleShot(0, context, std::forward<F>(f));
}

}  // namespace

// ---------------------------------------------------------------- LAN

// The blocks of the exchanges' LinkStates (each with its shared count, one
// size): a fleet's read starts one exchange after another, and each would
// otherwise take and give back a block of kilobytes. At most kKept wait for
// reuse, never more than were in use at once. Any thread may give one back.
class LinkStatePool {
public:
    static constexpr std::size_t kKept = 1024;

    ~LinkStatePool()
    {
        for (void* block : m_free)
            ::operator delete(block);
    }
    void* Take(std::size_t size)
    {
        {
            std::lock_guard lock(m_mutex);
            if (size == m_size && !m_free.empty()) {
                void* block = m_free.back();
                m_free.pop_back();
                return block;
            }
        }
        return ::operator new(size);
    }
    void Give(void* block, std::size_t size)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_size == 0)
                m_size = size;
            if (size == m_size && m_free.size() < kKept) {
                m_free.push_back(block);
                return;
            }
        }
        ::operator delete(block);
    }

private:
    std::mutex m_mutex;
    std::size_t m_size = 0;
    std::vector<void*> m_free;
};

namespace {

// allocate_shared's allocator over the pool; the pool lives as long as any
// state made from it.
template <class T>
struct PooledAllocator {
    using value_type = T;
    std::shared_ptr<LinkStatePool> pool;

    explicit PooledAllocator(std::shared_ptr<LinkStatePool> p) : pool(std::move(p)) {}
    template <class U>
    PooledAllocator(const PooledAllocator<U>& other) : pool(other.pool)
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(n == 1 ? pool->Take(sizeof(T)) : ::operator new(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n)
    {
        if (n == 1)
            pool->Give(p, sizeof(T));
        else
            ::operator delete(p);
    }
    template <class U>
    bool operator==(const PooledAllocator<U>& other) const
    {
        return pool == other.pool;
    }
};

}  // namespace

Engine::Engine(QObject* parent) : QObject(parent)
{
    m_deadlineTimer = new QTimer(this);
    m_deadlineTimer->setSingleShot(true);
    m_deadlineTimer->setTimerType(Qt::PreciseTimer);
    connect(m_deadlineTimer, &QTimer::timeout, this, &Engine::ExpireDeadlines);
    m_states = std::make_shared<LinkStatePool>();
}

Engine::~Engine()
{
    // Pending callbacks are not called: their owners go away with us.
    for (auto& [id, ex] : m_lan)
        ex.done = nullptr;
    m_serial.clear();
}

bool Engine::OpenLan(QString* error, std::chrono::milliseconds wait)
{
    auto socket = std::make_unique<QUdpSocket>();
    // The converters sit on the local network: never through a proxy.
    socket->setProxy(QNetworkProxy::NoProxy);
    // IPv4 only, so that senders read as a.b.c.d; no sharing, so that a
    // second program on the port cannot take our replies (nor we its).
    // Another tovrelctl holding the port is waited for, up to `wait`: runs
    // started together queue for it.
    const auto giveUp = Clock::now() + wait;
    std::uint32_t spread = static_cast<std::uint32_t>(QCoreApplication::applicationPid());
    while (!socket->bind(QHostAddress::AnyIPv4, kLocalUdpPort, QAbstractSocket::DontShareAddress)) {
        const auto now = Clock::now();
        if (now >= giveUp || socket->error() != QAbstractSocket::AddressInUseError) {
            if (error)
                *error = socket->errorString();
            return false;
        }
        // 20..59 ms, different for each waiting process.
        spread = spread * 1103515245u + 12345u;
        const auto pause = std::chrono::milliseconds(20 + (spread >> 16) % 40);
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, giveUp - now));
        socket = std::make_unique<QUdpSocket>();
        socket->setProxy(QNetworkProxy::NoProxy);
    }
    // Room for a whole fleet's replies arriving at once.
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 22);
    connect(socket.get(), &QUdpSocket::readyRead, this, &Engine::DrainBatch);
    m_socket = std::move(socket);
    return true;
}

void Engine::StartLan(const LanAddress& to, ExchangeRequest request, ExchangeDone done)
{
    const std::uint64_t id = m_nextId++;
    // The frame carries the password: no copy of it outlives the send (the
    // datagram is the first frame, sent from where it is).
    const FramesWiper wipeRequest{request.frames};
    const std::vector<std::uint8_t> none;
    const std::vector<std::uint8_t>& datagram = request.frames.empty() ? none : request.frames.front();

    ExchangeOutcome outcome;
    outcome.channel = Channel::Lan;
    outcome.state = std::allocate_shared<LinkState>(PooledAllocator<LinkState>(m_states));
    LinkState& s = *outcome.state;
    commands::MarkKind(s, request.kind);
    s.TxTotal = static_cast<std::uint32_t>(datagram.size());

    auto fail = [&](const std::string& code, const std::string& text) {
        outcome.localErrorCode = code;
        outcome.localError = text;
        Later(this, [outcome = std::move(outcome), done = std::move(done)]() mutable {
            if (done)
                done(std::move(outcome));
        });
    };
    if (!m_socket) {
        fail("local-port-busy", "local UDP port " + std::to_string(kLocalUdpPort) + " is not open");
        return;
    }
    if (datagram.empty()) {
        fail("send-failed", text::TransmitError);
        return;
    }
    const qint64 sent = m_socket->writeDatagram(reinterpret_cast<const char*>(datagram.data()),
                                                static_cast<qint64>(datagram.size()), to.address, to.port);
    if (sent != static_cast<qint64>(datagram.size())) {
        fail("send-failed", std::string(text::TransmitError) + ": " + m_socket->errorString().toStdString());
        return;
    }
    outcome.bytesSent = static_cast<std::uint32_t>(sent);

    LanExchange& ex = m_lan.try_emplace(id).first->second;
    ex.to = to;
    ex.done = std::move(done);
    ex.outcome = std::move(outcome);
    ex.senders.push_back(to.address.toIPv4Address());
    for (const QHostAddress& a : request.alsoFrom) {
        const quint32 v4 = a.toIPv4Address();
        if (v4 != 0 && std::find(ex.senders.begin(), ex.senders.end(), v4) == ex.senders.end())
            ex.senders.push_back(v4);
    }
    for (quint32 v4 : ex.senders)
        m_byAddress.insert(v4, id);

    ex.deadline = m_deadlines.emplace(Clock::now() + request.timeout, id);
    ArmDeadlineTimer();
}

void Engine::ArmDeadlineTimer()
{
    if (m_deadlines.empty()) {
        // Nothing waits; a timer still armed finds nothing due and stays off.
        return;
    }
    const Clock::time_point next = m_deadlines.begin()->first;
    if (m_armedFor && *m_armedFor <= next && m_deadlineTimer->isActive())
        return;  // armed already for this one or for an earlier one
    // Rounded up: a deadline is never ended early.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
    m_deadlineTimer->start(std::max(wait, std::chrono::milliseconds::zero()));
    m_armedFor = next;
}

void Engine::ExpireDeadlines()
{
    m_armedFor.reset();
    const Clock::time_point now = Clock::now();
    // FinishLan removes each from m_deadlines; what its callback starts
    // gets a later deadline.
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now)
        FinishLan(m_deadlines.begin()->second);
    ArmDeadlineTimer();
}

void Engine::DrainBatch()
{
    // Any left after a batch are announced again by the socket once the
    // event loop has served timers and the serial lines (see DatagramReader).
    for (int i = 0; i < kDatagramBatch && m_socket; ++i) {
        const auto d = m_reader.Next(*m_socket);
        if (!d)
            break;
        const qint64 size = static_cast<qint64>(d->bytes.size());
        TakeDatagram(d->sender, d->senderPort, d->bytes.data(), std::min(size, kDatagramLimit), size);
        // An echo carries the password of the write it answers.
        commands::Wipe(d->bytes);
    }
}

void Engine::TakeDatagram(const QHostAddress& from, quint16 fromPort, const std::uint8_t* data, qint64 size,
                          qint64 fullSize)
{
    bool ok = false;
    const quint32 v4 = from.toIPv4Address(&ok);
    // One exchange takes the replies from this address: it is that one's.
    // Several converters behind one address: the port tells them apart.
    LanExchange* ex = nullptr;
    std::uint64_t id = 0;
    if (ok) {
        std::size_t matches = 0;
        LanExchange* onlyOne = nullptr;
        std::uint64_t onlyId = 0;
        for (auto [it, end] = m_byAddress.equal_range(v4); it != end; ++it) {
            LanExchange& c = m_lan.at(*it);
            if (++matches == 1) {
                onlyOne = &c;
                onlyId = *it;
            }
            if (!ex && c.to.port == fromPort) {
                ex = &c;
                id = *it;
            }
        }
        if (matches == 1) {
            ex = onlyOne;
            id = onlyId;
        }
    }
    if (!ex) {
        ++m_dropped;
        return;
    }

    // What the window's datagram handler does with a datagram that passed
    // its sender check.
    LinkState& s = *ex->outcome.state;
    ex->outcome.bytesReceived += static_cast<std::uint32_t>(std::min<qint64>(fullSize, 1 << 30));
    const bool judged = frame::TakeDatagram(s, std::span<const std::uint8_t>(data, static_cast<std::size_t>(std::max<qint64>(size, 0))),
                                            static_cast<std::size_t>(fullSize));
    // One datagram is one whole reply: judge it now rather than at the
    // deadline. A datagram without a frame leaves the exchange waiting for
    // a better one until its deadline, as the window's Timer1 would.
    if (judged)
        FinishLan(id);
}

void Engine::FinishLan(std::uint64_t id)
{
    // Taken out of the table with its node: what `done` starts goes in beside.
    auto node = m_lan.extract(id);
    if (node.empty())
        return;
    LanExchange& ex = node.mapped();
    for (quint32 v4 : ex.senders)
        m_byAddress.remove(v4, id);
    m_deadlines.erase(ex.deadline);
    if (ex.done)
        ex.done(std::move(ex.outcome));
}

// ---------------------------------------------------------------- serial

namespace {

using Clock = std::chrono::steady_clock;

// One exchange on a serial line, as the window's link runs it over the
// same SerialLine: leftovers dropped, the frames written (those of a
// write-all 5 ms apart, accounted as the window accounts them), then the
// reply read until the bytes the exchange expects have come in closed
// frames, or the line stays quiet after a closed frame, or the deadline.
// Blocks the calling thread, bounded by the deadline.
ExchangeOutcome RunSerialExchange(SerialPortLine& line, const SerialDevice& device, const ExchangeRequest& request)
{
    ExchangeOutcome o;
    o.channel = Channel::Serial;
    o.state = std::make_shared<LinkState>();
    LinkState& s = *o.state;
    commands::MarkKind(s, request.kind);
    if (request.kind == ExchangeKind::WriteAll) {
        s.FramesLeft = static_cast<std::uint32_t>(request.frames.size());
        s.TxTotal = 0;
    }

    const auto timeouts = TimeoutsForRate(static_cast<std::uint32_t>(device.baud));
    if (!line.IsOpen()) {
        LineSettings settings;
        settings.BaudRate = static_cast<std::uint32_t>(device.baud);
        // The line's time-outs follow its rate, as the COM dialog sets them:
        // at 300 baud one byte takes 33 ms, and a quiet time of 10 ms would
        // end every read after its first byte.
        if (!line.Open(device.device) || !line.ApplySettings(settings) || !timeouts ||
            !line.ApplyTimeouts(*timeouts)) {
            o.localErrorCode = "port-open-failed";
            o.localError = "cannot open " + Quoted(device.device.toStdString()) + ": " + line.ErrorText().toStdString();
            line.Close();
            return o;
        }
    }
    // Whatever the line delivered before this request is not its reply.
    line.DiscardInput();

    const auto charTime = [&](std::size_t n) {
        return std::chrono::milliseconds(static_cast<long long>(n) * 10 * 1000 / std::max<std::int32_t>(device.baud, 1));
    };
    std::size_t sentBytes = 0;
    for (const auto& f : request.frames)
        sentBytes += f.size();
    const std::size_t lastLength = request.frames.empty() ? 0 : request.frames.back().size();
    // Every write is echoed: a write-all's first frames are accounted as
    // they leave (below), so TxTotal and the last frame make all its echoes.
    const std::size_t expected = request.kind == ExchangeKind::WriteAll
                                     ? sentBytes
                                     : frame::ExpectedSerialReply(s, lastLength);
    // The deadline runs from the first frame and allows for the time the
    // bytes take on the line at this speed.
    const auto deadline = Clock::now() + request.timeout + charTime(sentBytes + expected) +
                          kInterFramePause * static_cast<int>(request.frames.size());
    // A reply shorter than expected (a refusal, a converter that answers
    // less) ends when the line has stayed this quiet after a closed frame.
    const auto shortQuiet = frame::ShortReplyQuiet(timeouts ? timeouts->ReadIntervalTimeout : 0);

    for (std::size_t i = 0; i < request.frames.size(); ++i) {
        const auto& f = request.frames[i];
        line.Flush();
        if (!line.StartWrite(f)) {
            // The window shows "Ошибка передачи" and awaits nothing.
            o.localErrorCode = "send-failed";
            o.localError = text::TransmitError;
            return o;
        }
        o.bytesSent += static_cast<std::uint32_t>(f.size());
        if (i + 1 < request.frames.size()) {
            frame::AccountSerialFrame(s, f.size());
            std::this_thread::sleep_for(kInterFramePause);
        }
    }

    frame::SerialReply reply(s, expected);
    bool reportedFailure = false;
    while (!reply.Full()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds::zero())
            break;
        // After a closed frame (or bytes outside any) only the short quiet
        // time; inside one (or before any byte) until the deadline.
        const auto wait = reply.Received() > 0 && !reply.Open() ? std::min(left, shortQuiet) : left;
        const auto r = line.Read(reply.Next(), wait, left);
        reply.Took(r.count);
        o.bytesReceived += static_cast<std::uint32_t>(r.count);
        if (r.status == SerialLine::ReadResult::Status::Silence)
            break;
        if (r.status == SerialLine::ReadResult::Status::Failed) {
            if (!reportedFailure)
                o.linkMessages.emplace_back(text::ReceiveError);
            reportedFailure = true;
            // A device that is gone (unplugged, its other end closed) will
            // not come back within the deadline.
            if (!line.IsOpen() || line.DeviceGone())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (reply.Complete())
            break;  // the whole reply is in, its last frame closed
    }

    if (!reply.Take()) {
        // As the window's serial wait when the line stays silent.
        s.WriteAllActive = 0;
        o.linkMessages.emplace_back(text::NoReply);
    }
    o.writeCount = line.CompletedWriteCount();
    return o;
}

}  // namespace

// One converter's serial line, open for as long as its commands run, on a
// thread of its own: the line's reads block, and every serial converter
// goes on beside the others and beside the LAN.
class SerialSession : public QObject {
public:
    SerialSession(SerialDevice device, QObject* parent) : QObject(parent), m_device(std::move(device))
    {
        m_worker = new QObject;  // context of the line's thread
        m_worker->moveToThread(&m_thread);
        connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread.start();
    }

    ~SerialSession() override
    {
        // The line is closed on its own thread, after any exchange under way.
        QMetaObject::invokeMethod(m_worker, [this] { m_line.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    void Start(ExchangeRequest request, ExchangeDone done)
    {
        m_done = std::move(done);
        QMetaObject::invokeMethod(
            m_worker,
            [this, request = std::move(request)]() mutable {
                if (!m_line)
                    m_line = std::make_unique<SerialPortLine>();
                const FramesWiper wipe{request.frames};  // a new password's frame
                ExchangeOutcome outcome = RunSerialExchange(*m_line, m_device, request);
                QMetaObject::invokeMethod(
                    this,
                    [this, outcome = std::move(outcome)]() mutable {
                        if (m_done) {
                            ExchangeDone done = std::move(m_done);
                            m_done = nullptr;
                            done(std::move(outcome));
                        }
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

private:
    SerialDevice m_device;
    QThread m_thread;
    QObject* m_worker = nullptr;
    std::unique_ptr<SerialPortLine> m_line;  // created, used and destroyed on m_thread
    ExchangeDone m_done;
};

void Engine::StartSerial(const SerialDevice& line, ExchangeRequest request, ExchangeDone done)
{
    auto it = m_serial.find(line.device);
    if (it == m_serial.end())
        it = m_serial.emplace(line.device, std::make_unique<SerialSession>(line, this)).first;
    it->second->Start(std::move(request), std::move(done));
}

void Engine::CloseSerial(const QString& device)
{
    auto it = m_serial.find(device);
    if (it != m_serial.end()) {
        it->second.release()->deleteLater();
        m_serial.erase(it);
    }
}

}  // namespace tovrel::cli
