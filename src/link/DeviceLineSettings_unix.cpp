#include "link/DeviceLineSettings.h"

// The line settings through the kernel's own termios, which holds the rate
// as a number (a rate that no Bnnn constant names included); glibc's
// <termios.h> must not come in too.

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <utility>

namespace tovrel {

namespace {

constexpr tcflag_t kLineBits = CBAUD | CIBAUD | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// The rates that have a Bnnn constant: written as such, so that a program
// that reads the line through glibc sees the rate and not BOTHER.
constexpr std::array<std::pair<unsigned, tcflag_t>, 30> kNamedRates = {{
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

// The device as Qt opens it: a bare name lives in /dev. Non-blocking, so
// that a line without carrier does not hold the open; no controlling
// terminal. Another program's exclusive hold refuses it.
int OpenDevice(const QString& name)
{
    const QString path = name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./")) ||
                                 name.startsWith(QLatin1String("../"))
                             ? name
                             : QStringLiteral("/dev/") + name;
    return ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

std::optional<LineSettings> CurrentLineSettings(const QString& name)
{
    const int fd = OpenDevice(name);
    if (fd < 0)
        return std::nullopt;
    struct termios2 t {};
    const bool read = ::ioctl(fd, TCGETS2, &t) == 0;
    ::close(fd);
    if (!read)
        return std::nullopt;

    LineSettings s;
    s.BaudRate = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
    case CS5: s.ByteSize = 5; break;
    case CS6: s.ByteSize = 6; break;
    case CS7: s.ByteSize = 7; break;
    default: s.ByteSize = 8; break;
    }
    if (!(t.c_cflag & PARENB))
        s.Parity = 0;
    else if (t.c_cflag & CMSPAR)
        s.Parity = (t.c_cflag & PARODD) ? 3 : 4;  // mark, space
    else
        s.Parity = (t.c_cflag & PARODD) ? 1 : 2;  // odd, even
    s.StopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    return s;
}

bool WriteLineSettings(const QString& name, const LineSettings& settings)
{
    static constexpr std::array<tcflag_t, 4> kSizes = {CS5, CS6, CS7, CS8};
    static constexpr std::array<tcflag_t, 5> kParities = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                                          PARENB | CMSPAR};
    // One and a half stop bits have no setting on this platform.
    if (settings.BaudRate == 0 || settings.ByteSize < 5 || settings.ByteSize > 8 || settings.Parity > 4 ||
        (settings.StopBits != 0 && settings.StopBits != 2))
        return false;

    const int fd = OpenDevice(name);
    if (fd < 0)
        return false;
    struct termios2 t {};
    bool ok = ::ioctl(fd, TCGETS2, &t) == 0;
    if (ok) {
        tcflag_t rate = BOTHER;
        for (const auto& [value, code] : kNamedRates)
            if (value == settings.BaudRate)
                rate = code;
        t.c_cflag &= ~kLineBits;
        t.c_cflag |= rate | kSizes[settings.ByteSize - 5u] | kParities[settings.Parity] |
                     (settings.StopBits == 2 ? CSTOPB : 0);
        t.c_ispeed = settings.BaudRate;
        t.c_ospeed = settings.BaudRate;
        ok = ::ioctl(fd, TCSETS2, &t) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace tovrel
