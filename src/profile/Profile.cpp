/*
 * Carries converter settings between JSON files and Profile objects. Reading goes from ReadProfile
 * to ParseProfile, which stops at the first problem; LoadProfile keeps only that problem's
 * message. Writing goes from reported settings through ProfileOf and ProfileBytes to SaveProfile.
 * Each of these functions returns nullopt on success, and its out argument is assigned only then,
 * so a failure leaves the caller's object as it was.
 */
#include "profile/Profile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace tovrel::profile {

namespace {
// The key of the format version, written as 1. On reading, any other value is refused, but a file
// without the key is still read.
constexpr const char* kMarker = "tovrel-profile";

// The result always holds a problem, so callers may fill in further fields through it before
// returning it.
std::optional<ProfileProblem> problem(ProfileProblem::Kind kind, std::string message)
{
    ProfileProblem p;
    p.kind = kind;
    p.message = std::move(message);
    return p;
}
}

std::optional<ProfileProblem> ReadProfile(const QString& path, Profile& out)
{
    const std::string where = "profile " + path.toStdString();
    using Kind = ProfileProblem::Kind;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        auto p = problem(Kind::Unreadable, "cannot read " + where + ": " + file.errorString().toStdString());
        // The bare reason, without the path that the message includes.
        p->detail = file.errorString().toStdString();
        return p;
    }
    // Read, not asked for its size: a pipe has none.
    const QByteArray bytes = file.read(kMaxProfileBytes + 1);
    // The one byte read beyond the limit is how ParseProfile notices a file that is too large,
    // without the rest being read.
    return ParseProfile(bytes, where, out);
}

std::optional<ProfileProblem> ParseProfile(const QByteArray& bytes, const std::string& where, Profile& out)
{
    using Kind = ProfileProblem::Kind;
    if (bytes.size() > kMaxProfileBytes)
        return problem(Kind::TooLarge, where + " is larger than 64 KiB");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        const std::string detail = error.errorString().toStdString() + " at offset " + std::to_string(error.offset);
        auto p = problem(Kind::NotJson, where + ": not JSON (" + detail + ")");
        p->detail = detail;
        return p;
    }
    if (!doc.isObject())
        return problem(Kind::NotObject, where + ": expected a JSON object");
    const QJsonObject object = doc.object();
    Profile profile;
    // QJsonObject keeps its keys sorted, so the problem reported is the first by key, not by place
    // in the file.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = it.key().toStdString();
        if (key == kMarker) {
            // toInt gives -1 for anything but a whole number, so the string "1" and 1.5 are
            // refused as well.
            if (it.value().toInt(-1) != 1)
                return problem(Kind::UnknownVersion, where + ": unknown \"" + kMarker + "\" version");
            continue;
        }
        // Tested before the lookup so that such a key gets this message and not "unknown setting".
        // The key is named, its value is not.
        if (key.find("password") != std::string::npos) {
            auto p = problem(Kind::HoldsPassword,
                             where + ": profiles never hold a password (remove \"" + key + "\")");
            p->key = key;
            return p;
        }
        const auto index = SettingIndex(key);
        if (!index) {
            auto p = problem(Kind::UnknownSetting, where + ": unknown setting \"" + key + "\"");
            p->key = key;
            return p;
        }
        SettingValue value;
        if (auto refusal = ParseSetting(*index, it.value(), value)) {
            // QJsonDocument takes no bare value, so one that is not a string is wrapped in an
            // array and the brackets are cut off again: [300] gives 300.
            auto p = problem(Kind::BadValue, where + ": " + refusal->message);
            p->key = key;
            p->index = *index;
            // The value as the file writes it.
            p->value = it.value().isString()
                           ? it.value().toString().toStdString()
                           : QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact).mid(1).chopped(1).toStdString();
            p->rule = refusal->rule;
            return p;
        }
        profile.settings[*index] = value;
    }
    // An empty object or one with only the marker ends here. Some of the settings are enough for
    // reading, while ProfileBytes insists on all.
    if (profile.settings.empty())
        return problem(Kind::Empty, where + ": holds no setting");
    out = std::move(profile);
    return std::nullopt;
}

std::optional<std::string> LoadProfile(const QString& path, Profile& out)
{
    if (auto p = ReadProfile(path, out))
        return std::move(p->message);
    return std::nullopt;
}

std::optional<std::string> ProfileBytes(const Profile& profile, QByteArray& out)
{
    if (!profile.Complete())
        return std::string("a profile holds all eight settings; no profile written");
    QJsonObject object;
    object.insert(kMarker, 1);
    for (const auto& [index, value] : profile.settings)
        object.insert(kSettingKeys[index], SettingJson(index, value));
    out = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return std::nullopt;
}

std::optional<std::string> ProfileOf(const ReportedSettings& settings, Profile& out)
{
    Profile profile;
    for (std::size_t i = 0; i < kSettingKeys.size(); ++i) {
        const auto it = settings.find(i);
        // One missing or unsound setting refuses the whole profile; the message names the first in
        // index order.
        if (it == settings.end() || !it->second.sound)
            return std::string("the converter did not report a usable ") + kSettingKeys[i] + "; no profile written";
        profile.settings[i] = it->second.value;
    }
    out = std::move(profile);
    return std::nullopt;
}

std::optional<std::string> SaveProfile(const QString& path, const Profile& profile)
{
    QByteArray bytes;
    if (auto e = ProfileBytes(profile, bytes))
        return e;
    // QSaveFile writes to a temporary file that commit() moves into place, so a failed save leaves
    // an existing profile untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return "cannot write profile " + path.toStdString() + ": " + file.errorString().toStdString();
    // The result needs no test here: a failed write makes commit() fail.
    file.write(bytes);
    if (!file.commit())
        return "cannot write profile " + path.toStdString() + ": " + file.errorString().toStdString();
    return std::nullopt;
}

std::optional<std::string> SaveProfile(const QString& path, const ReportedSettings& settings)
{
    Profile profile;
    if (auto e = ProfileOf(settings, profile))
        return e;
    return SaveProfile(path, profile);
}

}  // namespace tovrel::profile
