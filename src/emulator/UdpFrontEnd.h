#pragma once
// The LAN front end: one UDP socket; each datagram is one request, answered
// to the address and port it came from.

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>
#include <memory>
#include <span>

#include "link/DatagramReceive.h"

namespace tovrel::emulator {

class EmulatorCore;

class UdpFrontEnd : public QObject {
    Q_OBJECT
public:
    explicit UdpFrontEnd(EmulatorCore& core, QObject* parent = nullptr);
    ~UdpFrontEnd() override;

    // Binds `address`:`port` (port 0: an ephemeral one) without sharing it.
    bool Start(const QHostAddress& address, quint16 port, QString* error);
    void Stop();

    QHostAddress Address() const { return m_socket.localAddress(); }
    quint16 Port() const { return m_socket.localPort(); }

    // At most this many datagrams are served per wake-up; then the event
    // loop runs (signals, timers, a stop) before the next batch.
    static constexpr int BatchSize = 64;
    // At most this many delayed replies wait at once; the rest are dropped.
    static constexpr int DelayedLimit = 256;

private:
    void OnReadyRead();
    void ServeBatch();
    void Send(std::span<const std::uint8_t> bytes, const QHostAddress& to, quint16 port, bool wrongSource);

    EmulatorCore& m_core;
    QUdpSocket m_socket;
    DatagramReader m_reader;
    std::unique_ptr<QUdpSocket> m_otherSource;  // bound to 127.0.0.2 on first use
    int m_delayed = 0;                          // delayed replies waiting
};

}  // namespace tovrel::emulator
