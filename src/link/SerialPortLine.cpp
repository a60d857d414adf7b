#include "link/SerialPortLine.h"

#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <utility>

#include "link/DeviceLineSettings.h"

namespace tovrel {

int SerialPortLine::ToMsecs(std::chrono::milliseconds d)
{
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(d.count(), 0, std::numeric_limits<int>::max()));
}

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;


// The line-settings codes the COM dialog uses, in Qt's terms.
std::optional<QSerialPort::DataBits> DataBitsOf(std::uint8_t byteSize)
{
    switch (byteSize) {
    case 5: return QSerialPort::Data5;
    case 6: return QSerialPort::Data6;
    case 7: return QSerialPort::Data7;
    case 8: return QSerialPort::Data8;
    default: return std::nullopt;
    }
}

std::optional<QSerialPort::Parity> ParityOf(std::uint8_t code)
{
    switch (code) {
    case 0: return QSerialPort::NoParity;
    case 1: return QSerialPort::OddParity;
    case 2: return QSerialPort::EvenParity;
    case 3: return QSerialPort::MarkParity;
    case 4: return QSerialPort::SpaceParity;
    default: return std::nullopt;
    }
}

std::optional<QSerialPort::StopBits> StopBitsOf(std::uint8_t code)
{
    switch (code) {
    case 0: return QSerialPort::OneStop;
    case 1: return QSerialPort::OneAndHalfStop;
    case 2: return QSerialPort::TwoStop;
    default: return std::nullopt;
    }
}

std::uint8_t ParityCode(QSerialPort::Parity parity)
{
    switch (parity) {
    case QSerialPort::OddParity: return 1;
    case QSerialPort::EvenParity: return 2;
    case QSerialPort::MarkParity: return 3;
    case QSerialPort::SpaceParity: return 4;
    default: return 0;
    }
}

std::uint8_t StopBitsCode(QSerialPort::StopBits stopBits)
{
    switch (stopBits) {
    case QSerialPort::OneAndHalfStop: return 1;
    case QSerialPort::TwoStop: return 2;
    default: return 0;
    }
}

}  // namespace

std::optional<LineTimeouts> TimeoutsForRate(std::uint32_t rate)
{
    if (rate == 0)
        return std::nullopt;
    const std::uint32_t m = 22000u / rate + 1u;
    return LineTimeouts{
        .ReadIntervalTimeout = 2 * m,
        .ReadTotalTimeoutMultiplier = m,
        .ReadTotalTimeoutConstant = (256 * m) / 5,
        .WriteTotalTimeoutMultiplier = m,
        .WriteTotalTimeoutConstant = (256 * m) / 5,
    };
}

SerialPortLine::SerialPortLine(QObject* parent) : QObject(parent)
{
    m_port.setReadBufferSize(kReadBufferLimit);
    connect(&m_port, &QSerialPort::bytesWritten, this, [this](qint64 n) {
        m_written += static_cast<std::uint32_t>(std::max<qint64>(n, 0));
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPortLine::NoteError);
}

SerialPortLine::~SerialPortLine()
{
    Close();
}

bool SerialPortLine::Open(const QString& name)
{
    Close();
    m_error.clear();
    m_name = name;
    m_port.setPortName(name);
    // Qt applies its settings on open: it is given the line's own, read
    // just before, so that opening changes nothing on the line. A line that
    // cannot be looked at opens with the settings last applied.
    if (const auto current = CurrentLineSettings(name); current && ApplyTo(m_port, *current))
        m_settings = *current;
    else
        ApplyTo(m_port, m_settings);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_error = OpenFailureReason(m_port.error(), name, m_port.errorString());
        m_port.clearError();
        return false;
    }
    m_port.clearError();
    m_written = 0;
    m_writeFailed = false;
    m_gone = false;
    return true;
}

QString SerialPortLine::NoDeviceReason()
{
    return QStringLiteral("нет такого устройства");
}


QString SerialPortLine::BusyReason()
{
    return QStringLiteral("порт занят другой программой");
}

QString SerialPortLine::OpenFailureReason(QSerialPort::SerialPortError error, const QString& name,
                                          const QString& systemText)
{
    // No name, or a folder's (a bare name opens /dev itself): no device.
    if (name.trimmed().isEmpty() || QFileInfo(name).isDir())
        return NoDeviceReason();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return NoDeviceReason();
    case QSerialPort::PermissionError: {
        // Qt reports a missing right to the device and a device held by
        // another program (its lock, the terminal's exclusive mode, or on
        // Windows a port opened elsewhere) alike; the device's own access
        // rights tell them apart.
        const QFileInfo device(name);
        if (device.exists() && !(device.isReadable() && device.isWritable()))
            return PermissionReason();
        return BusyReason();
    }
    default:
        return systemText;  // none of ours fits: the system's own words
    }
}

void SerialPortLine::Close()
{
    if (m_port.isOpen()) {
        m_port.close();
        // Qt's close puts back the settings the device had before the open;
        // the line keeps those that «Установить» applied instead.
        if (std::exchange(m_applied, false))
            WriteLineSettings(m_name, m_settings);
    }
    m_port.clearError();
}

bool SerialPortLine::IsOpen() const
{
    return m_port.isOpen();
}

QString SerialPortLine::Name() const
{
    return m_name;
}

bool SerialPortLine::DeviceGone()
{
    if (!m_gone && m_port.isOpen() && HungUp())
        m_gone = true;
    return m_gone;
}

QString SerialPortLine::ErrorText() const
{
    return m_error;
}

void SerialPortLine::NoteError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    if (!Reported(error))
        return;
    m_error = m_port.errorString();
    if (error == QSerialPort::WriteError || error == QSerialPort::ResourceError)
        m_writeFailed = true;
    if (error == QSerialPort::ResourceError || error == QSerialPort::DeviceNotFoundError)
        m_gone = true;
}

std::optional<LineSettings> SerialPortLine::ReadSettings() const
{
    if (!m_port.isOpen())
        return std::nullopt;
    LineSettings s = m_settings;
    s.BaudRate = static_cast<std::uint32_t>(std::max<qint32>(m_port.baudRate(QSerialPort::Input), 0));
    s.ByteSize = static_cast<std::uint8_t>(m_port.dataBits());
    s.Parity = ParityCode(m_port.parity());
    s.StopBits = StopBitsCode(m_port.stopBits());
    return s;
}

bool SerialPortLine::ApplyTo(QSerialPort& port, const LineSettings& settings)
{
    const auto dataBits = DataBitsOf(settings.ByteSize);
    const auto parity = ParityOf(settings.Parity);
    const auto stopBits = StopBitsOf(settings.StopBits);
    if (!dataBits || !parity || !stopBits || settings.BaudRate == 0 ||
        settings.BaudRate > static_cast<std::uint32_t>(std::numeric_limits<qint32>::max()))
        return false;
    bool ok = port.setBaudRate(static_cast<qint32>(settings.BaudRate));
    ok = port.setDataBits(*dataBits) && ok;
    ok = port.setParity(*parity) && ok;
    ok = port.setStopBits(*stopBits) && ok;
    return ok;
}

bool SerialPortLine::ApplySettings(const LineSettings& settings)
{
    if (!m_port.isOpen())
        return false;
    if (!ApplyTo(m_port, settings)) {
        // Put back what the port had, so a refusal changes nothing.
        ApplyTo(m_port, m_settings);
        m_port.clearError();
        return false;
    }
    m_settings = settings;
    m_applied = true;
    return true;
}

bool SerialPortLine::ApplyTimeouts(const LineTimeouts& timeouts)
{
    m_timeouts = timeouts;
    return true;
}

milliseconds SerialPortLine::InterByteTime() const
{
    return std::max(milliseconds(m_timeouts.ReadIntervalTimeout), kInterByteFloor);
}

void SerialPortLine::Flush()
{
    if (!m_port.isOpen())
        return;
    // Bounded by the write time-outs for what is left, and never longer
    // than two seconds: the window waits on it.
    const auto pending = static_cast<std::uint64_t>(std::max<qint64>(m_port.bytesToWrite(), 0));
    const auto bound = std::min<std::uint64_t>(
        2000, std::max<std::uint64_t>(100, m_timeouts.WriteTotalTimeoutMultiplier * pending +
                                               m_timeouts.WriteTotalTimeoutConstant));
    const auto deadline = Clock::now() + milliseconds(bound);
    m_port.flush();
    while (m_port.bytesToWrite() > 0) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds::zero() || !m_port.waitForBytesWritten(ToMsecs(left)))
            break;
    }
    m_port.clearError();
}

void SerialPortLine::DiscardInput()
{
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Input);
}

bool SerialPortLine::StartWrite(std::span<const std::uint8_t> bytes)
{
    m_written = 0;
    m_writeFailed = false;
    if (!m_port.isOpen())
        return false;
    const auto size = static_cast<qint64>(bytes.size());
    const qint64 accepted = m_port.write(reinterpret_cast<const char*>(bytes.data()), size);
    if (accepted != size) {
        m_writeFailed = true;
        return false;
    }
    // Hand the bytes to the system now rather than at the next turn of the
    // event loop, which the serial wait does not give.
    m_port.flush();
    return !m_writeFailed;
}

std::optional<std::uint32_t> SerialPortLine::CompletedWriteCount()
{
    if (!m_port.isOpen() || m_writeFailed)
        return std::nullopt;
    m_port.flush();
    SettleWrites();
    if (m_writeFailed || m_port.bytesToWrite() > 0)
        return std::nullopt;
    return m_written;
}

SerialLine::ReadResult SerialPortLine::Read(std::span<std::uint8_t> dest, milliseconds wait, milliseconds limit)
{
    ReadResult result;
    if (!m_port.isOpen()) {
        result.status = ReadResult::Status::Failed;
        return result;
    }
    if (dest.empty()) {
        result.status = ReadResult::Status::Data;
        return result;
    }
    return ReadFromPort(dest, wait, limit, Clock::now());
}

std::chrono::microseconds SerialPortLine::ByteTime() const
{
    // In half bits: a start bit, the data bits, a parity bit unless there is
    // none, and one, one and a half or two stop bits.
    const std::uint64_t halfBits = 2u * (1u + m_settings.ByteSize + (m_settings.Parity != 0 ? 1u : 0u)) +
                                   (m_settings.StopBits == 0 ? 2u : m_settings.StopBits == 1 ? 3u : 4u);
    return std::chrono::microseconds(halfBits * 500'000u / std::max<std::uint32_t>(m_settings.BaudRate, 1u));
}

}  // namespace tovrel
