#pragma once
// The exchange engine of tovrelctl: many converters at once. One UDP socket
// on local port 6869 serves every LAN converter (the converters answer
// there); each reply is routed to its exchange by the converter's address,
// and each exchange has its own deadline, all on one thread's event loop,
// where nothing blocks. Every serial converter's line has a thread of its
// own, where its reads block.
//
// The exchanges are the window's command sequences run over the engine
// (TargetLink.h): a LAN exchange here is what the window's link does
// between a request datagram and its Timer1 run, the reply taken into the
// converter's LinkState.

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QVarLengthArray>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/Requests.h"
#include "link/DatagramReceive.h"
#include "link/Exchange.h"
#include "link/LinkHost.h"
#include "link/LinkState.h"

class QTimer;
class QUdpSocket;

namespace tovrel::cli {

// What kind of exchange waits for its verdict; the evaluation's flags.
using commands::ExchangeKind;

// Called once when a LAN exchange's wait is over; its reply is in the
// exchange's LinkState for the target link to judge.
using ExchangeDone = std::function<void()>;

// An empty address to start from: a copy of it shares it, where an empty
// QHostAddress made anew allocates (each converter's job, link and
// exchange would make and free several).
const QHostAddress& NoAddress();

struct LanAddress {
    QHostAddress address = NoAddress();  // IPv4
    std::uint16_t port = 80;
};

class SerialSession;
class LinkStatePool;

class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(QObject* parent = nullptr);
    ~Engine() override;

    // Binds local port 6869 on every IPv4 interface, without sharing it and
    // without a proxy. False, with the reason in `error`, when the port
    // cannot be had (another program, such as the Tovrel window, holds it)
    // within `wait`: a port in use is tried again until then.
    bool OpenLan(QString* error, std::chrono::milliseconds wait = std::chrono::milliseconds::zero());

    // Sends one request datagram of a converter's exchange to `to`: its
    // reply (from `to`'s address, or one AcceptFrom adds) is taken into
    // `state` as the window's datagram handler takes it, and `done` is
    // called once, later, from the event loop, when a reply with a frame
    // has come or at the deadline `timeout` from now. At most one exchange
    // per converter at a time. When nothing left, `done` is never called
    // and the result says why (its code and text).
    struct LanSent {
        std::uint64_t id = 0;  // the exchange, for AcceptFrom; 0 when nothing left
        std::string errorCode;
        std::string error;
    };
    LanSent SendLan(const LanAddress& to, std::span<const std::uint8_t> datagram, std::shared_ptr<LinkState> state,
                    std::chrono::milliseconds timeout, ExchangeDone done);
    // A converter's LinkState, its block taken from the engine's pool of
    // reused ones (any thread may let it go).
    std::shared_ptr<LinkState> NewState();
    // Datagrams from `address` are also exchange `id`'s (the converter's new
    // address after a write of it). Nothing for an exchange that has ended.
    void AcceptFrom(std::uint64_t id, const QHostAddress& address);

    // Runs `work` on the thread of the serial line `device` (started at
    // its first use), after what was handed to it before.
    void OnLineThread(const QString& device, std::function<void()> work);
    // Runs `work` on the engine's thread, from its event loop (never, when
    // the engine is gone first).
    void BackOnEngineThread(std::function<void()> work);

    // Ends a serial line's thread once its converter's commands are done
    // (after the work handed to it).
    void CloseSerial(const QString& device);

    // Datagrams taken off the socket per turn of the event loop, so that a
    // flood on 6869 cannot starve timers and the serial lines.
    static constexpr int kDatagramBatch = 64;
    // Bytes of one datagram that are looked at; anything larger is not a
    // reply (the window's limit is 1023).
    static constexpr qint64 kDatagramLimit = 2048;

private:
    using Clock = std::chrono::steady_clock;

    struct LanExchange {
        LanAddress to;
        // IPv4 addresses whose datagrams are this exchange's (the target's,
        // and a moved converter's new one).
        QVarLengthArray<quint32, 2> senders;
        // The converter's state: the reply is taken into it.
        std::shared_ptr<LinkState> state;
        ExchangeDone done;
        std::multimap<Clock::time_point, std::uint64_t>::iterator deadline;
    };

    void DrainBatch();
    // Ends the exchanges whose deadline has passed; arms the timer for the next.
    void ExpireDeadlines();
    void ArmDeadlineTimer();
    void TakeDatagram(const QHostAddress& from, quint16 fromPort, const std::uint8_t* data, qint64 size,
                      qint64 fullSize);
    void FinishLan(std::uint64_t id);

    std::unique_ptr<QUdpSocket> m_socket;
    DatagramReader m_reader;
    // One timer for every LAN exchange's deadline, armed for the earliest.
    QTimer* m_deadlineTimer = nullptr;
    std::multimap<Clock::time_point, std::uint64_t> m_deadlines;
    std::optional<Clock::time_point> m_armedFor;
    std::uint64_t m_nextId = 1;
    // The exchanges in flight, each in its map node (no allocation of its own).
    std::map<std::uint64_t, LanExchange> m_lan;
    // Nodes of ended exchanges and their deadlines, emptied, for the next
    // ones (at most kSpareNodes of each): a fleet's exchanges then take no
    // memory of their own.
    static constexpr std::size_t kSpareNodes = 1024;
    std::vector<std::map<std::uint64_t, LanExchange>::node_type> m_spareExchanges;
    std::vector<std::multimap<Clock::time_point, std::uint64_t>::node_type> m_spareDeadlines;
    // The exchanges' LinkStates, reused from one exchange to the next.
    std::shared_ptr<LinkStatePool> m_states;
    // IPv4 address -> exchanges in flight that take replies from it.
    QMultiHash<quint32, std::uint64_t> m_byAddress;
    std::map<QString, std::unique_ptr<SerialSession>> m_serial;
};

}  // namespace tovrel::cli
