#pragma once
// The eight settings under their stable names, as tovrelctl takes them
// (key=value on the command line, profiles) and gives them back (read,
// export, JSON). Values are checked by the window's own value rules
// (commands/Values.h) and encoded by its encodings; a read-all reply is
// taken apart by the window's own letter scan (supervision/ReadAllDecoding.h).

#include <QJsonValue>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "commands/Requests.h"
#include "link/Channel.h"

namespace tovrel::profile {

// Stable key names, in the order of the window's write-all.
inline constexpr std::array<const char*, 8> kSettingKeys = {
    "gateway", "subnet-mask", "converter-address", "ntp-server",
    "second-error", "sync-period", "dcf-timeout", "time-zone",
};

// Index into kSettingKeys and commands::kParamWrites; nullopt for an unknown key.
std::optional<std::size_t> SettingIndex(const std::string& key);

// A value refused before anything is sent: names the key and the text.
struct ValueRefusal {
    std::string message;  // UTF-8
    std::string text;     // the value as given
    std::string rule;     // the value rules' own message, when they refused it
};

// A setting's value in the window's sound form (address groups without
// leading zeros, a signed value as its list item, a period as its number).
struct SettingValue {
    commands::ParamSource source;
    // The value field as it goes on the wire (12, 3 or 5 characters).
    std::string Encoded(std::size_t index) const;
};

// A setting from its text: a dotted IPv4 address for the four addresses, a
// decimal integer for the other four. Checked by the window's rules.
// Returns the refusal instead when the text is not allowed.
std::optional<ValueRefusal> ParseSetting(std::size_t index, const std::string& text, SettingValue& out);

// From a profile's JSON value: a string as above, or a number for the four
// numeric settings.
std::optional<ValueRefusal> ParseSetting(std::size_t index, const QJsonValue& json, SettingValue& out);

// One setting as a converter reported it.
struct ReportedSetting {
    bool sound = false;     // the window's rules allow it
    SettingValue value;     // when sound
    std::string wireText;   // the value's bytes as received (address groups joined by '.')
};

// What a read-all reply holds, by setting index, in index order; a field the
// reply lacks is absent. Looked up like a map; held in one flat array (a
// fleet's read decodes one of these a converter).
// The storage of a whole reply's settings comes from blocks that are reused
// (a fleet's read decodes one reply a converter, and the heap's way with
// blocks of this size is a slow one); any other size from the heap.
template <class T>
struct ReplyBlockAllocator {
    using value_type = T;
    ReplyBlockAllocator() = default;
    template <class U>
    ReplyBlockAllocator(const ReplyBlockAllocator<U>&)
    {
    }
    T* allocate(std::size_t n);
    void deallocate(T* p, std::size_t n);
    template <class U>
    bool operator==(const ReplyBlockAllocator<U>&) const
    {
        return true;
    }
};

class ReportedSettings {
public:
    using value_type = std::pair<std::size_t, ReportedSetting>;
    using Storage = std::vector<value_type, ReplyBlockAllocator<value_type>>;
    using const_iterator = Storage::const_iterator;
    using iterator = const_iterator;

    ReportedSettings() = default;
    ReportedSettings(std::initializer_list<value_type> settings);

    // The setting at `index`, added (empty) when it is not there yet.
    ReportedSetting& Add(std::size_t index);

    const_iterator begin() const { return m_settings.begin(); }
    const_iterator end() const { return m_settings.end(); }
    const_iterator find(std::size_t index) const;
    std::size_t count(std::size_t index) const { return find(index) == end() ? 0 : 1; }
    // Throws std::out_of_range when the reply lacked it.
    const ReportedSetting& at(std::size_t index) const;
    std::size_t size() const { return m_settings.size(); }
    bool empty() const { return m_settings.empty(); }

private:
    Storage m_settings;  // ascending by index, each once
};

ReportedSettings DecodeReadAll(std::span<const std::uint8_t> replyCopy, Channel channel);

// JSON for one setting: a string for an address, a number otherwise; a
// value the rules refuse is given as the text received.
QJsonValue SettingJson(std::size_t index, const ReportedSetting& setting);
QJsonValue SettingJson(std::size_t index, const SettingValue& value);

// The same value for a writer of JSON text: the string (UTF-8), or the number.
struct SettingScalar {
    bool isString = false;
    std::string text;
    std::int32_t number = 0;
};
SettingScalar SettingJsonScalar(std::size_t index, const ReportedSetting& setting);
SettingScalar SettingJsonScalar(std::size_t index, const SettingValue& value);

// Human form: "192.168.0.1", "+3", "3600"; a refused value as received, quoted.
std::string SettingText(std::size_t index, const ReportedSetting& setting);
// The same texts, appended to `out`.
void AppendSettingText(std::string& out, std::size_t index, const ReportedSetting& setting);
void AppendSettingText(std::string& out, std::size_t index, const SettingValue& value);
std::string SettingText(std::size_t index, const SettingValue& value);

// Whether the converter holds exactly `wanted` (compared as they go on the wire).
bool SameSetting(std::size_t index, const ReportedSetting& reported, const SettingValue& wanted);

}  // namespace tovrel::profile
