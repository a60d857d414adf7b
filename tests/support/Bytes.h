#pragma once
// Byte strings for protocol tables: text with embedded specials, e.g.
// Bytes("\xA0" "00T+05\xFF").

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/MaskedHex.h"

namespace tovrel::test {

using ByteVec = std::vector<std::uint8_t>;

// From a literal, embedded NULs included (the literal's own NUL is not).
template <std::size_t N>
ByteVec Bytes(const char (&text)[N])
{
    return ByteVec(text, text + N - 1);
}

inline ByteVec Bytes(std::string_view text)
{
    return ByteVec(text.begin(), text.end());
}

inline ByteVec Concat(std::initializer_list<ByteVec> parts)
{
    ByteVec out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Hex for test messages, with the password bytes masked as the emulator's
// log masks them.
inline std::string Hex(std::span<const std::uint8_t> bytes)
{
    return emulator::MaskedHex(bytes);
}

// Byte-exact comparison whose failure message shows both sides masked.
inline ::testing::AssertionResult SameBytes(std::span<const std::uint8_t> actual, std::span<const std::uint8_t> expected)
{
    if (std::equal(actual.begin(), actual.end(), expected.begin(), expected.end()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n  actual   [" << actual.size() << "] " << Hex(actual)
                                         << "\n  expected [" << expected.size() << "] " << Hex(expected);
}

}  // namespace tovrel::test
