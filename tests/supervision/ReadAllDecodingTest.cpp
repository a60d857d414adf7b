// The read-all letter scan as one table over both reply layouts.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "platform/IntConv.h"
#include "support/Bytes.h"
#include "supervision/ReadAllDecoding.h"

using namespace tovrel;
using namespace tovrel::supervision;
using tovrel::test::ByteVec;

namespace {

using Fields = std::map<char, std::string>;  // letter -> value text as it stands after the letter

// A reply as the receiver leaves it in ReplyCopy: de-framed (0xFF -> NUL),
// the rest of the 1024 bytes zero. Serial: one frame per field; LAN: one
// frame, fields one after another.
std::array<std::uint8_t, 1024> Copy(Channel channel, const std::vector<std::pair<char, std::string>>& fields)
{
    std::array<std::uint8_t, 1024> copy{};
    std::size_t at = 0;
    const auto put = [&](std::string_view bytes) {
        for (const char c : bytes)
            copy.at(at++) = static_cast<std::uint8_t>(c);
    };
    if (channel == Channel::Lan)
        put("\xA0" "00");
    for (const auto& [letter, value] : fields) {
        if (channel == Channel::Serial)
            put("\xA0" "00");
        put(std::string(1, letter));
        put(value);
        put(std::string(1, '\0'));
    }
    return copy;
}

const std::vector<std::pair<char, std::string>> kComplete = {
    {'G', "192168000001"}, {'M', "255255255000"}, {'C', "192168000060"}, {'S', "129006015028"},
    {'T', "-05"},          {'N', "03600"},        {'D', "43200"},        {'Z', "+03"},
};

std::vector<std::pair<char, std::string>> Without(char letter)
{
    auto fields = kComplete;
    std::erase_if(fields, [&](const auto& f) { return f.first == letter; });
    return fields;
}

std::vector<std::pair<char, std::string>> With(char letter, std::string value)
{
    auto fields = kComplete;
    for (auto& f : fields)
        if (f.first == letter)
            f.second = std::move(value);
    return fields;
}

// What the scan gave, per letter: addresses as "g1|g2|g3|g4", texts as is.
Fields Scanned(const std::array<std::uint8_t, 1024>& copy, Channel channel)
{
    Fields out;
    for (const auto& v : ScanReadAllReply(copy, ScanLimit(channel))) {
        const char letter = static_cast<char>(LetterOf(v.field));
        out[letter] = IsAddressField(v.field) ? v.groups[0] + "|" + v.groups[1] + "|" + v.groups[2] + "|" + v.groups[3]
                                              : v.text;
    }
    return out;
}

const Fields kCompleteScanned = {
    {'G', "192|168|000|001"}, {'M', "255|255|255|000"}, {'C', "192|168|000|060"}, {'S', "129|006|015|028"},
    {'T', "-05"},             {'N', "03600"},           {'D', "43200"},           {'Z', "+03"},
};

Fields Except(Fields f, std::initializer_list<std::pair<const char, std::string>> changes, std::string_view drop = {})
{
    for (const auto& [k, v] : changes)
        f[k] = v;
    for (const char k : drop)
        f.erase(k);
    return f;
}

}  // namespace

TEST(ReadAllDecoding, LetterScanOverBothLayouts)
{
    struct Case {
        const char* legend;
        std::vector<std::pair<char, std::string>> fields;
        Fields expected;
    };
    const std::vector<Case> cases = {
        {"complete reply", kComplete, kCompleteScanned},
        {"no S field", Without('S'), Except(kCompleteScanned, {}, "S")},
        {"T followed at once by NUL", With('T', ""), Except(kCompleteScanned, {{'T', ""}})},
        {"Z +12", With('Z', "+12"), Except(kCompleteScanned, {{'Z', "+12"}})},
        {"Z -12", With('Z', "-12"), Except(kCompleteScanned, {{'Z', "-12"}})},
        {"Z +13", With('Z', "+13"), Except(kCompleteScanned, {{'Z', "+13"}})},
        {"N 00030", With('N', "00030"), Except(kCompleteScanned, {{'N', "00030"}})},
        {"N longer than five", With('N', "0003600"), Except(kCompleteScanned, {{'N', "0003600"}})},
        {"group with an early NUL", With('G', std::string("19\0" "168000001", 12)),
         Except(kCompleteScanned, {{'G', "19|168|000|001"}})},
        {"only the first four frames", {kComplete.begin(), kComplete.begin() + 4},
         Except(kCompleteScanned, {}, "TNDZ")},
    };
    for (const Channel channel : {Channel::Serial, Channel::Lan}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.legend) + (channel == Channel::Serial ? " (serial)" : " (LAN)"));
            EXPECT_EQ(Scanned(Copy(channel, c.fields), channel), c.expected);
        }
    }
}

TEST(ReadAllDecoding, ScanLimitAndPositions)
{
    // The complete layouts are exactly 104 and 83 bytes long; the LAN's ten
    // zero bytes inside its 93-byte limit change nothing.
    auto serial = Copy(Channel::Serial, kComplete);
    auto lan = Copy(Channel::Lan, kComplete);
    EXPECT_EQ(serial[103], 0);
    EXPECT_EQ(serial[99], 'Z');
    EXPECT_EQ(lan[78], 'Z');
    for (std::size_t i = 83; i < 93; ++i)
        EXPECT_EQ(lan[i], 0);

    // A letter past the limit is not found; one just inside is, and its 12
    // address bytes are taken past the limit.
    std::array<std::uint8_t, 1024> copy{};
    copy[93] = 'Z';
    copy[94] = '+';
    copy[95] = '1';
    EXPECT_EQ(Scanned(copy, Channel::Lan), Fields{});
    EXPECT_EQ(Scanned(copy, Channel::Serial), (Fields{{'Z', "+1"}}));
    copy = {};
    copy[92] = 'G';
    for (std::size_t i = 0; i < 12; ++i)
        copy[93 + i] = static_cast<std::uint8_t>('1' + i % 9);
    EXPECT_EQ(Scanned(copy, Channel::Lan), (Fields{{'G', "123|456|789|123"}}));

    // The first byte equal to a letter wins, wherever it stands: a 'T' inside
    // the gateway's digits would be taken for the second error.
    copy = Copy(Channel::Lan, With('G', "1T2168000001"));
    EXPECT_EQ(Scanned(copy, Channel::Lan).at('T'), "2168000001");

    // A text runs to the end of the copy at the latest.
    std::array<std::uint8_t, 8> small{'N', '1', '2', '3', '4', '5', '6', '7'};
    const auto values = ScanReadAllReply(small, kSerialScanLimit);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].text, "1234567");
    std::array<std::uint8_t, 3> shortAddress{'C', '1', '2'};
    const auto address = ScanReadAllReply(shortAddress, kLanScanLimit);
    ASSERT_EQ(address.size(), 1u);
    EXPECT_EQ(address[0].groups, (std::array<std::string, 4>{"12", "", "", ""}));
}

TEST(ReadAllDecoding, ListIndexOfSignedTexts)
{
    struct Case {
        ReadAllField field;
        const char* text;
        int index;  // -1: no item
    };
    const std::vector<Case> cases = {
        {ReadAllField::SecondError, "-05", 94}, {ReadAllField::SecondError, "+00", 99},
        {ReadAllField::SecondError, "-99", 0},  {ReadAllField::SecondError, "+99", 198},
        {ReadAllField::SecondError, "+100", 199}, {ReadAllField::SecondError, "-100", -1},
        {ReadAllField::SecondError, "+101", -1},  {ReadAllField::TimeZone, "+12", 24},
        {ReadAllField::TimeZone, "-12", 0},       {ReadAllField::TimeZone, "+13", 25},
        {ReadAllField::TimeZone, "-13", -1},      {ReadAllField::TimeZone, "+14", -1},
        {ReadAllField::TimeZone, "  +3", 15},     {ReadAllField::TimeZone, "2147483647", -1},
        {ReadAllField::SyncPeriod, "03600", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListIndex(c.field, c.text), c.index) << c.text;

    for (const char* bad : {"", "+", "1a", "+ 3", "\x80"}) {
        try {
            ListIndex(ReadAllField::TimeZone, bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid integer value.");
        }
    }
}
