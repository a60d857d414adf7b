#include "emulator/MaskedHex.h"

#include <algorithm>

#include "link/Frame.h"

namespace tovrel::emulator {

std::string MaskedHex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    std::size_t maskedUntil = 0;  // bytes before this index are hidden
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        if (!out.empty())
            out += ' ';
        if (i < maskedUntil) {
            out += "**";
        } else {
            out += digits[b >> 4];
            out += digits[b & 0x0F];
        }
        // A letter inside a hidden run may itself be a password character;
        // extending the run then hides more, never less.
        if (b == frame::letter::PasswordOk || b == frame::letter::PasswordRefused || b == frame::letter::Password)
            maskedUntil = std::max(maskedUntil, i + 1 + frame::PasswordChars);
    }
    return out;
}

}  // namespace tovrel::emulator
