#include "link/DatagramReceive.h"

#include <QUdpSocket>

namespace tovrel {

DatagramReader::DatagramReader() : m_buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kLargestDatagram)) {}

std::optional<ReceivedDatagram> DatagramReader::Next(QUdpSocket& socket, QString* failure)
{
    ReceivedDatagram d;
    const qint64 n = socket.readDatagram(reinterpret_cast<char*>(m_buffer.get()), static_cast<qint64>(kLargestDatagram),
                                         &d.sender, &d.senderPort);
    if (n < 0) {
        // "Nothing waits" comes back as a temporary error; anything else
        // is a failure of the socket worth telling.
        if (failure && socket.error() != QAbstractSocket::TemporaryError)
            *failure = socket.errorString();
        return std::nullopt;
    }
    d.bytes = std::span<const std::uint8_t>(m_buffer.get(), static_cast<std::size_t>(n));
    return d;
}

}  // namespace tovrel
