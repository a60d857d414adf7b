// What the one profile reader takes from a file's bytes: every member once,
// and numbers only within a range checked before any conversion.

#include <gtest/gtest.h>

#include <QByteArray>

#include "profile/Profile.h"

using namespace tovrel::profile;

namespace {

struct Outcome {
    std::optional<ProfileProblem> problem;
    Profile profile;
};

Outcome Parse(const char* json)
{
    Outcome o;
    o.problem = ParseProfile(QByteArray(json), "profile p.json", o.profile);
    return o;
}

}  // namespace

TEST(ProfileReading, AMemberGivenTwiceIsRefusedByName)
{
    struct Case {
        const char* legend;
        const char* json;
        const char* key;  // nullptr: taken
    };
    const Case cases[] = {
        {"the same setting twice", R"({"time-zone": 3, "time-zone": 5})", "time-zone"},
        {"the same value twice", R"({"gateway": "10.0.0.1", "time-zone": 5, "time-zone": 5})", "time-zone"},
        {"spelt with an escape", R"({"time-zone": 3, "time\u002dzone": 5})", "time-zone"},
        {"a value refused too", R"({"sync-period": 7, "sync-period": 3600})", "sync-period"},
        {"the marker twice", R"({"tovrel-profile": 1, "gateway": "10.0.0.1", "tovrel-profile": 1})", "tovrel-profile"},
        {"across lines", "{\n \"dcf-timeout\": 60,\n \"ntp-server\": \"1.2.3.4\",\n \"dcf-timeout\": 60\n}",
         "dcf-timeout"},
        // Names and look-alikes inside values are no members of the profile.
        {"a value that looks like a name", R"({"gateway": "10.0.0.1", "subnet-mask": "255.0.0.0"})", nullptr},
        {"quotes and braces in a value", R"({"ntp-server": "1.2.3.4", "x\"}, \"ntp-server": 1})", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        const Outcome o = Parse(c.json);
        if (!c.key) {
            // Taken, or refused for another reason than a repeated member.
            if (o.problem) {
                EXPECT_NE(o.problem->kind, ProfileProblem::Kind::Duplicate) << o.problem->message;
            }
            continue;
        }
        ASSERT_TRUE(o.problem);
        EXPECT_EQ(o.problem->kind, ProfileProblem::Kind::Duplicate) << o.problem->message;
        EXPECT_EQ(o.problem->key, c.key);
        EXPECT_EQ(o.problem->message, std::string("profile p.json: \"") + c.key + "\" given twice");
    }
}

TEST(ProfileReading, NumbersAreCheckedOnTheDoubleBeforeAnyConversion)
{
    struct Case {
        const char* json;
        const char* wire;  // nullptr: refused, naming the setting
    };
    const Case cases[] = {
        // Beyond what a long long holds: converting first is undefined.
        {R"({"time-zone": 1e300})", nullptr},
        {R"({"time-zone": -1e300})", nullptr},
        {R"({"time-zone": 1e19})", nullptr},
        {R"({"second-error": -1e19})", nullptr},
        {R"({"sync-period": 9.3e18})", nullptr},
        {R"({"dcf-timeout": 1.7976931348623157e308})", nullptr},
        {R"({"time-zone": 1000001})", nullptr},
        {R"({"time-zone": 2.5})", nullptr},
        {R"({"time-zone": 13})", nullptr},
        // Whole numbers in range, however written.
        {R"({"time-zone": 3})", "+03"},
        {R"({"time-zone": -12.0})", "-12"},
        {R"({"time-zone": -0.0})", "+00"},
        {R"({"second-error": 1e1})", "+10"},
        {R"({"sync-period": 3.6e3})", "03600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Outcome o = Parse(c.json);
        if (!c.wire) {
            ASSERT_TRUE(o.problem);
            EXPECT_EQ(o.problem->kind, ProfileProblem::Kind::BadValue) << o.problem->message;
            continue;
        }
        ASSERT_FALSE(o.problem) << o.problem->message;
        ASSERT_EQ(o.profile.settings.size(), 1u);
        const auto& [index, value] = *o.profile.settings.begin();
        EXPECT_EQ(value.Encoded(index), c.wire);
    }
}
