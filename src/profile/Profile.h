#pragma once
// Profiles: the converter's settings in a small JSON file, one member per
// setting under its stable key, never a password:
//
//   { "tovrel-profile": 1,
//     "gateway": "192.168.0.1", "subnet-mask": "255.255.255.0",
//     "converter-address": "192.168.0.60", "ntp-server": "162.159.200.1",
//     "second-error": 0, "sync-period": 3600, "dcf-timeout": 43200, "time-zone": 3 }
//
// export writes all eight; a profile written by hand may hold fewer, and
// write-all and apply then keep the converter's own value for the others.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "profile/PathKind.h"
#include "profile/Settings.h"

namespace tovrel::profile {

inline constexpr qint64 kMaxProfileBytes = 64 * 1024;
// A profile that is a FIFO nobody writes is given up after this without a byte.
inline constexpr std::chrono::milliseconds kProfilePatience{500};

struct Profile {
    std::map<std::size_t, SettingValue> settings;  // by setting index
    bool Complete() const { return settings.size() == kSettingKeys.size(); }
};

// Why a profile was not taken. `message` is tovrelctl's text; the window
// words its own from the kind and the parts.
struct ProfileProblem {
    enum class Kind {
        Unreadable,      // detail: the system's reason
        Directory,
        Silent,          // value: the patience in ms, within which nothing came (a FIFO nobody writes)
        TooLarge,        // larger than kMaxProfileBytes
        NotJson,         // detail: the parser's reason and offset
        NotObject,
        UnknownVersion,
        Duplicate,       // key: a member given twice
        HoldsPassword,   // key
        UnknownSetting,  // key
        BadValue,        // index, value (as written), rule (the value rules' message, when they refused it)
        Empty,
    };
    Kind kind = Kind::Unreadable;
    std::string message;  // UTF-8
    std::string detail;
    std::string key;
    std::size_t index = 0;
    std::string value;
    std::string rule;
};

// Reads and checks a profile; every value goes through the window's rules.
// On a problem `out` is left as it was. `path` may be "-" (standard input),
// a pipe or a FIFO; one that stays silent for `patience` is given up.
std::optional<ProfileProblem> ReadProfile(const QString& path, Profile& out,
                                          std::chrono::milliseconds patience = kProfilePatience);
// The same, with the problem as its message.
std::optional<std::string> LoadProfile(const QString& path, Profile& out);

// Checks a profile's bytes, however they were read (a file, a pipe);
// `where` names the profile in the messages ("profile site.json").
std::optional<ProfileProblem> ParseProfile(const QByteArray& bytes, const std::string& where, Profile& out);

// The file's bytes of a complete profile.
std::optional<std::string> ProfileBytes(const Profile& profile, QByteArray& out);

// The profile of what a converter reported: all eight settings, each sound.
std::optional<std::string> ProfileOf(const ReportedSettings& settings, Profile& out);

// Why a profile is not written to `path`: something stands there that is
// not a regular file (links followed). nullopt when nothing or a regular
// file is there.
struct TargetRefusal {
    PathKind kind = PathKind::Other;
    std::string message;  // tovrelctl's words
};
std::optional<TargetRefusal> RefuseProfileTarget(const QString& path);

// Writes a complete profile (all eight settings) atomically, after
// RefuseProfileTarget; through a symbolic link into the link's target, the
// link kept.
std::optional<std::string> SaveProfile(const QString& path, const Profile& profile);
// Writes all eight settings (which must all be sound) atomically.
std::optional<std::string> SaveProfile(const QString& path, const ReportedSettings& settings);

}  // namespace tovrel::profile
