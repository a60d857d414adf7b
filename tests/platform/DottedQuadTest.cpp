// Addresses typed by an operator: decimal groups, zeros only as padding.
#include <gtest/gtest.h>

#include "platform/DottedQuad.h"

using tovrel::ParseDottedQuad;

TEST(DottedQuad, ReadsEachGroupAsDecimal)
{
    const std::vector<std::pair<const char*, std::uint32_t>> cases = {
        {"192.168.0.60", 0xC0A8003C},    {"192.168.000.060", 0xC0A8003C}, {"127.000.000.001", 0x7F000001},
        {"127.0.0.060", 0x7F00003C},     {" 10.0.0.1 ", 0x0A000001},      {"255.255.255.255", 0xFFFFFFFF},
        {"0.0.0.0", 0},                  {"008.009.010.011", 0x08090A0B},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParseDottedQuad(text), value) << text;
}

TEST(DottedQuad, RefusesWhatIsNotFourDecimalGroups)
{
    // Padding stops at three digits, so 0004 is refused though its value would fit.
    for (const char* text : {"", "1.2.3", "1.2.3.4.5", "256.0.0.1", "1..2.3", "1.2.3.", "0x7f.0.0.1", "1.2.3.4a",
                             "localhost", "1.2.3.0004", "-1.2.3.4", "1 .2.3.4"})
        EXPECT_FALSE(ParseDottedQuad(text).has_value()) << text;
}
