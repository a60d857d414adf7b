#include "profile/Profile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace tovrel::profile {

namespace {
constexpr const char* kMarker = "tovrel-profile";
}

std::optional<std::string> LoadProfile(const QString& path, Profile& out)
{
    const std::string where = "profile " + path.toStdString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "cannot read " + where + ": " + file.errorString().toStdString();
    if (file.size() > kMaxProfileBytes)
        return where + " is larger than 64 KiB";
    const QByteArray bytes = file.read(kMaxProfileBytes + 1);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return where + ": not JSON (" + error.errorString().toStdString() + " at offset " +
               std::to_string(error.offset) + ")";
    if (!doc.isObject())
        return where + ": expected a JSON object";
    const QJsonObject object = doc.object();
    Profile profile;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = it.key().toStdString();
        if (key == kMarker) {
            if (it.value().toInt(-1) != 1)
                return where + ": unknown \"" + kMarker + "\" version";
            continue;
        }
        if (key.find("password") != std::string::npos)
            return where + ": profiles never hold a password (remove \"" + key + "\")";
        const auto index = SettingIndex(key);
        if (!index)
            return where + ": unknown setting \"" + key + "\"";
        SettingValue value;
        if (auto refusal = ParseSetting(*index, it.value(), value))
            return where + ": " + refusal->message;
        profile.settings[*index] = value;
    }
    if (profile.settings.empty())
        return where + ": holds no setting";
    out = std::move(profile);
    return std::nullopt;
}

std::optional<std::string> SaveProfile(const QString& path, const ReportedSettings& settings)
{
    QJsonObject object;
    object.insert(kMarker, 1);
    for (std::size_t i = 0; i < kSettingKeys.size(); ++i) {
        const auto it = settings.find(i);
        if (it == settings.end() || !it->second.sound)
            return std::string("the converter did not report a usable ") + kSettingKeys[i] + "; no profile written";
        object.insert(kSettingKeys[i], SettingJson(i, it->second));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return "cannot write profile " + path.toStdString() + ": " + file.errorString().toStdString();
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit())
        return "cannot write profile " + path.toStdString() + ": " + file.errorString().toStdString();
    return std::nullopt;
}

}  // namespace tovrel::profile
