#include "link/SerialPortLine.h"

// The serial line on Windows: reads through the Win32 calls (CommRead.h),
// writes settled in Qt's own wait, the ports by their COM names.

#include <QSerialPortInfo>
#include <algorithm>
#include <optional>

#include "link/CommRead.h"

namespace tovrel {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

QString SerialPortLine::OpenName(const QSerialPortInfo& info)
{
    return info.portName();
}

QString SerialPortLine::PermissionReason()
{
    return QStringLiteral("нет прав на устройство");
}

bool SerialPortLine::HungUp()
{
    return false;
}

bool SerialPortLine::Reported(QSerialPort::SerialPortError error)
{
    // Qt's own reading ends in an aborted wait under Wine (see CommRead.h);
    // the line reads through the system itself and reports its own failures.
    return error != QSerialPort::ResourceError;
}

void SerialPortLine::SettleWrites()
{
    // Qt on Windows learns that a write has completed only in its own wait
    // (or a turn of the event loop, which the serial wait does not give).
    if (m_port.bytesToWrite() > 0)
        m_port.waitForBytesWritten(static_cast<int>(std::max<std::uint32_t>(100, m_timeouts.WriteTotalTimeoutConstant)));
    m_port.clearError();
}

SerialLine::ReadResult SerialPortLine::ReadFromPort(std::span<std::uint8_t> dest, milliseconds wait, milliseconds limit,
                                                    Clock::time_point begin)
{
    ReadResult result;
    // What Qt has read already comes first.
    if (m_port.bytesAvailable() > 0) {
        const qint64 n = m_port.read(reinterpret_cast<char*>(dest.data()), static_cast<qint64>(dest.size()));
        if (n > 0) {
            result.count = static_cast<std::size_t>(n);
            result.firstByte = Clock::now();
        }
    }
    const milliseconds quiet = InterByteTime();
    const auto readFor = [&](milliseconds total) -> std::optional<std::size_t> {
        const CommReadResult r = ReadComm(m_port.handle(), dest.subspan(result.count), quiet, total);
        if (r.failed) {
            m_error = r.error;
            return std::nullopt;
        }
        result.count += r.count;
        return r.count;
    };
    if (result.count == 0) {
        const auto n = readFor(wait);
        if (!n) {
            result.status = ReadResult::Status::Failed;
            return result;
        }
        if (*n == 0) {
            result.status = ReadResult::Status::Silence;
            return result;
        }
        result.firstByte = Clock::now();
    }
    // Something has come: read on until the line goes quiet, the buffer is
    // full, or the read's time limit is reached.
    result.status = ReadResult::Status::Data;
    while (result.count < dest.size()) {
        const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - begin);
        if (elapsed >= limit)
            return result;
        const milliseconds left = std::min(quiet, limit - elapsed);
        const auto n = readFor(left);
        if (!n) {
            result.status = ReadResult::Status::Failed;
            return result;
        }
        if (*n == 0) {
            result.quiet = left >= quiet;
            return result;
        }
    }
    return result;
}

}  // namespace tovrel
