#include "emulator/UdpFrontEnd.h"

#include <QNetworkProxy>
#include <QTimer>

#include "emulator/EmulatorCore.h"

namespace tovrel::emulator {

namespace {

std::string PeerText(const QHostAddress& address, quint16 port)
{
    return (address.toString() + QLatin1Char(':') + QString::number(port)).toStdString();
}

// The second source address of the wrong-sender switch: another loopback
// address, which Linux answers for without any configuration.
const QHostAddress OtherSource(QStringLiteral("127.0.0.2"));

}  // namespace

UdpFrontEnd::UdpFrontEnd(EmulatorCore& core, QObject* parent) : QObject(parent), m_core(core)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &UdpFrontEnd::OnReadyRead);
}

UdpFrontEnd::~UdpFrontEnd() = default;

bool UdpFrontEnd::Start(const QHostAddress& address, quint16 port, QString* error)
{
    // Straight onto the address given, like Tovrel's own socket: no proxy
    // lookup.
    m_socket.setProxy(QNetworkProxy::NoProxy);
    if (!m_socket.bind(address, port, QAbstractSocket::DontShareAddress)) {
        if (error)
            *error = QStringLiteral("cannot bind UDP %1:%2: %3")
                         .arg(address.toString())
                         .arg(port)
                         .arg(m_socket.errorString());
        return false;
    }
    return true;
}

void UdpFrontEnd::Stop()
{
    m_socket.close();
    m_otherSource.reset();
}

void UdpFrontEnd::OnReadyRead()
{
    ServeBatch();
}

void UdpFrontEnd::ServeBatch()
{
    for (int served = 0; served < BatchSize && m_socket.state() == QAbstractSocket::BoundState; ++served) {
        const auto d = m_reader.Next(m_socket);
        if (!d)
            break;  // none left (or the read failed: what waits behind comes with the next wake-up)
        // The peer is named only in the log.
        const std::string peer = m_core.Logging() ? PeerText(d->sender, d->senderPort) : std::string();
        if (d->bytes.size() > MaxUdpRequest) {
            m_core.LogDropped(Channel::Udp, peer, d->bytes.size(), "datagram larger than any request");
            continue;
        }
        const std::span<const std::uint8_t> bytes = d->bytes;
        auto reply = m_core.Process(Channel::Udp, bytes, peer);
        if (!reply)
            continue;
        if (reply->delay.count() <= 0) {
            Send(reply->bytes, d->sender, d->senderPort, reply->wrongSource);
        } else if (m_delayed >= DelayedLimit) {
            m_core.CountDropped(Drop::DelayedReply);
            m_core.LogDropped(Channel::Udp, peer, reply->bytes.size(), "reply not sent, too many delayed replies pending");
        } else {
            ++m_delayed;
            QTimer::singleShot(reply->delay, Qt::PreciseTimer, this,
                               [this, out = std::move(reply->bytes), to = d->sender, toPort = d->senderPort,
                                wrong = reply->wrongSource] {
                                   --m_delayed;
                                   Send(out, to, toPort, wrong);
                               });
        }
    }
    // Any left wait for the next wake-up (see DatagramReader). No extra
    // call is queued for them: it could empty the socket ahead of a
    // notification already due, which would then read nothing and leave
    // the notification disarmed for good.
}

void UdpFrontEnd::Send(std::span<const std::uint8_t> bytes, const QHostAddress& to, quint16 port, bool wrongSource)
{
    if (m_socket.state() != QAbstractSocket::BoundState)
        return;  // stopped while the reply was delayed
    QUdpSocket* from = &m_socket;
    if (wrongSource) {
        if (!m_otherSource) {
            auto s = std::make_unique<QUdpSocket>();
            s->setProxy(QNetworkProxy::NoProxy);
            if (!s->bind(OtherSource, 0, QAbstractSocket::DontShareAddress)) {
                m_core.Log("udp: cannot bind " + OtherSource.toString().toStdString() +
                           " for the wrong-source reply: " + s->errorString().toStdString() + "; reply not sent");
                return;
            }
            m_otherSource = std::move(s);
        }
        from = m_otherSource.get();
    }
    const auto size = static_cast<qint64>(bytes.size());
    if (from->writeDatagram(reinterpret_cast<const char*>(bytes.data()), size, to, port) != size) {
        m_core.Log("udp: send to " + PeerText(to, port) + " failed: " + from->errorString().toStdString());
        return;
    }
    if (m_core.Logging()) {
        const std::string peer = PeerText(to, port);
        m_core.LogSent(Channel::Udp, wrongSource ? peer + " from " + OtherSource.toString().toStdString() : peer,
                       bytes);
    }
}

}  // namespace tovrel::emulator
