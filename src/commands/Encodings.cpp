#include "commands/Encodings.h"

namespace tovrel::commands {

namespace {

void AppendPadded(std::string& out, std::string_view text, std::size_t width)
{
    if (text.size() < width)
        out.append(width - text.size(), '0');
    out.append(text);
}

}  // namespace

std::string EncodeAddressValue(const AddressGroups& groups)
{
    std::string out;
    for (const std::string_view group : groups)
        AppendPadded(out, group, 3);
    return out;
}

std::string EncodeSignedValue(std::string_view text)
{
    // Needed before front() and substr(1), neither of which is valid on an empty text.
    if (text.empty())
        return "+00";
    std::string out;
    out.push_back(text.front() == '0' ? '+' : text.front());
    // The zeros go between sign and digits: "-5" has 2 characters, so one zero gives "-05".
    if (text.size() < 3)
        out.append(3 - text.size(), '0');
    out.append(text.substr(1));
    return out;
}

std::string EncodeSecondsValue(std::string_view text)
{
    std::string out;
    AppendPadded(out, text, 5);
    return out;
}

std::string FormatDottedAddress(const AddressGroups& groups)
{
    std::string out;
    AppendDottedAddress(out, groups);
    return out;
}

void AppendDottedAddress(std::string& out, const AddressGroups& groups)
{
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::string_view group = groups[i];
        const std::size_t first = group.find_first_not_of('0');
        if (first == std::string_view::npos)
            out.push_back('0');
        else
            out.append(group.substr(first));
        if (i + 1 < groups.size())
            out.push_back('.');
    }
}

}  // namespace tovrel::commands
