/*
 * Cuts a read-all reply into its fields by searching for each field's letter, and maps list texts
 * to item numbers. ScanReadAllReplyViews does the work and returns views into the caller's bytes,
 * valid only as long as those bytes; ScanReadAllReply copies the same result into strings that own
 * their text. ListIndex is a separate step that takes such a text for the two list fields. No
 * state is kept between calls.
 */
#include "supervision/ReadAllDecoding.h"

#include <algorithm>
#include <array>
#include <cstring>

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

ReadAllViews ScanReadAllReplyViews(std::span<const std::uint8_t> reply, std::size_t scanLimit)
{
    const auto scanned = reply.first(std::min(scanLimit, reply.size()));
    const auto at = [&](std::size_t i) -> std::uint8_t { return i < reply.size() ? reply[i] : 0; };
    // `length` bytes of the reply from `from` (all within it when any).
    const auto view = [&](std::size_t from, std::size_t length) {
        // A group can begin past the end of the reply, where even forming the pointer would be
        // invalid; its length is then 0 and an empty view is returned.
        return length == 0 ? std::string_view()
                           : std::string_view(reinterpret_cast<const char*>(reply.data()) + from, length);
    };

    ReadAllViews found;
    // Each search starts again from the first byte, so the fields may lie in the reply in any
    // order.
    for (const ReadAllField field : kReadAllOrder) {
        // The first byte equal to the letter within the limit (memchr: the
        // C library's word-at-a-time search).
        const void* letter = scanned.empty() ? nullptr : std::memchr(scanned.data(), LetterOf(field), scanned.size());
        if (!letter)
            continue;
        const std::size_t start = static_cast<std::size_t>(static_cast<const std::uint8_t*>(letter) - scanned.data()) + 1;

        ReadAllView& value = found.values[found.count++];
        value = ReadAllView{field, {}, {}};
        if (IsAddressField(field)) {
            for (std::size_t g = 0; g < value.groups.size(); ++g) {
                // Groups sit at fixed offsets: with start 5 they begin at 5, 8, 11 and 14, and a
                // group cut short by a NUL does not shift the next.
                const std::size_t from = start + g * kGroupChars;
                std::size_t length = 0;
                while (length < kGroupChars && at(from + length) != 0)
                    ++length;
                value.groups[g] = view(from, length);
            }
            static_assert(4 * kGroupChars == kAddressChars);
        } else {
            const auto end = std::find(reply.begin() + static_cast<std::ptrdiff_t>(start), reply.end(), 0);
            value.text = view(start, static_cast<std::size_t>(end - reply.begin()) - start);
        }
    }
    return found;
}

std::vector<ReadAllValue> ScanReadAllReply(std::span<const std::uint8_t> reply, std::size_t scanLimit)
{
    const ReadAllViews views = ScanReadAllReplyViews(reply, scanLimit);
    std::vector<ReadAllValue> values(views.count);
    for (std::size_t i = 0; i < views.count; ++i) {
        const ReadAllView& v = views.values[i];
        values[i].field = v.field;
        for (std::size_t g = 0; g < v.groups.size(); ++g)
            values[i].groups[g] = std::string(v.groups[g]);
        values[i].text = std::string(v.text);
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
    // Widened to 64 bits so that adding the offset cannot overflow. For T, "-99" gives 0, "100"
    // gives 199 (the empty item) and "101" gives 200, which is outside the list and becomes -1.
    const std::int64_t index = static_cast<std::int64_t>(StrToInt(text)) + offset;
    return index >= 0 && index < items ? static_cast<int>(index) : -1;
}

}  // namespace tovrel::supervision
