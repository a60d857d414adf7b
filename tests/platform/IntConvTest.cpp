// The platform's integer conversion, which every numeric field goes through.
#include <gtest/gtest.h>

#include "platform/IntConv.h"

using tovrel::ConversionError;
using tovrel::StrToInt;

TEST(StrToInt, Accepts)
{
    // Leading zeros keep a number decimal, while $, x, X and 0x each switch to hexadecimal, so X10
    // is 16. The last two cases are the exact ends of the 32-bit range.
    const std::vector<std::pair<const char*, std::int32_t>> cases = {
        {"0", 0},         {"60", 60},       {"00060", 60},          {"  -5", -5},  {"+7", 7},
        {"$1F", 31},      {"x1f", 31},      {"X10", 16},            {"0x10", 16},  {"0XfF", 255},
        {"2147483647", 2147483647},         {"-2147483648", INT32_MIN},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(StrToInt(text), value) << text;
}

TEST(StrToInt, RejectsWithTheTextInTheMessage)
{
    // Blanks pass only in front: "  -5" converts, "5 " does not, and a leading tab is refused too.
    for (const char* text : {"", " ", "-", "+", "5 ", "1a", "$", "0x", "2147483648", "-2147483649", "\t5", "٣"}) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value.");
        }
    }
}
