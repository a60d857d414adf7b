#pragma once
// The converter's texts are single-byte Windows-1251 (Latin and Cyrillic).
// The windows hold UTF-16; these two functions translate at the boundary, one
// byte per character, so a field's width in characters is its width on the
// wire. A character outside Windows-1251 becomes '?'.

#include <string>
#include <string_view>

namespace tovrel::commands {

std::string ToWireText(std::u16string_view text);
std::u16string FromWireText(std::string_view bytes);

}  // namespace tovrel::commands
