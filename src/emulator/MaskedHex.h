#pragma once
// Frames as hex for the log, with password characters hidden.

#include <cstdint>
#include <span>
#include <string>

namespace tovrel::emulator {

// Lower-case hex bytes separated by spaces. The eight bytes after every
// 'V', 'E' or 'P' byte are written as "**". Every password a frame can
// carry stands right behind one of these letters (the trailer's 'V' or
// 'E', a password change's 'P'), and no other field of a frame holds them,
// so this hides the passwords in any frame, cut or shifted, at the price of
// hiding a few bytes of line noise now and then.
std::string MaskedHex(std::span<const std::uint8_t> bytes);

}  // namespace tovrel::emulator
