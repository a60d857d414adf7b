#pragma once
// Frames as hex for the log, with password characters hidden.

#include <cstdint>
#include <span>
#include <string>

namespace tovrel::emulator {

// Lower-case hex bytes separated by spaces, the password characters
// (frame::PasswordMask: the eight bytes after every 'V', 'E' or 'P') as "**".
std::string MaskedHex(std::span<const std::uint8_t> bytes);

}  // namespace tovrel::emulator
