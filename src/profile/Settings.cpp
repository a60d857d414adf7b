/*
 * Carries a setting between its forms: typed text or JSON into checked source texts, a converter's
 * reply into ReportedSettings, and both back into text and JSON. One index names a setting
 * throughout, so kSettingKeys, commands::kParamWrites and the numbers of supervision::ReadAllField
 * must keep the same order; moving an entry in one alone would pair a key with another setting's
 * rules. Parsing and decoding both leave the verdict on a value to the rules in commands. The
 * storage of a whole reply is recycled through one pool shared by all threads.
 */
#include "profile/Settings.h"

#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "commands/Encodings.h"
#include "commands/Values.h"
#include "commands/WireText.h"
#include "platform/IntConv.h"
#include "platform/TerminalText.h"
#include "supervision/ReadAllDecoding.h"

namespace tovrel::profile {

namespace {

bool IsAddress(std::size_t index)
{
    return commands::kParamWrites[index].encoding == commands::Encoding::Address;
}

// Wire text has one byte a character, so it goes through UTF-16 before it can join UTF-8 messages
// or JSON.
std::string Utf8FromWire(const std::string& wire)
{
    const std::u16string text = commands::FromWireText(wire);
    return QString::fromStdU16String(text).toStdString();
}

// Always returns a refusal, worded as key=text: why, for example "sync-period=abc: ..." followed
// by the reason. `rule` stays empty unless the value rules themselves refused.
std::optional<ValueRefusal> Refuse(std::size_t index, const std::string& text, const std::string& why,
                                   const std::string& rule = {})
{
    return ValueRefusal{std::string(kSettingKeys[index]) + "=" + text + ": " + why, text, rule};
}

}  // namespace

std::optional<std::size_t> SettingIndex(const std::string& key)
{
    for (std::size_t i = 0; i < kSettingKeys.size(); ++i)
        if (key == kSettingKeys[i])
            return i;
    return std::nullopt;
}

std::string SettingValue::Encoded(std::size_t index) const
{
    return commands::EncodeParam(commands::kParamWrites[index], source);
}

// Splits or copies the text into source texts and lets SoundSource judge them. It throws before
// the assignment, so `out` keeps its old value on a refusal.
std::optional<ValueRefusal> ParseSetting(std::size_t index, const std::string& text, SettingValue& out)
{
    const auto& param = commands::kParamWrites[index];
    // Wire form, one byte a character, as the window's edits give it.
    const std::string wire = commands::ToWireText(QString::fromStdString(text).toStdU16String());
    commands::ParamSource source;
    if (IsAddress(index)) {
        std::size_t start = 0;
        for (std::size_t g = 0; g < 4; ++g) {
            // Groups 0 to 2 must be followed by a dot and group 3 must not: "1.2.3" is refused at
            // g = 2 and "1.2.3.4.5" at g = 3. Only the number of groups is checked here; what they
            // contain is left to SoundSource.
            const std::size_t dot = wire.find('.', start);
            const bool last = g == 3;
            if (last != (dot == std::string::npos))
                return Refuse(index, text, "an IPv4 address is four groups a.b.c.d");
            source.texts[g] = wire.substr(start, last ? std::string::npos : dot - start);
            // After the last group `dot` is npos and this wraps to 0, but `start` is not read
            // again.
            start = dot + 1;
        }
    } else {
        source.texts[0] = wire;
    }
    try {
        out.source = commands::SoundSource(param, source);
    } catch (const commands::InvalidValue& e) {
        return Refuse(index, text, e.what(), e.what());
    }
    return std::nullopt;
}

// A number is turned into its decimal text and takes the same path as typed text, so both meet the
// same rules. An address is accepted only as a string.
std::optional<ValueRefusal> ParseSetting(std::size_t index, const QJsonValue& json, SettingValue& out)
{
    if (json.isString())
        return ParseSetting(index, json.toString().toStdString(), out);
    if (json.isDouble() && !IsAddress(index)) {
        // The range is checked on the double: converting one beyond what
        // an integer holds (1e19, 1e300) is undefined.
        const double d = json.toDouble();
        // Only keeps the conversion to an integer defined; the setting's own range is checked
        // later, on the text.
        constexpr double kBound = 1000000;
        // Written as a negated range so that a NaN, which fails every comparison, is refused too.
        if (!(d >= -kBound && d <= kBound) || std::trunc(d) != d)
            return Refuse(index, QString::number(d).toStdString(), "not a whole number in range");
        // The cast drops the fraction digits that std::to_string would add to a double: 3600
        // becomes "3600", not "3600.000000".
        return ParseSetting(index, std::to_string(static_cast<long long>(d)), out);
    }
    return Refuse(index, "", IsAddress(index) ? "expected a string \"a.b.c.d\"" : "expected a number");
}

namespace {

// Blocks of one whole reply's settings, kept for the next reply (at most
// kKept, never more than were in use at once). Any thread may take and give
// one. Made once and never destroyed: a reply freed during the program's
// exit still finds it (no thread-local storage, no order of destruction).
class ReplyBlocks {
public:
    static constexpr std::size_t kKept = 256;
    // Room for one entry per setting, the same amount Add reserves. The allocator recognises a
    // whole reply's block by this size alone.
    static constexpr std::size_t kBytes = kSettingKeys.size() * sizeof(ReportedSettings::value_type);

    // Hands out raw memory, recycled or new. The lock covers only the list, so threads do not wait
    // on each other's operator new.
    void* Take()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                void* block = m_free.back();
                m_free.pop_back();
                return block;
            }
        }
        return ::operator new(kBytes);
    }
    void Give(void* block)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_free.size() < kKept) {
                m_free.push_back(block);
                return;
            }
        }
        ::operator delete(block);
    }

private:
    std::mutex m_mutex;
    std::vector<void*> m_free;
};

// A function-local static is initialised once even when several threads make the first call
// together.
ReplyBlocks& TheReplyBlocks()
{
    static ReplyBlocks* const blocks = new ReplyBlocks;
    return *blocks;
}

}  // namespace

// Only a request of exactly kBytes goes to the pool. deallocate repeats the test with the same n,
// so the two conditions must stay alike: a smaller block given to the pool would later be handed
// out as a whole one.
template <class T>
T* ReplyBlockAllocator<T>::allocate(std::size_t n)
{
    if (n * sizeof(T) == ReplyBlocks::kBytes)
        return static_cast<T*>(TheReplyBlocks().Take());
    return static_cast<T*>(::operator new(n * sizeof(T)));
}

template <class T>
void ReplyBlockAllocator<T>::deallocate(T* p, std::size_t n)
{
    if (n * sizeof(T) == ReplyBlocks::kBytes)
        TheReplyBlocks().Give(p);
    else
        ::operator delete(p);
}

// The members are defined in this file only, so other files can link to them only through this
// instantiation.
template struct ReplyBlockAllocator<ReportedSettings::value_type>;

// Accepts the settings in any order; of two with the same index the later one wins, as Add returns
// the entry already there.
ReportedSettings::ReportedSettings(std::initializer_list<value_type> settings)
{
    m_settings.reserve(settings.size());
    for (const auto& [index, setting] : settings)
        Add(index) = setting;
}

// Keeps the entries sorted by index with one entry for each, and returns the existing entry when
// there is one. The reference holds only until the next Add, which may move the entries.
ReportedSetting& ReportedSettings::Add(std::size_t index)
{
    if (m_settings.empty())
        m_settings.reserve(kSettingKeys.size());  // one allocation for a whole reply
    if (m_settings.empty() || m_settings.back().first < index) {
        // A reply's fields come in index order: each goes at the end.
        m_settings.emplace_back().first = index;
        return m_settings.back().second;
    }
    // The last index is not below the wanted one here, so lower_bound finds an entry and `it` can
    // be dereferenced. With 0, 2 and 5 present, Add(3) inserts before 5 and Add(2) returns what is
    // there.
    auto it = std::lower_bound(m_settings.begin(), m_settings.end(), index,
                               [](const value_type& v, std::size_t i) { return v.first < i; });
    if (it->first != index)
        it = m_settings.emplace(it, index, ReportedSetting{});
    return it->second;
}

ReportedSettings::const_iterator ReportedSettings::find(std::size_t index) const
{
    return std::find_if(m_settings.begin(), m_settings.end(), [&](const value_type& v) { return v.first == index; });
}

const ReportedSetting& ReportedSettings::at(std::size_t index) const
{
    const auto it = find(index);
    // An index beyond the table makes kSettingKeys.at throw instead, also std::out_of_range.
    if (it == end())
        throw std::out_of_range("the converter did not report " + std::string(kSettingKeys.at(index)));
    return it->second;
}

// Makes an entry for each value the scan found; a field it did not find has none, and find() then
// returns end(). wireText is filled whether or not the value is sound.
ReportedSettings DecodeReadAll(std::span<const std::uint8_t> replyCopy, Channel channel)
{
    const supervision::ReadAllViews found =
        supervision::ScanReadAllReplyViews(replyCopy, supervision::ScanLimit(channel));
    ReportedSettings result;
    for (std::size_t k = 0; k < found.count; ++k) {
        const supervision::ReadAllView& v = found.values[k];
        const std::size_t index = static_cast<std::size_t>(v.field);
        ReportedSetting& r = result.Add(index);
        commands::SourceViews source;
        // An address comes as separate groups: the rules get them one by one, while wireText joins
        // them with dots, as in 192.168.0.1.
        if (supervision::IsAddressField(v.field)) {
            source.texts = v.groups;
            for (std::size_t g = 0; g < v.groups.size(); ++g) {
                if (g)
                    r.wireText.push_back('.');
                r.wireText.append(v.groups[g]);
            }
        } else {
            source.texts[0] = v.text;
            r.wireText.assign(v.text);
        }
        // Sound when the window's rules take it; an over-long period is
        // refused as the window refuses it. Refused: reported as received.
        const bool tooLong = (v.field == supervision::ReadAllField::SyncPeriod ||
                              v.field == supervision::ReadAllField::DcfTimeout) &&
                             r.wireText.size() > supervision::kPeriodMaxChars;
        r.sound = !tooLong && commands::SoundSourceOf(commands::kParamWrites[index], source, r.value.source);
        // Drops whatever the check left behind, so an unsound entry carries a default value and
        // only its wireText counts.
        if (!r.sound)
            r.value = SettingValue{};
    }
    return result;
}

void AppendSettingText(std::string& out, std::size_t index, const SettingValue& value)
{
    const auto& t = value.source.texts;
    if (IsAddress(index))
        commands::AppendDottedAddress(out, {t[0], t[1], t[2], t[3]});
    else
        out += t[0];
}

std::string SettingText(std::size_t index, const SettingValue& value)
{
    std::string text;
    AppendSettingText(text, index, value);
    return text;
}

// Appends a sound value straight to `out`; only the unsound case builds a string of its own.
void AppendSettingText(std::string& out, std::size_t index, const ReportedSetting& setting)
{
    if (setting.sound)
        AppendSettingText(out, index, setting.value);
    else
        out += SettingText(index, setting);
}

// The quotes set a refused value apart from a sound one, which is shown bare. Wire text of a, b
// and ESC gives "ab\x1b".
std::string SettingText(std::size_t index, const ReportedSetting& setting)
{
    if (setting.sound)
        return SettingText(index, setting.value);
    return "\"" + EscapeControls(Utf8FromWire(setting.wireText)) + "\"";
}

SettingScalar SettingJsonScalar(std::size_t index, const SettingValue& value)
{
    if (IsAddress(index))
        return {true, SettingText(index, value), 0};
    return {false, {}, StrToInt(value.source.texts[0])};
}

// An unsound value is a string even for a setting that is otherwise a number, which lets a reader
// of the JSON tell them apart. It is not escaped here as SettingText does.
SettingScalar SettingJsonScalar(std::size_t index, const ReportedSetting& setting)
{
    if (setting.sound)
        return SettingJsonScalar(index, setting.value);
    return {true, Utf8FromWire(setting.wireText), 0};
}

namespace {

QJsonValue ToJson(const SettingScalar& v)
{
    return v.isString ? QJsonValue(QString::fromStdString(v.text)) : QJsonValue(static_cast<int>(v.number));
}

}  // namespace

QJsonValue SettingJson(std::size_t index, const SettingValue& value)
{
    return ToJson(SettingJsonScalar(index, value));
}

QJsonValue SettingJson(std::size_t index, const ReportedSetting& setting)
{
    return ToJson(SettingJsonScalar(index, setting));
}

// Compares the encoded forms, so two texts that encode alike count as equal. An unsound report
// never matches, and its default value is not encoded at all.
bool SameSetting(std::size_t index, const ReportedSetting& reported, const SettingValue& wanted)
{
    return reported.sound && reported.value.Encoded(index) == wanted.Encoded(index);
}

}  // namespace tovrel::profile
