#pragma once
// Many converters from one process, for tests and benchmarks of fleets:
// converter k (0-based) answers at IPv4 address base + k, all on one UDP
// port. One socket, bound to every IPv4 address, takes every datagram; the
// address it was sent to picks the converter, and the reply leaves from
// that address, so that each converter is a host of its own to the client.
// Only loopback addresses (127.0.0.0/8) make up a fleet, so that it never
// answers anyone beyond this machine.
//
// Each converter is a ConverterModel of its own: its settings a
// deterministic variation of the factory's (FleetParameters), its own
// address as its converter address, and its own password, at first the one
// given, changed by its own password changes.

#include <QObject>
#include <QUdpSocket>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/ConverterModel.h"
#include "emulator/Misbehaviour.h"

namespace tovrel::emulator {

class FleetFrontEnd : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t MaxConverters = 65536;
    // Datagrams served per wake-up before the event loop runs again.
    static constexpr int BatchSize = 256;

    // Precondition: ValidPassword(password).
    FleetFrontEnd(std::size_t count, const std::string& password, QObject* parent = nullptr);
    ~FleetFrontEnd() override;

    // Binds every IPv4 address on `port` (0: a free one). False, with
    // `error` set, when `count` is out of 1..MaxConverters, the range
    // base .. base + count - 1 leaves 127.0.0.0/8, or the port is taken.
    bool Start(std::uint32_t base, quint16 port, QString* error);
    void Stop();

    quint16 Port() const { return m_socket.localPort(); }
    std::uint32_t Base() const { return m_base; }
    std::size_t Count() const { return m_models.size(); }

    // Applies to every converter. A delay and the wrong source are not
    // offered here (Start refuses nothing for them; they are ignored).
    void SetMisbehaviour(const Misbehaviour& m) { m_misbehaviour = m; }
    void SetLogSink(std::function<void(std::string_view)> sink) { m_sink = std::move(sink); }

    // Converter k's model (k < Count()).
    const ConverterModel& Model(std::size_t k) const { return m_models[k]; }
    std::uint64_t RequestsServed() const { return m_served; }
    std::uint64_t Dropped() const { return m_dropped; }

    // Converter k's settings at start, at `address` (host byte order):
    // the factory's network settings with its own address, and second
    // error, period, DCF time-out and time zone varied with k.
    static Parameters FleetParameters(std::size_t k, std::uint32_t address);

private:
    void ServeBatch();
    void Log(const std::string& line);

    QUdpSocket m_socket;
    std::vector<ConverterModel> m_models;
    std::uint32_t m_base = 0;
    Misbehaviour m_misbehaviour;
    std::function<void(std::string_view)> m_sink;
    std::uint64_t m_served = 0;
    std::uint64_t m_dropped = 0;
};

}  // namespace tovrel::emulator
