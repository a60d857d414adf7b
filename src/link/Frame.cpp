/*
 * Builds requests in place in the caller's buffer and turns received bytes into zero-ended fields.
 * CompleteFrame adds the output of PasswordTrailer only when given a password. The two de-framers
 * keep no state between calls, so a reply that arrives in pieces must be gathered before either
 * sees it.
 */
#include "link/Frame.h"

#include <algorithm>

namespace tovrel::frame {

std::array<std::uint8_t, TrailerLength> PasswordTrailer(std::string_view password)
{
    std::array<std::uint8_t, TrailerLength> trailer{};
    // Spaces go in first, so a short password is already padded: "abc" leaves five of them before
    // the 0xFF.
    trailer.fill(' ');
    trailer.front() = letter::PasswordOk;
    const std::size_t n = std::min(password.size(), PasswordChars);
    std::copy_n(password.begin(), n, trailer.begin() + 1);
    trailer.back() = Terminator;
    return trailer;
}

std::size_t CompleteFrame(std::span<std::uint8_t> tx, std::optional<std::string_view> trailerPassword)
{
    constexpr std::size_t envelope = 1 + TrailerLength + 1;
    if (tx.size() < envelope)
        return 0;
    // Room for the trailer is reserved even without a password. In a 64-byte buffer the text gets
    // at most 52 bytes, and the final NUL lands at index 63 at the latest.
    const std::size_t limit = tx.size() - envelope;
    std::size_t end = static_cast<std::size_t>(std::find(tx.begin(), tx.begin() + limit, 0) - tx.begin());
    tx[end++] = Terminator;
    if (trailerPassword) {
        const auto trailer = PasswordTrailer(*trailerPassword);
        std::copy(trailer.begin(), trailer.end(), tx.begin() + end);
        end += trailer.size();
    }
    tx[end] = 0x00;
    return end;
}

std::size_t DeframeSerial(std::span<const std::uint8_t, SerialWindow> in,
                          std::span<std::uint8_t, SerialWindow> out)
{
    std::fill(out.begin(), out.end(), 0);
    std::size_t count = 0;
    bool inFrame = false;
    for (const std::uint8_t byte : in) {
        if (!inFrame) {
            if (byte == OpRead) {
                out[count++] = byte;
                inFrame = true;
            }
        } else if (byte == Terminator) {
            out[count++] = 0x00;
            inFrame = false;
        } else {
            // An unclosed frame also counts the zeros behind it.
            out[count++] = byte;
        }
    }
    return count;
}

std::size_t DeframeDatagram(std::span<const std::uint8_t, DatagramWindow> in,
                            std::span<std::uint8_t, DatagramWindow> out)
{
    std::fill(out.begin(), out.end(), 0);
    std::size_t count = 0;
    bool inFrame = false;
    for (const std::uint8_t byte : in) {
        if (!inFrame) {
            if (byte == OpRead) {
                out[count++] = byte;
                inFrame = true;
            }
        } else if (byte == Terminator) {
            // A0 41 00 FF 42 becomes A0 41 00 42, count 4.
            out[count++] = 0x00;
        } else if (byte != 0x00) {
            out[count++] = byte;
        }
    }
    return count;
}

}  // namespace tovrel::frame
