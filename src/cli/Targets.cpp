/*
 * Turns text that names converters, either one string or a whole inventory, into Target values,
 * and turns those back into labels. The parsers return an error message, or nullopt on success,
 * and share no state. An inventory is read as bytes, cut into lines and then into words; its LAN
 * entries go through the same parser as a single string, so both follow one syntax. Host names are
 * not resolved here: ipv4 is filled in only when the host was written as an address.
 */
#include "cli/Targets.h"

#include <charconv>
#include <iterator>
#include <string_view>

#include "platform/InputFile.h"
#include "platform/DottedQuad.h"
#include "platform/TerminalText.h"

namespace tovrel::cli {

namespace {

// Appends "a.b.c.d", and ":port" when there is one (a fleet's report
// writes one of these a converter: no temporaries).
void AppendDotted(std::string& out, std::uint32_t v, std::optional<std::uint16_t> port = std::nullopt)
{
    // Sized by the longest possible text, 21 characters plus the literal's terminator, so to_chars
    // cannot run out of room and its error code goes unchecked. No terminator is written; the
    // length comes from p.
    char text[sizeof "255.255.255.255:65535"];
    char* p = text;
    // Highest byte first: 0x7F00003C gives 127, 0, 0, 60.
    for (int shift = 24; shift >= 0; shift -= 8) {
        p = std::to_chars(p, std::end(text), (v >> shift) & 0xFF).ptr;
        if (shift)
            *p++ = '.';
    }
    if (port) {
        *p++ = ':';
        p = std::to_chars(p, std::end(text), *port).ptr;
    }
    out.append(text, static_cast<std::size_t>(p - text));
}

std::string DottedText(std::uint32_t v)
{
    std::string text;
    AppendDotted(text, v);
    return text;
}

// True for an empty string as well, and says nothing of the number of groups; the caller refuses
// an empty host first and leaves the shape to ParseDottedQuad.
bool OnlyDigitsAndDots(std::string_view s)
{
    for (const char c : s)
        if (!(c == '.' || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// What separates words: control characters other than the tab are refused
// before a line is split.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The words of one line, up to `max` + 1 of them.
std::size_t Words(std::string_view line, std::string_view* words, std::size_t max)
{
    // `words` must have room for max + 1 entries. A result of max + 1 means "too many": with max
    // 3, "serial a b c d" stops at 4 and "d" is never looked at.
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        if (n <= max)
            words[n] = line.substr(start, i - start);
        ++n;
        if (n > max)
            break;
    }
    return n;
}

std::optional<std::string> ParseLanTarget(std::string_view t, Target& out)
{
    while (!t.empty() && IsBlank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && IsBlank(t.back()))
        t.remove_suffix(1);
    Target target;
    target.kind = Target::Kind::Lan;
    // Splits at the last colon, so "::1" leaves ":" as the host, which the check for a colon in
    // the host then refuses.
    const std::size_t colon = t.rfind(':');
    std::string_view host = t;
    if (colon != std::string_view::npos) {
        host = t.substr(0, colon);
        const std::string_view portText = t.substr(colon + 1);
        std::uint32_t port = 0;
        // Five digits at most keep the sum within 99999. For longer or non-digit text the unsigned
        // sum may wrap, but ok is false by then and the number is not used.
        bool ok = !portText.empty() && portText.size() <= 5;
        for (const char c : portText) {
            ok = ok && c >= '0' && c <= '9';
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (!ok || port < 1 || port > 65535)
            return "bad port in " + Quoted(t) + " (1..65535)";
        target.port = static_cast<std::uint16_t>(port);
    }
    // The ends are trimmed already, so a blank found here is an inner one, as in "host :80".
    if (host.empty() || host.find(':') != std::string_view::npos || host.find_first_of(" \t") != std::string_view::npos ||
        HasControlCharacter(host) || host.size() > 253)
        return "bad host in " + Quoted(t) + " (HOST[:PORT], IPv4)";
    // Digits and dots alone must form a full address: "10.0.0" is an error here, not a name to
    // look up.
    if (OnlyDigitsAndDots(host)) {
        // Four decimal groups; "127.0.0.060" is 127.0.0.60, never octal.
        const auto v = ParseDottedQuad(host);
        if (!v)
            return "bad address in " + Quoted(t) + " (four decimal groups 0..255, a.b.c.d)";
        target.ipv4 = *v;
        target.host = QString::fromStdString(DottedText(*v));
    } else {
        target.host = QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size()));
    }
    // Assigned only once everything has passed: on an error the caller's target is unchanged.
    out = target;
    return std::nullopt;
}

}  // namespace

// A LAN label carries the port even when the text gave none.
std::string Target::Label() const
{
    if (kind == Kind::Serial)
        return device.toStdString();
    std::string label = host.toStdString();
    char digits[8];
    label += ':';
    label.append(digits, static_cast<std::size_t>(std::to_chars(digits, std::end(digits), port).ptr - digits));
    return label;
}

// Empty for a serial line, and for a LAN host given by name as long as its ipv4 is unset.
std::string Target::AddressLabel() const
{
    if (kind == Kind::Serial || !ipv4)
        return {};
    std::string label;
    AppendDotted(label, *ipv4, port);
    return label;
}

std::optional<std::string> ParseLanTarget(const QString& text, Target& out)
{
    // Must stay a named local: the view passed on points into its bytes.
    const QByteArray utf8 = text.toUtf8();
    return ParseLanTarget(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), out);
}

std::optional<std::string> ParseBaud(const QString& text, std::int32_t& out)
{
    bool ok = false;
    const int baud = text.trimmed().toInt(&ok, 10);
    if (!ok || baud < kMinBaud || baud > kMaxBaud)
        return "bad baud rate " + Quoted(text.toStdString()) + " (" + std::to_string(kMinBaud) + ".." +
               std::to_string(kMaxBaud) + ")";
    out = baud;
    return std::nullopt;
}

// Appends to `out` and stops at the first bad line; targets from the lines before it stay in
// `out`, so a caller that gets an error must not take the list as complete.
std::optional<std::string> ParseInventory(const QByteArray& text, const std::string& name, std::vector<Target>& out)
{
    const std::string_view all(text.constData(), static_cast<std::size_t>(text.size()));
    std::size_t lineNo = 0;
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t end = all.find('\n', pos);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view line = all.substr(pos, end - pos);
        // When the last line has no line feed this goes one past the size, which ends the loop.
        pos = end + 1;
        ++lineNo;
        const auto where = [&] { return EscapeControls(name) + ":" + std::to_string(lineNo) + ": "; };
        // LF or CR LF ends a line. Any other control character (NUL, ESC,
        // a lone CR, ...) is no part of a host or a device name.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Runs before the comment is cut off, so a control character behind a '#' is refused too.
        if (HasControlCharacter(line))
            return where() + "a control character in " + Quoted(line) +
                   " (a line holds printable text; blanks and tabs separate its words)";
        // A '#' starts a comment even inside a word: "serial /dev/x#1" names the device "/dev/x".
        const std::size_t hash = line.find('#');
        if (hash != std::string_view::npos)
            line = line.substr(0, hash);
        // One slot more than the longest valid line needs, so that a fourth word shows up as n ==
        // 4 and is refused.
        std::string_view words[4];
        const std::size_t n = Words(line, words, 3);
        if (n == 0)
            continue;
        Target t;
        if (words[0] == "serial") {
            if (n < 2 || n > 3)
                return where() + "expected \"serial DEVICE [BAUD]\"";
            t.kind = Target::Kind::Serial;
            t.device = QString::fromUtf8(words[1].data(), static_cast<qsizetype>(words[1].size()));
            if (n == 3)
                if (auto e = ParseBaud(QString::fromUtf8(words[2].data(), static_cast<qsizetype>(words[2].size())),
                                       t.baud))
                    return where() + *e;
        } else {
            // The keyword also makes hosts called "serial" or "lan" reachable, as in "lan serial".
            const bool keyword = words[0] == "lan";
            if (n != (keyword ? 2u : 1u))
                return where() + "expected \"HOST[:PORT]\", \"lan HOST[:PORT]\" or \"serial DEVICE [BAUD]\"";
            if (auto e = ParseLanTarget(words[keyword ? 1 : 0], t))
                return where() + *e;
        }
        // Counts what `out` held before the call as well. Blank and comment lines never get here,
        // so they may follow the last permitted target.
        if (out.size() >= kMaxTargets)
            return where() + "more than " + std::to_string(kMaxTargets) + " targets";
        out.push_back(std::move(t));
    }
    return std::nullopt;
}

std::optional<std::string> ReadInventory(const QString& path, std::vector<Target>& out,
                                         std::chrono::milliseconds patience)
{
    QByteArray bytes;
    if (auto e = ReadInput(path, "inventory", kMaxInventoryBytes, patience, bytes))
        return e;
    return ParseInventory(bytes, SourceName(path), out);
}

}  // namespace tovrel::cli
