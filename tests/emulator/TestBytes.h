#pragma once
// Byte strings for the emulator's tables, and a comparison that never
// prints a password.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/Bytes.h"

namespace tovrel::emulator::test {

using Bytes = std::vector<std::uint8_t>;

// The tables spell frames as strings; these name the bytes that are not
// printable (a "\xFF" literal would swallow a following hex digit).
inline const std::string A0 = "\xA0";
inline const std::string B0 = "\xB0";
inline const std::string BA = "\xBA";
inline const std::string BB = "\xBB";
inline const std::string BC = "\xBC";
inline const std::string FF = "\xFF";
inline const std::string Spaces8 = "        ";

inline Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Frames hold passwords: on a mismatch both sides are shown masked.
using tovrel::test::SameBytes;

}  // namespace tovrel::emulator::test
