#include "link/DatagramReceive.h"

#include <QUdpSocket>

namespace tovrel {

DatagramReader::DatagramReader() : m_buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kLargestDatagram)) {}

std::optional<ReceivedDatagram> DatagramReader::Next(QUdpSocket& socket)
{
    // Read into the kept address: Qt hands over its own, so no empty one is
    // made (and allocated) per datagram; what is returned shares it.
    quint16 port = 0;
    const qint64 n = socket.readDatagram(reinterpret_cast<char*>(m_buffer.get()), static_cast<qint64>(kLargestDatagram),
                                         &m_sender, &port);
    if (n < 0)
        return std::nullopt;
    return ReceivedDatagram{std::span<std::uint8_t>(m_buffer.get(), static_cast<std::size_t>(n)), m_sender, port};
}

}  // namespace tovrel
