/*
 * Turns the raw bytes of one datagram or serial frame into a typed Request, or into nothing when
 * they do not fit a known shape. ParseRequest first sets aside the password trailer on UDP, then
 * checks the fixed bytes, and picks the request kind from the letter, the opcode and, for the
 * combined write, the length. Single and combined writes share ValidValue, and accepted values
 * stay as wire text. No state is kept between calls.
 */
#include "emulator/Request.h"

#include <algorithm>

namespace tovrel::emulator {

namespace {

using namespace tovrel::frame;

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// True for an empty text, so the callers check the length as well.
bool AllDigits(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return IsDigit(static_cast<std::uint8_t>(c)); });
}

// Expects digits only, without a sign. The callers pass at most five, so the int cannot overflow;
// "043" runs through 0, 4 and 43.
int DigitsValue(std::string_view s)
{
    int v = 0;
    for (char c : s)
        v = v * 10 + (c - '0');
    return v;
}

// "192168000001" is read as 192, 168, 0 and 1; a group of 256 or more refuses the whole address.
bool ValidAddress(std::string_view v)
{
    if (v.size() != 12 || !AllDigits(v))
        return false;
    for (std::size_t group = 0; group < 4; ++group)
        if (DigitsValue(v.substr(group * 3, 3)) > 255)
            return false;
    return true;
}

// The size test comes first and makes v[0] readable. With limit 12, "-12" passes and "+13" does
// not; "+00" and "-00" both pass.
bool ValidSigned(std::string_view v, int limit)
{
    return v.size() == 3 && (v[0] == '+' || v[0] == '-') && AllDigits(v.substr(1)) && DigitsValue(v.substr(1)) <= limit;
}

bool ValidSeconds(std::string_view v)
{
    if (v.size() != 5 || !AllDigits(v))
        return false;
    const int s = DigitsValue(v);
    return s >= 60 && s <= 43200;
}

std::string Text(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// The trailer: 'V', eight characters (none of them 0xFF), 0xFF, closing a
// frame whose own terminator stands right before it.
bool EndsWithTrailer(std::span<const std::uint8_t> b)
{
    // The shortest request has five bytes, so with the ten of the trailer anything under 15 cannot
    // carry one. The test also keeps the index below in range.
    if (b.size() < 5 + TrailerLength)
        return false;
    const auto t = b.last(TrailerLength);
    return b[b.size() - TrailerLength - 1] == Terminator && t.front() == letter::PasswordOk &&
           t.back() == Terminator && std::find(t.begin() + 1, t.end() - 1, Terminator) == t.end() - 1;
}

// Spaces pass the first check because they serve as padding: "AB" and six spaces gives "AB", while
// "A B" and five spaces keeps its inner space and ValidPassword refuses it.
std::optional<std::string> ParseNewPassword(std::span<const std::uint8_t> value)
{
    if (value.size() != PasswordChars)
        return std::nullopt;
    if (!std::all_of(value.begin(), value.end(), [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }))
        return std::nullopt;
    std::string pw = Text(value);
    pw.erase(pw.find_last_not_of(' ') + 1);  // npos + 1 == 0 empties an all-space value
    if (pw.empty() || !ValidPassword(pw))
        return std::nullopt;
    return pw;
}

// The combined write-all body: opcode, '0', '0', then for each of the eight
// parameters in frame order its letter, its value and 0xFF.
std::optional<std::vector<std::pair<std::uint8_t, std::string>>> ParseAllFields(std::span<const std::uint8_t> body)
{
    std::vector<std::pair<std::uint8_t, std::string>> fields;
    // The first field follows the opcode and two fillers. The gateway takes 14 bytes, 3 to 16, so
    // the next letter is expected at 17. The length test precedes the indexing, so a short body is
    // not read past its end.
    std::size_t pos = 3;
    for (std::uint8_t l : ParameterLetters) {
        const std::size_t w = ValueWidth(l);
        if (pos + w + 2 > body.size() || body[pos] != l || body[pos + 1 + w] != Terminator)
            return std::nullopt;
        std::string value = Text(body.subspan(pos + 1, w));
        if (!ValidValue(l, value))
            return std::nullopt;
        fields.emplace_back(l, std::move(value));
        pos += w + 2;
    }
    if (pos != body.size())
        return std::nullopt;
    return fields;
}

}  // namespace

const char* ChannelName(Channel channel) { return channel == Channel::Udp ? "udp" : "serial"; }

// MaxUdpRequest follows from these widths: 3 leading bytes, 8 letters, 8 terminators and 4 x 12 +
// 2 x 3 + 2 x 5 = 64 value bytes make 83, and the trailer adds 10 for 93. Change them together.
std::size_t ValueWidth(std::uint8_t l)
{
    switch (l) {
    case letter::Gateway:
    case letter::Mask:
    case letter::Converter:
    case letter::Server:
        return 12;
    case letter::SecondError:
    case letter::TimeZone:
        return 3;
    case letter::SyncPeriod:
    case letter::DcfTimeout:
        return 5;
    default:
        return 0;
    }
}

bool IsNetworkLetter(std::uint8_t l)
{
    return l == letter::Gateway || l == letter::Mask || l == letter::Converter || l == letter::Server;
}

bool ValidValue(std::uint8_t l, std::string_view value)
{
    switch (l) {
    case letter::Gateway:
    case letter::Mask:
    case letter::Converter:
    case letter::Server:
        return ValidAddress(value);
    case letter::SecondError:
        return ValidSigned(value, 99);
    case letter::TimeZone:
        return ValidSigned(value, 12);
    case letter::SyncPeriod:
    case letter::DcfTimeout:
        return ValidSeconds(value);
    default:
        return false;
    }
}

bool ValidPassword(std::string_view pw)
{
    // Bytes from 0x80 up fail either way: as a signed char they are negative, as an unsigned one
    // they exceed 0x7E.
    return pw.size() <= PasswordChars &&
           std::all_of(pw.begin(), pw.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

namespace {

// Each letter's place in ParameterLetters; 8 (out of range) for any other byte.
constexpr std::array<std::uint8_t, 256> kLetterIndex = [] {
    std::array<std::uint8_t, 256> index{};
    // With 8 for an unknown byte, values.at() in operator[] throws std::out_of_range instead of
    // reaching another parameter.
    index.fill(static_cast<std::uint8_t>(ParameterLetters.size()));
    for (std::size_t i = 0; i < ParameterLetters.size(); ++i)
        index[ParameterLetters[i]] = static_cast<std::uint8_t>(i);
    return index;
}();

}  // namespace

const std::string& Parameters::operator[](std::uint8_t l) const
{
    return values.at(kLetterIndex[l]);
}

std::string& Parameters::operator[](std::uint8_t l)
{
    return values.at(kLetterIndex[l]);
}

Parameters FactoryParameters()
{
    // Filled by position, so these texts must stay in ParameterLetters order; operator[] finds
    // them by that index.
    return Parameters{{
        "192168000001",  // gateway
        "255255255000",  // subnet mask
        "192168000060",  // the converter itself
        "162159200001",  // a public NTP server
        "+00",           // second error, us
        "03600",         // synchronisation period, s
        "43200",         // DCF-signal time-out, s
        "+00",           // time zone, h
    }};
}

bool IsOpcode(std::uint8_t b)
{
    return b == OpRead || b == OpWriteVolatile || b == OpStoreNet || b == OpStoreSync || b == OpStoreAll;
}

std::optional<Request> ParseRequest(Channel channel, std::span<const std::uint8_t> bytes)
{
    Request r;
    std::span<const std::uint8_t> body = bytes;
    if (channel == Channel::Udp) {
        if (bytes.size() > MaxUdpRequest)
            return std::nullopt;
        if (EndsWithTrailer(bytes)) {
            body = bytes.first(bytes.size() - TrailerLength);
            std::array<std::uint8_t, PasswordChars> pw{};
            std::copy_n(bytes.end() - TrailerLength + 1, PasswordChars, pw.begin());
            r.trailerPassword = pw;
        }
    } else if (bytes.size() > MaxSerialRequest) {
        return std::nullopt;
    }
    if (body.size() < 5 || body[1] != Filler || body[2] != Filler || body.back() != Terminator)
        return std::nullopt;

    r.opcode = body[0];
    const std::uint8_t l = body[3];
    const auto value = body.subspan(4, body.size() - 5);

    if (l == letter::ReadAll) {
        if (r.opcode != OpRead || !value.empty())
            return std::nullopt;
        r.kind = RequestKind::ReadAll;
        return r;
    }
    // Read-all has already returned above, so it alone works without a trailer. The trailer's
    // characters are only recorded in the result, not compared with a password here.
    if (channel == Channel::Udp && !r.trailerPassword)
        return std::nullopt;

    const bool volatileOp = r.opcode == OpWriteVolatile;
    if (l == letter::SetDefaults) {
        if (!(volatileOp || r.opcode == OpStoreNet) || !value.empty())
            return std::nullopt;
        r.kind = RequestKind::SetDefaults;
        return r;
    }
    if (l == letter::Password) {
        if (!(volatileOp || r.opcode == OpStoreSync))
            return std::nullopt;
        auto pw = ParseNewPassword(value);
        if (!pw)
            return std::nullopt;
        r.kind = RequestKind::ChangePassword;
        r.newPassword = std::move(*pw);
        return r;
    }
    // The combined write also starts with the gateway letter, so the length tells them apart: a
    // single gateway write has 5 + 12 = 17 bytes, and any other length is tried as write-all.
    if (channel == Channel::Udp && l == letter::Gateway && body.size() != 5 + ValueWidth(l)) {
        if (!(volatileOp || r.opcode == OpStoreAll))
            return std::nullopt;
        auto fields = ParseAllFields(body);
        if (!fields)
            return std::nullopt;
        r.kind = RequestKind::WriteAll;
        r.fields = std::move(*fields);
        return r;
    }
    // Width 0 marks a letter that names no parameter.
    const std::size_t w = ValueWidth(l);
    if (w == 0 || value.size() != w)
        return std::nullopt;
    // Each parameter has one storing opcode, set by its group; the volatile opcode fits both
    // groups.
    const std::uint8_t storeOp = IsNetworkLetter(l) ? OpStoreNet : OpStoreSync;
    if (!(volatileOp || r.opcode == storeOp))
        return std::nullopt;
    std::string text = Text(value);
    if (!ValidValue(l, text))
        return std::nullopt;
    r.kind = RequestKind::WriteOne;
    r.fields.emplace_back(l, std::move(text));
    return r;
}

}  // namespace tovrel::emulator
