#include "cli/Job.h"

#include "commands/Encodings.h"
#include "commands/Requests.h"
#include "link/Frame.h"

namespace tovrel::cli {

namespace {

struct CommandInfo {
    Command command;
    const char* name;
    bool writes;
};

constexpr CommandInfo kCommands[] = {
    {Command::Read, "read", false},        {Command::Write, "write", true},   {Command::WriteAll, "write-all", true},
    {Command::Defaults, "defaults", true}, {Command::Passwd, "passwd", true}, {Command::Export, "export", false},
    {Command::Diff, "diff", false},        {Command::Apply, "apply", true},
};

constexpr std::size_t kConverterAddress = 2;  // index of "converter-address"

// The converter's own address in a setting, as a datagram destination.
QHostAddress AddressOf(const SettingValue& value)
{
    return QHostAddress(QString::fromStdString(SettingText(kConverterAddress, value)));
}

}  // namespace

const char* CommandName(Command command)
{
    for (const auto& c : kCommands)
        if (c.command == command)
            return c.name;
    return "?";
}

std::optional<Command> CommandByName(const std::string& name)
{
    for (const auto& c : kCommands)
        if (name == c.name)
            return c.command;
    return std::nullopt;
}

bool Writes(Command command)
{
    for (const auto& c : kCommands)
        if (c.command == command)
            return c.writes;
    return false;
}

Job::Job(Engine& engine, const RunConfig& config, Target target, std::function<void()> finished)
    : m_engine(engine), m_config(config), m_finished(std::move(finished))
{
    m_result.target = std::move(target);
    m_result.command = config.command;
}

std::vector<std::uint8_t> Job::Frame(LinkState& s, bool trailer) const
{
    // The envelope the window's transmitter adds: 0xFF, and on the LAN the
    // password trailer on everything but a read-all.
    std::optional<std::string_view> password;
    if (Lan() && trailer)
        password = std::string_view(m_config.password);
    const std::size_t n = frame::CompleteFrame(s.TxFrame, password);
    std::vector<std::uint8_t> bytes(s.TxFrame.begin(), s.TxFrame.begin() + static_cast<std::ptrdiff_t>(n));
    s.TxFrame.fill(0);
    return bytes;
}

void Job::Fail(const std::string& code, const std::string& text)
{
    m_result.steps.push_back({CommandName(m_config.command), LocalVerdict(code, text), 1});
    Finish(false);
}

void Job::Start(const QHostAddress& address)
{
    m_address = address;
    LinkState s;
    switch (m_config.command) {
    case Command::Read:
    case Command::Export:
    case Command::Diff:
        Read("read-all", m_address, [this] {
            if (m_config.command == Command::Read) {
                Finish(m_result.steps.back().verdict.ok);
            } else if (m_config.command == Command::Diff) {
                Compare();
            } else if (!m_result.steps.back().verdict.ok) {
                Finish(false);
            } else if (auto e = SaveProfile(m_config.profilePath, *m_result.settings)) {
                m_result.problem = *e;
                Finish(false);
            } else {
                Finish(true);
            }
        });
        return;
    case Command::Write:
        NextWrite(0);
        return;
    case Command::WriteAll:
    case Command::Apply: {
        const bool readBack = m_config.command == Command::Apply;
        if (m_config.profile.Complete()) {
            WriteAll(readBack);
        } else {
            // The settings the profile leaves out keep the converter's values.
            Read("read-all", m_address, [this, readBack] {
                if (m_result.steps.back().verdict.ok)
                    WriteAll(readBack);
                else
                    Finish(false);
            });
        }
        return;
    }
    case Command::Defaults:
        commands::BuildSetDefaults(s, m_config.store);
        Exchange("defaults", ExchangeKind::SetDefaults, {Frame(s, true)}, {},
                 [this](const Verdict& v) { Finish(v.ok); });
        return;
    case Command::Passwd:
        commands::BuildPasswordChange(s, m_config.newPassword, m_config.store);
        Exchange("passwd", ExchangeKind::PasswordChange, {Frame(s, true)}, {},
                 [this](const Verdict& v) { Finish(v.ok); });
        return;
    }
}

void Job::Exchange(const std::string& step, ExchangeKind kind, std::vector<std::vector<std::uint8_t>> frames,
                   std::vector<QHostAddress> alsoFrom, StepDone then, int attempt)
{
    ExchangeRequest request;
    request.kind = kind;
    request.frames = std::move(frames);
    request.alsoFrom = std::move(alsoFrom);
    request.timeout = m_config.timeout;
    const Channel channel = Lan() ? Channel::Lan : Channel::Serial;
    auto done = [this, step, kind, channel, then = std::move(then), attempt](ExchangeOutcome outcome) {
        std::optional<ReportedSettings> decoded;
        const Verdict v = Judge(outcome, kind == ExchangeKind::PasswordChange ? m_config.newPassword : std::string{},
                                [&](const LinkState& s) { decoded = DecodeReadAll(s.ReplyCopy, channel); });
        if (decoded)
            m_result.settings = std::move(decoded);
        m_result.steps.push_back({step, v, attempt});
        then(v);
    };
    if (Lan()) {
        LanAddress to{m_address, m_result.target.port};
        m_engine.StartLan(to, std::move(request), std::move(done));
    } else {
        m_engine.StartSerial({m_result.target.device, m_result.target.baud}, std::move(request), std::move(done));
    }
}

void Job::Read(const std::string& step, const QHostAddress& to, std::function<void()> then)
{
    // Reads, and only reads, are tried again (--retries): a read changes
    // nothing in the converter.
    auto attemptRead = std::make_shared<std::function<void(int)>>();
    *attemptRead = [this, step, to, then, attemptRead](int attempt) {
        m_address = to;
        LinkState s;
        commands::BuildReadAll(s);
        m_result.settings.reset();
        Exchange(step, ExchangeKind::ReadAll, {Frame(s, false)}, {},
                 [this, then, attemptRead, attempt](const Verdict& v) {
                     if (!v.ok && attempt <= m_config.retries) {
                         // Only the last attempt stays on record.
                         m_result.steps.pop_back();
                         (*attemptRead)(attempt + 1);
                         return;
                     }
                     // Break the cycle: the function is done with itself.
                     auto keep = attemptRead;
                     *attemptRead = nullptr;
                     then();
                 },
                 attempt);
    };
    (*attemptRead)(1);
}

void Job::NextWrite(std::size_t i)
{
    if (i >= m_config.writes.size()) {
        Finish(true);
        return;
    }
    const auto& [index, value] = m_config.writes[i];
    LinkState s;
    commands::BuildParamWrite(s, commands::kParamWrites[index], value.source, m_config.store);
    std::vector<QHostAddress> alsoFrom;
    const bool moves = Lan() && index == kConverterAddress;
    if (moves)
        alsoFrom.push_back(AddressOf(value));
    Exchange(std::string("write ") + kSettingKeys[index], ExchangeKind::WriteOne, {Frame(s, true)}, alsoFrom,
             [this, i, moves, value](const Verdict& v) {
                 if (!v.ok) {
                     Finish(false);
                     return;
                 }
                 // As the window: once the converter took its new address,
                 // the requests that follow go there.
                 if (moves && AddressOf(value).toIPv4Address() != 0)
                     m_address = AddressOf(value);
                 NextWrite(i + 1);
             });
}

void Job::WriteAll(bool readBack)
{
    std::array<commands::ParamSource, 8> sources;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto wanted = m_config.profile.settings.find(i);
        if (wanted != m_config.profile.settings.end()) {
            sources[i] = wanted->second.source;
            continue;
        }
        const ReportedSetting* held = nullptr;
        if (m_result.settings) {
            const auto it = m_result.settings->find(i);
            if (it != m_result.settings->end())
                held = &it->second;
        }
        if (!held || !held->sound) {
            m_result.problem = std::string("the converter did not report a usable ") + kSettingKeys[i] +
                               "; give it in the profile";
            Finish(false);
            return;
        }
        sources[i] = held->value.source;
    }

    std::vector<std::vector<std::uint8_t>> frames;
    LinkState s;
    if (Lan()) {
        commands::BuildWriteAll(s, sources, m_config.store);
        frames.push_back(Frame(s, true));
    } else {
        // The serial line takes the eight single writes, in this order.
        for (std::size_t i = 0; i < sources.size(); ++i) {
            commands::BuildParamWrite(s, commands::kParamWrites[i], sources[i], m_config.store);
            frames.push_back(Frame(s, false));
        }
    }
    SettingValue converter;
    converter.source = sources[kConverterAddress];
    const QHostAddress moved = AddressOf(converter);
    std::vector<QHostAddress> alsoFrom;
    if (Lan() && moved.toIPv4Address() != 0)
        alsoFrom.push_back(moved);
    Exchange("write-all", ExchangeKind::WriteAll, std::move(frames), alsoFrom,
             [this, readBack, moved](const Verdict& v) {
                 if (!v.ok || !readBack) {
                     Finish(v.ok);
                     return;
                 }
                 // Read back from where the converter now is.
                 const QHostAddress to = Lan() && moved.toIPv4Address() != 0 ? moved : m_address;
                 Read("read-back", to, [this] { Compare(); });
             });
}

void Job::Compare()
{
    const Verdict& last = m_result.steps.back().verdict;
    if (!last.ok || !m_result.settings) {
        Finish(false);
        return;
    }
    for (const auto& [index, wanted] : m_config.profile.settings) {
        const auto it = m_result.settings->find(index);
        if (it == m_result.settings->end())
            m_result.differences.push_back({index, std::nullopt, wanted});
        else if (!SameSetting(index, it->second, wanted))
            m_result.differences.push_back({index, it->second, wanted});
    }
    Finish(m_result.differences.empty());
}

void Job::Finish(bool ok)
{
    if (m_done)
        return;
    m_done = true;
    m_result.ok = ok;
    if (!Lan())
        m_engine.CloseSerial(m_result.target.device);
    if (m_finished)
        m_finished();
}

}  // namespace tovrel::cli
