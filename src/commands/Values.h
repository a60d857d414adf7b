#pragma once
// What each of the eight parameters allows, checked before any request is
// built. A source text is accepted when it is what its field can mean:
//
//   address group (G, M, C, S)   decimal digits, 0..255          -> 3 digits
//   second error (T)             an item "-99".."+99" of its list, or a typed
//                                decimal integer in -99..+99      -> sign, 2 digits
//   time zone (Z)                the same in -12..+12              -> sign, 2 digits
//   periods (N, D)               a decimal integer in 60..43200    -> 5 digits
//
// "Decimal integer" means an optional '+' or '-' and at least one digit,
// nothing else: no blanks, no hexadecimal prefix. Address groups take digits
// only. A value is encoded exactly as the list's item for it would be, so
// "3" in the time-zone box goes out as "+03" and "0060" in a period field as
// "00060". Every item of the lists and every default of the window encodes
// byte for byte as the plain encodings (Encodings.h) encode it. The empty
// text is refused everywhere.
//
// Texts are in wire form (one byte per character, WireText.h); messages are
// UTF-8. Standard library only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/Requests.h"
#include "platform/IntConv.h"

namespace tovrel::commands {

// A source text its field does not allow. The message names the field and
// the text; the handler's top shows it and nothing is sent.
class InvalidValue : public PlatformError {
public:
    InvalidValue(std::string field, std::string text, std::string message);

    const std::string& Field() const { return m_field; }  // UTF-8, e.g. "Часовой пояс, ч"
    const std::string& Text() const { return m_text; }    // UTF-8, the refused text (at most 32 characters shown)

private:
    std::string m_field;
    std::string m_text;
};

// The caption of the parameter's row in the main window ("IP-адрес шлюза",
// "Период синхронизации, с", ...), UTF-8.
const char* FieldName(const ParamWrite& param);

// The range a signed or seconds parameter allows (for an address: one
// group, 0..255).
struct ValueRange {
    std::int32_t low;
    std::int32_t high;
};
ValueRange RangeOf(const ParamWrite& param);

// The encoded value field of `param` from its source texts (for an address
// the four groups, otherwise texts[0]). Throws InvalidValue for the first
// text, in group order, that the field does not allow.
std::string CheckedParamValue(const ParamWrite& param, const ParamSource& source);

// The same check, giving the source in the form the plain encodings turn
// into CheckedParamValue: address groups as decimal numbers without leading
// zeros ("060" -> "60"), a signed value as its list item ("3" -> "+3",
// "-0" -> "0"), a period as its decimal number ("+3600" -> "3600"). The
// request builders of Requests.h take it unchanged.
ParamSource SoundSource(const ParamWrite& param, const ParamSource& source);

// All eight sources of a write-all (in the order of kParamWrites), each
// through SoundSource; throws for the first one refused.
std::array<ParamSource, 8> SoundSources(const std::array<ParamSource, 8>& sources);

// The message of InvalidValue, on its own (no exception): nullopt when every
// text of `source` is allowed.
std::optional<std::string> ValueProblem(const ParamWrite& param, const ParamSource& source);

}  // namespace tovrel::commands
