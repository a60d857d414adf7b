#include "link/Link.h"

#include <QHostAddress>
#include <QScopeGuard>
#include <algorithm>
#include <cstring>
#include <thread>

#include "link/Frame.h"
#include "link/Reply.h"
#include "link/SerialLine.h"
#include "link/UdpPort.h"
#include "platform/DottedQuad.h"
#include "platform/IntConv.h"

namespace tovrel {

namespace {

// An address as the converter's datagrams name their sender: a dotted
// address in its plain decimal form ("192.168.000.060" is "192.168.0.60"),
// any other text as it stands.
std::string PlainAddress(const std::string& text)
{
    const auto quad = ParseDottedQuad(text);
    return quad ? QHostAddress(*quad).toString().toStdString() : text;
}

}  // namespace

Link::Link(LinkState& state, LinkHost& host, StatusView& view, UdpPort& udp)
    : m_state(state), m_host(host), m_view(view), m_udp(udp)
{
}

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
    const std::size_t total = frame::CompleteRequest(m_state, Channel::Serial);
    const auto& tx = m_state.TxFrame;

    SerialLine* port = m_state.PortHandle;
    bool accepted = false;
    if (port) {
        port->Flush();
        // A new exchange begins with no leftovers: a reply that came after
        // its own wait had ended must not pass for the answer to this
        // request. Inside a write-all the echoes of its earlier frames are
        // kept for the one wait after the last.
        if (!frame::KeepsEarlierEchoes(m_state))
            port->DiscardInput();
        accepted = port->StartWrite(std::span<const std::uint8_t>(tx.data(), total));
        if (accepted)
            m_host.FrameTraced({FrameTrace::Direction::Sent, Channel::Serial, port->LineName(),
                                std::span<const std::uint8_t>(tx.data(), total), total});
    }
    if (!accepted) {
        if (m_state.WriteAllActive) {
            m_host.ArmTimer1(kEvaluationDelay);
            m_state.WriteAllActive = 0;
        }
        m_view.ShowMessage(text::TransmitError);
        return;
    }

    // One of the first seven frames of a serial write-all is accounted;
    // the replies are awaited after the last one.
    if (!frame::AccountSerialFrame(m_state, total))
        return;
    m_host.ArmTimer1(kEvaluationDelay);
    m_state.FrameSent = 1;
}

void Link::SendDatagram()
{
    const std::size_t end = frame::CompleteRequest(m_state, Channel::Lan);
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
    m_host.FrameTraced({FrameTrace::Direction::Sent, Channel::Lan,
                        m_lastDestination + ":" + std::to_string(m_udp.RemotePort()),
                        std::span<const std::uint8_t>(tx.data(), end), end});

    std::this_thread::sleep_for(std::chrono::milliseconds(m_state.InterFramePause));
    if (!m_state.FrameSent) {
        m_host.ArmTimer1(kEvaluationDelay);
        m_view.ShowMessage(text::TransmitError);
    }
}

void Link::WaitSerialReply()
{
    frame::BeginReply(m_state);
    if (m_host.SelectedChannel() == Channel::Serial) {
        m_serialReceived = 0;
        m_host.SerialWaitBegins();
        {
            // The window handled nothing while it waited; have it drawn
            // afresh and no longer busy, however the wait ends.
            const auto ended = qScopeGuard([this] { m_host.SerialWaitEnded(); });
            WaitSerial();
            if (m_serialReceived > 0 && m_state.PortHandle)
                m_host.FrameTraced({FrameTrace::Direction::Received, Channel::Serial, m_state.PortHandle->LineName(),
                                    std::span<const std::uint8_t>(m_state.RxRaw).first(m_serialReceived),
                                    m_serialReceived});
        }
    } else {
        m_host.ArmTimer1(kEvaluationDelay);
    }
}

void Link::WaitSerial()
{
    SerialLine* port = m_state.PortHandle;

    auto giveUpWriteAll = [this] {
        if (m_state.WriteAllActive) {
            m_host.ArmTimer1(kEvaluationDelay);
            m_state.WriteAllActive = 0;
        }
    };

    if (!port) {
        // The port was closed between the write and the wait.
        giveUpWriteAll();
        m_view.ShowMessage(text::ReceiveError);
        return;
    }
    port->Flush();

    const std::size_t frameLength =
        ::strnlen(reinterpret_cast<const char*>(m_state.TxFrame.data()), m_state.TxFrame.size());
    const std::size_t expected = frame::ExpectedSerialReply(m_state, frameLength);
    frame::SerialReply reply(m_state, expected);
    const auto gatherQuiet = frame::ShortReplyQuiet(m_state.PortTimeouts.ReadIntervalTimeout);

    // Once bytes have come, their reading is bounded as a whole: a line that
    // keeps delivering bytes without a reply that ends (the wrong port or
    // rate, a streaming device, noise with a stray 0xA0 in it) ends the wait
    // with "Ошибка приёма". The bound is the silence limit, or at a slow
    // rate the time the awaited reply itself takes on the line plus the
    // quiet time, so that a real reply always fits. A line that falls
    // silent is judged by the silence limit instead.
    const auto bound = std::max<std::chrono::milliseconds>(
        kSerialSilence,
        std::chrono::ceil<std::chrono::milliseconds>(port->ByteTime() * static_cast<long long>(expected)) +
            gatherQuiet);

    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;      // the bound, from the first byte
    std::optional<Clock::time_point> failingSince;  // first of a run of failed reads

    while (!m_state.ReplyReceived) {
        // After a closed frame that leaves the reply short, the rest is
        // awaited for the quiet time; otherwise for the silence limit.
        const std::chrono::milliseconds wait = reply.Collecting() ? gatherQuiet : kSerialSilence;
        std::chrono::milliseconds limit = bound;
        const auto passStart = Clock::now();
        if (deadline) {
            if (passStart >= *deadline) {
                // Bytes went on past the bound without a reply that ended.
                // A run of failures has had its box already.
                giveUpWriteAll();
                if (!failingSince)
                    m_view.ShowMessage(text::ReceiveError);
                return;
            }
            limit = std::chrono::ceil<std::chrono::milliseconds>(*deadline - passStart);
        }
        const auto result = port->Read(reply.Next(), wait, limit);
        if (result.count > 0) {
            reply.Took(result.count);
            m_serialReceived = reply.Received();
            if (!deadline)
                deadline = result.firstByte.value_or(passStart) + bound;
        }

        switch (result.status) {
        case SerialLine::ReadResult::Status::Data:
            failingSince.reset();
            if (reply.Kept() == 0) {
                // Bytes, but no frame among them: noise, or the wrong line.
                // A full window ends the wait at once, else the bound or the
                // silence after them does.
                if (reply.Full()) {
                    giveUpWriteAll();
                    m_view.ShowMessage(text::ReceiveError);
                    return;
                }
            } else if (reply.Complete()) {
                reply.Take();
            }
            // else a frame, or the rest the exchange expects, is still
            // coming in: read on.
            break;
        case SerialLine::ReadResult::Status::Silence:
            // A short reply has ended, or a frame was cut off: judge what
            // was kept.
            if (reply.Take())
                break;
            // Nothing, or noise and then nothing for the silence limit.
            giveUpWriteAll();
            m_view.ShowMessage(text::NoReply);
            return;
        case SerialLine::ReadResult::Status::Failed:
            // Reported once per run of failures, not once per pass.
            giveUpWriteAll();
            if (!failingSince) {
                m_view.ShowMessage(text::ReceiveError);
                failingSince = Clock::now();
            } else if (Clock::now() - *failingSince >= kSerialSilence) {
                m_view.ShowMessage(text::NoReply);
                return;
            } else {
                // A port that fails at once must not spin the window.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (reply.Full()) {
                m_view.ShowMessage(text::ReceiveError);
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

void Link::DataReceived(int numberBytes, const std::string& fromIp, int port)
{
    // Only the converter's address passes: the one the last request went
    // to, or the LAN dialog's, which after a write of the converter's own
    // address already holds the new one.
    const std::string peer = fromIp + ":" + std::to_string(port);
    if (!frame::FromConverter(fromIp, m_lastDestination, PlainAddress(m_host.LanAddressText()))) {
        m_host.FrameTraced({FrameTrace::Direction::Foreign, Channel::Lan, peer, {},
                            static_cast<std::size_t>(std::max(numberBytes, 0))});
        return;
    }

    std::size_t copied = 0;
    if (numberBytes > static_cast<int>(LinkState::RxRawSize) - 1) {
        // Not taken; its first bytes go to the log all the same.
        std::array<std::uint8_t, LinkState::RxRawSize> head{};
        const qsizetype shown = m_udp.ReadBuffer(head.data(), static_cast<qsizetype>(head.size()));
        m_host.FrameTraced({FrameTrace::Direction::Received, Channel::Lan, peer,
                            std::span<const std::uint8_t>(head).first(static_cast<std::size_t>(std::max<qsizetype>(shown, 0))),
                            static_cast<std::size_t>(numberBytes)});
        m_view.SetStatusText(1, text::DatagramTooLarge);
    } else {
        copied = static_cast<std::size_t>(std::max<qsizetype>(m_udp.ReadBuffer(m_state.RxRaw.data(), numberBytes), 0));
        m_host.FrameTraced({FrameTrace::Direction::Received, Channel::Lan, peer,
                            std::span<const std::uint8_t>(m_state.RxRaw).first(copied),
                            static_cast<std::size_t>(std::max(numberBytes, 0))});
    }
    frame::TakeDatagramInPlace(m_state, copied);
}

}  // namespace tovrel
