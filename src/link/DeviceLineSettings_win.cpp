#include "link/DeviceLineSettings.h"

// The line settings through the Win32 communications calls.

#include <windows.h>

namespace tovrel {

namespace {

// The device as Qt opens it: COMn becomes \\.\COMn.
HANDLE OpenDevice(const QString& name)
{
    const QString location = name.startsWith(QLatin1String("\\\\.\\")) || name.startsWith(QLatin1String("//./"))
                                 ? name
                                 : QStringLiteral("\\\\.\\") + name;
    return ::CreateFileW(reinterpret_cast<const wchar_t*>(location.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                         nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

// The DCB's codes of parity (none, odd, even, mark, space) and stop bits
// (one, one and a half, two) are the ones LineSettings uses.

std::optional<LineSettings> CurrentLineSettings(const QString& name)
{
    const HANDLE handle = OpenDevice(name);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const bool read = ::GetCommState(handle, &dcb) != 0;
    ::CloseHandle(handle);
    if (!read)
        return std::nullopt;
    LineSettings s;
    s.BaudRate = static_cast<std::uint32_t>(dcb.BaudRate);
    s.ByteSize = dcb.ByteSize;
    s.Parity = dcb.Parity;
    s.StopBits = dcb.StopBits;
    return s;
}

bool WriteLineSettings(const QString& name, const LineSettings& settings)
{
    const HANDLE handle = OpenDevice(name);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool ok = ::GetCommState(handle, &dcb) != 0;
    if (ok) {
        dcb.BaudRate = settings.BaudRate;
        dcb.ByteSize = settings.ByteSize;
        dcb.Parity = settings.Parity;
        dcb.StopBits = settings.StopBits;
        ok = ::SetCommState(handle, &dcb) != 0;
    }
    ::CloseHandle(handle);
    return ok;
}

}  // namespace tovrel
