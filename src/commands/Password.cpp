#include "commands/Password.h"

namespace tovrel::commands {

CheckedPassword CheckPassword(std::u32string_view text)
{
    CheckedPassword result;
    for (std::size_t i = 0; i < text.size() && i < PasswordMaxChars; ++i) {
        if (IsValidPasswordChar(text[i])) {
            result.text.push_back(static_cast<char>(text[i]));
        } else {
            result.text.push_back('0');
            ++result.replaced;
        }
    }
    return result;
}

}  // namespace tovrel::commands
