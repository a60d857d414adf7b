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

const QHostAddress& NoAddress()
{
    // Made once and never destroyed: copies may outlive any exit order.
    static const QHostAddress* const none = new QHostAddress;
    return *none;
}

namespace {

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

Engine::LanSent Engine::SendLan(const LanAddress& to, std::span<const std::uint8_t> datagram,
                                std::shared_ptr<LinkState> state, std::chrono::milliseconds timeout, ExchangeDone done)
{
    if (!m_socket)
        return {0, "local-port-busy", "local UDP port " + std::to_string(kLocalUdpPort) + " is not open"};
    if (datagram.empty())
        return {0, "send-failed", text::TransmitError};
    const qint64 sent = m_socket->writeDatagram(reinterpret_cast<const char*>(datagram.data()),
                                                static_cast<qint64>(datagram.size()), to.address, to.port);
    if (sent != static_cast<qint64>(datagram.size()))
        return {0, "send-failed", std::string(text::TransmitError) + ": " + m_socket->errorString().toStdString()};

    const std::uint64_t id = m_nextId++;
    LanExchange* placed = nullptr;
    if (!m_spareExchanges.empty()) {
        auto node = std::move(m_spareExchanges.back());
        m_spareExchanges.pop_back();
        node.key() = id;
        placed = &m_lan.insert(m_lan.end(), std::move(node))->second;
    } else {
        placed = &m_lan.try_emplace(m_lan.end(), id)->second;
    }
    LanExchange& ex = *placed;
    ex.to = to;
    ex.done = std::move(done);
    ex.state = std::move(state);
    ex.senders.push_back(to.address.toIPv4Address());
    m_byAddress.insert(ex.senders.front(), id);
    const Clock::time_point due = Clock::now() + timeout;
    if (!m_spareDeadlines.empty()) {
        auto node = std::move(m_spareDeadlines.back());
        m_spareDeadlines.pop_back();
        node.key() = due;
        node.mapped() = id;
        ex.deadline = m_deadlines.insert(std::move(node));
    } else {
        ex.deadline = m_deadlines.emplace(due, id);
    }
    ArmDeadlineTimer();
    return {id, {}, {}};
}

std::shared_ptr<LinkState> Engine::NewState()
{
    return std::allocate_shared<LinkState>(PooledAllocator<LinkState>(m_states));
}

void Engine::AcceptFrom(std::uint64_t id, const QHostAddress& address)
{
    const auto it = m_lan.find(id);
    const quint32 v4 = address.toIPv4Address();
    if (it == m_lan.end() || v4 == 0)
        return;
    auto& senders = it->second.senders;
    if (std::find(senders.begin(), senders.end(), v4) != senders.end())
        return;
    senders.push_back(v4);
    m_byAddress.insert(v4, id);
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
    if (!ex)
        return;  // no exchange of ours waits for it

    // What the window's datagram handler does with a datagram that passed
    // its sender check.
    LinkState& s = *ex->state;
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
    auto deadline = m_deadlines.extract(ex.deadline);
    if (m_spareDeadlines.size() < kSpareNodes)
        m_spareDeadlines.push_back(std::move(deadline));
    if (ex.done)
        ex.done();
    // Emptied (its state, its callback let go of) before it waits for reuse.
    ex = LanExchange{};
    if (m_spareExchanges.size() < kSpareNodes)
        m_spareExchanges.push_back(std::move(node));
}

// ---------------------------------------------------------------- serial

// The thread of one converter's serial line, for as long as its commands
// run: the line's reads block, and every serial converter goes on beside
// the others and beside the LAN.
class SerialSession : public QObject {
public:
    explicit SerialSession(QObject* parent) : QObject(parent)
    {
        m_worker = new QObject;  // context of the line's thread
        m_worker->moveToThread(&m_thread);
        connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread.start();
    }

    ~SerialSession() override
    {
        // What was handed to the line's thread (its link's end included)
        // runs to its end first.
        QMetaObject::invokeMethod(m_worker, [] {}, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    void Post(std::function<void()> work) { QMetaObject::invokeMethod(m_worker, std::move(work), Qt::QueuedConnection); }

private:
    QThread m_thread;
    QObject* m_worker = nullptr;
};

void Engine::OnLineThread(const QString& device, std::function<void()> work)
{
    auto it = m_serial.find(device);
    if (it == m_serial.end())
        it = m_serial.emplace(device, std::make_unique<SerialSession>(this)).first;
    it->second->Post(std::move(work));
}

void Engine::BackOnEngineThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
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
