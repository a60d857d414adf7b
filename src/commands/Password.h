#pragma once
// The character rule of the converter's password: 0x21..0x7E, printable ASCII
// without the space. The LAN dialog and the password change both replace
// every invalid character by '0' and report each one.

#include <cstddef>
#include <string>

namespace tovrel::commands {

inline constexpr std::size_t PasswordMaxChars = 8;

inline bool IsValidPasswordChar(char32_t c)
{
    return c >= 0x21 && c <= 0x7E;
}

struct CheckedPassword {
    std::string text;           // ASCII, at most PasswordMaxChars characters
    std::size_t replaced = 0;   // characters replaced by '0'
};

// `text` is the edit's text as UTF-32 code points; anything past the eighth
// character is dropped (the edits hold no more).
CheckedPassword CheckPassword(std::u32string_view text);

}  // namespace tovrel::commands
