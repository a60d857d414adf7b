#include "link/DatagramReceive.h"

#include <QUdpSocket>

namespace tovrel {

DatagramReader::DatagramReader() : m_buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kLargestDatagram)) {}

std::optional<ReceivedDatagram> DatagramReader::Next(QUdpSocket& socket)
{
    ReceivedDatagram d;
    const qint64 n = socket.readDatagram(reinterpret_cast<char*>(m_buffer.get()), static_cast<qint64>(kLargestDatagram),
                                         &d.sender, &d.senderPort);
    if (n < 0)
        return std::nullopt;
    d.bytes = std::span<std::uint8_t>(m_buffer.get(), static_cast<std::size_t>(n));
    return d;
}

}  // namespace tovrel
