#pragma once
// Taking datagrams off a UDP socket one system call each. The buffer holds
// the largest datagram UDP can carry, so a datagram is always taken whole
// and its true size is what the read returns: nothing asks the socket for
// the next datagram's size, or whether one waits, before reading it. A
// receive loop calls this until it gets nothing (the socket has no more),
// or until its batch is full; every read re-arms the socket's notification,
// so what is left is announced again once the event loop has had its turn.

#include <QHostAddress>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class QUdpSocket;

namespace tovrel {

// More than the 65,507 bytes a UDP datagram over IPv4 carries at most.
inline constexpr std::size_t kLargestDatagram = 65536;

struct ReceivedDatagram {
    // The whole datagram, in the reader's buffer until its next read; the
    // caller may wipe it (an echo carries a password).
    std::span<std::uint8_t> bytes;
    QHostAddress sender;
    quint16 senderPort = 0;
};

class DatagramReader {
public:
    DatagramReader();

    // The next datagram waiting on `socket`, read with one system call.
    // Nothing when none waits. (A failed read gives nothing too: Qt reports
    // "none waits" on Windows as the same error as a failure, so the two
    // cannot be told apart; either way the socket stays usable and armed.)
    std::optional<ReceivedDatagram> Next(QUdpSocket& socket);

private:
    std::unique_ptr<std::uint8_t[]> m_buffer;
    QHostAddress m_sender;  // the last datagram's sender
};

}  // namespace tovrel
