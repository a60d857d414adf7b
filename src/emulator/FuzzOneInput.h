#pragma once
// One fuzz input through the emulator's parsers and model, checking the
// properties that must hold for any bytes (aborts when one does not).
// Shared by the libFuzzer target and the corpus test.

#include <cstddef>
#include <cstdint>

namespace tovrel::emulator {

// Byte 0 picks the path: 0 one datagram, 1 one serial frame, 2 the serial
// stream in chunks of (byte 1 % 7 + 1) bytes. The rest is the input.
void FuzzOneInput(const std::uint8_t* data, std::size_t size);

}  // namespace tovrel::emulator
