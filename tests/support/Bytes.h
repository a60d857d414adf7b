#pragma once
// Byte strings for protocol tables: text with embedded specials, e.g.
// Bytes("\xA0" "00T+05\xFF").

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

inline std::string Hex(const ByteVec& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const auto b : bytes) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

}  // namespace tovrel::test
