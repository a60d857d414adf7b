#include "commands/Requests.h"

#include <algorithm>

#include "commands/Encodings.h"
#include "commands/Password.h"

namespace tovrel::commands {

RequestTooLong::RequestTooLong()
    : PlatformError("Запрос не помещается в буфер передачи: значение слишком длинное.")
{
}

std::uint8_t WriteOpcode(ParamGroup group, bool storeInEeprom)
{
    if (!storeInEeprom)
        return frame::OpWriteVolatile;
    return group == ParamGroup::Network ? frame::OpStoreNet : frame::OpStoreSync;
}

std::string EncodeParam(const ParamWrite& param, const ParamSource& source)
{
    switch (param.encoding) {
    case Encoding::Address:
        return EncodeAddressValue({source.texts[0], source.texts[1], source.texts[2], source.texts[3]});
    case Encoding::Signed:
        return EncodeSignedValue(source.texts[0]);
    case Encoding::Seconds:
        return EncodeSecondsValue(source.texts[0]);
    }
    return {};
}

void BuildRequest(LinkState& state, std::uint8_t opcode, std::uint8_t letter, std::string_view value)
{
    // opcode, two fillers, letter, value, then terminator + trailer + NUL
    constexpr std::size_t head = 4;
    constexpr std::size_t envelope = 1 + frame::TrailerLength + 1;
    if (head + value.size() + envelope > state.TxFrame.size())
        throw RequestTooLong();
    auto& tx = state.TxFrame;
    tx[0] = opcode;
    tx[1] = frame::Filler;
    tx[2] = frame::Filler;
    tx[3] = letter;
    std::copy(value.begin(), value.end(), tx.begin() + head);
    tx[head + value.size()] = 0x00;
}

void BuildParamWrite(LinkState& state, const ParamWrite& param, const ParamSource& source, bool storeInEeprom)
{
    BuildRequest(state, WriteOpcode(param.group, storeInEeprom), param.letter, EncodeParam(param, source));
}

void BuildWriteAll(LinkState& state, const std::array<ParamSource, 8>& sources, bool storeInEeprom)
{
    // The value field after 'G' runs on through the other seven fields.
    std::string value = EncodeParam(kParamWrites[0], sources[0]);
    for (std::size_t i = 1; i < kParamWrites.size(); ++i) {
        value.push_back(static_cast<char>(frame::Terminator));
        value.push_back(static_cast<char>(kParamWrites[i].letter));
        value += EncodeParam(kParamWrites[i], sources[i]);
    }
    BuildRequest(state, storeInEeprom ? frame::OpStoreAll : frame::OpWriteVolatile, frame::letter::Gateway, value);
}

void BuildReadAll(LinkState& state)
{
    BuildRequest(state, frame::OpRead, frame::letter::ReadAll, {});
}

void BuildSetDefaults(LinkState& state, bool storeInEeprom)
{
    BuildRequest(state, WriteOpcode(ParamGroup::Network, storeInEeprom), frame::letter::SetDefaults, {});
}

void BuildPasswordChange(LinkState& state, std::string_view password, bool storeInEeprom)
{
    // The padded copy holds the new password: wiped once the request is
    // built, or failed to be.
    std::string value(password.substr(0, frame::PasswordChars));
    const WipeOnExit wipe(value);
    value.resize(frame::PasswordChars, ' ');
    BuildRequest(state, WriteOpcode(ParamGroup::Sync, storeInEeprom), frame::letter::Password, value);
}

namespace {

void SetKindFlags(LinkState& s, ExchangeKind kind, std::uint8_t on)
{
    switch (kind) {
    case ExchangeKind::ReadAll:
        s.ReadStatusPending = on;
        s.ReadDecodePending = on;
        break;
    case ExchangeKind::WriteAll:
        s.WriteAllActive = on;
        break;
    case ExchangeKind::SetDefaults:
        s.SetDefaultsActive = on;
        break;
    case ExchangeKind::WriteOne:
    case ExchangeKind::PasswordChange:
        break;
    }
}

}  // namespace

void MarkKind(LinkState& s, ExchangeKind kind)
{
    SetKindFlags(s, kind, 1);
}

void ClearKind(LinkState& s, ExchangeKind kind)
{
    SetKindFlags(s, kind, 0);
}

std::optional<std::string> MovedAddress(const ParamWrite& param, const ParamSource& source)
{
    if (param.letter != frame::letter::Converter)
        return std::nullopt;
    const auto& t = source.texts;
    return FormatDottedAddress({t[0], t[1], t[2], t[3]});
}

Request::~Request()
{
    for (auto& text : texts) {
        volatile std::uint8_t* p = text.data();
        for (std::size_t k = 0; k < text.size(); ++k)
            p[k] = 0;
    }
}

namespace {

// The text the builder left in `state`'s TxFrame; TxFrame wiped after.
std::vector<std::uint8_t> TakeText(LinkState& state)
{
    auto& tx = state.TxFrame;
    const auto end = std::find(tx.begin(), tx.end(), 0);
    std::vector<std::uint8_t> text(tx.begin(), end);
    std::fill(tx.begin(), tx.end(), 0);
    return text;
}

Request Planned(ExchangeKind kind, LinkState& state)
{
    Request r;
    r.kind = kind;
    r.texts.push_back(TakeText(state));
    return r;
}

}  // namespace

Request SingleWriteRequest(const ParamWrite& param, const ParamSource& source, bool storeInEeprom)
{
    LinkState s;
    BuildParamWrite(s, param, source, storeInEeprom);
    Request r = Planned(ExchangeKind::WriteOne, s);
    r.movesTo = MovedAddress(param, source);
    return r;
}

Request WriteAllRequest(const std::array<ParamSource, 8>& sources, bool storeInEeprom, Channel channel)
{
    LinkState s;
    if (channel == Channel::Lan) {
        BuildWriteAll(s, sources, storeInEeprom);
        return Planned(ExchangeKind::WriteAll, s);
    }
    Request r;
    r.kind = ExchangeKind::WriteAll;
    for (std::size_t i = 0; i < kParamWrites.size(); ++i) {
        BuildParamWrite(s, kParamWrites[i], sources[i], storeInEeprom);
        r.texts.push_back(TakeText(s));
    }
    return r;
}

Request ReadAllRequest()
{
    LinkState s;
    BuildReadAll(s);
    return Planned(ExchangeKind::ReadAll, s);
}

Request SetDefaultsRequest(bool storeInEeprom)
{
    LinkState s;
    BuildSetDefaults(s, storeInEeprom);
    return Planned(ExchangeKind::SetDefaults, s);
}

Request PasswordChangeRequest(std::string_view password, bool storeInEeprom)
{
    LinkState s;
    BuildPasswordChange(s, password, storeInEeprom);
    return Planned(ExchangeKind::PasswordChange, s);
}

void LoadRequest(LinkState& state, std::span<const std::uint8_t> text)
{
    auto& tx = state.TxFrame;
    const std::size_t n = std::min(text.size(), tx.size() - 1);
    std::copy_n(text.begin(), n, tx.begin());
    tx[n] = 0x00;
}

}  // namespace tovrel::commands
