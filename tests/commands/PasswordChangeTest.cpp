// The checks of a password change as one table: the boxes in order, whether
// the change is sent, and what the new password's copy holds afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/Password.h"

using namespace tovrel::commands;

TEST(PasswordChange, ChecksInOrder)
{
    const std::string invalid = text::InvalidPasswordChar;
    struct Case {
        const char* legend;
        bool currentKnown;
        std::u32string fresh, confirmation;
        std::vector<std::string> messages;
        bool send;
        const char* copy;  // NewPassword afterwards
    };
    const std::vector<Case> cases = {
        {"no current password", false, U"abc", U"abc", {text::EnterCurrentPassword}, false, ""},
        {"three characters", true, U"abc", U"abc", {}, true, "abc"},
        {"eight characters", true, U"12345678", U"12345678", {}, true, "12345678"},
        {"a space in both", true, U"a b", U"a b", {invalid, invalid}, true, "a0b"},
        {"Cyrillic and a tab", true, U"Ж\tx", U"00x", {invalid, invalid}, true, "00x"},
        {"empty new password", true, U"", U"abc", {text::EnterNewPassword}, false, ""},
        {"empty confirmation", true, U"abc", U"", {text::ConfirmNewPassword}, false, ""},
        {"case differs", true, U"abC", U"abc", {text::PasswordsDiffer}, false, ""},
        {"length differs", true, U"abc", U"abcd", {text::PasswordsDiffer}, false, ""},
        {"invalid in the confirmation only", true, U"a0", U"a ", {invalid}, true, "a0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        std::array<char, 11> copy;
        copy.fill('#');  // a longer old text must not survive
        const PasswordChangeCheck check = CheckPasswordChange(c.currentKnown, c.fresh, c.confirmation, copy);
        std::vector<std::string> messages(check.messages.begin(), check.messages.end());
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(check.send, c.send);
        EXPECT_STREQ(copy.data(), c.copy);
        for (std::size_t i = std::strlen(c.copy); i < copy.size(); ++i)
            EXPECT_EQ(copy[i], '\0') << i;
    }
}

namespace {

// Whether the `count` characters at `p` (a string's buffer, which clear()
// keeps) are all zero.
template <class Char>
bool AllZero(const Char* p, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (p[i] != Char{})
            return false;
    return true;
}

// Wipes `text` by the way named, then tells whether every character it held
// was overwritten and the text left empty.
template <class Text>
bool WipedBy(const char* way, Text text)
{
    const auto* buffer = text.data();
    const std::size_t count = text.size();
    if (std::string(way) == "Wipe") {
        Wipe(text);
    } else if (std::string(way) == "scope left") {
        const WipeOnExit wipe(text);
    } else {
        try {
            const WipeOnExit wipe(text);
            throw std::runtime_error("left by an error");
        } catch (const std::runtime_error&) {
        }
    }
    return text.empty() && text.data() == buffer && AllZero(buffer, count);
}

}  // namespace

TEST(PasswordChange, CopiesAreOverwrittenBeforeRelease)
{
    // Both kinds of copy: the bytes of a request's value, and an edit's text
    // as code points; short enough to sit inside the string and long enough
    // to need memory of its own.
    for (const char* way : {"Wipe", "scope left", "scope left by an error"}) {
        SCOPED_TRACE(way);
        EXPECT_TRUE(WipedBy(way, std::string("pw1     ")));
        EXPECT_TRUE(WipedBy(way, std::string("a-much-longer-secret-text")));
        EXPECT_TRUE(WipedBy(way, std::u32string(U"pw")));
        EXPECT_TRUE(WipedBy(way, std::u32string(U"new-pw12")));
    }
}

TEST(PasswordChange, ABufferIsOverwrittenWholeAndNothingBesideIt)
{
    // A frame, an echo, a read buffer: every byte of the span, of any
    // length (none, one, a LinkState's largest), and not one byte beyond.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{83}, std::size_t{1024}}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size + 2, 0x5A);
        Wipe(std::span<std::uint8_t>(bytes.data() + 1, size));
        std::vector<char> chars(size + 2, 'p');
        Wipe(std::span<char>(chars.data() + 1, size));
        EXPECT_EQ(bytes.front(), 0x5A);
        EXPECT_EQ(bytes.back(), 0x5A);
        EXPECT_TRUE(AllZero(bytes.data() + 1, size));
        EXPECT_EQ(chars.front(), 'p');
        EXPECT_EQ(chars.back(), 'p');
        EXPECT_TRUE(AllZero(chars.data() + 1, size));
    }
}
