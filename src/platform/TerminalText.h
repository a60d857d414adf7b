#pragma once
// Text from outside (a converter's reply, an inventory line, an argument)
// made fit for a terminal and for messages: control characters can neither
// retitle nor recolour the terminal, and a long value does not flood it.
// Pure: standard library only.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrel {

// Control characters (C0, DEL, and C1 written in UTF-8) as \xNN, the
// backslash doubled; everything else as it is.
std::string EscapeControls(std::string_view utf8);

// Whether `text` holds a control character other than the tab: a C0 byte,
// DEL, or a C1 character in UTF-8.
bool HasControlCharacter(std::string_view utf8);

// `value` in double quotes for a message: escaped as EscapeControls does,
// and cut after its first `max` characters, with "…" when it had more.
inline constexpr std::size_t kQuotedMaxCharacters = 80;
std::string Quoted(std::string_view utf8, std::size_t max = kQuotedMaxCharacters);

}  // namespace tovrel
