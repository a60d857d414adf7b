#include "commands/Values.h"

#include <charconv>
#include <limits>

#include "commands/Encodings.h"
#include "commands/WireText.h"
#include "link/Frame.h"

namespace tovrel::commands {

namespace {

constexpr std::size_t kShownChars = 32;  // a refused text is shown up to this many characters

struct Rule {
    std::uint8_t letter;
    const char* field;
    ValueRange range;
};

// Rows are found by letter, not by position, so their order need not follow kParamWrites. For an
// address the range applies to each group separately.
constexpr std::array<Rule, 8> kRules = {{
    {frame::letter::Gateway, "IP-адрес шлюза", {0, 255}},
    {frame::letter::Mask, "Маска подсети", {0, 255}},
    {frame::letter::Converter, "IP-адрес преобразователя", {0, 255}},
    {frame::letter::Server, "IP-адрес NTP-сервера", {0, 255}},
    {frame::letter::SecondError, "Погрешность секунды, мкс", {-99, 99}},
    {frame::letter::SyncPeriod, "Период синхронизации, с", {60, 43200}},
    {frame::letter::DcfTimeout, "Таймаут DCF-сигнала, с", {60, 43200}},
    {frame::letter::TimeZone, "Часовой пояс, ч", {-12, 12}},
}};

const Rule& RuleOf(const ParamWrite& param)
{
    for (const Rule& rule : kRules)
        if (rule.letter == param.letter)
            return rule;
    return kRules[0];  // every row of kParamWrites has its rule
}

// Encodes one UTF-16 unit by itself, without joining surrogate pairs; that suffices for wire
// texts, whose Windows-1251 characters each fit one unit. For example U+0416 takes the two-byte
// branch and gives 0xD0 0x96.
void AppendUtf8(std::string& out, char16_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// A wire text as the operator typed it, bounded for a message box.
std::string Shown(std::string_view wire)
{
    std::string out;
    // Cutting the bytes before the conversion cannot split a character, because wire text has one
    // byte per character.
    const std::u16string text = FromWireText(wire.substr(0, kShownChars));
    // Control characters, line breaks among them, become '?' so that a refused text cannot disturb
    // the layout of the message.
    for (const char16_t c : text)
        AppendUtf8(out, c < 0x20 ? u'?' : c);
    if (wire.size() > kShownChars)
        out += "…";
    return out;
}

// `v` in decimal, with a '+' before a positive value when `plus`, written
// over `out` (no temporary string).
void SetDecimal(std::string& out, std::int32_t v, bool plus)
{
    char digits[16];
    char* p = digits;
    if (plus && v > 0)
        *p++ = '+';
    p = std::to_chars(p, digits + sizeof digits, v).ptr;
    out.assign(digits, p);
}

std::string Signed(std::int32_t v)
{
    std::string text;
    SetDecimal(text, v, true);
    return text;
}

// Optional sign (when `sign`), then one or more decimal digits, nothing
// else; nullopt for anything else or a value past the 32-bit range.
std::optional<std::int32_t> ParseDecimal(std::string_view text, bool sign)
{
    std::size_t i = 0;
    bool negative = false;
    if (sign && i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Catches both an empty text and a lone sign, which would otherwise pass the loop untouched
    // and count as 0.
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // Tested after every digit, so the value is at most 2147483647 before the next
        // multiplication and the 64-bit arithmetic cannot overflow, however long the text is.
        if (value > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

// What the platform's integer conversion makes of `text` (leading blanks,
// a sign, `$`/`x`/`0x` hexadecimal); nullopt where it refuses the text.
std::optional<std::int32_t> PlatformInteger(std::string_view wire)
{
    // A refusal becomes nullopt, so that Check can treat both ways of reading alike and report the
    // field's own message.
    try {
        return StrToInt(wire);
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

// A signed field as the window reads it: blanks around an optional sign
// and decimal digits. Hexadecimal is the period fields' only.
std::optional<std::int32_t> BlankedDecimal(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return ParseDecimal(text, true);
}

SourceViews ViewsOf(const ParamSource& source)
{
    SourceViews views;
    for (std::size_t g = 0; g < views.texts.size(); ++g)
        views.texts[g] = source.texts[g];
    return views;
}

struct Problem {
    std::string field;
    std::string text;
    std::string message;
};

// The decimal text of the value that `digits` (decimal digits only, or none
// for 0) stand for: the digits without their leading zeros, "0" for none.
// The same text SetDecimal writes for that value, without converting it back.
void SetDigitsOf(std::string& out, std::string_view digits)
{
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos)
        out.assign("0");
    else
        out.assign(digits.substr(first));
}

// The sound source, or the problem of the first refused text.
std::optional<Problem> Check(const ParamWrite& param, const SourceViews& source, ParamSource& sound, Reading reading)
{
    const bool platform = reading == Reading::Platform;
    const Rule& rule = RuleOf(param);
    const auto refuse = [&](std::string field, std::string_view wire, const std::string& allowed) {
        Problem p{std::move(field), Shown(wire), {}};
        p.message = "Недопустимое значение в поле «" + p.field + "»: «" + p.text + "». Допустимо " + allowed + ".";
        return p;
    };

    switch (param.encoding) {
    case Encoding::Address:
        for (std::size_t g = 0; g < source.texts.size(); ++g) {
            // An empty group edit contributes "000".
            const auto v = platform && source.texts[g].empty() ? std::optional<std::int32_t>(0)
                                                               : ParseDecimal(source.texts[g], false);
            if (!v || *v < rule.range.low || *v > rule.range.high)
                return refuse(GroupFieldName(param, g), source.texts[g],
                              "число от 0 до 255");
            SetDigitsOf(sound.texts[g], source.texts[g]);
        }
        return std::nullopt;
    case Encoding::Signed: {
        const auto v = platform ? BlankedDecimal(source.texts[0]) : ParseDecimal(source.texts[0], true);
        if (!v || *v < rule.range.low || *v > rule.range.high)
            return refuse(rule.field, source.texts[0],
                          "целое число от " + Signed(rule.range.low) + " до " + Signed(rule.range.high));
        SetDecimal(sound.texts[0], *v, true);
        return std::nullopt;
    }
    case Encoding::Seconds: {
        const auto v = platform ? PlatformInteger(source.texts[0]) : ParseDecimal(source.texts[0], true);
        if (!v || *v < rule.range.low || *v > rule.range.high)
            return refuse(rule.field, source.texts[0],
                          "целое число от " + std::to_string(rule.range.low) + " до " +
                              std::to_string(rule.range.high));
        SetDecimal(sound.texts[0], *v, false);
        return std::nullopt;
    }
    }
    return std::nullopt;
}

}  // namespace

InvalidValue::InvalidValue(std::string field, std::string text, std::string message)
    : PlatformError(message), m_field(std::move(field)), m_text(std::move(text))
{
}

const char* FieldName(const ParamWrite& param)
{
    return RuleOf(param).field;
}

std::string GroupFieldName(const ParamWrite& param, std::size_t group)
{
    return std::string(FieldName(param)) + ", группа " + std::to_string(group + 1);
}

ValueRange RangeOf(const ParamWrite& param)
{
    return RuleOf(param).range;
}

ParamSource SoundSource(const ParamWrite& param, const ParamSource& source, Reading reading)
{
    ParamSource sound;
    if (auto problem = Check(param, ViewsOf(source), sound, reading))
        throw InvalidValue(std::move(problem->field), std::move(problem->text), std::move(problem->message));
    return sound;
}

bool SoundSourceOf(const ParamWrite& param, const SourceViews& texts, ParamSource& sound, Reading reading)
{
    if (param.encoding != Encoding::Address)
        for (std::size_t g = 1; g < sound.texts.size(); ++g)
            sound.texts[g].clear();
    return !Check(param, texts, sound, reading);
}

std::string CheckedParamValue(const ParamWrite& param, const ParamSource& source, Reading reading)
{
    return EncodeParam(param, SoundSource(param, source, reading));
}

std::array<ParamSource, 8> SoundSources(const std::array<ParamSource, 8>& sources, Reading reading)
{
    std::array<ParamSource, 8> sound;
    // The index ties each source to its parameter, so sources in another order would be checked
    // against the wrong ranges. A throw abandons the whole array, and no partly checked set gets
    // out.
    for (std::size_t i = 0; i < sources.size(); ++i)
        sound[i] = SoundSource(kParamWrites[i], sources[i], reading);
    return sound;
}

std::optional<std::string> ValueProblem(const ParamWrite& param, const ParamSource& source, Reading reading)
{
    ParamSource sound;
    if (auto problem = Check(param, ViewsOf(source), sound, reading))
        return std::move(problem->message);
    return std::nullopt;
}

}  // namespace tovrel::commands
