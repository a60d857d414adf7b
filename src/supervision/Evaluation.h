#pragma once
// The judgement of an exchange after the fact, run by Timer1 about 500 ms
// after the request left: a verdict in status panel 1, a box for the
// failures that need attention and for a password change, the command flags
// settled, a pending read-all reply handed to the decoder, then Timer2 for
// the idle text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/Frame.h"
#include "link/LinkHost.h"
#include "link/LinkState.h"

namespace tovrel::supervision {

inline constexpr std::chrono::milliseconds kIdleDelay{2000};

// Expected de-framed reply lengths.
inline constexpr std::uint32_t kSerialReadAllLength = frame::SerialReadAllReply;
inline constexpr std::uint32_t kSerialSetDefaultsLength = frame::SerialSetDefaultsReply;
inline constexpr std::uint32_t kLanReadAllLength = 83;
inline constexpr std::uint32_t kLanSetDefaultsLength = 69;
inline constexpr std::uint32_t kLanWriteAllLength = 93;
inline constexpr std::uint32_t kLanNoDataLength = 10;  // this many kept bytes or fewer carry nothing

namespace text {
inline constexpr const char* Idle = "Ожидание";
inline constexpr const char* TransferFailed = "Ошибка передачи данных";
inline constexpr const char* NoData = "Ошибка приёма: нет данных";
inline constexpr const char* PasswordRefused = "Ошибка записи: пароль не верен!";
inline constexpr const char* BoxNoReply = "Нет ответа";
inline constexpr const char* BoxReceiveError = "Ошибка приёма";
inline constexpr const char* BoxEnterPassword = "Введите действующий пароль";
inline constexpr const char* BoxPasswordChanged = "Пароль успешно изменён!";
inline constexpr const char* BoxPasswordNotChanged = "Ошибка: изменить пароль не удалось!";
}  // namespace text

std::string ReceivedReport(std::uint32_t n);
std::string ReceiveErrorReport(std::uint32_t n);
std::string SentReport(std::uint32_t n);
std::string TransferErrorReport(std::uint32_t sent, std::uint32_t received);

// The case of the tables that a run took: A1..A6 on the serial line,
// B1..B7 on the LAN.
enum class EvaluationCase { A1, A2, A3, A4, A5, A6, B1, B2, B3, B4, B5, B6, B7 };

// What a run judged, as a value: the status texts and boxes are made from
// it (StatusText, Boxes), and tovrelctl's codes too.
struct Verdict {
    enum class Result {
        Pending,          // a serial write-all with frames still unaccounted: panel 1 stays as it is
        Sent,             // "Успешная передача: передано N байт"
        Received,         // "Успешная передача: получено N байт"
        ReceiveError,     // "Ошибка приёма: получено N байт"
        TransferError,    // "Ошибка передачи: передано S байт, принято N байт"
        TransferFailed,   // "Ошибка передачи данных"
        NoData,           // "Ошибка приёма: нет данных"
        PasswordRefused,  // "Ошибка записи: пароль не верен!"
    };
    enum class Password { None, Changed, NotChanged };

    EvaluationCase taken = EvaluationCase::B1;
    Result result = Result::TransferFailed;
    std::uint32_t sent = 0;      // S of a transfer error
    std::uint32_t received = 0;  // N of the texts that count bytes
    Password password = Password::None;
    bool replied = false;             // a reply had come when the run began
    std::uint32_t replyLength = 0;    // the de-framed length judged
};

// Panel 1's text for a verdict; nothing for Pending.
std::optional<std::string> StatusText(const Verdict& verdict);
// The boxes a verdict shows, in order.
std::vector<const char*> Boxes(const Verdict& verdict);

// The decision tables: judges the exchange in `state` and settles the
// command flags they name (a password change accepted takes NewPassword
// over into LanPassword). `writeCount` is, on the serial channel, the byte
// count of the last write if it has completed (nullopt: under way or
// failed). Pure; ReadDecodePending and ReplyReceived are left to Settle.
Verdict Evaluate(LinkState& state, Channel channel, std::optional<std::uint32_t> writeCount);

// After the verdict has been shown: whether a read-all reply is to be
// decoded now (the run that judges it decodes it, or none does: the flag
// is cleared either way, so that a read-all that got no reply neither
// strips the password from the next request nor lets an unrelated reply
// land in the form).
bool SettleReadAll(LinkState& state);

// One whole run, as Timer1 makes it: Evaluate, panel 1 and the boxes, the
// decode of a read-all reply (`decodeReadAll` fills the form from
// ReplyCopy; an error it throws ends the run there, before ReplyReceived is
// cleared and Timer2 started), then Timer2 for the idle text. The caller
// has stopped Timer1. NewPassword is read, never wiped: only the caller
// knows whether this run judged the password change it was sent with (an
// earlier exchange's run may fall due while the change is being prepared),
// so the caller wipes it after that run.
Verdict EvaluateExchange(LinkState& state, LinkHost& host, StatusView& view, std::optional<std::uint32_t> writeCount,
                         const std::function<void()>& decodeReadAll);

}  // namespace tovrel::supervision
