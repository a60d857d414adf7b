#pragma once
// tovrelctl's own messages in one voice, the voice of its man page: English,
// "tovrelctl: " then a lower-case sentence without a final full stop, and
// everything the operator typed or may type - an option with its dashes, a
// command, a setting, a value, a file - in double quotes:
//   tovrelctl: unknown option "--lna" (did you mean "--lan"?)
// The converter's verdicts and the value rules' texts are the window's own,
// in Russian, and pass through as they are.

#include <string>
#include <string_view>
#include <vector>

// Quoted(): what was typed, in double quotes, its control characters escaped.
#include "platform/TerminalText.h"

namespace tovrel::cli {

// The option `name` (without dashes) as it is typed, quoted: "--lan".
std::string Option(std::string_view name);

// The candidate nearest to `word` by edits (a letter left out, added,
// changed, or two letters swapped), when it is near enough to be what was
// meant; empty otherwise.
std::string Nearest(std::string_view word, const std::vector<std::string>& candidates);

// ` (did you mean "x"?)` for the nearest candidate, or nothing.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates);

// The messages of the three things an operator mistypes most.
// `typed` is the option as given, dashes included; `known` its names
// without dashes.
std::string UnknownOption(std::string_view typed, const std::vector<std::string>& known);
std::string UnknownCommand(std::string_view typed);
// Lists the valid keys too.
std::string UnknownSetting(std::string_view typed);

}  // namespace tovrel::cli
