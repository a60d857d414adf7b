#include "emulator/Misbehaviour.h"

#include <algorithm>
#include <array>

#include "link/Frame.h"

namespace tovrel::emulator {

std::vector<std::uint8_t> NoiseBytes(std::size_t n)
{
    // XON/XOFF, NUL, DEL, a stray 0xFF and a few bit patterns: what a line
    // picks up when a cable is plugged in.
    static constexpr std::array<std::uint8_t, 8> pattern = {0x13, 0x11, 0x00, 0x7F, 0x55, 0xAA, 0xFF, 0x01};
    static_assert(std::find(pattern.begin(), pattern.end(), frame::OpRead) == pattern.end());
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = pattern[i % pattern.size()];
    return out;
}

std::optional<std::vector<std::uint8_t>> ShapeReply(std::vector<std::uint8_t> reply, const Misbehaviour& m)
{
    if (reply.empty() || m.silent)
        return std::nullopt;
    if (m.junk)
        reply = NoiseBytes(*m.junk);
    if (m.truncate && reply.size() > *m.truncate)
        reply.resize(*m.truncate);
    if (m.oversize && reply.size() < *m.oversize)
        reply.resize(*m.oversize, frame::Filler);
    if (m.noise > 0) {
        auto noisy = NoiseBytes(m.noise);
        noisy.insert(noisy.end(), reply.begin(), reply.end());
        reply = std::move(noisy);
    }
    return reply;
}

}  // namespace tovrel::emulator
