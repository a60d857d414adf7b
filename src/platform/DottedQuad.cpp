/*
 * Reads the address in a single pass from left to right, shifting each group into the result, and
 * gives up with nullopt at the first character that does not fit.
 */
#include "platform/DottedQuad.h"

namespace tovrel {

std::optional<std::uint32_t> ParseDottedQuad(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);

    std::uint32_t address = 0;
    std::size_t pos = 0;
    for (int group = 0; group < 4; ++group) {
        if (group > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        std::uint32_t value = 0;
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
            // Testing at every digit keeps value small, and the digit count refuses "0060", though
            // 60 is in range.
            if (value > 255 || ++digits > 3)
                return std::nullopt;
            ++pos;
        }
        if (digits == 0)
            return std::nullopt;
        address = (address << 8) | value;
    }
    // Refuses a fifth group or other trailing text.
    if (pos != text.size())
        return std::nullopt;
    return address;
}

}  // namespace tovrel
