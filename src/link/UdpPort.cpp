#include "link/UdpPort.h"

#include <QEventLoop>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QUdpSocket>
#include <algorithm>
#include <cstring>

#include "platform/DottedQuad.h"

namespace tovrel {

UdpPort::UdpPort(QObject* parent) : QObject(parent) {}

UdpPort::~UdpPort() = default;

void UdpPort::SetLocalPort(std::uint16_t port)
{
    if (m_socket) {
        // Deleted later: this may run inside a handler of the old socket's signal.
        m_socket->disconnect(this);
        m_socket->close();
        m_socket.release()->deleteLater();
    }
    m_localPort = port;
    if (port == 0)
        return;

    auto socket = std::make_unique<QUdpSocket>();
    // The converter sits on the local network: never through a proxy (and
    // the proxy lookup alone would cost more than the rest of the send).
    socket->setProxy(QNetworkProxy::NoProxy);
    // IPv4 only: a dual-stack socket would report senders as ::ffff:a.b.c.d.
    // No address sharing: a second program on the port would steal replies.
    if (!socket->bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress)) {
        throw LinkError(QStringLiteral("Не удалось открыть UDP-порт %1: %2")
                            .arg(port)
                            .arg(FailureReason(socket->error(), socket->errorString(), port)));
    }
    connect(socket.get(), &QUdpSocket::readyRead, this, &UdpPort::DrainPending);
    m_socket = std::move(socket);
}

QHostAddress UdpPort::Resolve()
{
    for (;;) {
        const QString host = m_remoteHost.trimmed();
        // Four decimal groups, zero padding and all ("192.168.000.060" is
        // 192.168.0.60, as the converter shows its addresses). Any other
        // number-like text (octal, hexadecimal or short forms, which the
        // resolver would read as another host) is no address.
        if (const auto quad = ParseDottedQuad(host.toStdString()))
            return QHostAddress(*quad);
        static const QRegularExpression numberLike(QStringLiteral("^[0-9][0-9A-Fa-fXx.]*$"));
        const bool numeric = numberLike.match(host).hasMatch();

        if (!host.isEmpty() && !numeric) {
            // Look the name up without freezing the window: timers and
            // sockets are served meanwhile, operator input waits.
            QHostInfo info;
            QEventLoop loop;
            QHostInfo::lookupHost(host, this, [&](const QHostInfo& result) {
                info = result;
                loop.quit();
            });
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            const auto addresses = info.addresses();
            const auto v4 = std::find_if(addresses.begin(), addresses.end(), [](const QHostAddress& a) {
                return a.protocol() == QAbstractSocket::IPv4Protocol;
            });
            if (v4 != addresses.end())
                return *v4;
        }

        bool handled = false;
        const QString before = m_remoteHost;
        emit InvalidHost(&handled);
        if (!handled)
            throw LinkError(QStringLiteral("Не удалось определить адрес преобразователя «%1»").arg(before));
    }
}

QHostAddress UdpPort::Send(const std::uint8_t* data, qsizetype length)
{
    if (length <= 0)
        throw LinkError(QStringLiteral("Нет данных для отправки"));
    if (!m_socket)
        throw LinkError(QStringLiteral("UDP-порт не открыт"));

    const QHostAddress address = Resolve();
    if (address.toIPv4Address() == 0)
        throw LinkError(QStringLiteral("Неверный адрес преобразователя «%1»").arg(m_remoteHost));
    if (m_remotePort == 0)
        throw LinkError(QStringLiteral("Неверный номер порта преобразователя: 0"));

    const qint64 sent = m_socket->writeDatagram(reinterpret_cast<const char*>(data), length, address, m_remotePort);
    if (sent != length)
        throw LinkError(QStringLiteral("Ошибка отправки датаграммы: %1")
                            .arg(FailureReason(m_socket->error(), m_socket->errorString(), m_localPort)));
    emit DataSend();
    return address;
}

QString UdpPort::FailureReason(QAbstractSocket::SocketError error, const QString& systemText, std::uint16_t port)
{
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("порт %1 занят: его может держать другое окно Tovrel или программа tovrelctl").arg(port);
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("нет прав на сетевой порт %1").arg(port);
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("адрес недоступен на этом компьютере");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("сеть недоступна");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("узел не найден");
    case QAbstractSocket::SocketResourceError:
        return QStringLiteral("недостаточно системных ресурсов");
    case QAbstractSocket::DatagramTooLargeError:
        return QStringLiteral("датаграмма слишком велика");
    default:
        return systemText;
    }
}

qsizetype UdpPort::ReadBuffer(std::uint8_t* dest, qsizetype capacity) const
{
    const qsizetype n = std::min(capacity, static_cast<qsizetype>(m_current.size()));
    if (n > 0)
        std::memcpy(dest, m_current.data(), static_cast<std::size_t>(n));
    return std::max<qsizetype>(n, 0);
}

void UdpPort::Announce(const QByteArray& datagram, const QHostAddress& sender, quint16 port)
{
    AnnounceDatagram(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(datagram.constData()),
                                                   static_cast<std::size_t>(datagram.size())),
                     sender, port);
}

void UdpPort::AnnounceDatagram(std::span<const std::uint8_t> datagram, const QHostAddress& sender, quint16 port)
{
    m_receivedAt = std::chrono::steady_clock::now();
    m_current = datagram;
    const QHostAddress v4(sender.toIPv4Address());
    emit DataReceived(static_cast<int>(m_current.size()), v4.toString(), port);
    m_current = {};
}

void UdpPort::DrainPending()
{
    // The socket can be replaced by a handler (a new request re-binds it):
    // hold on to the one being drained.
    QUdpSocket* socket = m_socket.get();
    for (int announced = 0; announced < BatchSize && socket && socket == m_socket.get(); ++announced) {
        const auto datagram = m_reader.Next(*socket);
        if (!datagram)
            break;
        AnnounceDatagram(datagram->bytes, datagram->sender, datagram->senderPort);
    }
    // Any left wait for the next wake-up (see DatagramReader). No extra
    // call is queued for them: it could empty the socket ahead of a
    // notification already due, which would then read nothing and leave
    // the notification disarmed for good.
}

}  // namespace tovrel
