#include "link/Link.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "link/Frame.h"
#include "link/SerialLine.h"
#include "link/UdpPort.h"
#include "platform/IntConv.h"

namespace tovrel {

Link::Link(LinkState& state, LinkHost& host, UdpPort& udp) : m_state(state), m_host(host), m_udp(udp) {}

void Link::SendFrame()
{
    m_state.FrameSent = 0;
    m_state.ReplyReceived = 0;
    if (m_host.SelectedChannel() == Channel::Serial)
        SendSerial();
    else
        SendDatagram();
}

void Link::SendSerial()
{
    // No password trailer ever goes on the serial line.
    const std::size_t total = frame::CompleteFrame(m_state.TxFrame, std::nullopt);
    const auto& tx = m_state.TxFrame;

    SerialLine* port = m_state.PortHandle;
    bool accepted = false;
    if (port) {
        port->Flush();
        accepted = port->StartWrite(std::span<const std::uint8_t>(tx.data(), total));
    }
    if (!accepted) {
        if (m_state.WriteAllActive) {
            m_host.ArmTimer1(kEvaluationDelay);
            m_state.WriteAllActive = 0;
        }
        m_host.ShowMessage(text::TransmitError);
        return;
    }

    if (m_state.WriteAllActive && m_state.FramesLeft > 1) {
        // One of the first seven frames of a serial write-all: accounted
        // here, the replies are awaited after the last one.
        m_state.TxTotal += static_cast<std::uint32_t>(total);
        --m_state.FramesLeft;
        return;
    }
    m_host.ArmTimer1(kEvaluationDelay);
    m_state.FrameSent = 1;
}

void Link::SendDatagram()
{
    // A read-all goes without the password trailer: reading needs none.
    std::optional<std::string_view> password;
    if (!m_state.ReadDecodePending)
        password = std::string_view(m_state.LanPassword.data(),
                                    ::strnlen(m_state.LanPassword.data(), m_state.LanPassword.size()));
    const std::size_t end = frame::CompleteFrame(m_state.TxFrame, password);
    const auto& tx = m_state.TxFrame;

    m_udp.SetLocalPort(kLocalUdpPort);
    m_udp.SetRemoteHost(QString::fromStdString(m_host.LanAddressText()));
    const std::string portText = m_host.LanPortText();
    const std::int32_t port = StrToInt(portText);
    if (port < 1 || port > 65535)
        throw LinkError(QStringLiteral("Неверный номер порта преобразователя: %1").arg(QString::fromStdString(portText)));
    m_udp.SetRemotePort(static_cast<std::uint16_t>(port));

    m_state.TxTotal = static_cast<std::uint32_t>(end);
    const QHostAddress destination = m_udp.Send(tx.data(), static_cast<qsizetype>(end));
    m_lastDestination = destination.toString().toStdString();

    std::this_thread::sleep_for(std::chrono::milliseconds(m_state.InterFramePause));
    if (!m_state.FrameSent) {
        m_host.ArmTimer1(kEvaluationDelay);
        m_host.ShowMessage(text::TransmitError);
    }
}

void Link::WaitSerialReply()
{
    m_state.FrameSent = 0;
    m_state.ReplyReceived = 0;
    m_state.ReplyLength = 0;
    m_state.RxRaw.fill(0);
    if (m_host.SelectedChannel() == Channel::Serial)
        WaitSerial();
    else
        m_host.ArmTimer1(kEvaluationDelay);
}

void Link::WaitSerial()
{
    SerialLine* port = m_state.PortHandle;
    std::array<std::uint8_t, frame::SerialWindow> out{};

    auto giveUpWriteAll = [this] {
        if (m_state.WriteAllActive) {
            m_host.ArmTimer1(kEvaluationDelay);
            m_state.WriteAllActive = 0;
        }
    };

    if (!port) {
        // The port was closed between the write and the wait.
        giveUpWriteAll();
        m_host.ShowMessage(text::ReceiveError);
        return;
    }
    port->Flush();

    // A port that keeps failing ends the wait once it has failed for as long
    // as the silence limit.
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> failingSince;

    while (!m_state.ReplyReceived) {
        const auto result = port->Read(m_state.RxRaw, kSerialSilence);
        switch (result.status) {
        case SerialLine::ReadResult::Status::Data: {
            failingSince.reset();
            const std::size_t count = frame::DeframeSerial(m_state.RxRaw, out);
            if (count >= 1) {
                m_state.ReplyLength = static_cast<std::uint32_t>(count);
                m_state.ReplyReceived = 1;
                if (m_state.ReadDecodePending)
                    std::copy(out.begin(), out.end(), m_state.ReplyCopy.begin());
            }
            break;
        }
        case SerialLine::ReadResult::Status::Silence:
            giveUpWriteAll();
            m_host.ShowMessage(text::NoReply);
            return;
        case SerialLine::ReadResult::Status::Failed:
            // Reported once per run of failures, not once per pass.
            giveUpWriteAll();
            if (!failingSince) {
                m_host.ShowMessage(text::ReceiveError);
                failingSince = Clock::now();
            } else if (Clock::now() - *failingSince >= kSerialSilence) {
                m_host.ShowMessage(text::NoReply);
                return;
            }
            break;
        }
    }
}

void Link::DataSend()
{
    m_state.FrameSent = 1;
}

void Link::DataReceived(int numberBytes, const std::string& fromIp, int /*port*/)
{
    // Only the converter's address passes: the one the last request went
    // to, or the LAN dialog's, which after a write of the converter's own
    // address already holds the new one.
    if (m_lastDestination.empty() || (fromIp != m_lastDestination && fromIp != m_host.LanAddressText()))
        return;

    if (numberBytes > static_cast<int>(LinkState::RxRawSize) - 1) {
        m_host.SetStatusText(1, text::DatagramTooLarge);
    } else {
        const qsizetype copied = m_udp.ReadBuffer(m_state.RxRaw.data(), numberBytes);
        if (copied > 0)
            m_state.ReplyReceived = 1;
    }

    if (m_state.ReplyReceived) {
        std::array<std::uint8_t, frame::DatagramWindow> out{};
        const std::size_t count = frame::DeframeDatagram(
            std::span<const std::uint8_t, frame::DatagramWindow>(m_state.RxRaw.data(), frame::DatagramWindow), out);
        if (count >= 1) {
            m_state.ReplyLength = static_cast<std::uint32_t>(count);
            if (m_state.ReadDecodePending)
                std::copy(out.begin(), out.end(), m_state.ReplyCopy.begin());
        }
    }
}

}  // namespace tovrel
