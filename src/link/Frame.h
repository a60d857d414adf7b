#pragma once
// The converter's frame protocol: opcodes, parameter letters, the password
// trailer and the two de-framing rules. No length byte, no checksum, no
// escaping: a frame begins with its opcode (0xA0 in every reply) and each
// field ends with 0xFF.

#include <array>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tovrel::frame {

inline constexpr std::uint8_t OpRead = 0xA0;           // read-all; first byte of every reply
inline constexpr std::uint8_t OpWriteVolatile = 0xB0;  // write without storing
inline constexpr std::uint8_t OpStoreNet = 0xBA;       // store G, M, C, S, set-defaults R
inline constexpr std::uint8_t OpStoreSync = 0xBB;      // store T, N, D, Z, password P
inline constexpr std::uint8_t OpStoreAll = 0xBC;       // store the combined LAN write-all

inline constexpr std::uint8_t Filler = 0x30;      // bytes 1 and 2 of every request
inline constexpr std::uint8_t Terminator = 0xFF;  // ends a field and a frame

namespace letter {
inline constexpr std::uint8_t ReadAll = 'A';
inline constexpr std::uint8_t Gateway = 'G';
inline constexpr std::uint8_t Mask = 'M';
inline constexpr std::uint8_t Converter = 'C';
inline constexpr std::uint8_t Server = 'S';
inline constexpr std::uint8_t SecondError = 'T';
inline constexpr std::uint8_t SyncPeriod = 'N';
inline constexpr std::uint8_t DcfTimeout = 'D';
inline constexpr std::uint8_t TimeZone = 'Z';
inline constexpr std::uint8_t SetDefaults = 'R';
inline constexpr std::uint8_t Password = 'P';
inline constexpr std::uint8_t PasswordOk = 'V';       // trailer of a request; accepted in a reply
inline constexpr std::uint8_t PasswordRefused = 'E';  // in a reply, in place of 'V'
}  // namespace letter

inline constexpr std::size_t PasswordChars = 8;
inline constexpr std::size_t TrailerLength = 1 + PasswordChars + 1;  // 'V', 8 characters, 0xFF

// What the converter answers on the serial line, de-framed: a read-all's
// eight frames and a set-defaults' four network frames.
inline constexpr std::size_t SerialReadAllReply = 104;
inline constexpr std::size_t SerialSetDefaultsReply = 68;

inline constexpr std::size_t SerialWindow = 1024;  // bytes DeframeSerial examines
inline constexpr std::size_t DatagramWindow = 98;  // bytes DeframeDatagram examines

// Writes the 10-byte password trailer: 'V', the password's characters padded
// with spaces to 8, 0xFF. Characters past the eighth are not written.
std::array<std::uint8_t, TrailerLength> PasswordTrailer(std::string_view password);

// The password a request carries in its trailer: none on the serial line,
// none for a read-all (reading needs none), else the LAN password.
constexpr std::optional<std::string_view> TrailerPassword(bool lan, bool readAll, std::string_view password)
{
    if (!lan || readAll)
        return std::nullopt;
    return password;
}

// Completes the NUL-terminated request text in `tx`: the terminator 0xFF,
// then, when a password is given, the password trailer, then NUL (not sent).
// Returns the number of bytes to send. A text too long to leave room for its
// envelope is cut short: the request builders never leave one.
std::size_t CompleteFrame(std::span<std::uint8_t> tx, std::optional<std::string_view> trailerPassword);

// Serial rule. Outside a frame every byte but 0xA0 is dropped; 0xA0 opens a
// frame. Inside a frame every byte is kept as it is, 0x00 and 0xA0 included,
// until 0xFF, which is written as 0x00 and closes the frame. Examines exactly
// SerialWindow bytes of `in`; `out` is zero-filled first. Returns the count
// of bytes written.
std::size_t DeframeSerial(std::span<const std::uint8_t, SerialWindow> in,
                          std::span<std::uint8_t, SerialWindow> out);

// Datagram rule. Everything from the first 0xA0 to the end of the window,
// with each 0xFF written as 0x00 (the frame goes on) and each 0x00 dropped.
// This is what lets one datagram carry several fields. Examines exactly
// DatagramWindow bytes of `in`; `out` is zero-filled first. Returns the count.
std::size_t DeframeDatagram(std::span<const std::uint8_t, DatagramWindow> in,
                            std::span<std::uint8_t, DatagramWindow> out);

}  // namespace tovrel::frame
