// The outcome evaluation: every case of both channels' tables, the tail and
// the password outcome, with a recording host.
#include <gtest/gtest.h>

#include <cstring>

#include "link/Frame.h"
#include "support/FakeLinkHost.h"
#include "supervision/Evaluation.h"

using namespace tovrel;
using namespace tovrel::supervision;
using tovrel::test::FakeLinkHost;

namespace {

// One bit per LinkState flag, so that a row can state six flags as one number and a single
// comparison covers them all, including flags that should have stayed clear.
enum Flag : unsigned {
    SetDef = 1,
    ReadStatus = 2,
    WriteAll = 4,
    Sent = 8,
    Received = 16,
    DecodePending = 32,
};

// Inverse of SetFlags. A flag added to one of the two must be added to the other, or a row could
// set it without its end state being compared.
unsigned FlagsOf(const LinkState& s)
{
    return (s.SetDefaultsActive ? SetDef : 0) | (s.ReadStatusPending ? ReadStatus : 0) |
           (s.WriteAllActive ? WriteAll : 0) | (s.FrameSent ? Sent : 0) | (s.ReplyReceived ? Received : 0) |
           (s.ReadDecodePending ? DecodePending : 0);
}

// Assigns all six flags, so a bit missing from f clears its flag instead of leaving it as it was.
void SetFlags(LinkState& s, unsigned f)
{
    s.SetDefaultsActive = (f & SetDef) != 0;
    s.ReadStatusPending = (f & ReadStatus) != 0;
    s.WriteAllActive = (f & WriteAll) != 0;
    s.FrameSent = (f & Sent) != 0;
    s.ReplyReceived = (f & Received) != 0;
    s.ReadDecodePending = (f & DecodePending) != 0;
}

// One exchange as it stands when the evaluation starts, followed by what the run must leave
// behind. The first two characters of the legend are checked too: they name the case that must be
// taken.
struct Case {
    const char* legend;
    Channel channel;
    unsigned flagsBefore;
    std::uint32_t replyLength;
    std::uint32_t txTotal;
    // Empty means the write has not completed. That leads to A5 in the rows with WriteAll set and
    // to A6 in the row without it.
    std::optional<std::uint32_t> writeCount;  // serial only
    // Position and value of single bytes put into RxRaw. In the rows, the answer byte stands at
    // the reply length less 10: 69 gives 59, 27 gives 17, 23 gives 13 and 11 gives 1.
    std::vector<std::pair<std::size_t, std::uint8_t>> rxBytes;
    std::string panel;
    std::vector<std::string> boxes;
    unsigned flagsAfter;  // before the tail clears ReplyReceived and ReadDecodePending
    // Whether the decoder callback must run. A read-all of the wrong length still expects it, as
    // with 60 or 5 bytes on LAN; one without any reply does not.
    bool decoded = false;
};

const std::string kEcho27 = "Успешная передача: передано 27 байт";

}  // namespace

// A serial write-all whose write has completed also depends on FramesLeft, which Case does not
// carry; SerialWriteAllAccountsTheLastFrame covers it.
TEST(Evaluation, Table)
{
    const std::vector<Case> cases = {
        // LAN
        {"B1 nothing came", Channel::Lan, WriteAll | Sent | SetDef, 0, 27, {}, {}, "Ошибка передачи данных",
         {"Нет ответа"}, 0},
        {"B1 read-all without reply is not decoded", Channel::Lan, ReadStatus | DecodePending, 0, 5, {}, {},
         "Ошибка передачи данных", {"Нет ответа"}, 0},
        {"B2 read-all of 83", Channel::Lan, ReadStatus | DecodePending | Received, 83, 5, {}, {},
         "Успешная передача: получено 83 байт", {}, Received, true},
        {"B2 read-all of 60 is still decoded", Channel::Lan, ReadStatus | DecodePending | Received, 60, 5, {}, {},
         "Ошибка приёма: получено 60 байт", {}, Received, true},
        {"B2 read-all of 5 is a length error, not no-data", Channel::Lan, ReadStatus | DecodePending | Received, 5, 5,
         {}, {}, "Ошибка приёма: получено 5 байт", {}, Received, true},
        {"B3 ten kept bytes carry nothing", Channel::Lan, Received | WriteAll | SetDef | Sent, 10, 27, {}, {},
         "Ошибка приёма: нет данных", {"Ошибка приёма"}, 0},
        {"B4 refused password", Channel::Lan, Received | SetDef, 69, 15, {}, {{59, 'E'}},
         "Ошибка записи: пароль не верен!", {"Введите действующий пароль"}, Received},
        {"B4 with 11 kept bytes looks at position 1", Channel::Lan, Received, 11, 27, {}, {{1, 'E'}},
         "Ошибка записи: пароль не верен!", {"Введите действующий пароль"}, Received},
        {"B5 set-defaults of 69", Channel::Lan, Received | SetDef, 69, 15, {}, {{59, 'V'}},
         "Успешная передача: получено 69 байт", {}, Received},
        {"B5 set-defaults of the wrong length", Channel::Lan, Received | SetDef, 15, 15, {}, {},
         "Ошибка приёма: получено 15 байт", {}, Received},
        {"B6 write-all of 93", Channel::Lan, Received | WriteAll, 93, 93, {}, {},
         "Успешная передача: передано 93 байт", {}, Received},
        {"B6 write-all compares with 93, not TxTotal", Channel::Lan, Received | WriteAll, 50, 50, {}, {},
         "Ошибка передачи: передано 50 байт, принято 50 байт", {}, Received},
        {"B7 single write echoed", Channel::Lan, Received, 27, 27, {}, {{17, 'V'}}, kEcho27, {}, Received},
        {"B7 single write short echo", Channel::Lan, Received, 20, 27, {}, {},
         "Ошибка передачи: передано 27 байт, принято 20 байт", {}, Received},
        {"B7 password change refused by the converter", Channel::Lan, Received, 23, 23, {}, {{3, 'P'}, {13, 'X'}},
         "Успешная передача: передано 23 байт", {"Ошибка: изменить пароль не удалось!"}, Received},
        // serial
        {"A1 set-defaults of 68", Channel::Serial, SetDef | Received, 68, 0, 5u, {},
         "Успешная передача: получено 68 байт", {}, Received},
        {"A2 read-all with no answer", Channel::Serial, ReadStatus | DecodePending, 0, 0, 5u, {},
         "Ошибка приёма: получено 0 байт", {}, 0},
        {"A2 read-all of 104", Channel::Serial, ReadStatus | DecodePending | Received, 104, 0, 5u, {},
         "Успешная передача: получено 104 байт", {}, Received, true},
        {"A4 single write echoed", Channel::Serial, Received, 17, 0, 17u, {}, "Успешная передача: передано 17 байт", {},
         Received},
        {"A4 single write with no answer", Channel::Serial, 0, 0, 0, 8u, {},
         "Ошибка передачи: передано 8 байт, принято 0 байт", {}, 0},
        {"A5 write-all not completed, nothing counted", Channel::Serial, WriteAll | SetDef | ReadStatus | Sent, 0, 0,
         std::nullopt, {}, "Ошибка передачи данных", {}, 0},
        {"A5 write-all not completed, bytes counted", Channel::Serial, WriteAll | Sent, 30, 96, std::nullopt, {},
         "Ошибка передачи: передано 96 байт, принято 30 байт", {}, 0},
        {"A6 write still under way", Channel::Serial, Sent | SetDef | Received, 0, 0, std::nullopt, {},
         "Ошибка передачи данных", {}, Received},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        // State and host are new for each row, so no flag, box or timer from one row can satisfy
        // the next.
        LinkState s;
        FakeLinkHost host;
        host.channel = c.channel;
        SetFlags(s, c.flagsBefore);
        s.ReplyLength = c.replyLength;
        s.TxTotal = c.txTotal;
        for (const auto& [at, byte] : c.rxBytes)
            s.RxRaw[at] = byte;
        bool decoded = false;

        // Flags as the case left them: observed inside the decoder, or after the run.
        const EvaluationCase taken = EvaluateExchange(s, host, host, c.writeCount, [&] { decoded = true; }).taken;

        // The case taken is the one the legend names.
        static constexpr const char* kNames[] = {"A1", "A2", "A3", "A4", "A5", "A6", "B1",
                                                 "B2", "B3", "B4", "B5", "B6", "B7"};
        // The enumerator's number indexes kNames, so the names must stay in the order of
        // EvaluationCase, and a new row's legend must begin with its case code.
        EXPECT_EQ(std::string(kNames[static_cast<int>(taken)]), std::string(c.legend).substr(0, 2));

        EXPECT_EQ(host.panel[1], c.panel);
        EXPECT_EQ(host.boxes, c.boxes);
        // Both bits are masked out of the expectation but not out of the result, so the tail must
        // have cleared them. For the read-all of 83, flagsAfter is 16 and the mask makes it 0: one
        // flag still set fails the row.
        EXPECT_EQ(FlagsOf(s), c.flagsAfter & ~(Received | DecodePending));
        EXPECT_EQ(decoded, c.decoded);
        // Shows that the run reached its tail, whatever the verdict was; compare
        // ADecodeErrorEndsTheRunBeforeTheTail, where the timer stays unset.
        EXPECT_EQ(host.timer2, kIdleDelay);
    }
}

// The bytes of the last write are added before the verdict: 96 already counted and 8 just written
// give 104, and the reply length is compared with that sum. A reply of 96 therefore fails although
// it equals the old total.
TEST(Evaluation, SerialWriteAllAccountsTheLastFrame)
{
    const std::vector<std::tuple<const char*, std::uint32_t, std::uint32_t, std::string>> cases = {
        {"all eight echoes", 96, 104, "Успешная передача: передано 104 байт"},
        {"one echo missing", 96, 96, "Ошибка передачи: передано 104 байт, принято 96 байт"},
    };
    for (const auto& [legend, txTotal, replyLength, panel] : cases) {
        SCOPED_TRACE(legend);
        LinkState s;
        FakeLinkHost host;
        host.channel = Channel::Serial;
        s.WriteAllActive = 1;
        s.FramesLeft = 1;
        s.TxTotal = txTotal;
        s.ReplyLength = replyLength;
        s.ReplyReceived = 1;
        EvaluateExchange(s, host, host, 8u, {});
        EXPECT_EQ(host.panel[1], panel);
        EXPECT_EQ(s.TxTotal, 104u);
        EXPECT_EQ(s.FramesLeft, 0u);
        // Holds for both rows: a missing echo ends the write-all just as a complete one does.
        EXPECT_FALSE(s.WriteAllActive);
    }

    // With frames still to account, no verdict yet and the flag stays.
    LinkState s;
    FakeLinkHost host;
    host.channel = Channel::Serial;
    s.WriteAllActive = 1;
    // Two frames where the loop above starts from one, so the same 8 written bytes do not finish
    // the write-all.
    s.FramesLeft = 2;
    EvaluateExchange(s, host, host, 8u, {});
    EXPECT_EQ(host.panel[1], "Состояние отправки данных");
    EXPECT_TRUE(s.WriteAllActive);
}

// The host's channel is left at its default, and the expected texts are those of the LAN's single
// write. The current password may change only on a confirmed answer, since later requests depend
// on it.
TEST(Evaluation, ConfirmedPasswordChangeBecomesTheCurrentPassword)
{
    LinkState s;
    FakeLinkHost host;
    std::strcpy(s.LanPassword.data(), "old-pw");
    std::strcpy(s.NewPassword.data(), "new-pw");
    s.ReplyReceived = 1;
    s.ReplyLength = 23;
    s.TxTotal = 23;
    // 'P' at position 3 marks the reply as one to a password change, and the byte at 23 - 10 = 13
    // carries the answer. 'V' confirms it; the table's row with 'X' there expects the refusal box
    // instead.
    s.RxRaw[3] = 'P';
    s.RxRaw[13] = 'V';
    EvaluateExchange(s, host, host, {}, {});
    EXPECT_EQ(host.panel[1], "Успешная передача: передано 23 байт");
    EXPECT_EQ(host.boxes, std::vector<std::string>{"Пароль успешно изменён!"});
    EXPECT_TRUE(std::strcmp(s.LanPassword.data(), "new-pw") == 0);
    EXPECT_TRUE(host.passwordEditCleared);
    // The copy of the new password is left to the caller, which alone knows
    // whether this run judged the change it was sent with.
    EXPECT_STREQ(s.NewPassword.data(), "new-pw");
}

// An exception from the decoder passes through EvaluateExchange to the caller. The checks after it
// fix the order of steps: the panel text is written and ReadDecodePending cleared before the
// decoder runs, while clearing ReplyReceived and setting the timer come after it and are skipped.
TEST(Evaluation, ADecodeErrorEndsTheRunBeforeTheTail)
{
    LinkState s;
    FakeLinkHost host;
    s.ReadStatusPending = 1;
    s.ReadDecodePending = 1;
    s.ReplyReceived = 1;
    // 83 is the length of a complete LAN reply, so the panel reports success even though decoding
    // then fails.
    s.ReplyLength = 83;
    EXPECT_THROW(EvaluateExchange(s, host, host, {}, [] { throw std::runtime_error("bad T"); }), std::runtime_error);
    EXPECT_EQ(host.panel[1], "Успешная передача: получено 83 байт");
    EXPECT_TRUE(s.ReplyReceived);
    EXPECT_FALSE(host.timer2.has_value());
    // The read-all is over all the same: the next request carries its password.
    EXPECT_FALSE(s.ReadDecodePending);
}
