#include "commands/Password.h"

#include <algorithm>
#include <cstring>

namespace tovrel::commands {

CheckedPassword CheckPassword(std::u32string_view text)
{
    CheckedPassword result;
    // Characters past PasswordMaxChars are dropped without being counted as replaced.
    for (std::size_t i = 0; i < text.size() && i < PasswordMaxChars; ++i) {
        if (IsValidPasswordChar(text[i])) {
            result.text.push_back(static_cast<char>(text[i]));
        } else {
            result.text.push_back('0');
            ++result.replaced;
        }
    }
    return result;
}

namespace {

// memset called through a volatile pointer: the compiler cannot see what
// it calls, so it cannot drop the store to memory about to be released,
// and the bytes are cleared at memset's speed rather than one at a time.
void* (*volatile const g_clear)(void*, int, std::size_t) = std::memset;

void Clear(void* bytes, std::size_t size)
{
    if (size != 0)
        g_clear(bytes, 0, size);
}

template <class Char>
void WipeChars(std::basic_string<Char>& text)
{
    Clear(text.data(), text.size() * sizeof(Char));
    text.clear();
}

}  // namespace

void Wipe(std::string& text)
{
    WipeChars(text);
}

void Wipe(std::u32string& text)
{
    WipeChars(text);
}

void Wipe(std::span<char> bytes)
{
    Clear(bytes.data(), bytes.size());
}

void Wipe(std::span<std::uint8_t> bytes)
{
    Clear(bytes.data(), bytes.size());
}

PasswordChangeCheck CheckPasswordChange(bool currentKnown, std::u32string_view newText, std::u32string_view confText,
                                        std::array<char, 11>& newPassword)
{
    PasswordChangeCheck result;
    std::fill(newPassword.begin(), newPassword.end(), '\0');
    if (!currentKnown) {
        result.messages.push_back(text::EnterCurrentPassword);
        return result;
    }

    CheckedPassword fresh = CheckPassword(newText);
    // Copies at most 10 of the 11 bytes, so the earlier fill leaves a terminating zero.
    std::copy_n(fresh.text.begin(), std::min(fresh.text.size(), newPassword.size() - 1), newPassword.begin());
    // Adds one message per replaced character; replacements alone do not stop the change.
    result.messages.insert(result.messages.end(), fresh.replaced, text::InvalidPasswordChar);

    const auto refuse = [&](const char* message) {
        result.messages.push_back(message);
        std::fill(newPassword.begin(), newPassword.end(), '\0');
    };
    CheckedPassword confirmation;
    if (fresh.text.empty()) {
        refuse(text::EnterNewPassword);
    } else {
        confirmation = CheckPassword(confText);
        result.messages.insert(result.messages.end(), confirmation.replaced, text::InvalidPasswordChar);
        if (confirmation.text.empty())
            refuse(text::ConfirmNewPassword);
        else if (confirmation.text != fresh.text)
            refuse(text::PasswordsDiffer);
        else
            result.send = true;
    }
    Wipe(fresh.text);
    Wipe(confirmation.text);
    return result;
}

}  // namespace tovrel::commands
