#pragma once
// Ways the emulated converter can be told to misbehave, so that a client's
// error paths can be seen and tested. Pure: standard library only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovrel::emulator {

struct Misbehaviour {
    bool silent = false;                    // never answer
    std::chrono::milliseconds delay{0};     // answer this much later
    bool refusePassword = false;            // answer every UDP write as refused ('E')
    std::size_t noise = 0;                  // this many noise bytes before the reply
    std::optional<std::size_t> truncate{};  // cut the reply to this many bytes
    std::optional<std::size_t> oversize{};  // pad the reply with '0' to this many bytes
    std::optional<std::size_t> junk{};      // send this many bytes, none of them 0xA0, instead
    bool wrongSource = false;               // UDP: answer from 127.0.0.2
    // Take no new value for the setting of this letter (G M C S T N D Z):
    // its single write and a write-all are echoed as if it took, and the
    // old value stays in both copies; a write-all's other settings take.
    std::optional<std::uint8_t> dropField{};
    // Writes are counted from the moment these switches are set (1: the
    // first; a single write, a write-all, set-defaults and a password
    // change count, a read-all does not; a serial write-all is eight).
    // The write numbered dropReplyTo is applied as usual, but its reply is
    // not sent: a reply lost on the way.
    std::optional<std::size_t> dropReplyTo{};
    // From the write numbered silentFrom on, nothing is answered (that
    // write is still applied): a converter that took a write and then went
    // off the network.
    std::optional<std::size_t> silentFrom{};

    bool operator==(const Misbehaviour&) const = default;
};

// `n` bytes of line noise, none of them 0xA0 (so that no frame starts in it).
std::vector<std::uint8_t> NoiseBytes(std::size_t n);

// What to send for the model's reply `reply` under `m`, applied in this
// order: junk replaces the reply, truncate cuts it, oversize pads it,
// noise goes in front. Nothing (nullopt) when the model has no reply or the
// converter is silent. The result may be empty (truncate to 0): over UDP
// that is an empty datagram.
std::optional<std::vector<std::uint8_t>> ShapeReply(std::vector<std::uint8_t> reply, const Misbehaviour& m);

}  // namespace tovrel::emulator
