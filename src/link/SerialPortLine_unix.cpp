#include "link/SerialPortLine.h"

// The serial line on Unix: Qt's own waits, the hang-up seen by poll(), the
// ports by their device paths.

#include <QSerialPortInfo>
#include <algorithm>
#include <optional>
#include <poll.h>

namespace tovrel {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

QString SerialPortLine::OpenName(const QSerialPortInfo& info)
{
    return info.systemLocation();
}

QString SerialPortLine::PermissionReason()
{
    return QStringLiteral("нет прав на устройство: пользователь должен входить в группу dialout");
}

// Whether the descriptor under the port reports a hang-up: the device
// unplugged, or the other end of a pseudo-terminal closed. Qt reports such
// a read with a stale reason and a code that does not say so.
bool SerialPortLine::HungUp()
{
    const auto fd = static_cast<int>(m_port.handle());
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool SerialPortLine::Reported(QSerialPort::SerialPortError /*error*/)
{
    return true;
}

void SerialPortLine::SettleWrites() {}

SerialLine::ReadResult SerialPortLine::ReadFromPort(std::span<std::uint8_t> dest, milliseconds wait, milliseconds limit,
                                                    Clock::time_point begin)
{
    ReadResult result;
    // waitForReadyRead reports only new data, so what Qt holds already is
    // taken first. A time-out sets TimeoutError, which is no port failure.
    const auto waitFor = [this](milliseconds d) -> std::optional<bool> {
        if (m_port.waitForReadyRead(ToMsecs(d)))
            return true;
        const auto error = m_port.error();
        if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError) {
            m_port.clearError();
            return false;
        }
        m_error = m_port.errorString();
        m_port.clearError();
        return std::nullopt;
    };

    if (m_port.bytesAvailable() == 0) {
        const auto arrived = waitFor(wait);
        if (!arrived) {
            result.status = ReadResult::Status::Failed;
            return result;
        }
        if (!*arrived && m_port.bytesAvailable() == 0) {
            result.status = ReadResult::Status::Silence;
            return result;
        }
    }

    // Something has come: read on until the line goes quiet, the buffer is
    // full, or the read's time limit is reached.
    result.status = ReadResult::Status::Data;
    result.firstByte = Clock::now();
    const milliseconds quiet = InterByteTime();
    for (;;) {
        const qint64 n = m_port.read(reinterpret_cast<char*>(dest.data() + result.count),
                                     static_cast<qint64>(dest.size() - result.count));
        if (n < 0) {
            m_error = m_port.errorString();
            m_port.clearError();
            result.status = ReadResult::Status::Failed;
            return result;
        }
        result.count += static_cast<std::size_t>(n);
        if (result.count >= dest.size())
            return result;
        if (m_port.bytesAvailable() > 0)
            continue;
        const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - begin);
        if (elapsed >= limit)
            return result;
        const milliseconds left = std::min(quiet, limit - elapsed);
        const auto arrived = waitFor(left);
        if (!arrived) {
            result.status = ReadResult::Status::Failed;
            return result;
        }
        if (!*arrived && m_port.bytesAvailable() == 0) {
            result.quiet = left >= quiet;
            return result;
        }
    }
}

}  // namespace tovrel
