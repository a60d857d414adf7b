// tovrelctl's pure parts: settings as scripts write them, targets, and the
// verdict codes laid over the window's own evaluation.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cli/Secrets.h"
#include "cli/Targets.h"
#include "cli/Verdict.h"
#include "commands/Requests.h"
#include "commands/Values.h"
#include "link/Frame.h"
#include "profile/Settings.h"
#include "supervision/ReadAllDecoding.h"

using namespace tovrel;
using namespace tovrel::cli;
using namespace tovrel::profile;

// Runs the parts of a command line tool that need no device: setting texts parsed into wire
// values, a read-all reply decoded and printed, password checks, target strings, an inventory file
// and verdict codes. Tables drive much of it, and an empty expected string there often stands for
// "refused" or "taken" and picks the branch of the loop. The parsers return an error that tests
// true, so a false result means success. For the verdicts, the Lan helper fills a LinkState as if
// an exchange had just ended, and Judge turns that into a code, a text and an ok flag. The tests
// share no state and can run in any order.
TEST(cli_settings, TextsBecomeTheWindowsWireValues)
{
    struct Case {
        const char* key;
        const char* text;
        const char* wire;  // empty: refused
    };
    const Case cases[] = {
        {"gateway", "192.168.0.1", "192168000001"},
        {"subnet-mask", "255.255.255.0", "255255255000"},
        {"converter-address", "10.0.0.060", "010000000060"},
        {"ntp-server", "1.2.3.256", ""},
        {"ntp-server", "1.2.3", ""},
        {"ntp-server", "1.2.3.4.5", ""},
        {"gateway", " 1.2.3.4", ""},
        {"second-error", "-5", "-05"},
        {"second-error", "0", "+00"},
        {"second-error", "99", "+99"},
        {"second-error", "-100", ""},
        {"time-zone", "3", "+03"},
        {"time-zone", "+12", "+12"},
        {"time-zone", "-12", "-12"},
        {"time-zone", "13", ""},
        {"time-zone", "", ""},
        {"sync-period", "60", "00060"},
        {"sync-period", "0600", "00600"},
        {"dcf-timeout", "43200", "43200"},
        {"dcf-timeout", "43201", ""},
        {"dcf-timeout", "1e3", ""},
    };
    for (const auto& c : cases) {
        const auto index = SettingIndex(c.key);
        // ASSERT and not EXPECT, because the index is dereferenced right below.
        ASSERT_TRUE(index) << c.key;
        SettingValue v;
        const auto refusal = ParseSetting(*index, std::string(c.text), v);
        if (*c.wire == 0) {
            ASSERT_TRUE(refusal) << c.key << "=" << c.text;
            // The message has to name the key, so a script that sets several values can tell which
            // one was refused.
            EXPECT_NE(refusal->message.find(c.key), std::string::npos) << refusal->message;
        } else {
            // The streamed part is evaluated only when the assertion fails, that is, when a
            // refusal exists, so reading its message here is sound.
            ASSERT_FALSE(refusal) << c.key << "=" << c.text << ": " << refusal->message;
            EXPECT_EQ(v.Encoded(*index), c.wire) << c.key << "=" << c.text;
        }
    }
    // No setting index exists for a password, so it cannot be passed to ParseSetting by name.
    EXPECT_FALSE(SettingIndex("password"));
}

TEST(cli_settings, ReadAllReplyDecodesIntoSettings)
{
    // 83-byte LAN reply, de-framed (0xFF become NUL), with a second error
    // the window's rules refuse.
    std::string reply = std::string("\xA0" "00G192168000001", 16) + '\0' + "M255255255000" + '\0' + "C127000000001" +
                        '\0' + "S001002003004" + '\0' + "T+7x" + '\0' + "N03600" + '\0' + "D43200" + '\0' + "Z-03" +
                        '\0';
    // The reply sits at the front of a larger zeroed buffer, so whatever follows its 83 bytes
    // reads as empty.
    std::vector<std::uint8_t> copy(1024, 0);
    std::memcpy(copy.data(), reply.data(), reply.size());
    const ReportedSettings s = DecodeReadAll(copy, Channel::Lan);
    // The keys 0 to 7 follow the order of the fields in the reply: G, M, C, S, T, N, D, Z. Index 3
    // is therefore the S address and index 7 the Z value.
    ASSERT_EQ(s.size(), 8u);
    EXPECT_EQ(SettingText(0, s.at(0)), "192.168.0.1");
    EXPECT_EQ(SettingText(3, s.at(3)), "1.2.3.4");
    // A value that breaks the rules is still kept in the map, only marked as not sound. Its text
    // is then the received characters in quotes, not a number.
    EXPECT_FALSE(s.at(4).sound);
    EXPECT_EQ(SettingText(4, s.at(4)), "\"+7x\"");
    EXPECT_EQ(SettingJson(5, s.at(5)).toInt(), 3600);
    EXPECT_EQ(SettingJson(7, s.at(7)).toInt(), -3);

    // Control bytes from the converter reach no terminal raw.
    std::vector<std::uint8_t> hostile(1024, 0);
    // The literal is split after \xA0 because a hex escape swallows the hex digits that follow,
    // and "00" would become part of it. The NUL appended at the end closes the T field.
    const std::string escape = std::string("\xA0" "00T\x1b]0;x\x07\\") + '\0';
    std::memcpy(hostile.data(), escape.data(), escape.size());
    const ReportedSettings h = DecodeReadAll(hostile, Channel::Lan);
    ASSERT_EQ(h.count(4), 1u);
    // The text form writes ESC and BEL as \x1b and \x07 and doubles the backslash, so an escaped
    // byte cannot be confused with a backslash the converter really sent.
    EXPECT_EQ(SettingText(4, h.at(4)), "\"\\x1b]0;x\\x07\\\\\"");
    // The JSON value keeps the received characters themselves, without the escapes used in the
    // text form.
    EXPECT_EQ(SettingJson(4, h.at(4)).toString().toStdString(), "\x1b]0;x\x07\\");
}

// The bytes of a literal, NULs included, without the closing one.
template <std::size_t N>
std::string Bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// What the window makes of a reply: its letter scan, then its value rules
// field by field (refusals as exceptions), an over-long period refused.
ReportedSettings AsTheWindowDecodes(const std::vector<std::uint8_t>& copy, Channel channel)
{
    ReportedSettings out;
    for (const auto& v : supervision::ScanReadAllReply(copy, supervision::ScanLimit(channel))) {
        const auto index = static_cast<std::size_t>(v.field);
        ReportedSetting& r = out.Add(index);
        commands::ParamSource source;
        if (supervision::IsAddressField(v.field)) {
            source.texts = v.groups;
            r.wireText = v.groups[0] + "." + v.groups[1] + "." + v.groups[2] + "." + v.groups[3];
        } else {
            source.texts[0] = v.text;
            r.wireText = v.text;
        }
        const bool period = v.field == supervision::ReadAllField::SyncPeriod ||
                            v.field == supervision::ReadAllField::DcfTimeout;
        if (period && v.text.size() > supervision::kPeriodMaxChars)
            continue;
        try {
            r.value.source = commands::SoundSource(commands::kParamWrites[index], source);
            r.sound = true;
        } catch (const commands::InvalidValue&) {
        }
    }
    return out;
}

TEST(cli_settings, DecodingGivesWhatTheWindowsScanAndRulesGive)
{
    // Replies that hit each rule's edges, then seeded random ones over the
    // bytes that matter (letters, digits, signs, blanks, NUL, 0xFF).
    std::vector<std::string> replies = {
        Bytes("\xA0" "00G192168000001\0M255255255000\0C127000000001\0S001002003004\0T+05\0N03600\0D43200\0Z-03"),
        Bytes("\xA0" "G256000000000\0M-01000000000\0C12 000000000\0S\0\0\0T+100\0N00059\0D043201\0Z+13"),
        Bytes("\xA0" "G1\0" "2\0" "3\0" "4\0\0\0T-99\0N60\0D000060\0Z12"),
        Bytes("\xA0" "T 5\0N0x10\0D$3C\0Z+0\0G000000000000"),
        Bytes("\xA0" "GGGMMMCCCSSSTTTNNNDDDZZZ"),
        std::string(90, 'N') + "G123",
        std::string(),
    };
    std::mt19937 random(22);
    const char alphabet[] = "GMCSTNDZ0123456789+- \xFF\xA0x$\0\0\0";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::uniform_int_distribution<std::size_t> length(0, 120);
    for (int i = 0; i < 3000; ++i) {
        std::string reply(length(random), '\0');
        for (char& c : reply)
            c = alphabet[pick(random)];
        replies.push_back(reply);
    }
    for (const std::string& reply : replies) {
        for (const Channel channel : {Channel::Lan, Channel::Serial}) {
            std::vector<std::uint8_t> copy(1024, 0);
            std::copy(reply.begin(), reply.end(), copy.begin());
            const ReportedSettings want = AsTheWindowDecodes(copy, channel);
            const ReportedSettings got = DecodeReadAll(copy, channel);
            ASSERT_EQ(got.size(), want.size()) << testing::PrintToString(reply);
            for (const auto& [index, w] : want) {
                SCOPED_TRACE(testing::PrintToString(reply) + " " + kSettingKeys[index]);
                ASSERT_EQ(got.count(index), 1u);
                const ReportedSetting& g = got.at(index);
                EXPECT_EQ(g.sound, w.sound);
                EXPECT_EQ(g.wireText, w.wireText);
                if (w.sound)
                    EXPECT_EQ(g.value.source.texts, w.value.source.texts);
                EXPECT_EQ(SettingText(index, g), SettingText(index, w));
            }
        }
    }
}

TEST(cli_secrets, PasswordsAreCountedInCharacters)
{
    struct Case {
        const char* password;
        const char* refusal;  // empty: taken
    };
    // The limit is eight characters, whatever their size in bytes. The last row breaks both rules,
    // with eleven characters and Cyrillic among them, and shows that the length is reported first.
    // An empty password is accepted.
    const Case cases[] = {
        {"Qw7!zP3x", ""},
        {"", ""},
        {"123456789", "longer than 8 characters"},
        // Seven characters (thirteen bytes): refused for what they are.
        {"Пароль1", "holds a character"},
        {"ab cd", "holds a character"},
        {"Пароль12345", "longer than 8 characters"},
    };
    for (const auto& c : cases) {
        const auto e = CheckConverterPassword(c.password, "the password");
        if (*c.refusal == 0) {
            EXPECT_FALSE(e) << c.password;
        } else {
            ASSERT_TRUE(e) << c.password;
            EXPECT_NE(e->find(c.refusal), std::string::npos) << *e;
        }
    }
}

TEST(cli_targets, LanSerialAndInventory)
{
    Target t;
    // The port may be left out and is then 80, and the label always shows it in these cases.
    EXPECT_FALSE(ParseLanTarget("10.0.0.5", t));
    EXPECT_EQ(t.port, 80);
    EXPECT_EQ(t.Label(), "10.0.0.5:80");
    EXPECT_FALSE(ParseLanTarget("conv-7.example:8080", t));
    EXPECT_EQ(t.host, "conv-7.example");
    EXPECT_EQ(t.port, 8080);
    // 65536 is one more than the highest port. The next two lines refuse an empty host and an
    // address that itself contains colons.
    EXPECT_TRUE(ParseLanTarget("10.0.0.5:65536", t));
    EXPECT_TRUE(ParseLanTarget(":80", t));
    EXPECT_TRUE(ParseLanTarget("::1", t));

    // Dotted quads are four decimal groups: padding zeros are no octal.
    struct Quad {
        const char* text;
        const char* label;  // empty: refused
    };
    // Read as octal, "060" would be 48 and "010" would be 8, a different machine. A group of four
    // digits is refused even where its value would fit, as in "0060". Texts with three or five
    // groups are refused too and do not pass as host names.
    const Quad quads[] = {
        {"127.0.0.060", "127.0.0.60:80"},       {"127.000.000.001:81", "127.0.0.1:81"},
        {"192.168.000.060", "192.168.0.60:80"}, {"010.0.0.8", "10.0.0.8:80"},
        {"127.0.0.256", ""},                    {"127.0.0", ""},
        {"127.0.0.0060", ""},                   {"1.2.3.4.5", ""},
    };
    for (const auto& q : quads) {
        // A new target for each row, so a host or port left from the row before cannot make a
        // check pass.
        Target quad;
        const auto e = ParseLanTarget(QString::fromLatin1(q.text), quad);
        if (*q.label == 0) {
            EXPECT_TRUE(e) << q.text;
            continue;
        }
        ASSERT_FALSE(e) << q.text << ": " << *e;
        EXPECT_EQ(quad.Label(), q.label) << q.text;
        EXPECT_EQ(quad.AddressLabel(), q.label) << q.text;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("inv");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Six lines give four targets: the comment line and the blank line count for nothing, spaces
    // around an entry and a trailing note are dropped, and an entry without a leading word is a
    // LAN target.
    f.write("# comment\n  10.0.0.1  \nlan 10.0.0.2:81 # note\nserial /dev/ttyUSB0 9600\nserial /dev/ttyS1\n\n");
    // Closing flushes the buffered text; ReadInventory opens the file by its path and might
    // otherwise find it empty.
    f.close();
    std::vector<Target> targets;
    ASSERT_FALSE(ReadInventory(path, targets));
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[1].Label(), "10.0.0.2:81");
    EXPECT_EQ(targets[2].kind, Target::Kind::Serial);
    EXPECT_EQ(targets[2].baud, 9600);
    EXPECT_EQ(targets[3].baud, kDefaultBaud);
}

namespace {

using commands::ExchangeKind;

// An exchange's state as the link leaves it for the evaluation.
struct Exchanged {
    Channel channel = Channel::Lan;
    std::shared_ptr<LinkState> state = std::make_shared<LinkState>();
    std::optional<std::uint32_t> writeCount;
    std::vector<std::string> linkMessages;
    std::uint32_t bytesSent = 0;
};

Exchanged Lan(ExchangeKind kind, const std::string& raw, std::uint32_t txTotal)
{
    Exchanged o;
    LinkState& s = *o.state;
    commands::MarkKind(s, kind);
    s.TxTotal = txTotal;
    o.bytesSent = txTotal;
    std::copy(raw.begin(), raw.end(), s.RxRaw.begin());
    if (!raw.empty()) {
        s.ReplyReceived = 1;
        std::array<std::uint8_t, frame::DatagramWindow> out{};
        s.ReplyLength = static_cast<std::uint32_t>(frame::DeframeDatagram(
            std::span<const std::uint8_t, frame::DatagramWindow>(s.RxRaw.data(), frame::DatagramWindow), out));
    }
    return o;
}

// The verdict tovrelctl reports: the window's evaluation, the boxes after
// the link's own, and the stable code.
Verdict Judged(Exchanged& o)
{
    const supervision::Verdict e = supervision::Evaluate(*o.state, o.channel, o.writeCount);
    std::vector<std::string> messages = o.linkMessages;
    for (const char* box : supervision::Boxes(e))
        messages.emplace_back(box);
    return VerdictOf(e, std::move(messages), o.bytesSent);
}

}  // namespace

TEST(cli_verdict, CodesOverTheWindowsEvaluation)
{
    const std::string echo = std::string("\xA0" "00Z+03\xFFV        \xFF", 18);
    std::string refused = echo;
    refused[8] = 'E';
    const std::string pw = std::string("\xA0" "00Pnewpass1\xFFV        \xFF", 23);
    std::string pwNot = pw;
    pwNot[13] = 'X';
    struct Case {
        const char* legend;
        Exchanged outcome;
        const char* code;
        const char* text;
        bool ok;
    };
    std::vector<Case> cases;
    cases.push_back({"echo", Lan(ExchangeKind::WriteOne, echo, 18), "sent", "Успешная передача: передано 18 байт", true});
    cases.push_back({"refused", Lan(ExchangeKind::WriteOne, refused, 18), "password-refused",
                     "Ошибка записи: пароль не верен!", false});
    cases.push_back({"silence", Lan(ExchangeKind::WriteOne, "", 18), "no-reply", "Ошибка передачи данных", false});
    cases.push_back({"short", Lan(ExchangeKind::WriteOne, std::string("\xA0" "00Z\xFF", 5), 18), "no-data",
                     "Ошибка приёма: нет данных", false});
    cases.push_back({"wrong length", Lan(ExchangeKind::WriteOne, echo.substr(0, 17) + "1\xFF", 18), "transfer-error",
                     "Ошибка передачи: передано 18 байт, принято 19 байт", false});
    cases.push_back({"short read", Lan(ExchangeKind::ReadAll, std::string("\xA0" "00G192\xFF", 8), 5),
                     "receive-error", "Ошибка приёма: получено 8 байт", false});
    cases.push_back({"password changed", Lan(ExchangeKind::PasswordChange, pw, 23), "password-changed",
                     "Успешная передача: передано 23 байт", true});
    cases.push_back({"password not changed", Lan(ExchangeKind::PasswordChange, pwNot, 23), "password-not-changed",
                     "Успешная передача: передано 23 байт", false});
    for (auto& c : cases) {
        // What the password change sent, as its sequence leaves it.
        const std::string sent = "newpass1";
        std::copy(sent.begin(), sent.end(), c.outcome.state->NewPassword.begin());
        const Verdict v = Judged(c.outcome);
        EXPECT_EQ(v.code, c.code) << c.legend;
        EXPECT_EQ(v.text, c.text) << c.legend;
        EXPECT_EQ(v.ok, c.ok) << c.legend;
    }

    // Serial: a write that got no echo, with the link's "Нет ответа".
    Exchanged serial;
    serial.channel = Channel::Serial;
    serial.writeCount = 17;
    serial.linkMessages = {"Нет ответа"};
    const Verdict v = Judged(serial);
    EXPECT_EQ(v.code, "no-reply");
    EXPECT_EQ(v.text, "Ошибка передачи: передано 17 байт, принято 0 байт");
    EXPECT_EQ(v.messages, std::vector<std::string>{"Нет ответа"});
}
