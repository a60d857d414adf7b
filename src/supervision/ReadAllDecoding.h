#pragma once
// The letter scan of a read-all reply: from the de-framed reply (ReplyCopy)
// to the eight parameters' values, in the order G, M, C, S, T, N, D, Z. The
// window writes them into its fields in that order; a command-line client
// prints them. Standard library only.
//
// Each field is found by the first byte equal to its letter within the
// channel's scan limit (104 bytes on the serial line, 93 on the LAN: the
// 83-byte reply and ten of the zeros behind it). A field whose letter is not
// there is left out of the result.
//   G, M, C, S  the 12 bytes after the letter (taken even where they lie
//               past the limit) as four groups of three characters, each
//               ending early at a NUL; leading zeros stay ("000", "060").
//   T, N, D, Z  the bytes after the letter up to the next NUL, at the latest
//               up to the end of the copy.
// No byte is checked: what a text means is for the caller (ListIndex below
// for T and Z; the period fields run their own clamp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/Channel.h"

namespace tovrel::supervision {

inline constexpr std::size_t kSerialScanLimit = 104;
inline constexpr std::size_t kLanScanLimit = 93;

constexpr std::size_t ScanLimit(Channel channel)
{
    return channel == Channel::Serial ? kSerialScanLimit : kLanScanLimit;
}

// The fields in the order they are decoded.
enum class ReadAllField { Gateway, Mask, Converter, Server, SecondError, SyncPeriod, DcfTimeout, TimeZone };

inline constexpr std::array<ReadAllField, 8> kReadAllOrder = {
    ReadAllField::Gateway,    ReadAllField::Mask,       ReadAllField::Converter,  ReadAllField::Server,
    ReadAllField::SecondError, ReadAllField::SyncPeriod, ReadAllField::DcfTimeout, ReadAllField::TimeZone,
};

std::uint8_t LetterOf(ReadAllField field);
bool IsAddressField(ReadAllField field);

struct ReadAllValue {
    ReadAllField field;
    std::array<std::string, 4> groups;  // G, M, C, S: the four group texts, wire bytes
    std::string text;                   // T, N, D, Z: the text, wire bytes (may be empty)
};

// The values found in `reply` (ReplyCopy, or any byte span: bytes past its
// end read as NUL), in the order of kReadAllOrder, missing fields left out.
// `scanLimit` is clamped to the span.
std::vector<ReadAllValue> ScanReadAllReply(std::span<const std::uint8_t> reply, std::size_t scanLimit);

// The same scan without a copy: each text as a view of the bytes of `reply`
// it is made of (a NUL past the span's end is no byte of it).
struct ReadAllView {
    ReadAllField field;
    std::array<std::string_view, 4> groups;  // G, M, C, S
    std::string_view text;                   // T, N, D, Z
};
struct ReadAllViews {
    std::array<ReadAllView, kReadAllOrder.size()> values;
    std::size_t count = 0;  // the first `count` of `values`, in the order of kReadAllOrder
};
ReadAllViews ScanReadAllReplyViews(std::span<const std::uint8_t> reply, std::size_t scanLimit);

// The period fields hold five characters; the window refuses a longer
// decoded text rather than let its edit cut it (ReadAllValue.text as is).
inline constexpr std::size_t kPeriodMaxChars = 5;

// Items of the two lists: CBSecErr holds "-99".."+99" at 0..198 and an empty
// item at 199; CBTzone "-12".."+12" at 0..24 and an empty item at 25.
inline constexpr int kSecondErrorItems = 200;
inline constexpr int kTimeZoneItems = 26;

// The list item a T or Z text selects: its value (the platform's integer
// conversion: leading blanks, sign, decimal or $/0x hexadecimal) plus 99 for
// T or 12 for Z; -1 (no item selected, the list's text empty) when that lies
// outside the list. Throws ConversionError (platform/IntConv.h) when the
// text is not an integer; an address or period field gives -1.
int ListIndex(ReadAllField field, std::string_view text);

}  // namespace tovrel::supervision
