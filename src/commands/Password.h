#pragma once
// The character rule of the converter's password: 0x21..0x7E, printable ASCII
// without the space. The LAN dialog and the password change both replace
// every invalid character by '0' and report each one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

namespace text {
inline constexpr const char* InvalidPasswordChar =
    "Ошибка: допустимы только цифровые,\n        буквенные и знаковые символы.";
inline constexpr const char* EnterCurrentPassword = "Ошибка: введите действующий пароль!";
inline constexpr const char* EnterNewPassword = "Введите новый пароль!";
inline constexpr const char* ConfirmNewPassword = "Ошибка: подтвердите новый пароль!";
inline constexpr const char* PasswordsDiffer = "Ошибка: пароли не совпадают!";
inline constexpr const char* ReadOnlyWithoutPassword =
    "\t\t\tВНИМАНИЕ!\n\nБез пароля будет доступна только операция чтения.";
}  // namespace text

// The checks of a password change, in the order the operator meets them:
// a current password must be known; the new password and its confirmation
// are checked by the character rule (every invalid character replaced by
// '0' in the copy, one message per character, the edits unchanged); neither
// may be empty; they must agree byte for byte.
struct PasswordChangeCheck {
    std::vector<const char*> messages;  // the boxes to show, in order (UTF-8)
    bool send = false;                  // all checks passed: send the change with `newPassword`
};

// `newPassword` (LinkState::NewPassword) is wiped, then receives the checked
// new password once the current one is known, and is wiped again when the
// change is refused. The confirmation copy never outlives the call.
PasswordChangeCheck CheckPasswordChange(bool currentKnown, std::u32string_view newText, std::u32string_view confText,
                                        std::array<char, 11>& newPassword);

// Overwrites every character of `text` before it is released (the strings
// are left empty; a buffer keeps its size, all of it zero). The one wipe of
// passwords for the window, the sequences and tovrelctl alike.
void Wipe(std::string& text);
void Wipe(std::u32string& text);
// Overwrites a buffer a password passed through (a frame, a reply that
// echoes one, a read buffer).
void Wipe(std::span<char> bytes);
void Wipe(std::span<std::uint8_t> bytes);

// Wipes `text` when the scope it guards is left, however it is left.
template <class Text>
class WipeOnExit {
public:
    explicit WipeOnExit(Text& text) : m_text(text) {}
    ~WipeOnExit() { Wipe(m_text); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    Text& m_text;
};

}  // namespace tovrel::commands
