#include "cli/Targets.h"

#include <QFile>
#include <QStringList>

namespace tovrel::cli {

std::string Target::Label() const
{
    if (kind == Kind::Serial)
        return device.toStdString();
    return host.toStdString() + ":" + std::to_string(port);
}

bool Target::SameAs(const Target& other) const
{
    if (kind != other.kind)
        return false;
    if (kind == Kind::Serial)
        return device == other.device;
    return host.compare(other.host, Qt::CaseInsensitive) == 0 && port == other.port;
}

std::optional<std::string> ParseLanTarget(const QString& text, Target& out)
{
    const QString t = text.trimmed();
    Target target;
    target.kind = Target::Kind::Lan;
    const qsizetype colon = t.lastIndexOf(':');
    QString host = t;
    if (colon >= 0) {
        host = t.left(colon);
        bool ok = false;
        const uint port = t.mid(colon + 1).toUInt(&ok, 10);
        if (!ok || port < 1 || port > 65535)
            return "bad port in \"" + t.toStdString() + "\" (1..65535)";
        target.port = static_cast<std::uint16_t>(port);
    }
    if (host.isEmpty() || host.contains(':') || host.contains(QChar(' ')) || host.size() > 253)
        return "bad host in \"" + t.toStdString() + "\" (HOST[:PORT], IPv4)";
    target.host = host;
    out = target;
    return std::nullopt;
}

std::optional<std::string> ParseBaud(const QString& text, std::int32_t& out)
{
    bool ok = false;
    const int baud = text.trimmed().toInt(&ok, 10);
    if (!ok || baud < kMinBaud || baud > kMaxBaud)
        return "bad baud rate \"" + text.toStdString() + "\" (" + std::to_string(kMinBaud) + ".." +
               std::to_string(kMaxBaud) + ")";
    out = baud;
    return std::nullopt;
}

std::optional<std::string> ReadInventory(const QString& path, std::vector<Target>& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return "cannot read inventory " + path.toStdString() + ": " + file.errorString().toStdString();
    if (file.size() > kMaxInventoryBytes)
        return "inventory " + path.toStdString() + " is larger than 4 MiB";
    int lineNo = 0;
    while (!file.atEnd()) {
        const QString raw = QString::fromUtf8(file.readLine(64 * 1024));
        ++lineNo;
        const auto where = [&] { return path.toStdString() + ":" + std::to_string(lineNo) + ": "; };
        QString line = raw;
        const qsizetype hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        const QStringList words = line.simplified().split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        Target t;
        if (words[0] == QLatin1String("serial")) {
            if (words.size() < 2 || words.size() > 3)
                return where() + "expected \"serial DEVICE [BAUD]\"";
            t.kind = Target::Kind::Serial;
            t.device = words[1];
            if (words.size() == 3)
                if (auto e = ParseBaud(words[2], t.baud))
                    return where() + *e;
        } else {
            const bool keyword = words[0] == QLatin1String("lan");
            if (words.size() != (keyword ? 2 : 1))
                return where() + "expected \"HOST[:PORT]\", \"lan HOST[:PORT]\" or \"serial DEVICE [BAUD]\"";
            if (auto e = ParseLanTarget(words[keyword ? 1 : 0], t))
                return where() + *e;
        }
        if (out.size() >= kMaxTargets)
            return where() + "more than " + std::to_string(kMaxTargets) + " targets";
        out.push_back(t);
    }
    return std::nullopt;
}

}  // namespace tovrel::cli
