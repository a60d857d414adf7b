// Text from outside, fit for a terminal: control characters escaped, long
// values cut at a character, never inside one.

#include <gtest/gtest.h>

#include <string>

#include "platform/TerminalText.h"

namespace {

// Rows compare whole strings, quotes included. The input is a std::string, not a C string, because
// one row carries a NUL that would end a C string early; max counts characters, not bytes.
struct QuoteCase {
    const char* legend;
    std::string in;
    std::size_t max;
    std::string out;
};

TEST(terminal_text, QuotedEscapesAndCutsAtACharacter)
{
    const std::string a80(80, 'a');
    // 79 one-byte characters put the first ж in place 80, on bytes 80 and 81, so a cut made by
    // byte count would split it.
    const std::string zh(79, 'x');
    const QuoteCase cases[] = {
        {"plain", "rack-1", 80, "\"rack-1\""},
        {"ESC, BEL, NUL", std::string("a\x1b]0;t\x07" "b\0c", 10), 80, "\"a\\x1b]0;t\\x07b\\x00c\""},
        {"DEL and a C1 control in UTF-8", "x\x7F" "y\xC2\x9B" "z", 80, "\"x\\x7fy\\x9bz\""},
        {"the backslash doubled", "a\\b", 80, "\"a\\\\b\""},
        {"80 characters: whole", a80, 80, "\"" + a80 + "\""},
        {"81 characters: cut", a80 + "b", 80, "\"" + a80 + "…\""},
        {"cut after a two-byte character, not in it", zh + "жж", 80, "\"" + zh + "ж…\""},
        {"Cyrillic counted in characters", "Пароль", 3, "\"Пар…\""},
        {"escaped after the cut: a control counts as one", std::string(3, '\x1b') + "abc", 3, "\"\\x1b\\x1b\\x1b…\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tovrel::Quoted(c.in, c.max), c.out) << c.legend;
}

TEST(terminal_text, ControlCharactersAreTheC0OnesButTabDelAndC1)
{
    // The Cyrillic letters matter as much as the tab: their UTF-8 continuation bytes fall in 0x80
    // to 0x9F, so a check that took single bytes for C1 controls would fail here.
    EXPECT_FALSE(tovrel::HasControlCharacter("lan\t127.0.0.1:80 # Пётр"));
    for (const std::string bad : {std::string(1, '\0'), std::string("\x1b"), std::string("\r"), std::string("\x7f"),
                                  std::string("\xC2\x85"), std::string("\v"), std::string("\n")})
        EXPECT_TRUE(tovrel::HasControlCharacter("a" + bad + "b")) << tovrel::EscapeControls(bad);
}

}  // namespace
