// What each field allows: accepted texts with their exact encoded value,
// refused texts with the message that names the field and the text.
#include <gtest/gtest.h>

#include "commands/Encodings.h"
#include "commands/Requests.h"
#include "commands/Values.h"

using namespace tovrel;
using namespace tovrel::commands;

namespace {

// Checks that the texts of a setting either become an exact wire value or are refused with a
// message naming the field and the text. Row, One and Groups turn a letter and some texts into
// arguments for the functions under test. ValueProblem returns the message, CheckedParamValue
// throws it as InvalidValue, and SoundSource rewrites a good source so that the plain encoding
// handles it; the tables hold these to the same answer. The strict reading is the default, and
// Reading::Platform accepts more ways to write a number. SoundSources does this for eight sources
// in order.
const ParamWrite& Row(char letter)
{
    // Taken by reference on purpose: the function returns a reference, which has to point into the
    // table and not at a local copy.
    for (const auto& p : kParamWrites)
        if (p.letter == static_cast<std::uint8_t>(letter))
            return p;
    // A wrong letter in a test table ends the test with an exception instead of checking some
    // other row.
    throw std::invalid_argument("no row");
}

// For settings with a single text; the other slots stay empty.
ParamSource One(std::string text)
{
    ParamSource s;
    s.texts[0] = std::move(text);
    return s;
}

ParamSource Groups(std::string a, std::string b, std::string c, std::string d)
{
    return ParamSource{{std::move(a), std::move(b), std::move(c), std::move(d)}};
}

// Items of a signed list as the window fills it.
std::vector<std::string> SignedItems(int limit)
{
    // Zero carries no sign and positive numbers carry a plus, so a limit of 12 gives 25 items from
    // "-12" through "0" to "+12".
    std::vector<std::string> items;
    for (int v = -limit; v <= limit; ++v)
        items.push_back(v > 0 ? "+" + std::to_string(v) : std::to_string(v));
    return items;
}

}  // namespace

TEST(Values, AcceptedTextsAndTheirEncoding)
{
    struct Case {
        char letter;
        ParamSource source;
        const char* value;
    };
    // What counts is the number, not how it is written: "00255" is 255, "-0" is "+00" and "+007"
    // is "+07". An unsigned "3" comes out as "+03" here, whereas the signed encoder alone would
    // only pad it on the right.
    const std::vector<Case> cases = {
        {'G', Groups("192", "168", "0", "1"), "192168000001"},
        {'M', Groups("255", "255", "255", "0"), "255255255000"},
        {'C', Groups("192", "168", "000", "060"), "192168000060"},  // as a read-all leaves them
        {'S', Groups("0000", "7", "00255", "99"), "000007255099"},
        {'T', One("0"), "+00"},
        {'T', One("3"), "+03"},
        {'T', One("-0"), "+00"},
        {'T', One("+007"), "+07"},
        {'T', One("-99"), "-99"},
        {'Z', One("3"), "+03"},
        {'Z', One("-12"), "-12"},
        {'Z', One("+12"), "+12"},
        {'N', One("3600"), "03600"},
        {'N', One("60"), "00060"},
        {'N', One("0060"), "00060"},
        {'N', One("+3600"), "03600"},
        {'D', One("43200"), "43200"},
        {'D', One("0043200"), "43200"},  // a longer text a read-all may leave
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + " " + c.source.texts[0]);
        EXPECT_EQ(CheckedParamValue(Row(c.letter), c.source), c.value);
        // The sound source goes through the plain encoding to the same value.
        EXPECT_EQ(EncodeParam(Row(c.letter), SoundSource(Row(c.letter), c.source)), c.value);
        // An accepted value must also yield no message, so asking beforehand and encoding cannot
        // disagree.
        EXPECT_FALSE(ValueProblem(Row(c.letter), c.source));
    }
}

TEST(Values, ListItemsAndDefaultsEncodeAsBefore)
{
    // Goes through the full range of both signed settings. The items already carry their sign, so
    // the checked path has to give just what the plain encoder gives.
    for (const auto& [letter, limit] : {std::pair{'T', 99}, std::pair{'Z', 12}})
        for (const auto& item : SignedItems(limit))
            EXPECT_EQ(CheckedParamValue(Row(letter), One(item)), EncodeSignedValue(item)) << item;
    // Steps of 7 keep the loop short. It starts at the lower limit of 60 and ends at 43194, so the
    // upper limit of 43200 is covered by the table above instead.
    for (int v = 60; v <= 43200; v += 7)
        EXPECT_EQ(CheckedParamValue(Row('N'), One(std::to_string(v))), EncodeSecondsValue(std::to_string(v)));
    // Tries each value a group can have, in the four positions at once.
    for (int v = 0; v <= 255; ++v) {
        const std::string t = std::to_string(v);
        EXPECT_EQ(CheckedParamValue(Row('G'), Groups(t, t, t, t)), EncodeAddressValue({t, t, t, t}));
    }
}

TEST(Values, RefusedTextsNameFieldAndText)
{
    struct Case {
        char letter;
        ParamSource source;
        const char* message;
    };
    // The message quotes the text as it was entered, spaces and signs included, and gives the
    // allowed range. For an address it also gives the number of the group, and the first bad one
    // wins: "256" is reported although "x" follows it. A very long text is cut and ends in an
    // ellipsis.
    const std::vector<Case> cases = {
        {'Z', One(""), "Недопустимое значение в поле «Часовой пояс, ч»: «». Допустимо целое число от -12 до +12."},
        {'Z', One("13"), "Недопустимое значение в поле «Часовой пояс, ч»: «13». Допустимо целое число от -12 до +12."},
        {'Z', One("+1a"), "Недопустимое значение в поле «Часовой пояс, ч»: «+1a». Допустимо целое число от -12 до +12."},
        {'T', One("-100"),
         "Недопустимое значение в поле «Погрешность секунды, мкс»: «-100». Допустимо целое число от -99 до +99."},
        {'T', One(" 5"),
         "Недопустимое значение в поле «Погрешность секунды, мкс»: « 5». Допустимо целое число от -99 до +99."},
        {'N', One("$100"),
         "Недопустимое значение в поле «Период синхронизации, с»: «$100». Допустимо целое число от 60 до 43200."},
        {'N', One(" 100"),
         "Недопустимое значение в поле «Период синхронизации, с»: « 100». Допустимо целое число от 60 до 43200."},
        {'D', One("59"),
         "Недопустимое значение в поле «Таймаут DCF-сигнала, с»: «59». Допустимо целое число от 60 до 43200."},
        {'D', One("43201"),
         "Недопустимое значение в поле «Таймаут DCF-сигнала, с»: «43201». Допустимо целое число от 60 до 43200."},
        {'N', One(""),
         "Недопустимое значение в поле «Период синхронизации, с»: «». Допустимо целое число от 60 до 43200."},
        {'G', Groups("192", "168", "", "1"),
         "Недопустимое значение в поле «IP-адрес шлюза, группа 3»: «». Допустимо число от 0 до 255."},
        {'C', Groups("256", "x", "0", "1"),
         "Недопустимое значение в поле «IP-адрес преобразователя, группа 1»: «256». Допустимо число от 0 до 255."},
        {'S', Groups("1", "2", "3", "+4"),
         "Недопустимое значение в поле «IP-адрес NTP-сервера, группа 4»: «+4». Допустимо число от 0 до 255."},
        {'M', Groups("1", "\xC0\xE1", "3", "4"),  // Cyrillic in wire form, shown as UTF-8
         "Недопустимое значение в поле «Маска подсети, группа 2»: «Аб». Допустимо число от 0 до 255."},
        {'N', One(std::string(40, '9')),
         "Недопустимое значение в поле «Период синхронизации, с»: «99999999999999999999999999999999…». Допустимо "
         "целое число от 60 до 43200."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Comparing with a filled optional checks two things at once: that there is a problem, and
        // that its wording is exact.
        EXPECT_EQ(ValueProblem(Row(c.letter), c.source), std::optional<std::string>(c.message));
        try {
            CheckedParamValue(Row(c.letter), c.source);
            // Reached only if nothing was thrown; without it, a value wrongly accepted would pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const InvalidValue& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            // Field() has to be the very name shown between the quotation marks, so a caller can
            // use it to find the field without taking the message apart.
            EXPECT_NE(std::string(c.message).find("«" + e.Field() + "»"), std::string::npos);
        }
    }
}

// The window's fields are read as an operator types them: a period field
// by the platform's integer conversion (hexadecimal too), the second error
// and the time zone as a signed decimal with blanks around it and nothing
// else, and an empty address group is 0. Scripts and profiles keep the
// strict reading (the tables above).
TEST(Values, TheWindowsFieldsAreReadAsThePlatformReadsThem)
{
    struct Case {
        char letter;
        ParamSource source;
        const char* value;  // nullptr: refused under both readings
        bool strictToo;     // the strict reading takes it as well
    };
    const std::vector<Case> cases = {
        {'N', One(" 3600"), "03600", false},
        {'N', One("$E10"), "03600", false},
        {'N', One("0x3C"), "00060", false},
        {'D', One("$100"), "00256", false},
        {'N', One("+3600"), "03600", true},
        {'T', One(" 5"), "+05", false},
        {'T', One("5 "), "+05", false},
        {'T', One("\t-7 "), "-07", false},
        {'Z', One("  +3  "), "+03", false},
        {'Z', One("-12"), "-12", true},
        // Hexadecimal is the period fields' only: these were sent as +10, +12, +05.
        {'T', One("$A"), nullptr, false},
        {'Z', One("$C"), nullptr, false},
        {'Z', One("x5"), nullptr, false},
        {'Z', One("X5"), nullptr, false},
        {'Z', One("0x0C"), nullptr, false},
        {'T', One("- 5"), nullptr, false},
        {'T', One("+-5"), nullptr, false},
        {'Z', One(" "), nullptr, false},
        {'Z', One("3 3"), nullptr, false},
        {'G', Groups("192", "168", "", "1"), "192168000001", false},
        {'C', Groups("", "", "", ""), "000000000000", false},
        {'N', One("$A"), nullptr, false},   // 10: below the range
        {'N', One("1 00"), nullptr, false},
        {'N', One("-60"), nullptr, false},
        {'N', One(""), nullptr, false},
        {'T', One("100"), nullptr, false},
        {'N', One("5 "), nullptr, false},
        {'G', Groups("192", "168", " 1", "1"), nullptr, false},
        {'S', Groups("1", "2", "3", "+4"), nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + " «" + c.source.texts[0] + "» «" + c.source.texts[2] + "»");
        if (c.value) {
            EXPECT_EQ(CheckedParamValue(Row(c.letter), c.source, Reading::Platform), c.value);
            EXPECT_FALSE(ValueProblem(Row(c.letter), c.source, Reading::Platform));
        } else {
            EXPECT_TRUE(ValueProblem(Row(c.letter), c.source, Reading::Platform));
        }
        EXPECT_EQ(!ValueProblem(Row(c.letter), c.source), c.strictToo);
    }
    auto sources = std::array<ParamSource, 8>{Groups("192", "168", "", "1"), Groups("255", "255", "255", "0"),
                                              Groups("127", "0", "0", "1"),  Groups("129", "6", "15", "28"),
                                              One(" 0"),                     One("$E10"),
                                              One("43200"),                  One("3")};
    EXPECT_EQ(SoundSources(sources, Reading::Platform)[5].texts[0], "3600");
    EXPECT_THROW(SoundSources(sources), InvalidValue);
}

TEST(Values, WriteAllStopsAtTheFirstRefusedSource)
{
    std::array<ParamSource, 8> sources = {Groups("192", "168", "0", "1"), Groups("255", "255", "255", "0"),
                                          Groups("127", "0", "0", "1"),   Groups("129", "6", "15", "28"),
                                          One("0"),                       One("3600"),
                                          One("43200"),                   One("3")};
    const auto sound = SoundSources(sources);
    // Only the sign is added at this stage. The signed encoder needs it in first place and then
    // pads "+3" to "+03".
    EXPECT_EQ(sound[7].texts[0], "+3");
    // Two sources are spoiled, the period with a number below 60 and the one after it with no
    // number at all, so the error shows which is looked at first.
    sources[5].texts[0] = "12";
    sources[6].texts[0] = "x";
    try {
        SoundSources(sources);
        ADD_FAILURE() << "accepted";
    } catch (const InvalidValue& e) {
        // The earlier source is reported, with its own text, and the second bad one is not
        // mentioned.
        EXPECT_EQ(e.Field(), "Период синхронизации, с");
        EXPECT_EQ(e.Text(), "12");
    }
}
