#pragma once
// What the converter accepts as a request, on either channel, and the eight
// parameters it keeps. Pure: standard library only.
//
// A request is: opcode, '0', '0', letter, value, 0xFF. Over UDP every
// writing request is followed by the password trailer ('V', eight
// characters, 0xFF); the read-all request needs none (one is tolerated and
// ignored). Anything that does not match one of the shapes below exactly is
// not a request: the converter does not answer it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/Frame.h"

namespace tovrel::emulator {

enum class Channel { Serial, Udp };

const char* ChannelName(Channel channel);

// The eight parameters in the order of the combined write-all frame.
inline constexpr std::array<std::uint8_t, 8> ParameterLetters = {
    frame::letter::Gateway,     frame::letter::Mask,       frame::letter::Converter,  frame::letter::Server,
    frame::letter::SecondError, frame::letter::SyncPeriod, frame::letter::DcfTimeout, frame::letter::TimeZone,
};

// Width of a parameter's value on the wire: 12 for the four addresses,
// 3 for second error and time zone, 5 for the two periods; 0 otherwise.
std::size_t ValueWidth(std::uint8_t letter);

// Whether the letter is one of the four network parameters (G, M, C, S).
bool IsNetworkLetter(std::uint8_t letter);

// Whether `value` is acceptable for the parameter `letter`:
//   G, M, C, S: 12 digits, four groups of three, each 000..255;
//   T: '+' or '-' and two digits (-99..+99);
//   Z: '+' or '-' and two digits, -12..+12;
//   N, D: five digits, 00060..43200.
bool ValidValue(std::uint8_t letter, std::string_view value);

// Whether `password` can be the converter's password: at most 8
// characters, each 0x21..0x7E (printable ASCII without the space).
// The empty password is valid: it is the converter's state at start.
bool ValidPassword(std::string_view password);

// The eight parameters in wire form (the texts the requests carry).
struct Parameters {
    std::array<std::string, 8> values;  // in ParameterLetters order

    // Precondition: `letter` is one of ParameterLetters.
    const std::string& operator[](std::uint8_t letter) const;
    std::string& operator[](std::uint8_t letter);
    bool operator==(const Parameters&) const = default;
};

// The converter's settings as delivered. Set-defaults restores the four
// network ones (gateway 192.168.0.1, mask 255.255.255.0, converter
// 192.168.0.60, NTP server 162.159.200.1); the synchronisation ones are
// +00 us, 3600 s, 43200 s, +00 h.
Parameters FactoryParameters();

inline constexpr std::size_t MaxSerialRequest = 17;  // a network-parameter write
inline constexpr std::size_t MaxUdpRequest = 93;     // the combined write-all

enum class RequestKind { ReadAll, WriteOne, WriteAll, SetDefaults, ChangePassword };

struct Request {
    RequestKind kind = RequestKind::ReadAll;
    std::uint8_t opcode = 0;
    // WriteOne: one (letter, value); WriteAll: all eight in frame order.
    std::vector<std::pair<std::uint8_t, std::string>> fields;
    // ChangePassword: the new password, its space padding removed.
    std::string newPassword;
    // UDP: the eight password characters of the trailer, as sent.
    std::optional<std::array<std::uint8_t, frame::PasswordChars>> trailerPassword;

    // 0xB0 writes for the current power-on only; 0xBA, 0xBB, 0xBC also store.
    bool Stores() const { return opcode != frame::OpWriteVolatile; }
};

// Whether `byte` can begin a request: 0xA0, 0xB0, 0xBA, 0xBB or 0xBC.
bool IsOpcode(std::uint8_t byte);

// Recognises one whole request as received on `channel` (a datagram, or a
// serial frame up to and including its 0xFF). Returns nothing for anything
// that is not exactly a request:
//   - a wrong length for the letter, bytes 1 and 2 other than '0', or a
//     missing terminator;
//   - an opcode the letter does not take: A with 0xA0 only; G, M, C, S and
//     R with 0xB0 or 0xBA; T, N, D, Z and P with 0xB0 or 0xBB; the combined
//     write-all (UDP only) with 0xB0 or 0xBC;
//   - a value ValidValue refuses, or the write-all's fields out of order;
//   - a new password that is empty, holds a space before its padding, or a
//     byte outside 0x20..0x7E;
//   - over UDP, a writing request without the trailer; over the serial
//     line, any trailer.
std::optional<Request> ParseRequest(Channel channel, std::span<const std::uint8_t> bytes);

}  // namespace tovrel::emulator
