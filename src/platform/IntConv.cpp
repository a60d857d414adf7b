/*
 * Converts typed text to a number in one pass: StrToInt skips leading spaces, takes the base or
 * the sign from the prefix, then adds up digits that DigitValue checks against that base. Whatever
 * does not fit throws ConversionError with the whole text.
 */
#include "platform/IntConv.h"

#include <limits>

namespace tovrel {

ConversionError::ConversionError(std::string_view text)
    : PlatformError("'" + std::string(text) + "' is not a valid integer value.")
{
}

namespace {

int DigitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

}  // namespace

std::int32_t StrToInt(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;

    int base = 10;
    bool negative = false;
    // Prefix and sign exclude each other: in "-$10" the '$' is left for DigitValue, which refuses
    // it.
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    // Catches the empty text, spaces alone and a bare prefix such as "$" or "-".
    if (i == text.size())
        throw ConversionError(text);

    // Accumulate the magnitude in 64 bits; the limit is that of a signed
    // 32-bit value (one more for a negative one).
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i], base);
        if (d < 0)
            throw ConversionError(text);
        value = value * base + d;
        // Hexadecimal obeys the same limit: "$80000000" is 2147483648 and is refused, not wrapped
        // to a negative number.
        if (value > limit)
            throw ConversionError(text);
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace tovrel
