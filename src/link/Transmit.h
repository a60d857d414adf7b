#pragma once
// What the transmitter does with a request, for both faces (the window's
// link and tovrelctl's target links): the frame completed in TxFrame, the
// serial write-all's frame accounting, and which sender's datagram is the
// converter's. Pure, standard library only.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/Channel.h"
#include "link/LinkState.h"

namespace tovrel::frame {

inline constexpr std::uint32_t kWriteAllFrames = 8;

// Completes the request text in TxFrame: 0xFF, and on the LAN the password
// trailer ('V', the LAN password, 0xFF) on everything but a read-all.
// Returns the number of bytes to send.
std::size_t CompleteRequest(LinkState& state, Channel channel);

// A serial frame of `length` bytes has left. One of the first seven frames
// of a write-all is accounted in TxTotal and FramesLeft and awaits nothing
// (false); any other frame's reply is to be awaited now (true).
bool AccountSerialFrame(LinkState& state, std::size_t length);

// A new serial exchange begins with no leftovers on the line, except inside
// a write-all after its first frame: the echoes of its earlier frames are
// kept for the one wait after the last.
bool KeepsEarlierEchoes(const LinkState& state);

// The reply side of an exchange begins afresh: no frame in flight, no reply,
// the receive buffer empty.
void BeginReply(LinkState& state);

// Whether a datagram from `from` is the converter's: it comes from where the
// last request went, or from the address now shown for the converter, which
// after a write of the converter's own address already is the new one.
// Nothing is the converter's before the first request. Addresses in their
// plain dotted form.
bool FromConverter(std::string_view from, std::string_view lastDestination, std::string_view shownAddress);

}  // namespace tovrel::frame
