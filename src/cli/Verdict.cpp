#include "cli/Verdict.h"

#include <algorithm>
#include <cstring>

#include "supervision/Evaluation.h"

namespace tovrel::cli {

namespace {

// The stable code of a verdict of the evaluation.
std::string CodeOf(const supervision::Verdict& e)
{
    using R = supervision::Verdict::Result;
    if (!e.replied)
        return "no-reply";
    switch (e.result) {
    case R::TransferFailed: return "transfer-failed";
    case R::NoData: return "no-data";
    case R::PasswordRefused: return "password-refused";
    case R::Sent:
        if (e.password == supervision::Verdict::Password::Changed)
            return "password-changed";
        if (e.password == supervision::Verdict::Password::NotChanged)
            return "password-not-changed";
        return "sent";
    case R::Received: return "received";
    case R::ReceiveError: return "receive-error";
    case R::TransferError:
    case R::Pending: break;
    }
    return "transfer-error";
}

}  // namespace

Verdict LocalVerdict(const std::string& code, const std::string& text)
{
    Verdict v;
    v.code = code;
    v.ok = false;
    v.text = text;
    return v;
}

Verdict VerdictOf(const supervision::Verdict& e, std::vector<std::string> messages, std::uint32_t bytesSent)
{
    return VerdictOf(e, supervision::StatusText(e).value_or(std::string{}), std::move(messages), bytesSent);
}

Verdict VerdictOf(const supervision::Verdict& e, std::string text, std::vector<std::string> messages,
                  std::uint32_t bytesSent)
{
    Verdict v;
    v.text = std::move(text);
    v.messages = std::move(messages);
    v.bytesSent = bytesSent;
    v.bytesReceived = e.replyLength;
    v.code = CodeOf(e);
    v.ok = v.code == "sent" || v.code == "received" || v.code == "password-changed";
    return v;
}

}  // namespace tovrel::cli
