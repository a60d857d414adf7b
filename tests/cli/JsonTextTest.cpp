// tovrelctl's JSON text against Qt's own writer: every string escaped as Qt
// escapes it (malformed UTF-8 included), an object's keys in Qt's order
// whatever order they were added in, and whole results that Qt, reading
// them back, writes out byte for byte the same.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>

#include "cli/JsonText.h"
#include "cli/Report.h"
#include "profile/Settings.h"

using namespace tovrel;
using namespace tovrel::cli;

namespace {

std::string QtCompact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// A QJsonDocument holds an array or an object at its top, so the string travels in a one-element
// array and the brackets are cut off: ["a"] is 5 characters, and substr(1, 3) leaves the quoted
// string.
std::string QtString(const std::string& utf8)
{
    const std::string array = QJsonDocument(QJsonArray{QString::fromStdString(utf8)}).toJson(QJsonDocument::Compact).toStdString();
    return array.substr(1, array.size() - 2);
}

}  // namespace

TEST(cli_json, StringsAreEscapedAsQtEscapesThem)
{
    // The NUL case gives its length, 12, because a std::string made from the bare literal would
    // end at the NUL. The malformed cases have no expected text written here; QtString supplies
    // it.
    const std::string cases[] = {
        "",
        "plain text 0123",
        "quote \" and backslash \\ and slash /",
        "\x01\x08\x09\x0a\x0b\x0c\x0d\x1b\x1f",
        std::string("nul \0 inside", 12),
        "\x7f del",
        "Успешная передача: получено 83 байт",
        "\xc2\x85 C1 control, \xc2\xa0 no-break space",
        "\xe2\x82\xac euro, \xef\xbf\xbd replacement",
        "\xef\xbf\xbe and \xef\xbf\xbf and \xef\xb7\x90 (noncharacters)",
        "\xf0\x9f\x98\x80 outside the BMP, \xf4\x8f\xbf\xbf the last",
        // Malformed: each goes the way Qt's conversion takes it.
        "\xff", "\x80 stray", "\xc0\x80 overlong", "\xe0\x80\x80 overlong", "\xed\xa0\x80 surrogate",
        "\xf4\x90\x80\x80 past U+10FFFF", "\xd0 cut", "\xe2\x82 cut", "\xf0\x9f\x98 cut", "ok \xd0\x9f then \xfe",
    };
    for (const std::string& s : cases) {
        SCOPED_TRACE(s);
        std::string mine;
        json::AppendString(mine, s);
        EXPECT_EQ(mine, QtString(s));
    }
}

// Keys go in unsorted, while QJsonObject keeps its own sorted: nested receives b, a, c and must
// come out as a, b, c.
TEST(cli_json, ObjectsAreWrittenAsQtWritesThem)
{
    json::Object nested;
    nested.Int("b", -7).Null("a").String("c", "x");
    json::Array array;
    array.String("one").Element(nested).String("три");
    json::Object o;
    o.String("verdict_text", "т").Int("tovrelctl", 1).Bool("ok", true).Bool("check", false).Null("address");
    // 4294967295 does not fit a signed 32-bit integer, and -9007199254740993 is -(2^53 + 1), which
    // a double cannot hold exactly; a detour through either type would change the digits.
    o.Member("steps", array).Member("settings", nested).Int("bytes_sent", 4294967295LL).Int("big", -9007199254740993LL);
    o.String("verdict", "v").Member("empty", json::Array{}).Member("none", json::Object{});
    std::string mine;
    o.AppendTo(mine);

    QJsonObject qtNested{{"b", -7}, {"a", QJsonValue()}, {"c", "x"}};
    QJsonObject qt{{"verdict_text", QString::fromUtf8("т")},
                   {"tovrelctl", 1},
                   {"ok", true},
                   {"check", false},
                   {"address", QJsonValue()},
                   {"steps", QJsonArray{"one", qtNested, QString::fromUtf8("три")}},
                   {"settings", qtNested},
                   {"bytes_sent", qint64(4294967295LL)},
                   {"big", qint64(-9007199254740993LL)},
                   {"verdict", "v"},
                   {"empty", QJsonArray{}},
                   {"none", QJsonObject{}}};
    EXPECT_EQ(mine, QtCompact(qt));
}

// Results of every shape: Qt, reading the line back, writes the same bytes.
TEST(cli_json, AResultIsTheLineQtWouldWrite)
{
    using profile::ReportedSetting;
    // ParseSetting returns a refusal or nothing, so EXPECT_FALSE means the text was accepted. The
    // explicit std::string picks the text overload, as a const char* converts to QJsonValue too.
    const auto value = [](std::size_t index, const char* text) {
        profile::SettingValue v;
        EXPECT_FALSE(profile::ParseSetting(index, std::string(text), v)) << text;
        return v;
    };
    const auto sound = [&](std::size_t index, const char* text) {
        ReportedSetting s;
        s.sound = true;
        s.value = value(index, text);
        s.wireText = text;
        return s;
    };
    ReportedSetting odd;  // refused by the rules: given as received
    // With sound left false the value is not used and these bytes are given instead: control
    // characters, a backslash and 0xFF, which is not valid UTF-8.
    odd.wireText = "\x1b]0;x\x07\\\xff";

    std::vector<JobResult> results;
    JobResult read;
    read.target.host = "127.0.0.1";
    read.target.ipv4 = 0x7F000001u;
    read.command = Command::Read;
    read.ok = true;
    read.steps.push_back({"read-all", Verdict{"received", true, "Успешная передача: получено 83 байт", {}, 5, 83}, 1});
    // Indexes 0, 4 and 7 cover an address, a numeric setting and a refused value; they are listed
    // in ascending order, as ReportedSettings keeps them.
    read.settings = profile::ReportedSettings{{0, sound(0, "192.168.0.1")}, {4, sound(4, "-99")}, {7, odd}};
    results.push_back(read);

    // The copy brings along the read's step and settings, so this result ends up with two steps.
    JobResult write = read;
    write.command = Command::Write;
    write.ok = false;
    write.steps.push_back({"write time-zone", Verdict{"no-reply", false, "Ошибка передачи", {"Нет ответа", "\"x\""}, 18, 0}, 3});
    write.notTaken = std::vector<Difference>{{7, std::nullopt, value(7, "5")}};
    write.changes = std::vector<Change>{{7, sound(7, "+01"), value(7, "5")},
                                        {Change::kPassword, std::nullopt, std::nullopt}};
    write.changed = true;
    write.problem = "profile not written: \\ \t";
    results.push_back(write);

    JobResult diff = read;
    diff.command = Command::Diff;
    diff.differences = std::vector<Difference>{{0, sound(0, "10.0.0.1"), value(0, "10.0.0.2")}};
    results.push_back(diff);

    JobResult failed;
    failed.target.kind = Target::Kind::Serial;
    failed.target.device = "/dev/ttyUSB0";
    failed.command = Command::Apply;
    results.push_back(failed);

    for (const JobResult& r : results) {
        SCOPED_TRACE(CommandName(r.command));
        const std::string line = ResultJson(r);
        QJsonParseError error{};
        const QJsonDocument back = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        // ASSERT ends the test at the first line Qt cannot parse, since there would be no document
        // to compare.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
        // Qt sorts keys and escapes strings anew when writing, so a misplaced key, a different
        // escape or a stray space in the line shows up as a difference.
        EXPECT_EQ(line, back.toJson(QJsonDocument::Compact).toStdString());
    }
}
