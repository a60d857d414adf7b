#pragma once
// The converters one run of tovrelctl talks to: LAN converters by host and
// port, serial converters by device and speed, from the command line or an
// inventory file.

#include <QByteArray>
#include <QString>
#include <chrono>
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
    // LAN: a host name, or a dotted quad written without its padding zeros
    // (the converter shows "192.168.000.060"; that is 192.168.0.60).
    QString host;
    std::uint16_t port = kDefaultConverterPort;
    // LAN: the IPv4 address (host byte order) the requests go to, once known:
    // at once for a dotted quad, after the lookup for a host name.
    std::optional<std::uint32_t> ipv4;
    QString device;  // serial
    std::int32_t baud = kDefaultBaud;

    // "host:port" or the device path, as reports name the converter.
    std::string Label() const;
    // "a.b.c.d:port" the requests went to; empty until the address is known.
    std::string AddressLabel() const;
};

// "HOST[:PORT]"; nullopt on success, else what is wrong with it. A host of
// digits and dots must be a dotted quad of four decimal groups.
std::optional<std::string> ParseLanTarget(const QString& text, Target& out);
std::optional<std::string> ParseBaud(const QString& text, std::int32_t& out);

// One target a line: "HOST[:PORT]", "lan HOST[:PORT]" or
// "serial DEVICE [BAUD]"; '#' starts a comment, blank lines are skipped.
// Errors name the source (`name`) and the line.
std::optional<std::string> ParseInventory(const QByteArray& text, const std::string& name, std::vector<Target>& out);

// Reads `path` ("-": standard input; pipes and FIFOs too) and parses it.
std::optional<std::string> ReadInventory(const QString& path, std::vector<Target>& out,
                                         std::chrono::milliseconds patience = std::chrono::seconds(5));

}  // namespace tovrel::cli
