#pragma once
// Our UDP layer in the role the link expects: a local port that is re-bound
// before every request, a remote host and port, a send that announces itself
// before it returns, and received datagrams announced with their size and
// sender, then copied out by the handler.

#include <QByteArray>
#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "link/DatagramReceive.h"

#include "platform/IntConv.h"

class QUdpSocket;

namespace tovrel {

// A failure of the UDP layer; it ends the command that met it.
class LinkError : public PlatformError {
public:
    explicit LinkError(const QString& text) : PlatformError(text.toStdString()) {}
};

class UdpPort : public QObject {
    Q_OBJECT

public:
    explicit UdpPort(QObject* parent = nullptr);
    ~UdpPort() override;

    // Closes the current socket and binds a new one to `port` on every local
    // IPv4 interface (0: none is bound). Throws LinkError when the port
    // cannot be had, e.g. because another program holds it.
    void SetLocalPort(std::uint16_t port);
    std::uint16_t LocalPort() const { return m_localPort; }

    void SetRemoteHost(const QString& host) { m_remoteHost = host; }
    QString RemoteHost() const { return m_remoteHost; }
    void SetRemotePort(std::uint16_t port) { m_remotePort = port; }
    std::uint16_t RemotePort() const { return m_remotePort; }

    // Sends `length` bytes as one datagram from the bound socket to
    // RemoteHost:RemotePort. A dotted address is four decimal groups, leading
    // zeros only padding; any other text of digits and dots is no address.
    // A host name is looked up; while that runs, timers and sockets keep
    // being served but operator input waits. An unresolvable host raises InvalidHost until it is
    // settled or the operator gives up. Emits DataSend before returning and
    // returns the IPv4 address sent to. Throws LinkError on any failure;
    // nothing is sent then.
    QHostAddress Send(const std::uint8_t* data, qsizetype length);

    // Copies the datagram just announced by DataReceived into `dest` (at most
    // `capacity` bytes) and returns the number of bytes copied.
    qsizetype ReadBuffer(std::uint8_t* dest, qsizetype capacity) const;

    // Announces `datagram` from `sender`:`port` exactly as one taken off the
    // socket: DataReceived, with ReadBuffer serving it during the signal.
    // The receive path uses it for every datagram; fuzzing uses it too.
    void Announce(const QByteArray& datagram, const QHostAddress& sender, quint16 port);

    // When the datagram just announced was taken off the socket.
    std::chrono::steady_clock::time_point ReceivedAt() const { return m_receivedAt; }

    // Datagrams announced per wake-up at most. The rest wait in the kernel's
    // receive queue (bounded by the system) while the event loop serves
    // clicks and timers, then the next batch follows.
    static constexpr int BatchSize = 32;

    // The operator's words for a socket failure: Russian for the failures
    // an operator meets (the port taken, no right to it, no network), Qt's
    // own (translated) text for the rest. `port` is the local port bound.
    static QString FailureReason(QAbstractSocket::SocketError error, const QString& systemText, std::uint16_t port);

signals:
    void DataReceived(int numberBytes, const QString& fromIp, int port);
    void DataSend();
    // The handler may set RemoteHost and *handled to have the send retried.
    void InvalidHost(bool* handled);

private:
    void AnnounceDatagram(std::span<const std::uint8_t> datagram, const QHostAddress& sender, quint16 port);
    void DrainPending();
    QHostAddress Resolve();

    std::unique_ptr<QUdpSocket> m_socket;
    std::uint16_t m_localPort = 0;
    QString m_remoteHost;
    std::uint16_t m_remotePort = 0;
    DatagramReader m_reader;
    std::span<const std::uint8_t> m_current;  // the datagram being announced
    std::chrono::steady_clock::time_point m_receivedAt{};
};

}  // namespace tovrel
