#include "link/FrameText.h"

#include <algorithm>

#include "link/Frame.h"

namespace tovrel::frame {

namespace {

bool IsPasswordLetter(std::uint8_t b)
{
    return b == letter::PasswordOk || b == letter::PasswordRefused || b == letter::Password;
}

}  // namespace

std::vector<bool> PasswordMask(std::span<const std::uint8_t> bytes)
{
    const std::size_t n = bytes.size();
    std::vector<bool> hidden(n, false);
    const auto hide = [&](std::size_t from) {
        for (std::size_t i = from; i < std::min(n, from + PasswordChars); ++i)
            hidden[i] = true;
    };
    // A whole frame: its password fields are where the format puts them, a
    // trailer ('V' or 'E', eight characters, 0xFF) right after a field's
    // 0xFF at the end, a new password right after the letter 'P'. Then
    // exactly those eight characters are hidden, whatever they are.
    const bool trailer = n >= 1 + TrailerLength && bytes[n - 1] == Terminator &&
                         (bytes[n - TrailerLength] == letter::PasswordOk ||
                          bytes[n - TrailerLength] == letter::PasswordRefused) &&
                         bytes[n - TrailerLength - 1] == Terminator;
    const bool newPassword = n >= 5 + PasswordChars && bytes[3] == letter::Password && bytes[4 + PasswordChars] == Terminator;
    if (trailer || newPassword) {
        if (trailer)
            hide(n - TrailerLength + 1);
        if (newPassword)
            hide(4);
        for (std::size_t i = 0; i < n; ++i)
            if (!hidden[i] && IsPasswordLetter(bytes[i]))
                hide(i + 1);
        return hidden;
    }
    // Anything else (a cut or shifted frame, noise): a letter inside a
    // hidden run may itself be a password character; extending the run then
    // hides more, never less.
    std::size_t hiddenUntil = 0;  // bytes before this index are hidden
    for (std::size_t i = 0; i < n; ++i) {
        if (i < hiddenUntil)
            hidden[i] = true;
        if (IsPasswordLetter(bytes[i]))
            hiddenUntil = std::max(hiddenUntil, i + 1 + PasswordChars);
    }
    return hidden;
}

std::string MaskedHex(std::span<const std::uint8_t> bytes, const std::vector<bool>& hidden)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += ' ';
        if (i < hidden.size() && hidden[i]) {
            out += "**";
        } else {
            out += digits[bytes[i] >> 4];
            out += digits[bytes[i] & 0x0F];
        }
    }
    return out;
}

std::string MaskedAscii(std::span<const std::uint8_t> bytes, const std::vector<bool>& hidden)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        if (i < hidden.size() && hidden[i])
            out += '*';
        else
            out += (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
    }
    return out;
}

}  // namespace tovrel::frame
