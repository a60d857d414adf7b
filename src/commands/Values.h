#pragma once
// What each of the eight parameters allows, checked before any request is
// built. A source text is accepted when it is what its field can mean:
//
//   address group (G, M, C, S)   decimal digits, 0..255           -> 3 digits
//   second error (T)             an integer in -99..+99            -> sign, 2 digits
//   time zone (Z)                an integer in -12..+12            -> sign, 2 digits
//   periods (N, D)               an integer in 60..43200           -> 5 digits
//
// How an integer is read depends on where the text comes from (Reading):
// strictly, as scripts and profiles give it (an optional '+' or '-' and
// decimal digits, nothing else), or as the window reads what an operator
// typed: a period field by the platform's integer conversion (IntConv.h:
// leading blanks, a sign, `$`, `x` or `0x` hexadecimal, so " 3600" and
// "$E10" are 3600), the second error and the time zone as a decimal integer
// with an optional sign and blanks around it (" -5 " is -5; "$C" and "x5"
// are refused), and an empty address group is 0. Address groups take
// decimal digits only. A
// value is encoded soundly, exactly as the list's item for it would be, so
// "3" in the time-zone box goes out as "+03" and "0060" or "$3C" in a period
// field as "00060". Every item of the lists and every default of the window
// encodes byte for byte as the plain encodings (Encodings.h) encode it. An
// empty text is refused, but for an address group read as the platform does.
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

// The name of one of an address's four group fields, as the value messages
// and a screen reader name it: "IP-адрес шлюза, группа 1" for `group` 0.
std::string GroupFieldName(const ParamWrite& param, std::size_t group);

enum class Reading {
    Strict,    // scripts and profiles
    Platform,  // the window's fields, as its platform reads an operator's entry
};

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
std::string CheckedParamValue(const ParamWrite& param, const ParamSource& source,
                              Reading reading = Reading::Strict);

// The same check, giving the source in the form the plain encodings turn
// into CheckedParamValue: address groups as decimal numbers without leading
// zeros ("060" -> "60", "" -> "0"), a signed value as its list item ("3"
// -> "+3", "-0" -> "0"), a period as its decimal number ("+3600" -> "3600",
// "$E10" -> "3600"). The request builders of Requests.h take it unchanged.
ParamSource SoundSource(const ParamWrite& param, const ParamSource& source, Reading reading = Reading::Strict);

// The texts of a source as views (of a reply's bytes, say).
struct SourceViews {
    std::array<std::string_view, 4> texts;
};

// The same rules as SoundSource, for texts that are views and without an
// exception: writes the sound form into `sound` and returns true, or returns
// false (and `sound` holds anything) when the rules refuse the texts.
bool SoundSourceOf(const ParamWrite& param, const SourceViews& texts, ParamSource& sound,
                   Reading reading = Reading::Strict);

// All eight sources of a write-all (in the order of kParamWrites), each
// through SoundSource; throws for the first one refused.
std::array<ParamSource, 8> SoundSources(const std::array<ParamSource, 8>& sources,
                                        Reading reading = Reading::Strict);

// The message of InvalidValue, on its own (no exception): nullopt when every
// text of `source` is allowed.
std::optional<std::string> ValueProblem(const ParamWrite& param, const ParamSource& source,
                                        Reading reading = Reading::Strict);

}  // namespace tovrel::commands
