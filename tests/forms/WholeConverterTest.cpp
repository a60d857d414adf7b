// The whole-converter commands (read-all, write-all, set-defaults, password
// change) through the real windows, against the emulated converter: on the
// LAN over loopback, on the serial line through the converter's own serial
// stream parser behind the serial seam.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUdpSocket>
#include <algorithm>
#include <cstring>
#include <functional>

#include "emulator/Emulator.h"
#include "emulator/PtyFrontEnd.h"
#include "link/Link.h"
#include "link/SerialPortLine.h"
#include "forms/EmulatedSerialLine.h"
#include "support/Bytes.h"
#include "support/FormsFixture.h"
#include "support/LanFormsFixture.h"

using namespace tovrel;
using tovrel::test::Bytes;
using tovrel::test::ByteVec;
using tovrel::test::Concat;
using tovrel::test::SameBytes;

namespace {

constexpr int kWaitMs = 10000;
const char* const kOldPassword = "old-pw";
const QString kInitialPanel1 = QStringLiteral("Состояние отправки данных");

ByteVec Trailer(std::string_view password)
{
    std::string t = "V" + std::string(password);
    t.resize(9, ' ');
    t.push_back('\xFF');
    return Bytes(t);
}

// The controls a read-all fills and a write reads, as texts.
struct FormTexts {
    std::array<QString, 4> gate, mask, clk, svr;
    QString secErr, sync, dcf, tzone;
    bool operator==(const FormTexts&) const = default;
};

void PrintTo(const FormTexts& f, std::ostream* os)
{
    const auto groups = [](const std::array<QString, 4>& g) {
        return (g[0] + "|" + g[1] + "|" + g[2] + "|" + g[3]).toStdString();
    };
    *os << groups(f.gate) << " " << groups(f.mask) << " " << groups(f.clk) << " " << groups(f.svr) << " T="
        << f.secErr.toStdString() << " N=" << f.sync.toStdString() << " D=" << f.dcf.toStdString()
        << " Z=" << f.tzone.toStdString();
}

class WholeConverter : public tovrel::testing::LanFormsTest {
protected:
    WholeConverter() : LanFormsTest(kOldPassword) {}

    void SetUp() override
    {
        LanFormsTest::SetUp();
        if (HasFatalFailure())
            return;
        EnterLanPassword(kOldPassword);
    }

    void EnterLanPassword(const char* password)
    {
        Find<QLineEdit>(lanDlg, "Epass")->setText(QString::fromLatin1(password));
        lanDlg.OKBtnClick();
        notifier.Clear();
    }

    void UseSerialLine()
    {
        mainWin.SetChannelMark(Channel::Lan, false);
        mainWin.SetChannelMark(Channel::Serial, true);
        state.PortHandle = &m_serial;
    }

    void SetText(const char* control, const QString& text)
    {
        if (auto* box = mainWin.findChild<QComboBox*>(QString::fromLatin1(control)))
            box->setEditText(text);
        else
            Find<QLineEdit>(mainWin, control)->setText(text);
    }

    FormTexts Form()
    {
        FormTexts f;
        const auto groups = [&](const char* prefix, std::array<QString, 4>& out) {
            for (int i = 0; i < 4; ++i)
                out[i] = Find<QLineEdit>(mainWin, (std::string(prefix) + std::to_string(i + 1)).c_str())->text();
        };
        groups("Egate", f.gate);
        groups("Emask", f.mask);
        groups("Eclk", f.clk);
        groups("Esvr", f.svr);
        f.secErr = Find<QComboBox>(mainWin, "CBSecErr")->currentText();
        f.sync = Find<QLineEdit>(mainWin, "Esync")->text();
        f.dcf = Find<QLineEdit>(mainWin, "Edcf")->text();
        f.tzone = Find<QComboBox>(mainWin, "CBTzone")->currentText();
        return f;
    }

    QTimer& Timer1() { return *mainWin.findChild<QTimer*>("Timer1"); }

    // Serial: the click returns after the wait; the evaluation follows.
    QString AwaitSerialVerdict() { return AwaitEvaluation(kWaitMs); }

    bool NoFlagLeft() const
    {
        return !state.ReadStatusPending && !state.ReadDecodePending && !state.WriteAllActive &&
               !state.SetDefaultsActive && state.NewPassword[0] == '\0';
    }

    test::EmulatedSerialLine m_serial;
};

// What the converter holds in these tests, and how the window shows it.
const std::vector<std::pair<std::uint8_t, std::string>> kConverterValues = {
    {'G', "010000000001"}, {'M', "255255000000"}, {'C', "127000000001"}, {'S', "127000000002"},
    {'T', "-05"},          {'N', "07200"},        {'D', "00600"},        {'Z', "+03"},
};
const FormTexts kShown = {{"010", "000", "000", "001"}, {"255", "255", "000", "000"}, {"127", "000", "000", "001"},
                          {"127", "000", "000", "002"}, "-5", "07200", "00600", "+3"};

}  // namespace

TEST_F(WholeConverter, ReadAllFillsTheWindowOnBothChannels)
{
    m_emulator.WithModel([](emulator::ConverterModel& m) {
        for (const auto& [letter, value] : kConverterValues)
            ASSERT_TRUE(m.SetParameter(letter, value));
    });
    m_serial.core.WithModel([](emulator::ConverterModel& m) {
        for (const auto& [letter, value] : kConverterValues)
            ASSERT_TRUE(m.SetParameter(letter, value));
    });
    const FormTexts before = Form();

    // LAN: no password trailer on a read, whatever CBeeSave says.
    Find<QCheckBox>(mainWin, "CBeeSave")->setChecked(false);
    Click("BRdAll");
    EXPECT_EQ(AwaitVerdict(1), QStringLiteral("Успешная передача: получено 83 байт"));
    EXPECT_TRUE(SameBytes(LastRequest(), Bytes("\xA0"
                                            "00A\xFF")));
    EXPECT_EQ(Form(), kShown);
    EXPECT_EQ(Find<QComboBox>(mainWin, "CBSecErr")->currentIndex(), 94);
    EXPECT_EQ(Find<QComboBox>(mainWin, "CBTzone")->currentIndex(), 15);
    EXPECT_TRUE(NoFlagLeft());
    EXPECT_TRUE(notifier.Entries().empty());

    // Serial: the same fields from eight frames.
    for (const char* prefix : {"Egate", "Emask", "Eclk", "Esvr"})
        SetGroups(prefix, {"1", "2", "3", "4"});
    UseSerialLine();
    Click("BRdAll");
    EXPECT_EQ(AwaitSerialVerdict(), QStringLiteral("Успешная передача: получено 104 байт"));
    ASSERT_EQ(m_serial.writes.size(), 1u);
    EXPECT_TRUE(SameBytes(m_serial.writes[0].bytes, Bytes("\xA0"
                                                          "00A\xFF")));
    EXPECT_EQ(Form(), kShown);
    EXPECT_NE(Form(), before);
    EXPECT_TRUE(NoFlagLeft());
}

TEST_F(WholeConverter, ReadAllRepliesOfTheWrongLengthAreDecodedAllTheSame)
{
    struct Case {
        const char* legend;
        std::size_t truncate;
        QString verdict;
        QStringList exceptions;
        std::array<QString, 4> gate;
        QString secErr;
    };
    const std::vector<Case> cases = {
        // G, M, C, S arrive; 'T' stands last with nothing after it: the
        // conversion error ends the decode, T..Z keep their texts.
        {"first four fields", 60, QStringLiteral("Ошибка приёма: получено 60 байт"),
         {QStringLiteral("'' is not a valid integer value.")}, {"192", "168", "000", "001"}, "0"},
        {"five bytes", 5, QStringLiteral("Ошибка приёма: получено 5 байт"), {}, {"1", "", "", ""}, "0"},
    };
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        notifier.Clear();
        SetGroups("Egate", {"9", "9", "9", "9"});
        m_emulator.SetMisbehaviour({.truncate = c.truncate});
        Click("BRdAll");
        EXPECT_EQ(AwaitVerdict(++sent), c.verdict);
        EXPECT_EQ(notifier.Exceptions(), c.exceptions);
        EXPECT_EQ(Form().gate, c.gate);
        EXPECT_EQ(Form().secErr, c.secErr);
        EXPECT_EQ(state.ReadDecodePending, 0);
    }
}

TEST_F(WholeConverter, DecodeIntoTheWindowAsATable)
{
    // ReplyCopy as the receivers leave it (de-framed: 0xFF -> NUL), judged by
    // Timer1 on either channel in that channel's layout; the read-all's own
    // length verdict is not the point here.
    using Fields = std::vector<std::pair<char, std::string>>;  // letter, text after it
    struct Case {
        const char* legend;
        Fields fields;
        FormTexts expected;
        QStringList exceptions;
        QStringList messages;
    };
    // Serial: one frame per field (104 bytes when complete); LAN: one frame,
    // the fields one after another (83 bytes).
    const auto reply = [](Channel channel, const Fields& fields) {
        std::string r = channel == Channel::Lan ? "\xA0" "00" : "";
        for (const auto& [letter, text] : fields) {
            if (channel == Channel::Serial)
                r += "\xA0" "00";
            r += letter;
            r += text;
            r.push_back('\0');
        }
        return r;
    };
    const Fields complete = {
        {'G', "192168000001"}, {'M', "255255255000"}, {'C', "127000000001"}, {'S', "129006015028"},
        {'T', "-05"},          {'N', "07200"},        {'D', "00600"},        {'Z', "+03"},
    };
    const auto withField = [&](char letter, std::string text) {
        Fields f = complete;
        for (auto& [l, t] : f)
            if (l == letter)
                t = text;
        return f;
    };
    const FormTexts defaults = Form();
    // The four addresses as decoded, the rest as before.
    FormTexts decodedHead = defaults;
    decodedHead.gate = {"192", "168", "000", "001"};
    decodedHead.mask = {"255", "255", "255", "000"};
    decodedHead.clk = {"127", "000", "000", "001"};
    decodedHead.svr = {"129", "006", "015", "028"};
    FormTexts all = decodedHead;
    all.secErr = "-5";
    all.sync = "07200";
    all.dcf = "00600";
    all.tzone = "+3";
    const auto with = [&](auto change) {
        FormTexts f = all;
        change(f);
        return f;
    };
    Fields noServer = complete;
    std::erase_if(noServer, [](const auto& f) { return f.first == 'S'; });
    const std::vector<Case> cases = {
        {"complete", complete, all, {}, {}},
        {"T followed by NUL", withField('T', ""), decodedHead, {QStringLiteral("'' is not a valid integer value.")}, {}},
        {"Z +12", withField('Z', "+12"), with([](FormTexts& f) { f.tzone = "+12"; }), {}, {}},
        {"Z -12", withField('Z', "-12"), with([](FormTexts& f) { f.tzone = "-12"; }), {}, {}},
        {"Z +13 selects the empty item", withField('Z', "+13"), with([](FormTexts& f) { f.tzone = ""; }), {}, {}},
        {"Z +14 selects nothing", withField('Z', "+14"), with([](FormTexts& f) { f.tzone = ""; }), {}, {}},
        {"N 00030 is clamped", withField('N', "00030"), with([](FormTexts& f) { f.sync = "60"; }), {}, {}},
        {"N longer than five is refused", withField('N', "0007200"), with([](FormTexts& f) { f.sync = "3600"; }), {},
         {QStringLiteral("Считанное значение поля «Период синхронизации, с» длиннее 5 символов: «0007200». Поле не изменено.")}},
        // An N or D text that is not an integer fails in the edit's clamp
        // the same way: the decode ends there, the later fields untouched.
        {"N not an integer", withField('N', "1O0"),
         with([&](FormTexts& f) {
             f.sync = "1O0";
             f.dcf = defaults.dcf;
             f.tzone = defaults.tzone;
         }),
         {QStringLiteral("'1O0' is not a valid integer value.")}, {}},
        {"D followed by NUL", withField('D', ""),
         with([&](FormTexts& f) {
             f.dcf = "";
             f.tzone = defaults.tzone;
         }),
         {QStringLiteral("'' is not a valid integer value.")}, {}},
        {"no S field", noServer, with([&](FormTexts& f) { f.svr = defaults.svr; }), {}, {}},
    };
    ASSERT_EQ(reply(Channel::Serial, complete).size(), 104u);
    ASSERT_EQ(reply(Channel::Lan, complete).size(), 83u);
    for (const Channel channel : {Channel::Lan, Channel::Serial}) {
        mainWin.SetChannelMark(Channel::Serial, channel == Channel::Serial);
        mainWin.SetChannelMark(Channel::Lan, channel == Channel::Lan);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.legend) + (channel == Channel::Serial ? " (serial)" : " (LAN)"));
            // Back to the window's defaults first.
            SetGroups("Egate", {"192", "168", "0", "1"});
            SetGroups("Emask", {"255", "255", "255", "0"});
            SetGroups("Eclk", {"127", "0", "0", "1"});
            SetGroups("Esvr", {"129", "6", "15", "28"});
            Find<QComboBox>(mainWin, "CBSecErr")->setEditText("0");
            Find<QLineEdit>(mainWin, "Esync")->setText("3600");
            Find<QLineEdit>(mainWin, "Edcf")->setText("43200");
            Find<QComboBox>(mainWin, "CBTzone")->setEditText("0");
            notifier.Clear();

            const std::string copy = reply(channel, c.fields);
            state.ReplyCopy.fill(0);
            std::memcpy(state.ReplyCopy.data(), copy.data(), copy.size());
            state.ReadStatusPending = 1;
            state.ReadDecodePending = 1;
            state.ReplyReceived = 1;
            state.ReplyLength = static_cast<std::uint32_t>(copy.size());
            mainWin.Timer1Timer();

            EXPECT_EQ(Form(), c.expected);
            EXPECT_EQ(notifier.Exceptions(), c.exceptions);
            EXPECT_EQ(notifier.Messages(), c.messages);
            EXPECT_EQ(state.ReadDecodePending, 0);
            // A decode ended by the conversion error leaves ReplyReceived set
            // and starts no Timer2.
            EXPECT_EQ(state.ReplyReceived, c.exceptions.isEmpty() ? 0 : 1);
            mainWin.findChild<QTimer*>("Timer2")->stop();
        }
    }
}

TEST_F(WholeConverter, LanWriteAllIsOneDatagramOf93Bytes)
{
    const ByteVec fields = Bytes("00G192168000001\xFFM255255255000\xFF"
                                 "C127000000001\xFFS129006015028\xFFT+00\xFFN03600\xFF"
                                 "D43200\xFFZ+00\xFF");
    struct Case {
        bool store;
        std::uint8_t opcode;
    };
    std::size_t sent = 0;
    for (const auto& c : {Case{true, 0xBC}, Case{false, 0xB0}}) {
        SCOPED_TRACE(c.store);
        Find<QCheckBox>(mainWin, "CBeeSave")->setChecked(c.store);
        Click("BWrAll");
        EXPECT_EQ(AwaitVerdict(++sent), QStringLiteral("Успешная передача: передано 93 байт"));
        EXPECT_TRUE(SameBytes(LastRequest(), Concat({ByteVec{c.opcode}, fields, Trailer(kOldPassword)})));
        EXPECT_EQ(LastRequest().size(), 93u);
    }
    EXPECT_TRUE(NoFlagLeft());

    // A new converter address goes into the frame; the LAN dialog stays.
    SetGroups("Eclk", {"127", "0", "0", "9"});
    Click("BWrAll");
    AwaitVerdict(++sent);
    EXPECT_EQ(lanDlg.AddressText(), QStringLiteral("127.0.0.1"));

    // Refused for its password.
    notifier.Clear();
    m_emulator.SetMisbehaviour({.refusePassword = true});
    Click("BWrAll");
    EXPECT_EQ(AwaitVerdict(++sent), QStringLiteral("Ошибка записи: пароль не верен!"));
    EXPECT_EQ(notifier.Messages(), QStringList{QStringLiteral("Введите действующий пароль")});
    EXPECT_TRUE(NoFlagLeft());
}

TEST_F(WholeConverter, SerialWriteAllIsTheEightFramesInOrder)
{
    UseSerialLine();
    const std::vector<ByteVec> frames = {
        Bytes("\xBA" "00G192168000001\xFF"), Bytes("\xBA" "00M255255255000\xFF"),
        Bytes("\xBA" "00C127000000001\xFF"), Bytes("\xBA" "00S129006015028\xFF"),
        Bytes("\xBB" "00T+00\xFF"),          Bytes("\xBB" "00N03600\xFF"),
        Bytes("\xBB" "00D43200\xFF"),        Bytes("\xBB" "00Z+00\xFF"),
    };
    // The converter answers each frame as it arrives: eight echoes, each on
    // a read of its own, with the line quiet for the pause between them. A
    // wait that ended at the first echo would judge its 17 bytes alone.
    m_serial.paceReplies = true;
    Click("BWrAll");
    EXPECT_EQ(AwaitSerialVerdict(), QStringLiteral("Успешная передача: передано 104 байт"));
    ASSERT_EQ(m_serial.writes.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(SameBytes(m_serial.writes[i].bytes, frames[i])) << i;
        if (i > 0) {
            EXPECT_GE(m_serial.writes[i].at - m_serial.writes[i - 1].at, std::chrono::milliseconds(5)) << i;
        }
    }
    ASSERT_EQ(m_serial.deliveries.size(), frames.size());
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_GE(m_serial.deliveries[i] - m_serial.deliveries[i - 1], std::chrono::milliseconds(5)) << i;
    EXPECT_EQ(lanDlg.AddressText(), QStringLiteral("127.0.0.1"));  // no converter-address step on the serial line
    EXPECT_TRUE(NoFlagLeft());
    EXPECT_TRUE(notifier.Entries().empty());

    // A converter that misses one frame: the transfer-error report with
    // what was kept.
    m_serial.writes.clear();
    m_serial.deliveries.clear();
    m_serial.dropReplyTo = 2;
    Click("BWrAll");
    EXPECT_EQ(AwaitSerialVerdict(), QStringLiteral("Ошибка передачи: передано 104 байт, принято 87 байт"));
    EXPECT_EQ(m_serial.deliveries.size(), frames.size() - 1);
    EXPECT_TRUE(NoFlagLeft());
}

TEST_F(WholeConverter, SetDefaultsOnBothChannels)
{
    const FormTexts before = Form();
    struct Case {
        bool store;
        std::uint8_t opcode;
    };
    std::size_t sent = 0;
    for (const auto& c : {Case{true, 0xBA}, Case{false, 0xB0}}) {
        SCOPED_TRACE(c.store);
        Find<QCheckBox>(mainWin, "CBeeSave")->setChecked(c.store);
        Click("BSetDef");
        EXPECT_EQ(AwaitVerdict(++sent), QStringLiteral("Успешная передача: получено 69 байт"));
        EXPECT_TRUE(SameBytes(LastRequest(), Concat({ByteVec{c.opcode}, Bytes("00R\xFF"), Trailer(kOldPassword)})));
    }
    EXPECT_EQ(Form(), before);

    UseSerialLine();
    Click("BSetDef");
    EXPECT_EQ(AwaitSerialVerdict(), QStringLiteral("Успешная передача: получено 68 байт"));
    ASSERT_EQ(m_serial.writes.size(), 1u);
    EXPECT_TRUE(SameBytes(m_serial.writes[0].bytes, Bytes("\xB0" "00R\xFF")));
    EXPECT_EQ(Form(), before);
    EXPECT_TRUE(NoFlagLeft());
    EXPECT_TRUE(notifier.Entries().empty());

    EXPECT_EQ(Find<QPushButton>(mainWin, "BSetDef")->toolTip(),
              QStringLiteral("В преобразователе будут установлены исходные значения параметров сети"));
}

TEST_F(WholeConverter, PasswordChangeAcceptedThenUsed)
{
    Find<QCheckBox>(mainWin, "CBchgPass")->setChecked(true);
    Find<QLineEdit>(mainWin, "EnewPass")->setText("new-pw1");
    Find<QLineEdit>(mainWin, "EconfPass")->setText("new-pw1");
    Click("BchgPass");
    EXPECT_EQ(AwaitVerdict(1), QStringLiteral("Успешная передача: передано 23 байт"));
    EXPECT_TRUE(SameBytes(LastRequest(), Concat({Bytes("\xBB" "00Pnew-pw1 \xFF"), Trailer(kOldPassword)})));
    EXPECT_EQ(notifier.Messages(), QStringList{QStringLiteral("Пароль успешно изменён!")});
    EXPECT_TRUE(Find<QLineEdit>(lanDlg, "Epass")->text().isEmpty());
    EXPECT_TRUE(m_emulator.PasswordIs("new-pw1"));
    EXPECT_STREQ(state.LanPassword.data(), "new-pw1");
    EXPECT_TRUE(NoFlagLeft());  // the new password's copy is wiped

    // The next write carries the new password, and the converter takes it.
    Click("BMemoTZ");
    EXPECT_EQ(AwaitVerdict(2), QStringLiteral("Успешная передача: передано 18 байт"));
    EXPECT_TRUE(SameBytes(LastRequest(), Concat({Bytes("\xBB" "00Z+00\xFF"), Trailer("new-pw1")})));
}

// The boxes a password change shows before it sends, and the "Invalid
// host" prompt of its send, keep the event loop running: the evaluation of
// an earlier exchange that falls due meanwhile must neither blank the
// password that goes out nor the one that becomes current.
TEST_F(WholeConverter, AnEarlierEvaluationDuringTheChangesBoxesLeavesItsPassword)
{
    using Kind = tovrel::testing::RecordingNotifier::Kind;
    struct Case {
        const char* legend;
        Kind openBox;         // the box that stays open until Timer1 has run
        bool noAddress;       // the LAN dialog's address empty: the send prompts for one
        const char* typed;
        const char* sent;     // the request's password field and the new current password
    };
    const std::vector<Case> cases = {
        {"a box for an invalid character", Kind::Message, false, "ab c", "ab0c"},
        {"the Invalid host prompt of the send", Kind::Prompt, true, "xy", "xy"},
    };
    Find<QCheckBox>(mainWin, "CBchgPass")->setChecked(true);
    std::string current = kOldPassword;
    std::size_t requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        notifier.Clear();
        // An earlier exchange: its evaluation falls due 500 ms after it.
        Click("BMemoTZ");
        ++requests;
        ASSERT_TRUE(Timer1().isActive());
        bool ran = false;
        notifier.WhileNextOpen(c.openBox, [&] {
            ran = QTest::qWaitFor([&] { return !Timer1().isActive(); }, kLanWaitMs);
        });
        if (c.noAddress) {
            lanDlg.SetAddressText(QString());
            notifier.QueueAnswer(QStringLiteral("127.0.0.1"));
        }
        Find<QLineEdit>(mainWin, "EnewPass")->setText(QString::fromLatin1(c.typed));
        Find<QLineEdit>(mainWin, "EconfPass")->setText(QString::fromLatin1(c.typed));
        Click("BchgPass");
        ++requests;
        EXPECT_TRUE(ran) << "the earlier exchange was not judged while the box was open";
        EXPECT_EQ(AwaitVerdict(requests), QStringLiteral("Успешная передача: передано 23 байт"));
        const std::string field = (std::string(c.sent) + "        ").substr(0, 8);
        EXPECT_TRUE(SameBytes(LastRequest(), Concat({Bytes("\xBB" "00P" + field + "\xFF"), Trailer(current)})));
        EXPECT_TRUE(notifier.Messages().contains(QStringLiteral("Пароль успешно изменён!")));
        EXPECT_TRUE(m_emulator.PasswordIs(c.sent));
        EXPECT_STREQ(state.LanPassword.data(), c.sent);
        EXPECT_TRUE(NoFlagLeft());  // wiped after the run that judged it
        current = c.sent;
        lanDlg.SetAddressText(QStringLiteral("127.0.0.1"));
    }
}

TEST_F(WholeConverter, PasswordChangeRefusedKeepsTheOldPassword)
{
    m_emulator.SetMisbehaviour({.refusePassword = true});
    Find<QCheckBox>(mainWin, "CBchgPass")->setChecked(true);
    Find<QLineEdit>(mainWin, "EnewPass")->setText("new-pw1");
    Find<QLineEdit>(mainWin, "EconfPass")->setText("new-pw1");
    Click("BchgPass");
    EXPECT_EQ(AwaitVerdict(1), QStringLiteral("Ошибка записи: пароль не верен!"));
    EXPECT_EQ(notifier.Messages(), QStringList{QStringLiteral("Введите действующий пароль")});
    EXPECT_STREQ(state.LanPassword.data(), kOldPassword);
    EXPECT_TRUE(m_emulator.PasswordIs(kOldPassword));
    EXPECT_TRUE(NoFlagLeft());

    m_emulator.SetMisbehaviour({});
    Click("BMemoTZ");
    EXPECT_EQ(AwaitVerdict(2), QStringLiteral("Успешная передача: передано 18 байт"));
    EXPECT_TRUE(SameBytes(LastRequest(), Concat({Bytes("\xBB" "00Z+00\xFF"), Trailer(kOldPassword)})));
}

TEST_F(WholeConverter, PasswordChangeChecksBeforeSending)
{
    const QString invalid = QStringLiteral("Ошибка: допустимы только цифровые,\n        буквенные и знаковые символы.");
    struct Case {
        const char* legend;
        QString fresh, confirmation;
        QStringList messages;
        const char* sent;  // the request's password field, nullptr: nothing sent
    };
    const std::vector<Case> cases = {
        {"empty new password", "", "abc", {QStringLiteral("Введите новый пароль!")}, nullptr},
        {"empty confirmation", "abc", "", {QStringLiteral("Ошибка: подтвердите новый пароль!")}, nullptr},
        {"case differs", "abC", "abc", {QStringLiteral("Ошибка: пароли не совпадают!")}, nullptr},
        {"a space in both", "a b", "a b", {invalid, invalid}, "a0b     "},
        {"Cyrillic in the new one only", QStringLiteral("aЖ"), "a0", {invalid}, "a0      "},
        {"eight characters", "12345678", "12345678", {}, "12345678"},
    };
    Find<QCheckBox>(mainWin, "CBchgPass")->setChecked(true);
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        notifier.Clear();
        m_emulator.SetMisbehaviour({.refusePassword = true});  // the old password stays in force
        Find<QLineEdit>(mainWin, "EnewPass")->setText(c.fresh);
        Find<QLineEdit>(mainWin, "EconfPass")->setText(c.confirmation);
        Click("BchgPass");
        QStringList messages = notifier.Messages();
        if (c.sent) {
            AwaitVerdict(++sent);
            EXPECT_TRUE(SameBytes(LastRequest(),
                                  Concat({Bytes("\xBB" "00P"), Bytes(std::string(c.sent)), Bytes("\xFF"),
                                          Trailer(kOldPassword)})));
            messages.removeAll(QStringLiteral("Введите действующий пароль"));
        } else {
            EXPECT_FALSE(Timer1().isActive());
        }
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(m_emulator.Requests().size(), sent);
        EXPECT_EQ(Find<QLineEdit>(mainWin, "EnewPass")->text(), c.fresh);  // the edits are not changed
        EXPECT_TRUE(NoFlagLeft());
    }

    // No current password: refused whatever the edits hold; an unchecked
    // box sends nothing and says nothing.
    notifier.Clear();
    std::fill(state.LanPassword.begin(), state.LanPassword.end(), '\0');
    Click("BchgPass");
    EXPECT_EQ(notifier.Messages(), QStringList{QStringLiteral("Ошибка: введите действующий пароль!")});
    notifier.Clear();
    mainWin.findChild<QCheckBox*>("CBchgPass")->setChecked(false);
    mainWin.BchgPassClick();
    EXPECT_TRUE(notifier.Entries().empty());
    EXPECT_EQ(m_emulator.Requests().size(), sent);
}

TEST_F(WholeConverter, TextsAFieldDoesNotAllowSendNothing)
{
    struct Case {
        const char* control;
        QString text;
        const char* button;
        QString exception;  // empty: accepted, `request` is what goes out
        const char* request;
    };
    const std::vector<Case> cases = {
        {"CBTzone", "3", "BMemoTZ", {}, "\xBB" "00Z+03"},
        {"CBSecErr", "-7", "BMemoCor", {}, "\xBB" "00T-07"},
        {"Egate3", "000", "BMemoGate", {}, "\xBA" "00G192168000001"},
        {"CBTzone", "", "BMemoTZ",
         QStringLiteral("Недопустимое значение в поле «Часовой пояс, ч»: «». Допустимо целое число от -12 до +12."), nullptr},
        {"CBTzone", "13", "BWrAll",
         QStringLiteral("Недопустимое значение в поле «Часовой пояс, ч»: «13». Допустимо целое число от -12 до +12."), nullptr},
        {"CBSecErr", "1O", "BMemoCor",
         QStringLiteral("Недопустимое значение в поле «Погрешность секунды, мкс»: «1O». Допустимо целое число от -99 до +99."),
         nullptr},
        // A period field takes what the platform's integer conversion
        // takes, encoded soundly; the second error and the time zone take
        // a signed decimal with blanks around it, and nothing else.
        {"Esync", "$100", "BMemoSync", {}, "\xBB" "00N00256"},
        {"Edcf", " 3600", "BMemoDCF", {}, "\xBB" "00D03600"},
        {"CBTzone", " 3 ", "BMemoTZ", {}, "\xBB" "00Z+03"},
        {"CBSecErr", " -5", "BMemoCor", {}, "\xBB" "00T-05"},
        {"CBTzone", "$C", "BMemoTZ",
         QStringLiteral("Недопустимое значение в поле «Часовой пояс, ч»: «$C». Допустимо целое число от -12 до +12."), nullptr},
        {"CBTzone", "x5", "BWrAll",
         QStringLiteral("Недопустимое значение в поле «Часовой пояс, ч»: «x5». Допустимо целое число от -12 до +12."), nullptr},
        {"CBSecErr", "$A", "BMemoCor",
         QStringLiteral("Недопустимое значение в поле «Погрешность секунды, мкс»: «$A». Допустимо целое число от -99 до +99."),
         nullptr},
        {"CBSecErr", "0x5", "BWrAll",
         QStringLiteral("Недопустимое значение в поле «Погрешность секунды, мкс»: «0x5». Допустимо целое число от -99 до +99."),
         nullptr},
        // A period is clamped before the request reads it; a text the
        // conversion refuses ends the command with the conversion error.
        {"Edcf", "30", "BMemoDCF", {}, "\xBB" "00D00060"},
        {"Esync", "1O", "BWrAll", QStringLiteral("'1O' is not a valid integer value."), nullptr},
        {"Edcf", "", "BMemoDCF", QStringLiteral("'' is not a valid integer value."), nullptr},
        // An empty address group contributes "000".
        {"Egate3", "", "BMemoGate", {}, "\xBA" "00G192168000001"},
        {"Emask2", "x", "BMemoMask",
         QStringLiteral("Недопустимое значение в поле «Маска подсети, группа 2»: «x». Допустимо число от 0 до 255."), nullptr},
        {"Esvr4", "999", "BWrAll",
         QStringLiteral("Недопустимое значение в поле «IP-адрес NTP-сервера, группа 4»: «999». Допустимо число от 0 до 255."),
         nullptr},
    };
    std::size_t sent = 0;
    for (const Channel channel : {Channel::Lan, Channel::Serial}) {
        if (channel == Channel::Serial)
            UseSerialLine();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.control) + " " + c.text.toStdString() + " " + c.button +
                         (channel == Channel::Serial ? " (serial)" : " (LAN)"));
            notifier.Clear();
            m_serial.writes.clear();
            const FormTexts before = Form();
            SetText(c.control, c.text);
            Click(c.button);
            if (c.exception.isEmpty()) {
                if (channel == Channel::Lan) {
                    AwaitVerdict(++sent);
                    const ByteVec head = Bytes(std::string(c.request));
                    const ByteVec request = LastRequest();
                    ASSERT_GE(request.size(), head.size());
                    EXPECT_TRUE(SameBytes(std::span(request).first(head.size()), head));
                } else {
                    AwaitSerialVerdict();
                    ASSERT_EQ(m_serial.writes.size(), 1u);
                    EXPECT_TRUE(SameBytes(m_serial.writes[0].bytes, Concat({Bytes(std::string(c.request)), Bytes("\xFF")})));
                }
            } else {
                EXPECT_EQ(notifier.Exceptions(), QStringList{c.exception});
                EXPECT_FALSE(Timer1().isActive());
                EXPECT_EQ(m_emulator.Requests().size(), sent);
                EXPECT_TRUE(m_serial.writes.empty());
            }
            EXPECT_TRUE(NoFlagLeft());
            // Back to what it was.
            if (std::string(c.control).rfind("CB", 0) == 0)
                SetText(c.control, std::string(c.control) == "CBTzone" ? before.tzone : before.secErr);
            else
                SetText(c.control, c.control == std::string("Egate3")   ? before.gate[2]
                                   : c.control == std::string("Emask2") ? before.mask[1]
                                   : c.control == std::string("Esvr4")  ? before.svr[3]
                                   : c.control == std::string("Esync")  ? before.sync
                                                                        : before.dcf);
        }
    }
}

TEST_F(WholeConverter, RefusedConverterAddressWriteMovesTheLanDialogBack)
{
    const QString panel0 = mainWin.StatusText(0);
    m_emulator.SetMisbehaviour({.refusePassword = true});
    SetGroups("Eclk", {"127", "0", "0", "2"});
    Click("BMemoClk");
    EXPECT_EQ(lanDlg.AddressText(), QStringLiteral("127.0.0.2"));  // moved at once
    EXPECT_EQ(AwaitVerdict(1), QStringLiteral("Ошибка записи: пароль не верен!"));
    EXPECT_EQ(lanDlg.AddressText(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(mainWin.StatusText(0), panel0);

    // Accepted: the move stands.
    m_emulator.SetMisbehaviour({});
    Click("BMemoClk");
    EXPECT_EQ(AwaitVerdict(2), QStringLiteral("Успешная передача: передано 27 байт"));
    EXPECT_EQ(lanDlg.AddressText(), QStringLiteral("127.0.0.2"));
}

TEST_F(WholeConverter, AFailedSendLeavesNoFlagBehind)
{
    // Each way a LAN send can fail, for each command: the error's box, and
    // no flag of the command left behind.
    QUdpSocket holder;
    struct Failure {
        const char* legend;
        std::function<void()> arrange, restore;
        QString exception;  // the start of the error's text
        bool prompted;      // the operator was asked for another address
    };
    const std::vector<Failure> failures = {
        {"a port text that is no number", [&] { lanDlg.SetPortText(QStringLiteral("8O")); },
         [&] { lanDlg.SetPortText(QString::number(m_emulator.UdpPort())); },
         QStringLiteral("'8O' is not a valid integer value."), false},
        // An empty address is refused before any lookup, so nothing leaves
        // the machine; the prompt is cancelled.
        {"an address that cannot be resolved", [&] { lanDlg.SetAddressText(QString()); },
         [&] { lanDlg.SetAddressText(QStringLiteral("127.0.0.1")); },
         QStringLiteral("Не удалось определить адрес преобразователя «»"), true},
        {"port 6869 held by another socket",
         [&] {
             mainWin.NMUDP1().SetLocalPort(0);  // the window lets go of it first
             EXPECT_TRUE(holder.bind(QHostAddress::AnyIPv4, kLocalUdpPort, QAbstractSocket::DontShareAddress))
                 << holder.errorString().toStdString();
         },
         [&] { holder.close(); },
         QStringLiteral("Не удалось открыть UDP-порт 6869: порт 6869 занят: его может держать другое окно Tovrel "
                        "или программа tovrelctl"),
         false},
    };
    struct Command {
        const char* legend;
        const char* button;
    };
    const Command commands[] = {
        {"read-all", "BRdAll"}, {"set-defaults", "BSetDef"}, {"write-all", "BWrAll"}, {"password", "BchgPass"}};
    for (const Failure& f : failures) {
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(f.legend) + ", " + c.legend);
            notifier.Clear();
            Find<QCheckBox>(mainWin, "CBchgPass")->setChecked(true);
            Find<QLineEdit>(mainWin, "EnewPass")->setText("new-pw1");
            Find<QLineEdit>(mainWin, "EconfPass")->setText("new-pw1");
            f.arrange();
            Click(c.button);
            f.restore();
            const QStringList exceptions = notifier.Exceptions();
            ASSERT_EQ(exceptions.size(), 1);
            EXPECT_TRUE(exceptions.front().startsWith(f.exception)) << exceptions.front().toStdString();
            const bool prompted = std::any_of(notifier.Entries().begin(), notifier.Entries().end(), [](const auto& e) {
                return e.kind == tovrel::testing::RecordingNotifier::Kind::Prompt;
            });
            EXPECT_EQ(prompted, f.prompted);
            EXPECT_FALSE(Timer1().isActive());
            EXPECT_TRUE(NoFlagLeft());
        }
    }
    EXPECT_TRUE(m_emulator.Requests().empty());

    // The next write carries its password and is accepted.
    const std::size_t before = m_emulator.Requests().size();
    Click("BMemoTZ");
    EXPECT_EQ(AwaitVerdict(before + 1), QStringLiteral("Успешная передача: передано 18 байт"));
    EXPECT_TRUE(SameBytes(LastRequest(), Concat({Bytes("\xBB" "00Z+00\xFF"), Trailer(kOldPassword)})));

    // On the serial line a port that refuses the write.
    UseSerialLine();
    state.PortHandle = nullptr;
    notifier.Clear();
    Click("BRdAll");
    EXPECT_EQ(notifier.Messages(), QStringList{QStringLiteral("Ошибка передачи")});
    EXPECT_TRUE(NoFlagLeft());
}

namespace {

// The same commands over a real serial line: QSerialPort on the emulator's
// pseudo-terminal, which answers on a thread of its own while the window
// blocks in its serial wait.
class WholeConverterPty : public tovrel::testing::FormsTest {
protected:
    void SetUp() override
    {
        if (!emulator::PtySupported())
            GTEST_SKIP() << "no pseudo-terminals on this platform";
        QString error;
        ASSERT_TRUE(m_emulator.StartPty({}, &error)) << error.toStdString();
        ASSERT_TRUE(m_line.Open(m_emulator.PtyPath())) << m_line.ErrorText().toStdString();
        mainWin.SetChannelMark(Channel::Lan, false);
        mainWin.SetChannelMark(Channel::Serial, true);
        state.PortHandle = &m_line;
        m_emulator.WithModel([](emulator::ConverterModel& m) {
            for (const auto& [letter, value] : kConverterValues)
                ASSERT_TRUE(m.SetParameter(letter, value));
        });
    }

    void TearDown() override
    {
        state.PortHandle = nullptr;
        m_line.Close();
    }

    QString Verdict() { return AwaitEvaluation(kWaitMs); }

    emulator::Emulator m_emulator;
    SerialPortLine m_line;
};

}  // namespace

TEST_F(WholeConverterPty, EachCommandOverTheLine)
{
    struct Case {
        const char* button;
        QString verdict;
        std::vector<ByteVec> requests;  // as the converter received them
    };
    const std::vector<Case> cases = {
        {"BRdAll", QStringLiteral("Успешная передача: получено 104 байт"), {Bytes("\xA0" "00A\xFF")}},
        // The window now shows what the converter holds, and writes it back.
        {"BWrAll", QStringLiteral("Успешная передача: передано 104 байт"),
         {Bytes("\xBA" "00G010000000001\xFF"), Bytes("\xBA" "00M255255000000\xFF"),
          Bytes("\xBA" "00C127000000001\xFF"), Bytes("\xBA" "00S127000000002\xFF"), Bytes("\xBB" "00T-05\xFF"),
          Bytes("\xBB" "00N07200\xFF"), Bytes("\xBB" "00D00600\xFF"), Bytes("\xBB" "00Z+03\xFF")}},
        {"BSetDef", QStringLiteral("Успешная передача: получено 68 байт"), {Bytes("\xBA" "00R\xFF")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        m_emulator.ClearRequests();
        QTest::mouseClick(Find<QPushButton>(mainWin, c.button), Qt::LeftButton);
        EXPECT_EQ(Verdict(), c.verdict);
        const auto received = m_emulator.Requests();
        ASSERT_EQ(received.size(), c.requests.size());
        for (std::size_t i = 0; i < received.size(); ++i)
            EXPECT_TRUE(SameBytes(received[i].bytes, c.requests[i])) << i;
        EXPECT_TRUE(!state.ReadStatusPending && !state.ReadDecodePending && !state.WriteAllActive &&
                    !state.SetDefaultsActive);
    }
    EXPECT_EQ(Find<QLineEdit>(mainWin, "Egate1")->text(), QStringLiteral("010"));
    EXPECT_EQ(Find<QLineEdit>(mainWin, "Esync")->text(), QStringLiteral("07200"));
    EXPECT_TRUE(notifier.Entries().empty());

    // A text the field does not allow: nothing goes on the line. The next
    // request is the first the converter sees after it.
    m_emulator.ClearRequests();
    Find<QComboBox>(mainWin, "CBTzone")->setEditText(QStringLiteral("+13"));
    QTest::mouseClick(Find<QPushButton>(mainWin, "BWrAll"), Qt::LeftButton);
    EXPECT_EQ(notifier.Exceptions().size(), 1);
    EXPECT_FALSE(mainWin.findChild<QTimer*>("Timer1")->isActive());
    QTest::mouseClick(Find<QPushButton>(mainWin, "BRdAll"), Qt::LeftButton);
    EXPECT_EQ(Verdict(), QStringLiteral("Успешная передача: получено 104 байт"));
    const auto received = m_emulator.Requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(SameBytes(received[0].bytes, Bytes("\xA0" "00A\xFF")));
}

TEST_F(WholeConverterPty, APauseInsideAReplyFrameDoesNotCutTheReply)
{
    // The converter (or a slow adapter) pauses 40 ms, four times the
    // inter-byte time, in the middle of a frame or between two: the
    // read-all reply is read on to its end, judged whole and decoded whole.
    struct Pause {
        const char* legend;
        std::size_t at;
    };
    const Pause pauses[] = {
        {"inside the first frame", 5},
        {"inside the 'C' frame, between address groups", 40},
        {"inside the last frame", 100},
        // A USB adapter hands a reply over in chunks; one that ends between
        // two frames must not end the reply after the frames before it.
        {"between the 'G' and the 'M' frame", 17},
        {"between the 'S' and the 'T' frame", 68},
    };
    for (const Pause& p : pauses) {
        SCOPED_TRACE(p.legend);
        Find<QLineEdit>(mainWin, "Egate1")->setText(QStringLiteral("9"));
        Find<QLineEdit>(mainWin, "Eclk4")->setText(QStringLiteral("9"));
        Find<QComboBox>(mainWin, "CBTzone")->setEditText(QStringLiteral("0"));
        m_emulator.SetLinePacing({.baud = 115200, .gap = std::chrono::milliseconds(40), .gapAt = p.at});
        QTest::mouseClick(Find<QPushButton>(mainWin, "BRdAll"), Qt::LeftButton);
        EXPECT_EQ(Verdict(), QStringLiteral("Успешная передача: получено 104 байт"));
        EXPECT_EQ(Find<QLineEdit>(mainWin, "Egate1")->text(), QStringLiteral("010"));
        EXPECT_EQ(Find<QLineEdit>(mainWin, "Eclk4")->text(), QStringLiteral("001"));
        EXPECT_EQ(Find<QLineEdit>(mainWin, "Esync")->text(), QStringLiteral("07200"));
        EXPECT_EQ(Find<QComboBox>(mainWin, "CBTzone")->currentText(), QStringLiteral("+3"));
        EXPECT_TRUE(notifier.Entries().empty()) << notifier.Messages().join(" | ").toStdString();
    }
}
