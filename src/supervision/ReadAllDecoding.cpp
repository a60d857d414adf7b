#include "supervision/ReadAllDecoding.h"

#include <algorithm>

#include "link/Frame.h"
#include "platform/IntConv.h"

namespace tovrel::supervision {

namespace {

constexpr std::size_t kAddressChars = 12;
constexpr std::size_t kGroupChars = 3;

}  // namespace

std::uint8_t LetterOf(ReadAllField field)
{
    switch (field) {
    case ReadAllField::Gateway: return frame::letter::Gateway;
    case ReadAllField::Mask: return frame::letter::Mask;
    case ReadAllField::Converter: return frame::letter::Converter;
    case ReadAllField::Server: return frame::letter::Server;
    case ReadAllField::SecondError: return frame::letter::SecondError;
    case ReadAllField::SyncPeriod: return frame::letter::SyncPeriod;
    case ReadAllField::DcfTimeout: return frame::letter::DcfTimeout;
    case ReadAllField::TimeZone: return frame::letter::TimeZone;
    }
    return 0;
}

bool IsAddressField(ReadAllField field)
{
    return field == ReadAllField::Gateway || field == ReadAllField::Mask || field == ReadAllField::Converter ||
           field == ReadAllField::Server;
}

std::vector<ReadAllValue> ScanReadAllReply(std::span<const std::uint8_t> reply, std::size_t scanLimit)
{
    const std::size_t limit = std::min(scanLimit, reply.size());
    const auto at = [&](std::size_t i) -> std::uint8_t { return i < reply.size() ? reply[i] : 0; };

    std::vector<ReadAllValue> values;
    values.reserve(kReadAllOrder.size());
    for (const ReadAllField field : kReadAllOrder) {
        const auto scanned = reply.first(limit);
        const auto found = std::find(scanned.begin(), scanned.end(), LetterOf(field));
        if (found == scanned.end())
            continue;
        const std::size_t start = static_cast<std::size_t>(found - scanned.begin()) + 1;

        ReadAllValue& value = values.emplace_back();
        value.field = field;
        // `length` bytes of the reply from `from` (all within it when any).
        const auto text = [&](std::size_t from, std::size_t length) {
            return length == 0 ? std::string() : std::string(reinterpret_cast<const char*>(reply.data()) + from, length);
        };
        if (IsAddressField(field)) {
            for (std::size_t g = 0; g < value.groups.size(); ++g) {
                const std::size_t from = start + g * kGroupChars;
                std::size_t length = 0;
                while (length < kGroupChars && at(from + length) != 0)
                    ++length;
                value.groups[g] = text(from, length);
            }
            static_assert(4 * kGroupChars == kAddressChars);
        } else {
            const auto end = std::find(reply.begin() + static_cast<std::ptrdiff_t>(start), reply.end(), 0);
            value.text = text(start, static_cast<std::size_t>(end - reply.begin()) - start);
        }
    }
    return values;
}

int ListIndex(ReadAllField field, std::string_view text)
{
    int offset = 0;
    int items = 0;
    if (field == ReadAllField::SecondError) {
        offset = 99;
        items = kSecondErrorItems;
    } else if (field == ReadAllField::TimeZone) {
        offset = 12;
        items = kTimeZoneItems;
    } else {
        return -1;
    }
    const std::int64_t index = static_cast<std::int64_t>(StrToInt(text)) + offset;
    return index >= 0 && index < items ? static_cast<int>(index) : -1;
}

}  // namespace tovrel::supervision
