/*
 * Judges one exchange from the flags and counters in LinkState and tells the window the result.
 * EvaluateExchange drives the run: Evaluate hands the state to the serial or the LAN table, and
 * the status text and boxes are then derived from the returned Verdict alone. The tables make
 * their tests in a fixed order and the first match decides the case, so moving a test changes
 * which case an exchange gets. SettleReadAll has to run after the table and before ReplyReceived
 * is cleared, because it reads that flag.
 */
#include "supervision/Evaluation.h"

#include <charconv>
#include <string_view>

#include "link/Frame.h"

namespace tovrel::supervision {

namespace {

// `head`, the count, `tail`: made once at its length (every exchange of a
// fleet's read makes one).
std::string CountReport(std::string_view head, std::uint32_t n, std::string_view tail)
{
    char digits[10];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    std::string out;
    out.reserve(head.size() + static_cast<std::size_t>(end - digits) + tail.size());
    out.append(head).append(digits, static_cast<std::size_t>(end - digits)).append(tail);
    return out;
}

}  // namespace

std::string ReceivedReport(std::uint32_t n)
{
    return CountReport("Успешная передача: получено ", n, " байт");
}

std::string ReceiveErrorReport(std::uint32_t n)
{
    return CountReport("Ошибка приёма: получено ", n, " байт");
}

std::string SentReport(std::uint32_t n)
{
    return CountReport("Успешная передача: передано ", n, " байт");
}

std::string TransferErrorReport(std::uint32_t sent, std::uint32_t received)
{
    return "Ошибка передачи: передано " + std::to_string(sent) + " байт, " + "принято " + std::to_string(received) +
           " байт";
}

std::optional<std::string> StatusText(const Verdict& v)
{
    using R = Verdict::Result;
    switch (v.result) {
    case R::Pending: return std::nullopt;
    // The count comes from the reply: A3, A4 and B7 judge Sent only when it equals the bytes
    // written, B6 when it equals kLanWriteAllLength.
    case R::Sent: return SentReport(v.received);
    case R::Received: return ReceivedReport(v.received);
    case R::ReceiveError: return ReceiveErrorReport(v.received);
    case R::TransferError: return TransferErrorReport(v.sent, v.received);
    case R::TransferFailed: return std::string(text::TransferFailed);
    case R::NoData: return std::string(text::NoData);
    case R::PasswordRefused: return std::string(text::PasswordRefused);
    }
    return std::nullopt;
}

// The first box depends on the case, not on the result: a ReceiveError from B2 or B5 gets status
// text only. Password is set in B7 alone, which has no box of its own, so a verdict yields at most
// one.
std::vector<const char*> Boxes(const Verdict& v)
{
    std::vector<const char*> boxes;
    switch (v.taken) {
    case EvaluationCase::B1: boxes.push_back(text::BoxNoReply); break;
    case EvaluationCase::B3: boxes.push_back(text::BoxReceiveError); break;
    case EvaluationCase::B4: boxes.push_back(text::BoxEnterPassword); break;
    default: break;
    }
    if (v.password == Verdict::Password::Changed)
        boxes.push_back(text::BoxPasswordChanged);
    else if (v.password == Verdict::Password::NotChanged)
        boxes.push_back(text::BoxPasswordNotChanged);
    return boxes;
}

namespace {

using R = Verdict::Result;

Verdict Judged(EvaluationCase taken, R result, std::uint32_t received = 0, std::uint32_t sent = 0)
{
    Verdict v;
    v.taken = taken;
    v.result = result;
    v.received = received;
    v.sent = sent;
    return v;
}

// A length the reply must have: received, or a receive error.
R LengthResult(std::uint32_t length, std::uint32_t expected)
{
    return length == expected ? R::Received : R::ReceiveError;
}

// A writeCount that is present, even 0, means the write completed and leads to A1 to A4. Those
// cases touch no command flag but their own; without a count all the command flags are cleared.
Verdict EvaluateSerial(LinkState& s, std::optional<std::uint32_t> writeCount)
{
    if (writeCount) {
        if (s.SetDefaultsActive) {
            s.SetDefaultsActive = 0;
            return Judged(EvaluationCase::A1, LengthResult(s.ReplyLength, kSerialSetDefaultsLength), s.ReplyLength);
        }
        if (s.ReadStatusPending) {
            s.ReadStatusPending = 0;
            return Judged(EvaluationCase::A2, LengthResult(s.ReplyLength, kSerialReadAllLength), s.ReplyLength);
        }
        if (s.WriteAllActive) {
            // The last frame of a serial write-all is accounted here.
            s.TxTotal += *writeCount;
            // With FramesLeft at 3 this run leaves 2 and answers Pending; WriteAllActive stays
            // set, so the next run adds its bytes to the same TxTotal. A count already at 0 is not
            // decremented and the write-all is closed.
            if (s.FramesLeft > 0)
                --s.FramesLeft;
            if (s.FramesLeft != 0)
                return Judged(EvaluationCase::A3, R::Pending);
            s.WriteAllActive = 0;
            return Judged(EvaluationCase::A3, s.ReplyLength == s.TxTotal ? R::Sent : R::TransferError, s.ReplyLength,
                          s.TxTotal);
        }
        return Judged(EvaluationCase::A4, s.ReplyLength == *writeCount ? R::Sent : R::TransferError, s.ReplyLength,
                      *writeCount);
    }

    Verdict v = Judged(EvaluationCase::A6, R::TransferFailed);
    if (s.WriteAllActive) {
        v = s.TxTotal == 0 ? Judged(EvaluationCase::A5, R::TransferFailed)
                           : Judged(EvaluationCase::A5, R::TransferError, s.ReplyLength, s.TxTotal);
        s.WriteAllActive = 0;
    }
    s.SetDefaultsActive = 0;
    s.ReadStatusPending = 0;
    s.FrameSent = 0;
    return v;
}

// Called only when the reply's length matched TxTotal. LanPassword is replaced only on the
// accepting letter; any other answer leaves the old one in force.
Verdict::Password PasswordOutcome(LinkState& s)
{
    if (s.RxRaw[3] != frame::letter::Password)
        return Verdict::Password::None;
    if (s.RxRaw[13] == frame::letter::PasswordOk) {
        s.LanPassword = s.NewPassword;
        return Verdict::Password::Changed;
    }
    return Verdict::Password::NotChanged;
}

Verdict EvaluateLan(LinkState& s)
{
    if (!s.ReplyReceived) {
        s.SetDefaultsActive = 0;
        s.ReadStatusPending = 0;
        s.WriteAllActive = 0;
        s.FrameSent = 0;
        s.ReplyReceived = 0;
        return Judged(EvaluationCase::B1, R::TransferFailed);
    }
    // Tested before the no-data limit, so a read-all reply of 4 bytes is a ReceiveError with its
    // count, not NoData.
    if (s.ReadStatusPending) {
        s.ReadStatusPending = 0;
        return Judged(EvaluationCase::B2, LengthResult(s.ReplyLength, kLanReadAllLength), s.ReplyLength);
    }
    // Everything below sees at least 11 bytes. The trailer test subtracts TrailerLength from
    // ReplyLength and would index outside the reply for a length shorter than the trailer, so it
    // must stay behind this one.
    if (s.ReplyLength <= kLanNoDataLength) {
        s.SetDefaultsActive = 0;
        s.WriteAllActive = 0;
        s.FrameSent = 0;
        s.ReplyReceived = 0;
        return Judged(EvaluationCase::B3, R::NoData);
    }
    // The trailer letter of an echo, located by the de-framed length.
    if (s.RxRaw[s.ReplyLength - frame::TrailerLength] == frame::letter::PasswordRefused) {
        s.SetDefaultsActive = 0;
        s.WriteAllActive = 0;
        return Judged(EvaluationCase::B4, R::PasswordRefused);
    }
    // Reached only when the trailer did not refuse the password, so a refused command is never
    // judged by its length.
    if (s.SetDefaultsActive) {
        s.SetDefaultsActive = 0;
        return Judged(EvaluationCase::B5, LengthResult(s.ReplyLength, kLanSetDefaultsLength), s.ReplyLength);
    }
    if (s.WriteAllActive) {
        s.WriteAllActive = 0;
        return Judged(EvaluationCase::B6, s.ReplyLength == kLanWriteAllLength ? R::Sent : R::TransferError,
                      s.ReplyLength, s.TxTotal);
    }
    if (s.ReplyLength == s.TxTotal) {
        Verdict v = Judged(EvaluationCase::B7, R::Sent, s.ReplyLength);
        v.password = PasswordOutcome(s);
        return v;
    }
    return Judged(EvaluationCase::B7, R::TransferError, s.ReplyLength, s.TxTotal);
}

}  // namespace

Verdict Evaluate(LinkState& state, Channel channel, std::optional<std::uint32_t> writeCount)
{
    // Copied before the tables run, because B3 clears ReplyReceived and the verdict must still
    // tell that a reply had come.
    const bool replied = state.ReplyReceived != 0;
    const std::uint32_t replyLength = state.ReplyLength;
    Verdict v = channel == Channel::Serial ? EvaluateSerial(state, writeCount) : EvaluateLan(state);
    v.replied = replied;
    v.replyLength = replyLength;
    return v;
}

bool SettleReadAll(LinkState& state)
{
    const bool decode = state.ReadDecodePending && state.ReplyReceived;
    state.ReadDecodePending = 0;
    return decode;
}

Verdict EvaluateExchange(LinkState& state, LinkHost& host, StatusView& view, std::optional<std::uint32_t> writeCount,
                         const std::function<void()>& decodeReadAll)
{
    const Verdict v = Evaluate(state, host.SelectedChannel(), writeCount);
    if (auto status = StatusText(v))
        view.TakeStatusText(1, std::move(*status));
    if (v.password == Verdict::Password::Changed)
        view.ClearLanPasswordEdit();
    for (const char* box : Boxes(v))
        view.ShowMessage(box);
    // SettleReadAll stands first in the condition so that it clears ReadDecodePending even when
    // decodeReadAll is empty.
    if (SettleReadAll(state) && decodeReadAll)
        decodeReadAll();
    state.ReplyReceived = 0;
    host.ArmTimer2(kIdleDelay);
    return v;
}

}  // namespace tovrel::supervision
