#pragma once
// The link: completes and sends the request a command has left in TxFrame,
// begins the reply side of the exchange, and takes in the converter's
// datagrams. The commands call into it; it reaches the window only through
// LinkHost (what it needs) and StatusView (what it shows).

#include <chrono>
#include <cstdint>
#include <string>

#include "link/Exchange.h"
#include "link/ExchangeLink.h"
#include "link/LinkHost.h"
#include "link/LinkState.h"
#include "link/Reply.h"
#include "link/Transmit.h"

namespace tovrel {

class UdpPort;

inline constexpr std::chrono::milliseconds kSerialSilence{2000};
// The quiet time after a closed frame that leaves a serial reply short.
inline constexpr std::chrono::milliseconds kWriteAllGatherQuiet = frame::kShortReplyQuiet;
using frame::kWriteAllFrames;

namespace text {
inline constexpr const char* TransmitError = "Ошибка передачи";
inline constexpr const char* NoReply = "Нет ответа";
inline constexpr const char* ReceiveError = "Ошибка приёма";
inline constexpr const char* DatagramTooLarge = "Ошибка передачи: буфер слишком мал для принятого сообщения";
}  // namespace text

class Link final : public ExchangeLink {
public:
    Link(LinkState& state, LinkHost& host, StatusView& view, UdpPort& udp);

    // Completes TxFrame with its terminator (and on the LAN its password
    // trailer) and sends it on the selected channel. Sets FrameSent when the
    // frame has left and a reply is to be awaited. Errors of the UDP layer
    // and of the port conversion propagate and end the calling command.
    void SendFrame() override;

    // Resets the reply state; on the serial line waits for and de-frames the
    // reply, on the LAN arms the evaluation timer.
    void WaitSerialReply() override;

    // Handlers of the UDP layer's events.
    void DataReceived(int numberBytes, const std::string& fromIp, int port);
    void DataSend();

    // The address the last request datagram went to; empty before the first.
    const std::string& LastDestination() const { return m_lastDestination; }

private:
    void SendSerial();
    void SendDatagram();
    void WaitSerial();

    LinkState& m_state;
    LinkHost& m_host;
    StatusView& m_view;
    UdpPort& m_udp;
    std::string m_lastDestination;
    std::size_t m_serialReceived = 0;  // bytes the current serial wait has read
};

}  // namespace tovrel
