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

// One run of the evaluation. `writeCount` is, on the serial channel, the
// byte count of the last write if it has completed (nullopt: under way or
// failed). `decodeReadAll` fills the form from ReplyCopy; an error it throws
// ends the run there, before ReplyReceived is cleared and Timer2 started.
// The caller has stopped Timer1. NewPassword is read, never wiped: only the
// caller knows whether this run judged the password change it was sent with
// (an earlier exchange's run may fall due while the change is being
// prepared), so the caller wipes it after that run. Returns the case taken.
EvaluationCase EvaluateExchange(LinkState& state, LinkHost& host, std::optional<std::uint32_t> writeCount,
                      const std::function<void()>& decodeReadAll);

}  // namespace tovrel::supervision
