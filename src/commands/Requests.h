#pragma once
// Request builders: the first bytes of a request in TxFrame (opcode, '0',
// '0', letter, value field, NUL). The transmitter adds the terminator and, on
// the LAN, the password trailer.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "link/Frame.h"
#include "link/LinkState.h"
#include "platform/IntConv.h"

namespace tovrel::commands {

// A request that would not fit into TxFrame with its envelope.
class RequestTooLong : public PlatformError {
public:
    RequestTooLong();
};

enum class ParamGroup { Network, Sync };
enum class Encoding { Address, Signed, Seconds };

// One of the eight single-parameter writes.
struct ParamWrite {
    const char* button;   // objectName of its "Сохранить" button
    std::uint8_t letter;
    ParamGroup group;
    Encoding encoding;
};

// The family of single writes, in the order a serial write-all sends them.
inline constexpr std::array<ParamWrite, 8> kParamWrites = {{
    {"BMemoGate", frame::letter::Gateway, ParamGroup::Network, Encoding::Address},
    {"BMemoMask", frame::letter::Mask, ParamGroup::Network, Encoding::Address},
    {"BMemoClk", frame::letter::Converter, ParamGroup::Network, Encoding::Address},
    {"BMemoSvr", frame::letter::Server, ParamGroup::Network, Encoding::Address},
    {"BMemoCor", frame::letter::SecondError, ParamGroup::Sync, Encoding::Signed},
    {"BMemoSync", frame::letter::SyncPeriod, ParamGroup::Sync, Encoding::Seconds},
    {"BMemoDCF", frame::letter::DcfTimeout, ParamGroup::Sync, Encoding::Seconds},
    {"BMemoTZ", frame::letter::TimeZone, ParamGroup::Sync, Encoding::Signed},
}};

// The opcode of a writing request: stored (by group) or volatile.
std::uint8_t WriteOpcode(ParamGroup group, bool storeInEeprom);

// The source texts of one parameter in wire form: four groups for an
// address, one text otherwise (in texts[0]).
struct ParamSource {
    std::array<std::string, 4> texts;
};

// The encoded value field of one parameter.
std::string EncodeParam(const ParamWrite& param, const ParamSource& source);

// Writes opcode, "00", letter and `value` followed by NUL into `tx`. Refuses
// (RequestTooLong, nothing written) a request that would not leave room for
// the terminator, the password trailer and the NUL.
void BuildRequest(LinkState& state, std::uint8_t opcode, std::uint8_t letter, std::string_view value);

// The single write of `param` from its source texts.
void BuildParamWrite(LinkState& state, const ParamWrite& param, const ParamSource& source, bool storeInEeprom);

// The combined LAN write-all: 'G' and its value, then 0xFF, letter and value
// for M, C, S, T, N, D, Z. `sources` in the order of kParamWrites.
void BuildWriteAll(LinkState& state, const std::array<ParamSource, 8>& sources, bool storeInEeprom);

void BuildReadAll(LinkState& state);

// The kinds of exchange, by what the evaluation must know of them.
enum class ExchangeKind { ReadAll, WriteOne, WriteAll, SetDefaults, PasswordChange };

// Sets the evaluation's flags for an exchange of `kind`, as a command does
// before it sends (a write-all's frame accounting is the sender's).
void MarkKind(LinkState& state, ExchangeKind kind);
// Clears them again, for a request that did not leave: no later exchange is
// taken for this one.
void ClearKind(LinkState& state, ExchangeKind kind);

// The dotted address a single write of the converter's own address moves
// the converter to ("192.168.0.60"); nothing for any other parameter.
std::optional<std::string> MovedAddress(const ParamWrite& param, const ParamSource& source);
void BuildSetDefaults(LinkState& state, bool storeInEeprom);
// `password` at most 8 characters; padded with spaces to 8.
void BuildPasswordChange(LinkState& state, std::string_view password, bool storeInEeprom);

}  // namespace tovrel::commands
