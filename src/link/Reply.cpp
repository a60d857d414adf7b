/*
 * Turns the bytes collected in RxRaw into ReplyLength, ReplyReceived and, while ReadDecodePending
 * is set, ReplyCopy. A serial wait reads into Next(), reports each count to Took() and ends with
 * Take(); a datagram passes through in one call. Both paths work on the caller's LinkState, so
 * RxRaw must stay untouched between serial reads.
 */
#include "link/Reply.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tovrel::frame {

std::size_t ExpectedSerialReply(const LinkState& s, std::size_t lastFrameLength)
{
    // The first flag set decides: a write-all with TxTotal 24 and a last frame of 8 expects 32,
    // whatever else is pending.
    if (s.WriteAllActive)
        return s.TxTotal + lastFrameLength;
    if (s.ReadStatusPending)
        return SerialReadAllReply;
    if (s.SetDefaultsActive)
        return SerialSetDefaultsReply;
    return lastFrameLength;
}

std::chrono::milliseconds ShortReplyQuiet(std::uint32_t readIntervalTimeout)
{
    // An interval of 20 ms yields 150 ms, one of 100 ms yields 200 ms.
    return std::max(kShortReplyQuiet, 2 * std::chrono::milliseconds(readIntervalTimeout));
}

void SerialReply::Took(std::size_t count)
{
    m_received += std::min(count, Room());
    // The serial rule over the bytes received only: outside a frame every
    // byte but 0xA0 is dropped, inside one every byte is kept until 0xFF.
    m_kept = 0;
    m_open = false;
    // Rescanning from the start counts a frame split between reads correctly: A0 01 FF 33 A0 02
    // keeps 5 bytes and stays open.
    for (const std::uint8_t b : std::span(m_state.RxRaw).first(m_received)) {
        if (!m_open) {
            if (b == OpRead) {
                m_open = true;
                ++m_kept;
            }
        } else {
            ++m_kept;
            if (b == Terminator)
                m_open = false;
        }
    }
}

std::size_t SerialReply::Want() const
{
    // The comparison also keeps the unsigned subtraction from wrapping.
    return m_kept < m_expected ? std::min(Room(), m_expected - m_kept) : Room();
}

bool SerialReply::Take()
{
    if (m_kept == 0)
        return false;
    m_state.ReplyLength = static_cast<std::uint32_t>(m_kept);
    m_state.ReplyReceived = 1;
    if (m_state.ReadDecodePending) {
        std::array<std::uint8_t, SerialWindow> out{};
        DeframeSerial(std::span<const std::uint8_t, SerialWindow>(m_state.RxRaw.data(), SerialWindow), out);
        std::copy(out.begin(), out.end(), m_state.ReplyCopy.begin());
    }
    return true;
}

bool TakeDatagramInPlace(LinkState& s, std::size_t copied)
{
    if (copied > 0)
        s.ReplyReceived = 1;
    if (!s.ReplyReceived)
        return false;
    std::array<std::uint8_t, DatagramWindow> out{};
    const std::size_t count =
        DeframeDatagram(std::span<const std::uint8_t, DatagramWindow>(s.RxRaw.data(), DatagramWindow), out);
    // ReplyReceived stays set here, while ReplyLength keeps its former value.
    if (count < 1)
        return false;
    s.ReplyLength = static_cast<std::uint32_t>(count);
    if (s.ReadDecodePending)
        std::copy(out.begin(), out.end(), s.ReplyCopy.begin());
    return true;
}

bool TakeDatagram(LinkState& s, std::span<const std::uint8_t> bytes, std::size_t fullSize)
{
    std::size_t copied = 0;
    // Tests the whole length, since `bytes` may hold only part of the datagram.
    if (fullSize <= LinkState::RxRawSize - 1) {
        copied = std::min(bytes.size(), LinkState::RxRawSize - 1);
        std::copy_n(bytes.begin(), copied, s.RxRaw.begin());
    }
    return TakeDatagramInPlace(s, copied);
}

}  // namespace tovrel::frame
