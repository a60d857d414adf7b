#include "cli/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <algorithm>
#include <cassert>
#include <charconv>

namespace tovrel::cli::json {

namespace {

// The length of the well-formed UTF-8 sequence at `s[i]` (a byte of 0x80 or
// more), or 0 when it is not one: a stray continuation byte, an overlong
// form, a surrogate, past U+10FFFF, or cut short.
std::size_t SequenceLength(std::string_view s, std::size_t i)
{
    const auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const auto tail = [&](std::size_t k) { return (at(k) & 0xC0u) == 0x80u; };
    const unsigned b = at(i);
    if (b >= 0xC2 && b <= 0xDF)
        return tail(i + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned c = at(i + 1);
        const bool second = b == 0xE0 ? (c >= 0xA0 && c <= 0xBF) : b == 0xED ? (c >= 0x80 && c <= 0x9F) : tail(i + 1);
        return second && tail(i + 2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned c = at(i + 1);
        const bool second = b == 0xF0 ? (c >= 0x90 && c <= 0xBF) : b == 0xF4 ? (c >= 0x80 && c <= 0x8F) : tail(i + 1);
        return second && tail(i + 2) && tail(i + 3) ? 4 : 0;
    }
    return 0;
}

// Qt's own text for a string that is not well-formed UTF-8: what its
// conversion makes of the bytes is Qt's to say.
void AppendStringByQt(std::string& out, std::string_view utf8)
{
    const QByteArray array = QJsonDocument(QJsonArray{QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))})
                                 .toJson(QJsonDocument::Compact);
    // ["..."]: the string between the brackets.
    out.append(array.constData() + 1, static_cast<std::size_t>(array.size() - 2));
}

}  // namespace

void AppendString(std::string& out, std::string_view utf8)
{
    static const char hex[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out += '"';
    // Runs of bytes that stand as they are go in whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b >= 0x80) {
            const std::size_t n = SequenceLength(utf8, i);
            if (n == 0) {
                out.resize(start);
                AppendStringByQt(out, utf8);
                return;
            }
            i += n;
            continue;
        }
        if (b >= 0x20 && b != '"' && b != '\\') {
            ++i;
            continue;
        }
        out.append(utf8.data() + run, i - run);
        out += '\\';
        switch (b) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '\b': out += 'b'; break;
        case '\f': out += 'f'; break;
        case '\n': out += 'n'; break;
        case '\r': out += 'r'; break;
        case '\t': out += 't'; break;
        default:
            out += "u00";
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
        run = ++i;
    }
    out.append(utf8.data() + run, utf8.size() - run);
    out += '"';
}

Object::Object(std::size_t expectedMembers, std::size_t expectedBytes)
{
    m_entries.reserve(expectedMembers);
    m_values.reserve(expectedBytes);
}

std::string& Object::Begin(std::string_view key)
{
    assert(std::none_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; }));
    assert(std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }));
    m_entries.push_back({key, m_values.size(), m_values.size()});
    return m_values;
}

Object& Object::String(std::string_view key, std::string_view utf8)
{
    AppendString(Begin(key), utf8);
    m_entries.back().end = m_values.size();
    return *this;
}

Object& Object::Int(std::string_view key, std::int64_t value)
{
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    Begin(key).append(digits, r.ptr);
    m_entries.back().end = m_values.size();
    return *this;
}

Object& Object::Bool(std::string_view key, bool value)
{
    Begin(key) += value ? "true" : "false";
    m_entries.back().end = m_values.size();
    return *this;
}

Object& Object::Null(std::string_view key)
{
    Begin(key) += "null";
    m_entries.back().end = m_values.size();
    return *this;
}

Object& Object::Member(std::string_view key, const Object& value)
{
    value.AppendTo(Begin(key));
    m_entries.back().end = m_values.size();
    return *this;
}

Object& Object::Member(std::string_view key, const Array& value)
{
    value.AppendTo(Begin(key));
    m_entries.back().end = m_values.size();
    return *this;
}

void Object::AppendTo(std::string& out) const
{
    // Qt keeps an object's keys in order; ours are ASCII, so byte order is
    // its order. Keys added in that order need no sorting.
    const auto byKey = [](const Entry& a, const Entry& b) { return a.key < b.key; };
    std::vector<Entry> sortedCopy;
    const std::vector<Entry>* entries = &m_entries;
    if (!std::is_sorted(m_entries.begin(), m_entries.end(), byKey)) {
        sortedCopy = m_entries;
        std::sort(sortedCopy.begin(), sortedCopy.end(), byKey);
        entries = &sortedCopy;
    }
    out += '{';
    for (const Entry& e : *entries) {
        if (&e != &entries->front())
            out += ',';
        // Keys are ours: nothing in them needs escaping.
        out += '"';
        out += e.key;
        out += "\":";
        out.append(m_values, e.begin, e.end - e.begin);
    }
    out += '}';
}

std::string& Array::Next()
{
    if (!m_elements.empty())
        m_elements += ',';
    return m_elements;
}

Array& Array::String(std::string_view utf8)
{
    AppendString(Next(), utf8);
    return *this;
}

Array& Array::Element(const Object& value)
{
    value.AppendTo(Next());
    return *this;
}

void Array::AppendTo(std::string& out) const
{
    out += '[';
    out += m_elements;
    out += ']';
}

}  // namespace tovrel::cli::json
