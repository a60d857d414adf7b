#pragma once
// Byte strings for protocol tables: text with embedded specials, e.g.
// Bytes("\xA0" "00T+05\xFF").

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Hex for test messages, with the password bytes masked: the 8 bytes after
// a trailer letter ('V' or 'E' behind a 0xFF) and the 8 after the letter 'P'
// of a password change.
inline std::string Hex(const ByteVec& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    std::size_t masked = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = bytes[i];
        if (!out.empty())
            out.push_back(' ');
        if (masked > 0) {
            out += "**";
            --masked;
        } else {
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 0xF]);
        }
        const bool trailer = (b == 'V' || b == 'E') && i > 0 && bytes[i - 1] == 0xFF;
        const bool newPassword = b == 'P' && i == 3;
        if (masked == 0 && (trailer || newPassword))
            masked = 8;
    }
    return out;
}

// Byte-exact comparison whose failure message shows both sides masked.
inline ::testing::AssertionResult SameBytes(const ByteVec& actual, const ByteVec& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n  actual   [" << actual.size() << "] " << Hex(actual)
                                         << "\n  expected [" << expected.size() << "] " << Hex(expected);
}

}  // namespace tovrel::test
