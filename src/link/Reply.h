#pragma once
// The one reply assembler: what a serial wait has read, or a datagram that
// passed the sender check, made into the reply the evaluation judges
// (ReplyReceived, ReplyLength, and for a read-all ReplyCopy). Pure: the
// window's link and tovrelctl's engine feed it the bytes they took in and
// differ only in how they wait for them (one exchange at a time with the
// window's timers, or many exchanges multiplexed over one socket).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/Frame.h"
#include "link/LinkState.h"

namespace tovrel::frame {

// What a serial exchange expects back, de-framed: a write-all the echoes of
// all its frames (the first ones accounted in TxTotal, the last one
// `lastFrameLength` long), a read-all its eight frames, a set-defaults its
// four, any other write its echo.
std::size_t ExpectedSerialReply(const LinkState& state, std::size_t lastFrameLength);

inline constexpr std::chrono::milliseconds kShortReplyQuiet{150};

// How long the line may stay quiet after a closed frame that leaves the
// reply short before the wait judges what it has: long enough for eight
// frames sent 5 ms apart, and twice the port's inter-byte time-out, since a
// USB adapter delivers the frames of one reply in chunks that may lie
// further apart than that.
std::chrono::milliseconds ShortReplyQuiet(std::uint32_t readIntervalTimeout);

// A serial reply as it comes in: the raw bytes go one after another into
// RxRaw, and after each read Took() looks at what they make.
class SerialReply {
public:
    SerialReply(LinkState& state, std::size_t expected) : m_state(state), m_expected(expected) {}

    // `count` more bytes were read into RxRaw behind those received before
    // (cut to the room left). Re-de-frames what has come.
    void Took(std::size_t count);

    std::size_t Received() const { return m_received; }
    // De-framed bytes of what has come: the closed frames, and of a frame
    // still open the bytes that came (never the zero fill behind them).
    std::size_t Kept() const { return m_kept; }
    // The last byte received is inside a frame.
    bool Open() const { return m_open; }
    bool Full() const { return m_received >= m_state.RxRaw.size(); }
    std::size_t Room() const { return m_state.RxRaw.size() - m_received; }

    // The reply is complete: as many bytes kept as expected and its last
    // frame closed, or the window full with a frame in it. An open frame is
    // never judged half-received while its rest may still come.
    bool Complete() const { return m_kept > 0 && (Full() || (m_kept >= m_expected && !m_open)); }
    // A closed frame that leaves the reply short: the rest is awaited for
    // the short quiet time only.
    bool Collecting() const { return m_kept >= 1 && !m_open; }
    // How many bytes the next read asks for: no more than the reply still
    // lacks, so that the read ends as its last byte comes instead of after
    // the line's quiet time; a reply longer than expected is read until the
    // line goes quiet.
    std::size_t Want() const;
    // Where the next read goes.
    std::span<std::uint8_t> Next() { return std::span(m_state.RxRaw).subspan(m_received, Want()); }

    // Judges what was kept as the reply: ReplyLength, ReplyReceived, and for
    // a read-all ReplyCopy (the window de-framed whole). False, and nothing
    // set, when no frame came.
    bool Take();

private:
    LinkState& m_state;
    std::size_t m_expected;
    std::size_t m_received = 0;
    std::size_t m_kept = 0;
    bool m_open = false;
};

// A datagram that passed the sender check, `size` bytes of it in `bytes`,
// `fullSize` its whole length: stored in RxRaw when it fits (a datagram of
// RxRawSize bytes or more is no reply and is not taken), then, once any
// reply has come, RxRaw de-framed into ReplyLength (and for a read-all
// ReplyCopy). Returns whether the exchange now has a reply with a frame in
// it: one datagram is one whole reply.
bool TakeDatagram(LinkState& state, std::span<const std::uint8_t> bytes, std::size_t fullSize);

// The same for a datagram already read into RxRaw (`copied` bytes of it).
bool TakeDatagramInPlace(LinkState& state, std::size_t copied);

}  // namespace tovrel::frame
