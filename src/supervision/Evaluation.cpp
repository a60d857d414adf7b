/*
 * Judges an exchange from the counters and flags that LinkState gathered while it ran, and tells
 * the user through LinkHost. EvaluateExchange picks the serial or the LAN table by the selected
 * channel. Each table tests its conditions in a fixed order, takes the first case that fits and
 * clears the command flags that case has settled. The common end then runs the decoder, and it
 * must come after the table, because two of the LAN failures clear ReplyReceived and so stop the
 * decoding.
 */
#include "supervision/Evaluation.h"

#include "link/Frame.h"

namespace tovrel::supervision {

std::string ReceivedReport(std::uint32_t n)
{
    return "Успешная передача: получено " + std::to_string(n) + " байт";
}

std::string ReceiveErrorReport(std::uint32_t n)
{
    return "Ошибка приёма: получено " + std::to_string(n) + " байт";
}

std::string SentReport(std::uint32_t n)
{
    return "Успешная передача: передано " + std::to_string(n) + " байт";
}

std::string TransferErrorReport(std::uint32_t sent, std::uint32_t received)
{
    return "Ошибка передачи: передано " + std::to_string(sent) + " байт, " + "принято " + std::to_string(received) +
           " байт";
}

namespace {

std::string LengthVerdict(std::uint32_t length, std::uint32_t expected)
{
    // The length must match exactly: for a LAN read-all 83 bytes is a success, while 82 and 84 are
    // both reported as a receive error with their own count.
    return length == expected ? ReceivedReport(length) : ReceiveErrorReport(length);
}

EvaluationCase EvaluateSerial(LinkState& s, LinkHost& host, std::optional<std::uint32_t> writeCount)
{
    // A completed write says only that the request left. Whether an answer came shows in
    // ReplyLength: a read-all that got no byte back ends in A2 with a receive error of 0 bytes.
    if (writeCount) {
        if (s.SetDefaultsActive) {
            host.SetStatusText(1, LengthVerdict(s.ReplyLength, kSerialSetDefaultsLength));
            s.SetDefaultsActive = 0;
            return EvaluationCase::A1;
        }
        if (s.ReadStatusPending) {
            host.SetStatusText(1, LengthVerdict(s.ReplyLength, kSerialReadAllLength));
            s.ReadStatusPending = 0;
            return EvaluationCase::A2;
        }
        if (s.WriteAllActive) {
            // The last frame of a serial write-all is accounted here.
            s.TxTotal += *writeCount;
            // The guard keeps a count that is already 0 from going below it; such a run goes
            // straight on to the verdict. While frames remain, the panel text and WriteAllActive
            // are left alone and the run still returns A3.
            if (s.FramesLeft > 0)
                --s.FramesLeft;
            if (s.FramesLeft == 0) {
                // The echoes are compared as one sum over the frames of the write-all, so the
                // verdict does not tell which frame came back short.
                host.SetStatusText(1, s.ReplyLength == s.TxTotal ? SentReport(s.ReplyLength)
                                                                 : TransferErrorReport(s.TxTotal, s.ReplyLength));
                s.WriteAllActive = 0;
            }
            return EvaluationCase::A3;
        }
        host.SetStatusText(1, s.ReplyLength == *writeCount ? SentReport(s.ReplyLength)
                                                           : TransferErrorReport(*writeCount, s.ReplyLength));
        return EvaluationCase::A4;
    }

    EvaluationCase taken = EvaluationCase::A6;
    if (s.WriteAllActive) {
        // With TxTotal at 0 no frame has been counted as sent, so the general failure text is
        // shown in place of byte counts.
        host.SetStatusText(1, s.TxTotal == 0 ? std::string(text::TransferFailed)
                                             : TransferErrorReport(s.TxTotal, s.ReplyLength));
        s.WriteAllActive = 0;
        taken = EvaluationCase::A5;
    } else {
        host.SetStatusText(1, text::TransferFailed);
    }
    // The flags are cleared after a failed write as well, or the next exchange would be judged as
    // the command that failed.
    s.SetDefaultsActive = 0;
    s.ReadStatusPending = 0;
    s.FrameSent = 0;
    return taken;
}

void PasswordOutcome(LinkState& s, LinkHost& host)
{
    // In a password request byte 3 is the letter, bytes 4 to 11 hold the eight characters of the
    // password and byte 12 is 0xFF. Byte 13 of the echo is therefore the trailer letter, and it
    // carries the converter's answer.
    if (s.RxRaw[3] != frame::letter::Password)
        return;
    if (s.RxRaw[13] == frame::letter::PasswordOk) {
        s.LanPassword = s.NewPassword;
        host.ClearLanPasswordEdit();
        host.ShowMessage(text::BoxPasswordChanged);
    } else {
        host.ShowMessage(text::BoxPasswordNotChanged);
    }
}

EvaluationCase EvaluateLan(LinkState& s, LinkHost& host)
{
    if (!s.ReplyReceived) {
        host.SetStatusText(1, text::TransferFailed);
        s.SetDefaultsActive = 0;
        s.ReadStatusPending = 0;
        s.WriteAllActive = 0;
        s.FrameSent = 0;
        s.ReplyReceived = 0;
        host.ShowMessage(text::BoxNoReply);
        return EvaluationCase::B1;
    }
    // This test stands before the ones for short replies and refused passwords, so a read-all is
    // judged by its length alone. ReplyReceived stays set, and a reply of the wrong length still
    // reaches the decoder.
    if (s.ReadStatusPending) {
        host.SetStatusText(1, LengthVerdict(s.ReplyLength, kLanReadAllLength));
        s.ReadStatusPending = 0;
        return EvaluationCase::B2;
    }
    // Replies this short stop here, before the next test subtracts TrailerLength from ReplyLength
    // to find the trailer letter.
    if (s.ReplyLength <= kLanNoDataLength) {
        host.SetStatusText(1, text::NoData);
        s.SetDefaultsActive = 0;
        s.WriteAllActive = 0;
        s.FrameSent = 0;
        s.ReplyReceived = 0;
        host.ShowMessage(text::BoxReceiveError);
        return EvaluationCase::B3;
    }
    // The trailer letter of an echo, located by the de-framed length.
    if (s.RxRaw[s.ReplyLength - frame::TrailerLength] == frame::letter::PasswordRefused) {
        host.SetStatusText(1, text::PasswordRefused);
        s.SetDefaultsActive = 0;
        s.WriteAllActive = 0;
        host.ShowMessage(text::BoxEnterPassword);
        return EvaluationCase::B4;
    }
    if (s.SetDefaultsActive) {
        host.SetStatusText(1, LengthVerdict(s.ReplyLength, kLanSetDefaultsLength));
        s.SetDefaultsActive = 0;
        return EvaluationCase::B5;
    }
    if (s.WriteAllActive) {
        host.SetStatusText(1, s.ReplyLength == kLanWriteAllLength ? SentReport(s.ReplyLength)
                                                                  : TransferErrorReport(s.TxTotal, s.ReplyLength));
        s.WriteAllActive = 0;
        return EvaluationCase::B6;
    }
    // A single write is good when as many bytes came back as were sent. Only then is the password
    // answer looked at, because it is read from a fixed place in a full echo.
    if (s.ReplyLength == s.TxTotal) {
        host.SetStatusText(1, SentReport(s.ReplyLength));
        PasswordOutcome(s, host);
    } else {
        host.SetStatusText(1, TransferErrorReport(s.TxTotal, s.ReplyLength));
    }
    return EvaluationCase::B7;
}

}  // namespace

EvaluationCase EvaluateExchange(LinkState& state, LinkHost& host, std::optional<std::uint32_t> writeCount,
                                const std::function<void()>& decodeReadAll)
{
    const EvaluationCase taken = host.SelectedChannel() == Channel::Serial ? EvaluateSerial(state, host, writeCount)
                                                                           : EvaluateLan(state, host);
    // A read-all's reply is decoded by the run that judges it, or not at
    // all: the flag is cleared either way, so that a read-all that got no
    // reply neither strips the password from the next request nor lets an
    // unrelated reply land in the form.
    const bool decode = state.ReadDecodePending && state.ReplyReceived;
    // Cleared before the callback runs, so that a decoder that throws leaves no decode pending for
    // the next exchange.
    state.ReadDecodePending = 0;
    if (decode && decodeReadAll)
        decodeReadAll();
    state.ReplyReceived = 0;
    host.ArmTimer2(kIdleDelay);
    return taken;
}

}  // namespace tovrel::supervision
