#include "cli/TargetLink.h"

#include <QTimer>
#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "cli/Job.h"
#include "commands/Password.h"
#include "commands/Sequences.h"
#include "link/ExchangeLink.h"
#include "link/LinkHost.h"
#include "link/Link.h"
#include "link/Reply.h"
#include "link/SerialLine.h"
#include "link/SerialPortLine.h"
#include "link/Transmit.h"
#include "platform/TerminalText.h"

namespace tovrel::cli {

// What stands where the window stands for one converter: the link the
// sequences send over (ExchangeLink, per channel below), the host they ask
// (LinkHost: the target's address and port; the timers of the window are
// the exchange's deadline here) and the view they show on (StatusView: the
// boxes are collected for the verdict).
class TargetCore : public LinkHost, public StatusView, public ExchangeLink {
public:
    TargetCore(std::shared_ptr<LinkState> state, const RunConfig& config, const Target& target, Channel channel)
        : m_state(std::move(state)), m_port(target.port), m_config(config), m_channel(channel)
    {
        const std::size_t n = std::min(config.password.size(), m_state->LanPassword.size() - 1);
        std::copy_n(config.password.data(), n, m_state->LanPassword.data());
    }

    ~TargetCore() override
    {
        // An exchange's buffers are wiped when it is judged; one still
        // under way has its wiped here.
        if (m_done)
            Clean();
        commands::Wipe(m_state->LanPassword);
        commands::Wipe(m_state->NewPassword);
    }

    // Runs `call` (one sequence) as one exchange; `done` once it is judged,
    // always later, from the event loop.
    void Run(const std::function<void(commands::Sequences&)>& call, TargetLink::Done done)
    {
        m_done = std::move(done);
        m_messages.clear();
        m_failure.reset();
        m_bytesSent = 0;
        try {
            call(m_sequences);
        } catch (const std::exception& e) {
            Failed("send-failed", e.what());
        }
    }

    virtual void SetAlsoFrom(std::vector<QHostAddress> /*addresses*/) {}

    void SetAddress(const QHostAddress& address) { m_address = address; }
    const QHostAddress& Address() const { return m_address; }
    const RunConfig& Config() const { return m_config; }

    // LinkHost
    Channel SelectedChannel() const override { return m_channel; }
    std::string LanAddressText() const override { return m_address.toString().toStdString(); }
    std::string LanPortText() const override { return std::to_string(m_port); }
    void ArmTimer1(std::chrono::milliseconds /*interval*/) override {}
    void StopTimer1() override {}
    void ArmTimer2(std::chrono::milliseconds /*interval*/) override {}
    void AfterPause(std::chrono::milliseconds /*pause*/, std::function<void()> next) override { next(); }

    // StatusView
    void SetStatusText(int /*panel*/, std::string_view /*text*/) override {}
    // The run's verdict text: kept for the verdict (other panel texts are
    // not shown).
    void TakeStatusText(int panel, std::string&& text) override
    {
        if (panel == 1)
            m_status = std::move(text);
    }
    std::string StatusTextOf(int /*panel*/) const override { return {}; }
    void ShowMessage(std::string_view text) override { m_messages.emplace_back(text); }
    void ClearLanPasswordEdit() override {}
    std::string ShowLanAddress(std::string_view address) override
    {
        m_address = QHostAddress(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())));
        return {};
    }

protected:
    // The exchange's wait is over: judged now, as the window's Timer1 run
    // judges it.
    void Ended()
    {
        std::optional<profile::ReportedSettings> decoded;
        m_status.clear();  // a run that shows no verdict text leaves it empty
        const auto judged = m_sequences.JudgeRaw(
            [&](std::span<const std::uint8_t> reply, Channel channel) { decoded = profile::DecodeReadAll(reply, channel); });
        Verdict v = judged ? VerdictOf(*judged, std::move(m_status), std::move(m_messages), m_bytesSent)
                           : LocalVerdict("transfer-error", "the exchange was judged while it was under way");
        Finish(v, std::move(decoded));
    }

    // Nothing (more) left: the exchange ends with a verdict of our own,
    // from the event loop (what the sequence still does goes on at once:
    // no pause is waited out after a failure).
    void Failed(std::string code, std::string text)
    {
        if (m_failure)
            return;
        m_failure = std::make_pair(std::move(code), std::move(text));
        Later([this] { FinishFailed(); });
    }
    bool HasFailed() const { return m_failure.has_value(); }

    template <typename F>
    void Later(F&& f)
    {
        QTimer::singleShot(0, Context(), [alive = std::weak_ptr<int>(m_alive), f = std::forward<F>(f)]() mutable {
            if (alive.lock())
                f();
        });
    }
    std::weak_ptr<int> Alive() const { return m_alive; }
    // What the target's timers belong to, on its thread.
    virtual QObject* Context() = 0;

    std::shared_ptr<LinkState> m_state;
    std::uint32_t m_bytesSent = 0;
    std::string m_status;  // panel 1's text from the run judging the exchange
    QHostAddress m_address = NoAddress();
    std::uint16_t m_port;

private:
    void FinishFailed()
    {
        Verdict v = LocalVerdict(m_failure->first, m_failure->second);
        v.messages = std::move(m_messages);
        v.bytesSent = m_bytesSent;
        Finish(v, std::nullopt);
    }

    void Finish(const Verdict& v, std::optional<profile::ReportedSettings> decoded)
    {
        // The echo of a write carries the password it was sent with.
        Clean();
        if (auto done = std::exchange(m_done, nullptr))
            done(v, std::move(decoded));
    }

    void Clean()
    {
        commands::Wipe(std::span(m_state->RxRaw));
        commands::Wipe(std::span(m_state->ReplyCopy));
        commands::Wipe(std::span(m_state->TxFrame));
    }

    const RunConfig& m_config;
    Channel m_channel;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    commands::Sequences m_sequences{*m_state, *this, *this, *this};
    TargetLink::Done m_done;
    std::vector<std::string> m_messages;
    std::optional<std::pair<std::string, std::string>> m_failure;
};

namespace {

// A LAN converter: its datagrams go over the engine's one socket, its
// replies come back routed by the converter's address.
class LanCore final : public TargetCore {
public:
    LanCore(Engine& engine, const RunConfig& config, const Target& target)
        : TargetCore(engine.NewState(), config, target, Channel::Lan), m_engine(engine)
    {
    }

    void SetAlsoFrom(std::vector<QHostAddress> addresses) override { m_alsoFrom = std::move(addresses); }

    void SendFrame() override
    {
        LinkState& s = *m_state;
        s.FrameSent = 0;
        s.ReplyReceived = 0;
        const std::size_t length = frame::CompleteRequest(s, Channel::Lan);
        s.TxTotal = static_cast<std::uint32_t>(length);
        const Engine::LanSent sent = m_engine.SendLan(
            {m_address, m_port}, std::span<const std::uint8_t>(s.TxFrame.data(), length), m_state,
            Config().timeout, [this, alive = Alive()] {
                if (!alive.lock())
                    return;
                m_exchange = 0;
                Ended();
            });
        // The frame carries the password: no copy of it outlives the send.
        commands::Wipe(std::span(s.TxFrame));
        if (sent.id == 0) {
            Failed(sent.errorCode, sent.error);
            return;
        }
        m_exchange = sent.id;
        for (const QHostAddress& a : std::exchange(m_alsoFrom, {}))
            m_engine.AcceptFrom(m_exchange, a);
        m_bytesSent += static_cast<std::uint32_t>(length);
        s.FrameSent = 1;
    }

    void WaitSerialReply() override
    {
        // The deadline runs from the send.
        frame::BeginReply(*m_state);
    }

    std::string ShowLanAddress(std::string_view address) override
    {
        // The converter answers from its new address at once.
        std::string summary = TargetCore::ShowLanAddress(address);
        if (m_exchange)
            m_engine.AcceptFrom(m_exchange, m_address);
        return summary;
    }

private:
    QObject* Context() override { return &m_engine; }

    Engine& m_engine;
    std::uint64_t m_exchange = 0;  // the exchange in flight
    std::vector<QHostAddress> m_alsoFrom;
};

// A serial converter: its line and everything of it live on the line's
// thread (the core is made elsewhere, then used and destroyed there only).
// The reply is read as the line comes: the wait blocks the line's thread,
// bounded by the exchange's deadline, as the window's serial wait blocks
// the window; the pause between a write-all's frames is a timer.
class SerialCore final : public TargetCore {
public:
    SerialCore(std::shared_ptr<LinkState> state, const RunConfig& config, const Target& target)
        : TargetCore(std::move(state), config, target, Channel::Serial), m_device(target.device), m_baud(target.baud)
    {
    }

    ~SerialCore() override { m_state->PortHandle = nullptr; }

    void SendFrame() override
    {
        LinkState& s = *m_state;
        s.FrameSent = 0;
        s.ReplyReceived = 0;
        // After a failure nothing more goes out in this exchange; a
        // write-all is given up, as the window's link gives it up.
        if (HasFailed() || !Open()) {
            s.WriteAllActive = 0;
            return;
        }
        // No password trailer ever goes on the serial line.
        const std::size_t total = frame::CompleteRequest(s, Channel::Serial);
        m_line->Flush();
        // A new exchange begins with no leftovers: whatever the line
        // delivered before its request is not its reply (inside a
        // write-all the echoes of its earlier frames are kept).
        if (!frame::KeepsEarlierEchoes(s)) {
            m_line->DiscardInput();
            m_firstFrame = Clock::now();
            m_frames = 0;
        }
        if (!m_line->StartWrite(std::span<const std::uint8_t>(s.TxFrame.data(), total))) {
            // The window shows "Ошибка передачи" and awaits nothing.
            Failed("send-failed", text::TransmitError);
            s.WriteAllActive = 0;
            return;
        }
        m_bytesSent += static_cast<std::uint32_t>(total);
        m_lastLength = total;
        ++m_frames;
        // The first seven frames of a write-all are accounted; its echoes
        // are awaited after the last.
        if (frame::AccountSerialFrame(s, total))
            s.FrameSent = 1;
    }

    void WaitSerialReply() override
    {
        frame::BeginReply(*m_state);
        Read();
        // Judged once the sequence that waited has returned.
        Later([this] { Ended(); });
    }

    void AfterPause(std::chrono::milliseconds pause, std::function<void()> next) override
    {
        if (HasFailed()) {
            next();
            return;
        }
        PauseUntil(Clock::now() + pause, std::move(next));
    }

private:
    using Clock = std::chrono::steady_clock;

    QObject* Context() override
    {
        if (!m_timers)
            m_timers = std::make_unique<QObject>();  // on the line's thread
        return m_timers.get();
    }

    // At least until `until`: a timer that fires early is armed again for
    // the rest.
    void PauseUntil(Clock::time_point until, std::function<void()> next)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            next();
            return;
        }
        QTimer::singleShot(left, Qt::PreciseTimer, Context(),
                           [this, until, alive = Alive(), next = std::move(next)]() mutable {
                               if (alive.lock())
                                   PauseUntil(until, std::move(next));
                           });
    }

    bool Open()
    {
        if (!m_line)
            m_line = std::make_unique<SerialPortLine>();
        m_timeouts = TimeoutsForRate(static_cast<std::uint32_t>(m_baud));
        if (m_line->IsOpen())
            return true;
        LineSettings settings;
        settings.BaudRate = static_cast<std::uint32_t>(m_baud);
        // The line's time-outs follow its rate, as the COM dialog sets them:
        // at 300 baud one byte takes 33 ms, and a quiet time of 10 ms would
        // end every read after its first byte.
        if (!m_line->Open(m_device) || !m_line->ApplySettings(settings) || !m_timeouts ||
            !m_line->ApplyTimeouts(*m_timeouts)) {
            Failed("port-open-failed",
                   "cannot open " + Quoted(m_device.toStdString()) + ": " + m_line->ErrorText().toStdString());
            m_line->Close();
            return false;
        }
        m_state->PortHandle = m_line.get();
        return true;
    }

    // The reply, read until the bytes the exchange expects have come in
    // closed frames, or the line stays quiet after a closed frame, or the
    // deadline.
    void Read()
    {
        LinkState& s = *m_state;
        const auto charTime = [&](std::size_t n) {
            return std::chrono::milliseconds(static_cast<long long>(n) * 10 * 1000 / std::max<std::int32_t>(m_baud, 1));
        };
        // Every write is echoed: a write-all's first frames are accounted
        // as they left, so TxTotal and the last frame make all its echoes.
        const std::size_t expected = frame::ExpectedSerialReply(s, m_lastLength);
        // The deadline runs from the first frame and allows for the time
        // the bytes take on the line at this speed.
        const auto deadline = m_firstFrame + Config().timeout + charTime(m_bytesSent + expected) +
                              std::chrono::milliseconds(s.InterFramePause) * static_cast<int>(m_frames);
        // A reply shorter than expected (a refusal, a converter that answers
        // less) ends when the line has stayed this quiet after a closed frame.
        const auto shortQuiet = frame::ShortReplyQuiet(m_timeouts ? m_timeouts->ReadIntervalTimeout : 0);

        frame::SerialReply reply(s, expected);
        bool reportedFailure = false;
        while (!reply.Full()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= std::chrono::milliseconds::zero())
                break;
            // After a closed frame (or bytes outside any) only the short
            // quiet time; inside one (or before any byte) until the deadline.
            const auto wait = reply.Received() > 0 && !reply.Open() ? std::min(left, shortQuiet) : left;
            const auto r = m_line->Read(reply.Next(), wait, left);
            reply.Took(r.count);
            if (r.status == SerialLine::ReadResult::Status::Silence)
                break;
            if (r.status == SerialLine::ReadResult::Status::Failed) {
                if (!reportedFailure)
                    ShowMessage(text::ReceiveError);
                reportedFailure = true;
                // A device that is gone (unplugged, its other end closed)
                // will not come back within the deadline.
                if (!m_line->IsOpen() || m_line->DeviceGone())
                    break;
                // A line that fails at once must not spin its thread.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (reply.Complete())
                break;  // the whole reply is in, its last frame closed
        }

        if (!reply.Take()) {
            // As the window's serial wait when the line stays silent.
            s.WriteAllActive = 0;
            ShowMessage(text::NoReply);
        }
    }

    QString m_device;
    std::int32_t m_baud;
    std::unique_ptr<SerialPortLine> m_line;  // made, used and destroyed on the line's thread
    std::optional<LineTimeouts> m_timeouts;
    std::unique_ptr<QObject> m_timers;
    Clock::time_point m_firstFrame{};
    std::size_t m_frames = 0;      // frames of this exchange that left
    std::size_t m_lastLength = 0;  // bytes of the last of them
};

}  // namespace

TargetLink::TargetLink(Engine& engine, const RunConfig& config, const Target& target)
    : m_engine(engine), m_config(config), m_device(target.device)
{
    if (target.kind == Target::Kind::Lan)
        m_core = std::make_unique<LanCore>(engine, config, target);
    else
        m_lineCore = std::make_shared<SerialCore>(engine.NewState(), config, target);
}

TargetLink::~TargetLink()
{
    // The serial core goes on the line's thread, after its last work.
    if (m_lineCore)
        m_engine.OnLineThread(m_device, [core = std::move(m_lineCore)]() mutable { core.reset(); });
}

void TargetLink::SetAddress(const QHostAddress& address)
{
    if (m_core)
        m_core->SetAddress(address);
}

QHostAddress TargetLink::Address() const
{
    return m_core ? m_core->Address() : QHostAddress();
}

void TargetLink::Run(std::function<void(commands::Sequences&)> call, Done done)
{
    if (m_core) {
        m_core->Run(call, std::move(done));
        return;
    }
    // On the line's thread; the verdict comes back to this one.
    m_engine.OnLineThread(m_device, [core = m_lineCore, call = std::move(call), engine = &m_engine,
                                     alive = std::weak_ptr<int>(m_alive), done = std::move(done)]() mutable {
        core->Run(call, [engine, alive, done = std::move(done)](const Verdict& v,
                                                              std::optional<profile::ReportedSettings> settings) mutable {
            engine->BackOnEngineThread(
                [alive, done = std::move(done), v, settings = std::move(settings)]() mutable {
                    if (alive.lock())
                        done(v, std::move(settings));
                });
        });
    });
}

void TargetLink::ReadAll(Done done)
{
    Run([](commands::Sequences& s) { s.ReadAll(); }, std::move(done));
}

void TargetLink::SingleWrite(std::size_t index, const commands::ParamSource& source, Done done)
{
    Run([index, source, store = m_config.store](commands::Sequences& s) {
            s.SingleWrite(index, [&] { return source; }, store);
        },
        std::move(done));
}

void TargetLink::WriteAll(const std::array<commands::ParamSource, 8>& sources, const std::vector<QHostAddress>& alsoFrom,
                          Done done)
{
    if (m_core)
        m_core->SetAlsoFrom(alsoFrom);
    Run([sources, store = m_config.store](commands::Sequences& s) {
            s.WriteAll(sources, store, [](const std::function<void()>& frame) { frame(); });
        },
        std::move(done));
}

void TargetLink::SetDefaults(Done done)
{
    Run([store = m_config.store](commands::Sequences& s) { s.SetDefaults(store); }, std::move(done));
}

void TargetLink::ChangePassword(Done done)
{
    const RunConfig& config = m_config;
    Run([&config](commands::Sequences& s) { s.SendPasswordChange(config.newPassword, config.store); },
        std::move(done));
}

}  // namespace tovrel::cli
