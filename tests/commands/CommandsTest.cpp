// Value encodings and request builders.
#include <gtest/gtest.h>

#include <cstring>

#include "commands/Encodings.h"
#include "commands/Password.h"
#include "commands/Requests.h"
#include "commands/WireText.h"
#include "support/Bytes.h"
#include "support/ParamSources.h"

using namespace tovrel;
using namespace tovrel::commands;
using tovrel::test::Bytes;
using tovrel::test::ByteVec;
using tovrel::test::Hex;
using tovrel::test::SameBytes;
using tovrel::test::Source;

// Pins down the bytes that values and requests turn into. The first tests call the encoders
// directly and show that these only pad and arrange text, without judging whether a value is
// allowed. The request tests let a Build function fill the frame in a LinkState and read it back
// through RequestText, which stops at the first zero byte. DefaultSources supplies one set of
// inputs to both the single writes and the write-all, in the order of kParamWrites.
TEST(Encodings, Address)
{
    // Each group is padded on the left to three places and never checked: "ab" becomes "0ab", and
    // "999" goes through although no address has such a group.
    const std::vector<std::pair<AddressGroups, std::string>> cases = {
        {{"192", "168", "0", "1"}, "192168000001"},
        {{"255", "255", "255", "0"}, "255255255000"},
        {{"", "", "", ""}, "000000000000"},
        {{"999", "ab", "1", "060"}, "9990ab001060"},  // sent unchanged apart from the padding
    };
    for (const auto& [groups, expected] : cases)
        EXPECT_EQ(EncodeAddressValue(groups), expected);
}

TEST(Encodings, Signed)
{
    // The first character is kept in the sign's place and the rest padded to two digits, so "5"
    // without a sign gives "500". Callers must hand over signed text; "0" and the empty text are
    // the ones here that get a plus.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "+00"}, {"-5", "-05"}, {"+7", "+07"}, {"-12", "-12"}, {"+99", "+99"}, {"5", "500"},
        {"", "+00"},  // the lists' empty last item keeps the request at its length
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(EncodeSignedValue(text), expected) << text;
}

TEST(Encodings, Seconds)
{
    // Pads to five digits but does not cut, so seven digits stay seven and would make a request
    // longer.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"3600", "03600"}, {"43200", "43200"}, {"60", "00060"}, {"", "00000"}, {"1234567", "1234567"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(EncodeSecondsValue(text), expected) << text;
}

TEST(Encodings, DottedAddress)
{
    // The opposite of the padding above: leading zeros are dropped, and an empty group becomes 0.
    const std::vector<std::pair<AddressGroups, std::string>> cases = {
        {{"192", "168", "000", "060"}, "192.168.0.60"},
        {{"100", "010", "001", "0"}, "100.10.1.0"},
        {{"", "000", "0", "00"}, "0.0.0.0"},
    };
    for (const auto& [groups, expected] : cases)
        EXPECT_EQ(FormatDottedAddress(groups), expected);
}

TEST(WireText, OneBytePerCharacterBothWays)
{
    // Cyrillic letters take one byte each, as in Windows-1251. The last one is 0xFF, the same byte
    // that separates the fields of a write-all.
    const std::u16string text = u"Ab0Жёя";
    const std::string wire = ToWireText(text);
    EXPECT_EQ(Hex(ByteVec(wire.begin(), wire.end())), "41 62 30 c6 b8 ff");
    EXPECT_EQ(FromWireText(wire), text);
    // A zero character must not reach the wire text, where a zero byte marks the end of a request.
    // The next line shows the same '?' for a character the code page lacks, while the euro sign
    // has a place at 0x88.
    EXPECT_EQ(ToWireText(std::u16string(1, u'\0')), "?");
    EXPECT_EQ(ToWireText(u"€☺"), "\x88?");
}

TEST(Password, InvalidCharactersBecomeZero)
{
    struct Case {
        std::u32string text;
        std::string expected;
        std::size_t replaced;
    };
    // `replaced` counts characters turned into '0'. Cutting the text to eight characters is not
    // counted, as the row with nine digits shows. '~' is kept and the character after it in ASCII,
    // 0x7F, is not.
    const std::vector<Case> cases = {
        {U"ab cd", "ab0cd", 1},
        {U"абвгде7", "0000007", 6},
        {U"12345678", "12345678", 0},
        {U"123456789", "12345678", 0},
        {U"", "", 0},
        {U"a\x7F\t~!", "a00~!", 2},
    };
    for (const auto& c : cases) {
        const CheckedPassword checked = CheckPassword(c.text);
        EXPECT_TRUE(checked.text == c.expected);  // no password text in test output
        EXPECT_EQ(checked.replaced, c.replaced);
    }
}

namespace {

// Copies the frame up to its first zero byte, or to the end of the array if there is none.
ByteVec RequestText(const LinkState& s)
{
    ByteVec out;
    for (std::size_t i = 0; i < s.TxFrame.size() && s.TxFrame[i] != 0; ++i)
        out.push_back(s.TxFrame[i]);
    return out;
}

// The position decides the meaning: entry i belongs to row i of kParamWrites, so a change in the
// order of that table has to be followed here.
std::array<ParamSource, 8> DefaultSources()
{
    return {Source({"192", "168", "0", "1"}), Source({"255", "255", "255", "0"}), Source({"192", "168", "0", "60"}),
            Source({"88", "147", "254", "232"}), Source({"0"}), Source({"3600"}), Source({"43200"}), Source({"0"})};
}

}  // namespace

TEST(Requests, SingleWritesByStorageChoice)
{
    const auto sources = DefaultSources();
    const std::array<const char*, 8> values = {"192168000001", "255255255000", "192168000060", "088147254232",
                                               "+00",          "03600",        "43200",        "+00"};
    for (std::size_t i = 0; i < kParamWrites.size(); ++i) {
        const ParamWrite& p = kParamWrites[i];
        for (const bool store : {true, false}) {
            LinkState s;
            BuildParamWrite(s, p, sources[i], store);
            // Without storing, the opcode is 0xB0 for either group. With storing it depends on the
            // group: 0xBA for the network settings, 0xBB for the others.
            const std::uint8_t opcode =
                !store ? 0xB0 : (p.group == ParamGroup::Network ? std::uint8_t{0xBA} : std::uint8_t{0xBB});
            ByteVec expected = {opcode, '0', '0', p.letter};
            expected.insert(expected.end(), values[i], values[i] + std::strlen(values[i]));
            EXPECT_TRUE(SameBytes(RequestText(s), expected)) << p.button << " store=" << store;
        }
    }
}

TEST(Requests, WriteAllIsOneFrameOf82Bytes)
{
    LinkState s;
    BuildWriteAll(s, DefaultSources(), true);
    const ByteVec text = RequestText(s);
    // Three bytes for opcode and "00", 52 for four addresses with their letters, 20 for the T, N,
    // D and Z fields, and seven separators make 82. No separator follows the last field.
    EXPECT_EQ(text.size(), 82u);
    // The literal is broken after \xFF wherever C or D comes next, because those letters are hex
    // digits and would be read as part of the escape.
    EXPECT_TRUE(SameBytes(text, Bytes("\xBC"
                                   "00G192168000001\xFFM255255255000\xFF"
                                   "C192168000060\xFFS088147254232\xFF"
                                   "T+00\xFFN03600\xFF"
                                   "D43200\xFFZ+00")));
    BuildWriteAll(s, DefaultSources(), false);
    EXPECT_EQ(s.TxFrame[0], 0xB0);
}

TEST(Requests, ValueFreeAndPasswordRequests)
{
    LinkState s;
    BuildReadAll(s);
    EXPECT_TRUE(SameBytes(RequestText(s), Bytes("\xA0"
                                             "00A")));
    BuildSetDefaults(s, true);
    EXPECT_TRUE(SameBytes(RequestText(s), Bytes("\xBA"
                                             "00R")));
    BuildSetDefaults(s, false);
    EXPECT_TRUE(SameBytes(RequestText(s), Bytes("\xB0"
                                             "00R")));
    // A short password is filled up with spaces to eight characters, so the request has the same
    // length for either password here.
    BuildPasswordChange(s, "abc", true);
    EXPECT_TRUE(SameBytes(RequestText(s), Bytes("\xBB"
                                             "00Pabc     ")));
    BuildPasswordChange(s, "abcdefgh", false);
    EXPECT_TRUE(SameBytes(RequestText(s), Bytes("\xB0"
                                             "00Pabcdefgh")));
}

TEST(Requests, ATooLongValueIsRefusedAndNothingWritten)
{
    // Puts a known request into the frame first, so that the failed build below can be shown to
    // leave it untouched.
    LinkState s;
    BuildReadAll(s);
    ParamSource huge;
    huge.texts[0] = std::string(200, '7');
    // Row 5 takes a seconds value, whose encoder does not shorten it, so the 200 digits reach the
    // length check of the builder.
    EXPECT_THROW(BuildParamWrite(s, kParamWrites[5], huge, true), RequestTooLong);
    EXPECT_TRUE(SameBytes(RequestText(s), Bytes("\xA0"
                                             "00A")));
    // The longest value that still leaves room for the envelope is taken.
    huge.texts[0] = std::string(128 - 4 - 12, '7');
    // Opcode, "00" and the letter take 4 of the 128 places and the envelope 12, which leaves 112
    // digits.
    EXPECT_NO_THROW(BuildParamWrite(s, kParamWrites[5], huge, true));
}

// What each command sends, as the window and tovrelctl both take it: kind,
// frames and where a converter-address write moves the converter.
TEST(Requests, EachCommandsPlan)
{
    std::array<ParamSource, 8> sources;
    sources[0].texts = {"192", "168", "0", "1"};
    sources[1].texts = {"255", "255", "255", "0"};
    sources[2].texts = {"127", "0", "0", "9"};
    sources[3].texts = {"129", "6", "15", "28"};
    sources[4].texts[0] = "+1";
    sources[5].texts[0] = "3600";
    sources[6].texts[0] = "43200";
    sources[7].texts[0] = "-3";
    const auto text = [](const std::vector<std::uint8_t>& t) { return ByteVec(t.begin(), t.end()); };

    const Request lan = WriteAllRequest(sources, true, Channel::Lan);
    EXPECT_EQ(lan.kind, ExchangeKind::WriteAll);
    ASSERT_EQ(lan.texts.size(), 1u);
    LinkState combined;
    BuildWriteAll(combined, sources, true);
    EXPECT_TRUE(SameBytes(text(lan.texts[0]), ByteVec(combined.TxFrame.begin(), combined.TxFrame.begin() + 82)));
    EXPECT_FALSE(lan.movesTo);  // a write-all moves nothing in the window

    const Request serial = WriteAllRequest(sources, false, Channel::Serial);
    ASSERT_EQ(serial.texts.size(), kParamWrites.size());
    for (std::size_t i = 0; i < kParamWrites.size(); ++i) {
        const Request one = SingleWriteRequest(kParamWrites[i], sources[i], false);
        EXPECT_EQ(one.kind, ExchangeKind::WriteOne);
        EXPECT_TRUE(SameBytes(text(serial.texts[i]), text(one.texts.at(0)))) << i;
        EXPECT_EQ(one.movesTo.has_value(), kParamWrites[i].letter == frame::letter::Converter) << i;
    }
    EXPECT_EQ(SingleWriteRequest(kParamWrites[2], sources[2], true).movesTo, std::optional<std::string>("127.0.0.9"));

    EXPECT_TRUE(SameBytes(text(ReadAllRequest().texts.at(0)), Bytes("\xA0" "00A")));
    EXPECT_EQ(ReadAllRequest().kind, ExchangeKind::ReadAll);
    EXPECT_TRUE(SameBytes(text(SetDefaultsRequest(true).texts.at(0)), Bytes("\xBA" "00R")));
    EXPECT_TRUE(SameBytes(text(PasswordChangeRequest("abc", false).texts.at(0)), Bytes("\xB0" "00Pabc     ")));

    // Loaded into TxFrame, a text is what the builders leave there.
    LinkState s;
    s.TxFrame.fill(0x55);
    LoadRequest(s, serial.texts[4]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.TxFrame.data())), "\xB0" "00T+01");

    // The kind flags, set and cleared.
    struct Flags {
        ExchangeKind kind;
        std::uint8_t read, decode, writeAll, defaults;
    };
    for (const Flags& f : {Flags{ExchangeKind::ReadAll, 1, 1, 0, 0}, Flags{ExchangeKind::WriteAll, 0, 0, 1, 0},
                           Flags{ExchangeKind::SetDefaults, 0, 0, 0, 1}, Flags{ExchangeKind::WriteOne, 0, 0, 0, 0},
                           Flags{ExchangeKind::PasswordChange, 0, 0, 0, 0}}) {
        LinkState k;
        MarkKind(k, f.kind);
        EXPECT_EQ(k.ReadStatusPending, f.read);
        EXPECT_EQ(k.ReadDecodePending, f.decode);
        EXPECT_EQ(k.WriteAllActive, f.writeAll);
        EXPECT_EQ(k.SetDefaultsActive, f.defaults);
        ClearKind(k, f.kind);
        EXPECT_EQ(k.ReadStatusPending | k.ReadDecodePending | k.WriteAllActive | k.SetDefaultsActive, 0);
    }
}
