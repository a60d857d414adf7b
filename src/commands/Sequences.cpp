#include "commands/Sequences.h"

#include <QScopeGuard>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "commands/Password.h"
#include "link/SerialLine.h"

namespace tovrel::commands {

Sequences::Sequences(LinkState& state, ExchangeLink& link, LinkHost& host, StatusView& view)
    : m_state(state), m_link(link), m_host(host), m_view(view)
{
}

void Sequences::SingleWrite(std::size_t index, const std::function<ParamSource()>& source, bool store)
{
    // The verdict comes later, from Timer1.
    m_addressMove.reset();
    const Request request = SingleWriteRequest(kParamWrites.at(index), source(), store);
    if (!SendOne(request.texts.front()))
        return;

    // What it replaced is kept until the exchange is judged.
    if (request.movesTo && m_host.SelectedChannel() == Channel::Lan) {
        m_addressMove = AddressMove{m_host.LanAddressText(), m_view.StatusTextOf(0)};
        m_view.SetStatusText(0, m_view.ShowLanAddress(*request.movesTo));
    }
}

bool Sequences::SendOne(std::span<const std::uint8_t> text)
{
    LoadRequest(m_state, text);
    m_link.SendFrame();
    if (!m_state.FrameSent)
        return false;
    m_link.WaitSerialReply();
    return true;
}

void Sequences::SendAndWait(const Request& request)
{
    LoadRequest(m_state, request.texts.front());
    const ExchangeKind kind = request.kind;
    MarkKind(m_state, kind);
    try {
        m_link.SendFrame();
    } catch (...) {
        ClearKind(m_state, kind);
        throw;
    }
    if (m_state.FrameSent)
        m_link.WaitSerialReply();
    else
        ClearKind(m_state, kind);
}

void Sequences::WriteAll(const std::array<ParamSource, 8>& sources, bool store, const Guard& guard)
{
    const Channel channel = m_host.SelectedChannel();
    if (channel == Channel::Serial) {
        // The eight single writes as if each button had been clicked; the
        // link passes the first seven without a wait and waits after the
        // eighth for all the echoes.
        auto request = std::make_shared<const Request>(WriteAllRequest(sources, store, channel));
        m_state.WriteAllActive = 1;
        m_state.FramesLeft = static_cast<std::uint32_t>(request->texts.size());
        m_state.TxTotal = 0;
        m_pacing = true;
        WriteAllFrame(std::move(request), 0, guard);
        return;
    }
    m_addressMove.reset();
    SendAndWait(WriteAllRequest(sources, store, channel));
}

void Sequences::WriteAllFrame(std::shared_ptr<const Request> request, std::size_t i, Guard guard)
{
    const bool last = i + 1 == request->texts.size();
    // No run judges anything until the last frame is on its way.
    if (last)
        m_pacing = false;
    try {
        guard([&] {
            m_addressMove.reset();
            SendOne(request->texts[i]);
        });
    } catch (...) {
        m_pacing = false;
        throw;
    }
    if (last)
        return;
    m_host.AfterPause(std::chrono::milliseconds(m_state.InterFramePause),
                      [this, request = std::move(request), i, guard = std::move(guard)]() mutable {
                          WriteAllFrame(std::move(request), i + 1, std::move(guard));
                      });
}

void Sequences::ReadAll()
{
    m_addressMove.reset();
    // The same bytes every time (a read carries no password): made once.
    static const Request request = ReadAllRequest();
    SendAndWait(request);
}

void Sequences::SetDefaults(bool store)
{
    m_addressMove.reset();
    SendAndWait(SetDefaultsRequest(store));
}

void Sequences::ChangePassword(std::u32string_view newText, std::u32string_view confText, bool store)
{
    // The new password is checked in a copy of this command's own: the
    // boxes below keep the event loop running, and the evaluation of an
    // earlier exchange that falls due meanwhile must find NewPassword as
    // that exchange left it. NewPassword takes the new password only when
    // its request is built.
    std::array<char, LinkState::PasswordSize> fresh{};
    const auto wipeFresh = qScopeGuard([&] { Wipe(fresh); });
    const PasswordChangeCheck check = CheckPasswordChange(m_state.LanPassword[0] != '\0', newText, confText, fresh);
    for (const char* message : check.messages)
        m_view.ShowMessage(message);
    if (!check.send)
        return;

    SendPasswordChange(std::string_view(fresh.data(), ::strnlen(fresh.data(), fresh.size())), store);
}

void Sequences::SendPasswordChange(std::string_view fresh, bool store)
{
    // A new change begins: its password replaces any earlier one, whose
    // request (if one is still unjudged) is superseded by this one.
    m_addressMove.reset();
    m_passwordAwaited = false;
    Wipe(m_state.NewPassword);
    std::copy_n(fresh.data(), std::min(fresh.size(), m_state.NewPassword.size() - 1), m_state.NewPassword.data());
    LoadRequest(m_state, PasswordChangeRequest(fresh, store).texts.front());
    const auto wipeNewPassword = [this] { Wipe(m_state.NewPassword); };
    try {
        m_link.SendFrame();
    } catch (...) {
        wipeNewPassword();
        throw;
    }
    if (!m_state.FrameSent) {
        wipeNewPassword();
        return;
    }
    // From here on the next evaluation judges this request (an earlier
    // one's that fell due during the send found the marker clear).
    m_passwordAwaited = true;
    m_link.WaitSerialReply();
}

std::optional<supervision::Verdict> Sequences::Judge(const Fill& fill)
{
    return JudgeWith([&](Channel channel) {
        if (fill)
            fill(supervision::ScanReadAllReply(m_state.ReplyCopy, supervision::ScanLimit(channel)));
    });
}

std::optional<supervision::Verdict> Sequences::JudgeRaw(const FillRaw& fill)
{
    return JudgeWith([&](Channel channel) {
        if (fill)
            fill(m_state.ReplyCopy, channel);
    });
}

std::optional<supervision::Verdict> Sequences::JudgeWith(const std::function<void(Channel)>& decode)
{
    // Between the frames of a serial write-all nothing is judged: Timer1
    // runs on, and the last frame arms it again, keeping its countdown.
    if (m_pacing)
        return std::nullopt;
    // Each run disarms the timer (the link arms it again); on the serial
    // line the port is asked how the write went.
    m_host.StopTimer1();
    const Channel channel = m_host.SelectedChannel();
    std::optional<std::uint32_t> writeCount;
    if (channel == Channel::Serial && m_state.PortHandle)
        writeCount = m_state.PortHandle->CompletedWriteCount();
    // A refused password means a moved converter address was not applied:
    // the LAN dialog and panel 0 go back to the old one.
    const std::optional<AddressMove> moved = std::exchange(m_addressMove, std::nullopt);
    // The copy of a new password has served once the run that judges its
    // request is over, however it ends.
    const auto wipeNewPassword = qScopeGuard([this] {
        if (std::exchange(m_passwordAwaited, false))
            Wipe(m_state.NewPassword);
    });
    const supervision::Verdict verdict =
        supervision::EvaluateExchange(m_state, m_host, m_view, writeCount, [&] { decode(channel); });
    if (verdict.taken == supervision::EvaluationCase::B4 && moved) {
        m_view.ShowLanAddress(moved->address);
        m_view.SetStatusText(0, moved->panel0);
    }
    return verdict;
}

}  // namespace tovrel::commands
