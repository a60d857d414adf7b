#pragma once
// The integer conversion that every numeric field of the windows goes
// through: leading spaces, then an optional sign and decimal digits, or a
// `$`, `x` or `0x` prefix (x in either case) and hexadecimal digits. Anything
// else, the empty text and values beyond the signed 32-bit range are
// rejected with ConversionError, whose message names the text.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovrel {

// An error raised by the platform layer that ends the handler it arises in;
// the handler's top shows its text in the exception display.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ConversionError : public PlatformError {
public:
    explicit ConversionError(std::string_view text);
};

// `text` is UTF-8; only ASCII characters can form a number.
std::int32_t StrToInt(std::string_view text);

}  // namespace tovrel
