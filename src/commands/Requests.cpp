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
    // The volatile choice overrides the group; a stored write alone distinguishes network from
    // sync settings.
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
    // A twelve-digit address fills tx[4] to tx[15], so the NUL lands at tx[16] and cuts off
    // leftovers of a longer earlier request.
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
    // Starts at 1 because BuildRequest writes the gateway's letter itself. The separator goes
    // before each further letter and none follows the last value, since the transmitter adds the
    // final terminator.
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
    // Filed under the network group, so a stored reset uses OpStoreNet; with an empty value the
    // NUL directly follows the letter.
    BuildRequest(state, WriteOpcode(ParamGroup::Network, storeInEeprom), frame::letter::SetDefaults, {});
}

void BuildPasswordChange(LinkState& state, std::string_view password, bool storeInEeprom)
{
    // The padded copy holds the new password: wiped once the request is
    // built, or failed to be.
    std::string value(password.substr(0, frame::PasswordChars));
    const WipeOnExit wipe(value);
    // Only ever grows the text, as substr has already cut it: "abc" becomes "abc" and five spaces,
    // giving the field a fixed width.
    value.resize(frame::PasswordChars, ' ');
    BuildRequest(state, WriteOpcode(ParamGroup::Sync, storeInEeprom), frame::letter::Password, value);
}

void MarkKind(LinkState& s, ExchangeKind kind)
{
    switch (kind) {
    case ExchangeKind::ReadAll:
        s.ReadStatusPending = 1;
        s.ReadDecodePending = 1;
        break;
    case ExchangeKind::WriteAll:
        s.WriteAllActive = 1;
        break;
    case ExchangeKind::SetDefaults:
        s.SetDefaultsActive = 1;
        break;
    case ExchangeKind::WriteOne:
    case ExchangeKind::PasswordChange:
        break;
    }
}

void ClearKind(LinkState& s, ExchangeKind kind)
{
    switch (kind) {
    case ExchangeKind::ReadAll:
        s.ReadStatusPending = 0;
        s.ReadDecodePending = 0;
        break;
    case ExchangeKind::WriteAll:
        s.WriteAllActive = 0;
        break;
    case ExchangeKind::SetDefaults:
        s.SetDefaultsActive = 0;
        break;
    case ExchangeKind::WriteOne:
    case ExchangeKind::PasswordChange:
        break;
    }
}

std::optional<std::string> MovedAddress(const ParamWrite& param, const ParamSource& source)
{
    if (param.letter != frame::letter::Converter)
        return std::nullopt;
    const auto& t = source.texts;
    return FormatDottedAddress({t[0], t[1], t[2], t[3]});
}

}  // namespace tovrel::commands
