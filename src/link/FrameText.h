#pragma once
// Frames as an operator reads them in a log: hex bytes and the printable
// characters beside them, with every password character hidden. Standard
// library only.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tovrel::frame {

// Which bytes are password characters. In a whole frame, exactly the
// eight characters of its trailer (at its end: 0xFF, 'V' or 'E', eight,
// 0xFF) and of a new password (after the letter 'P' at offset 3), and the
// eight after any other 'V', 'E' or 'P' outside them. In anything else, the
// eight after every 'V', 'E' or 'P' byte: every password a frame can carry
// stands right behind one of these letters, so this hides the passwords in
// any frame, cut or shifted, at the price of hiding a few bytes of line
// noise now and then.
std::vector<bool> PasswordMask(std::span<const std::uint8_t> bytes);

// Lower-case hex bytes separated by spaces, a hidden byte as "**".
std::string MaskedHex(std::span<const std::uint8_t> bytes, const std::vector<bool>& hidden);

// One character a byte: printable ASCII as itself, a hidden byte as '*',
// any other byte as '.'.
std::string MaskedAscii(std::span<const std::uint8_t> bytes, const std::vector<bool>& hidden);

}  // namespace tovrel::frame
