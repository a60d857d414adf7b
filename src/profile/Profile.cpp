/*
 * Turns JSON text into a checked Profile and a Profile back into a file. Reading goes from the
 * input through ParseProfile, which passes each value to ParseSetting; saving goes from reported
 * settings through ProfileOf and ProfileBytes to the target check and an atomic replace. Functions
 * return nullopt on success and otherwise the first problem met. Results are built in a local and
 * handed to `out` at the end, so a failure leaves the caller's object as it was.
 */
#include "profile/Profile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <set>
#include <vector>

#include "platform/InputFile.h"
#include "platform/TerminalText.h"

namespace tovrel::profile {

namespace {
constexpr const char* kMarker = "tovrel-profile";

// The optional returned is always filled, so a caller can return it directly or first add the key,
// value or detail.
std::optional<ProfileProblem> problem(ProfileProblem::Kind kind, std::string message)
{
    ProfileProblem p;
    p.kind = kind;
    p.message = std::move(message);
    return p;
}

// The members of the top-level object as the text writes them, in its
// order, each name decoded; `bytes` is known to be JSON holding an object.
// QJsonDocument keeps only the last of two members of one name.
std::vector<QString> TopLevelNames(const QByteArray& bytes)
{
    std::vector<QString> names;
    // Counts the open braces and brackets outside strings; 1 means directly inside the top-level
    // object.
    int depth = 0;
    // True only where the next string at depth 1 is a member's name: after the opening brace or a
    // comma. In {"a": "b", "c": [1, "d"]} this takes a and c; "b" finds it false, and "d" lies at
    // depth 2.
    bool nameNext = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '"') {
            const qsizetype start = i;
            // Runs to the closing quote, skipping the character after a backslash so that \" does
            // not end the string. Braces and commas inside a string are thus never counted.
            for (++i; i < bytes.size() && bytes[i] != '"'; ++i)
                if (bytes[i] == '\\')
                    ++i;
            if (depth == 1 && nameNext) {
                const QByteArray literal = '[' + bytes.mid(start, i - start + 1) + ']';
                names.push_back(QJsonDocument::fromJson(literal).array().at(0).toString());
            }
            nameNext = false;
        } else if (c == '{' || c == '[') {
            ++depth;
            nameNext = depth == 1;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            nameNext = true;
        }
    }
    return names;
}

}  // namespace

// Reads the bytes within the size and time limits, translates a failed read into the matching
// kind, and leaves all checks of the content to ParseProfile.
std::optional<ProfileProblem> ReadProfile(const QString& path, Profile& out, std::chrono::milliseconds patience)
{
    using Kind = ProfileProblem::Kind;
    QByteArray bytes;
    InputProblem why;
    if (auto e = ReadInput(path, "profile", kMaxProfileBytes, patience, bytes, false, &why)) {
        Kind kind = Kind::Unreadable;
        switch (why.kind) {
        case InputProblem::Kind::Unreadable:
            break;
        case InputProblem::Kind::Directory:
            kind = Kind::Directory;
            break;
        case InputProblem::Kind::Silent:
            kind = Kind::Silent;
            break;
        case InputProblem::Kind::TooLarge:
            kind = Kind::TooLarge;
            break;
        }
        auto p = problem(kind, std::move(*e));
        // Zero means the system gave no error code; `detail` then stays empty.
        if (why.error != 0)
            p->detail = qt_error_string(why.error).toStdString();
        // Filled in for every failed read, not only for Silent.
        p->value = std::to_string(patience.count());
        return p;
    }
    return ParseProfile(bytes, Named("profile", path), out);
}

std::optional<ProfileProblem> ParseProfile(const QByteArray& bytes, const std::string& where, Profile& out)
{
    using Kind = ProfileProblem::Kind;
    // Checked here as well, since the bytes need not come through ReadProfile. Exactly 65536 bytes
    // still pass. The message spells the limit out and must change along with the constant.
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
    {
        // Repeated names must be looked for in the text, because `object` has already lost one of
        // them. This runs after the parse, as TopLevelNames relies on valid JSON.
        std::set<QString> seen;
        for (const QString& name : TopLevelNames(bytes))
            if (!seen.insert(name).second) {
                auto p = problem(Kind::Duplicate, where + ": \"" + name.toStdString() + "\" given twice");
                p->key = name.toStdString();
                return p;
            }
    }
    Profile profile;
    // QJsonObject iterates in key order, so of several problems the one with the lowest key is
    // reported, not the first in the file.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = it.key().toStdString();
        if (key == kMarker) {
            // toInt(-1) yields -1 for anything but a whole number, so "1" in quotes and 1.5 are
            // refused. The marker may also be missing: nothing here demands it.
            if (it.value().toInt(-1) != 1)
                return problem(Kind::UnknownVersion, where + ": unknown \"" + kMarker + "\" version");
            continue;
        }
        // Comes before the lookup, which would call such a key merely unknown. Any key containing
        // the word matches, and the problem names the key but leaves out its value.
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
            // A value that is not a string is written below inside a one-element array, as
            // QJsonDocument writes no bare value, and the brackets are then cut off: [true]
            // becomes true.
            auto p = problem(Kind::BadValue, where + ": " + refusal->message);
            p->key = key;
            p->index = *index;
            // The value as the file writes it.
            p->value = it.value().isString()
                           ? it.value().toString().toStdString()
                           : QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact).mid(1).chopped(1).toStdString();
            // Empty when the value failed before the value rules were asked, for instance by its
            // JSON type.
            p->rule = refusal->rule;
            return p;
        }
        profile.settings[*index] = value;
    }
    // Reached by {} and by an object holding nothing but the marker.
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
    // The members come out sorted by key, whatever the order of insertion.
    object.insert(kMarker, 1);
    for (const auto& [index, value] : profile.settings)
        object.insert(kSettingKeys[index], SettingJson(index, value));
    out = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return std::nullopt;
}

// Goes through the table of keys rather than the reported entries, so a setting that is missing is
// caught as well as an unsound one. The message names the first in index order.
std::optional<std::string> ProfileOf(const ReportedSettings& settings, Profile& out)
{
    Profile profile;
    for (std::size_t i = 0; i < kSettingKeys.size(); ++i) {
        const auto it = settings.find(i);
        if (it == settings.end() || !it->second.sound)
            return std::string("the converter did not report a usable ") + kSettingKeys[i] + "; no profile written";
        profile.settings[i] = it->second.value;
    }
    out = std::move(profile);
    return std::nullopt;
}

std::optional<TargetRefusal> RefuseProfileTarget(const QString& path)
{
    const PathKind kind = KindOfPath(path);
    // Every kind that gets past the switch has set this.
    const char* what = nullptr;
    switch (kind) {
    case PathKind::Absent:
    case PathKind::Regular:
    case PathKind::Unknown:
        return std::nullopt;
    case PathKind::Directory:
        what = "a directory";
        break;
    case PathKind::Fifo:
        what = "a named pipe (FIFO)";
        break;
    case PathKind::Socket:
        what = "a socket";
        break;
    case PathKind::Device:
        what = "a device";
        break;
    case PathKind::Other:
        what = "something else";
        break;
    }
    return TargetRefusal{kind, "cannot write profile " + Quoted(path.toStdString()) + ": it is " + what +
                                   ", not a regular file; nothing written"};
}

std::optional<std::string> SaveProfile(const QString& path, const Profile& profile)
{
    // The bytes are made first, so an incomplete profile is refused before the target is looked at
    // or opened.
    QByteArray bytes;
    if (auto e = ProfileBytes(profile, bytes))
        return e;
    // The new file is renamed over the old one: over a FIFO, a socket or a
    // device node that would replace the node itself.
    if (auto refusal = RefuseProfileTarget(path))
        return std::move(refusal->message);
    // QSaveFile follows a symbolic link to its target and keeps the link.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return "cannot write profile " + Quoted(path.toStdString()) + ": " + file.errorString().toStdString();
    // The result needs no check here: QSaveFile remembers a failed write, and commit() then fails
    // and leaves the old file in place.
    file.write(bytes);
    if (!file.commit())
        return "cannot write profile " + Quoted(path.toStdString()) + ": " + file.errorString().toStdString();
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
