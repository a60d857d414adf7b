/*
 * Walks UTF-8 byte by byte, to escape control characters, to find them, or to quote a value cut to
 * a length. Escaping and finding share one test for the two-byte C1 characters, and quoting cuts
 * first and escapes afterwards, so that no escape is split.
 */
#include "platform/TerminalText.h"

namespace tovrel {

namespace {

// In UTF-8, U+0080 to U+009F are 0xC2 followed by the code itself. A 0xC2 that ends the text is
// not one.
bool IsC1Lead(std::string_view s, std::size_t i)
{
    return static_cast<unsigned char>(s[i]) == 0xC2 && i + 1 < s.size() &&
           static_cast<unsigned char>(s[i + 1]) >= 0x80 && static_cast<unsigned char>(s[i + 1]) <= 0x9F;
}

}  // namespace

std::string EscapeControls(std::string_view utf8)
{
    static const char* const hex = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // 0x100 is above any byte value and stands for "not a control character".
        unsigned code = 0x100;
        if (b < 0x20 || b == 0x7F)
            code = b;
        else if (IsC1Lead(utf8, i))
            code = static_cast<unsigned char>(utf8[++i]);
        if (code < 0x100) {
            out += "\\x";
            out += hex[code >> 4];
            out += hex[code & 0xF];
        } else if (b == '\\') {
            out += "\\\\";
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

bool HasControlCharacter(std::string_view utf8)
{
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if ((b < 0x20 && b != '\t') || b == 0x7F || IsC1Lead(utf8, i))
            return true;
    }
    return false;
}

std::string Quoted(std::string_view utf8, std::size_t max)
{
    // A character starts at every byte that does not continue one.
    std::size_t characters = 0;
    std::size_t cut = utf8.size();
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
            continue;
        // Tested where the next character starts, so a text of exactly `max` characters stays
        // whole.
        if (characters == max) {
            cut = i;
            break;
        }
        ++characters;
    }
    std::string out = "\"" + EscapeControls(utf8.substr(0, cut));
    if (cut < utf8.size())
        out += "…";
    return out + "\"";
}

}  // namespace tovrel
