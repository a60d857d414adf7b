#pragma once
// Value encodings of the write requests. Inputs are the controls' texts in
// wire form (one byte per character, see WireText.h); every value has a fixed
// width for the texts the controls allow, so every request of one command has
// the same length.

#include <array>
#include <string>
#include <string_view>

namespace tovrel::commands {

using AddressGroups = std::array<std::string_view, 4>;

// Four IPv4 groups, each left-padded with '0' to 3 characters, no separators:
// "192","168","0","1" -> "192168000001". Characters are not checked.
std::string EncodeAddressValue(const AddressGroups& groups);

// A sign and two digits: '0' as first character becomes '+', any other first
// character stays; the rest is left-padded with '0' to 3 characters in all:
// "0" -> "+00", "-5" -> "-05", "+7" -> "+07". The empty text (the lists' last
// item) gives "+00", keeping the request at its length.
std::string EncodeSignedValue(std::string_view text);

// Left-padded with '0' to 5 characters; a longer text is kept whole.
std::string EncodeSecondsValue(std::string_view text);

// The dotted address of four groups: leading '0's of each group dropped, a
// group of only '0's (or empty) written as "0": "192","168","000","060" ->
// "192.168.0.60".
std::string FormatDottedAddress(const AddressGroups& groups);
void AppendDottedAddress(std::string& out, const AddressGroups& groups);

}  // namespace tovrel::commands
