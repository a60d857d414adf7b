#pragma once
// Dotted-quad IPv4 addresses as the converter shows them: four groups of
// decimal digits, each 0..255, where leading zeros are only padding
// ("192.168.000.060" is 192.168.0.60). The system resolver reads a leading
// zero as octal, which would send to another host, so every place that reads
// an address typed by an operator goes through this first.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrel {

// The address in host byte order, or nothing when `text` (surrounding
// blanks aside) is not four decimal groups of 0..255 joined by dots.
std::optional<std::uint32_t> ParseDottedQuad(std::string_view text);

}  // namespace tovrel
