#pragma once
// The converters one run of tovrelctl talks to: LAN converters by host and
// port, serial converters by device and speed, from the command line or an
// inventory file.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrel::cli {

inline constexpr std::uint16_t kDefaultConverterPort = 80;
inline constexpr std::int32_t kDefaultBaud = 115200;
inline constexpr std::int32_t kMinBaud = 110;
inline constexpr std::int32_t kMaxBaud = 921600;
inline constexpr std::size_t kMaxTargets = 65536;
inline constexpr qint64 kMaxInventoryBytes = 4 << 20;

struct Target {
    enum class Kind { Lan, Serial };
    Kind kind = Kind::Lan;
    QString host;  // LAN: a dotted IPv4 address or a host name
    std::uint16_t port = kDefaultConverterPort;
    QString device;  // serial
    std::int32_t baud = kDefaultBaud;

    // "host:port" or the device path, as reports name the converter.
    std::string Label() const;
    // Two entries for one converter (same host and port, or same device).
    bool SameAs(const Target& other) const;
};

// "HOST[:PORT]"; nullopt on success, else what is wrong with it.
std::optional<std::string> ParseLanTarget(const QString& text, Target& out);
std::optional<std::string> ParseBaud(const QString& text, std::int32_t& out);

// One target a line: "HOST[:PORT]", "lan HOST[:PORT]" or
// "serial DEVICE [BAUD]"; '#' starts a comment, blank lines are skipped.
// Errors name the file and the line.
std::optional<std::string> ReadInventory(const QString& path, std::vector<Target>& out);

}  // namespace tovrel::cli
