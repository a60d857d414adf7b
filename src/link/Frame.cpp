#include "link/Frame.h"

#include <algorithm>

namespace tovrel::frame {

std::array<std::uint8_t, TrailerLength> PasswordTrailer(std::string_view password)
{
    std::array<std::uint8_t, TrailerLength> trailer{};
    trailer.fill(' ');
    trailer.front() = letter::PasswordOk;
    const std::size_t n = std::min(password.size(), PasswordChars);
    std::copy_n(password.begin(), n, trailer.begin() + 1);
    trailer.back() = Terminator;
    return trailer;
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
            out[count++] = 0x00;
        } else if (byte != 0x00) {
            out[count++] = byte;
        }
    }
    return count;
}

}  // namespace tovrel::frame
