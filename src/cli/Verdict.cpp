/*
 * Turns the outcome of one exchange into a verdict with a status text, message boxes, byte counts
 * and a stable code. A local failure becomes a verdict directly; otherwise the evaluation runs
 * over the link state against a host that records instead of displaying. The code is then derived
 * by comparing the recorded status and boxes with the evaluation's own texts, so both sides must
 * build those texts alike.
 */
#include "cli/Verdict.h"

#include <algorithm>
#include <cstring>

#include "supervision/Evaluation.h"

namespace tovrel::cli {

namespace {

// The window's side of the seam, for one exchange: the channel it went on,
// and a record of the status text and the message boxes.
class RecordingHost final : public LinkHost {
public:
    explicit RecordingHost(Channel channel) : m_channel(channel) {}

    Channel SelectedChannel() const override { return m_channel; }
    std::string LanAddressText() const override { return {}; }
    std::string LanPortText() const override { return {}; }
    // Keeps panel 1 only, and a later text replaces an earlier one, so the verdict sees the last
    // status set.
    void SetStatusText(int panel, std::string_view text) override
    {
        if (panel == 1)
            status = std::string(text);
    }
    void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
    void ArmTimer1(std::chrono::milliseconds) override {}
    void StopTimer1() override {}
    void ArmTimer2(std::chrono::milliseconds) override {}
    void ClearLanPasswordEdit() override {}

    std::string status;
    std::vector<std::string> messages;

private:
    Channel m_channel;
};

bool Has(const std::vector<std::string>& v, const char* text)
{
    return std::find(v.begin(), v.end(), std::string(text)) != v.end();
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

Verdict Judge(ExchangeOutcome& outcome, const std::string& newPassword,
              const std::function<void(const LinkState&)>& decodeReadAll)
{
    // Must come first: outcome.state is dereferenced only past this return.
    if (outcome.localError) {
        Verdict v = LocalVerdict(outcome.localErrorCode, *outcome.localError);
        v.messages = outcome.linkMessages;
        v.bytesSent = outcome.bytesSent;
        return v;
    }

    LinkState& s = *outcome.state;
    // Both values are read before the evaluation runs on the same state, so the verdict does not
    // depend on what it leaves there.
    const bool replied = s.ReplyReceived != 0;
    const std::uint32_t replyLength = s.ReplyLength;
    // Copies at most size() - 1 characters, so the buffer's last byte is never written here.
    const std::size_t n = std::min(newPassword.size(), s.NewPassword.size() - 1);
    std::memcpy(s.NewPassword.data(), newPassword.data(), n);

    RecordingHost host(outcome.channel);
    // Replayed first so that link messages precede the evaluation's own boxes in the verdict.
    for (const auto& m : outcome.linkMessages)
        host.ShowMessage(m);
    supervision::EvaluateExchange(s, host, outcome.writeCount, [&] {
        if (decodeReadAll)
            decodeReadAll(s);
    });
    s.NewPassword.fill(0);
    s.LanPassword.fill(0);

    Verdict v;
    v.text = host.status;
    v.messages = host.messages;
    v.bytesSent = outcome.bytesSent;
    v.bytesReceived = replyLength;

    namespace t = supervision::text;
    // Tested before any text, so a missing reply decides the code whatever status was recorded.
    if (!replied)
        v.code = "no-reply";
    else if (v.text == t::TransferFailed)
        v.code = "transfer-failed";
    else if (v.text == t::NoData)
        v.code = "no-data";
    else if (v.text == t::PasswordRefused)
        v.code = "password-refused";
    else if (v.text == supervision::SentReport(replyLength)) {
        // A password change ends with the same sent report as other writes; only the recorded box
        // tells the cases apart.
        if (Has(v.messages, t::BoxPasswordChanged))
            v.code = "password-changed";
        else if (Has(v.messages, t::BoxPasswordNotChanged))
            v.code = "password-not-changed";
        else
            v.code = "sent";
    } else if (v.text == supervision::ReceivedReport(replyLength))
        v.code = "received";
    else if (v.text == supervision::ReceiveErrorReport(replyLength))
        v.code = "receive-error";
    else
        v.code = "transfer-error";
    // password-not-changed counts as a failure although its status text is the sent report.
    v.ok = v.code == "sent" || v.code == "received" || v.code == "password-changed";
    return v;
}

}  // namespace tovrel::cli
