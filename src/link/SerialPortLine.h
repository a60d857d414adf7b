#pragma once
// The serial line over QSerialPort: the port the COM dialog opens, behind the
// SerialLine seam the link writes and reads through. No widgets.
//
// The port is opened for exclusive use (Qt takes the device's lock and the
// terminal's exclusive mode). Qt applies line settings on open, so the line
// opens with the settings the device has just before (CurrentLineSettings):
// opening changes nothing on the line, and only ApplySettings does; what it
// applied stays on the device after Close (Qt's close would put back what
// the device had before). A device whose settings cannot be read opens with
// those last applied (at first 115200-8-none-1).
//
// All of it runs on the thread that owns the object; reads and the flush
// block that thread, bounded.

#include <QObject>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

#include "link/LinkState.h"
#include "link/SerialLine.h"

namespace tovrel {

// The time-outs for a line rate: m = 22000 / rate + 1 ms (22 bits at that
// rate, truncated, plus one); read interval 2m, read and write multipliers
// m, read and write constants 256m / 5. nullopt for a rate of 0.
std::optional<LineTimeouts> TimeoutsForRate(std::uint32_t rate);

class SerialPortLine final : public QObject, public SerialLine {
    Q_OBJECT

public:
    // The shortest quiet time that ends a read. A pseudo-terminal or a USB
    // adapter delivers a reply in chunks with gaps of a few milliseconds,
    // longer on a loaded machine; a shorter inter-byte time would cut a
    // reply in two.
    static constexpr std::chrono::milliseconds kInterByteFloor{10};

    // Bytes Qt may hold of input that nobody reads (a device that streams
    // while no exchange runs).
    static constexpr qint64 kReadBufferLimit = 4096;

    explicit SerialPortLine(QObject* parent = nullptr);
    ~SerialPortLine() override;

    // Opens `name` (a device path, a symbolic link to one, or COMn) for
    // reading and writing. False when it cannot be opened; ErrorText() then
    // says why. Opening an open line closes it first.
    bool Open(const QString& name);
    void Close();
    bool IsOpen() const;
    QString Name() const;

    // The name that opens the port `info` lists on this platform: a device
    // path such as /dev/ttyUSB0 on Unix, COM3 on Windows.
    static QString OpenName(const QSerialPortInfo& info);

    // The reason for the last failure: for a refused Open one of the
    // reasons below, or the system's own text when none of them fits.
    QString ErrorText() const;
    // Whether the last failure says the device is gone (unplugged, or the
    // other end of a pseudo-terminal closed): no read will succeed again.
    bool DeviceGone();

    // The reasons a port does not open, in Russian: no such device; the
    // user lacks the right to it (on Linux: membership of the dialout
    // group); another program holds it.
    static QString NoDeviceReason();
    static QString PermissionReason();
    static QString BusyReason();
    static QString OpenFailureReason(QSerialPort::SerialPortError error, const QString& name,
                                     const QString& systemText);

    // The line settings the port has now; nullopt when it is not open.
    std::optional<LineSettings> ReadSettings() const;

    // Applies byte size 5-8, parity 0-4 (none, odd, even, mark, space), stop
    // bits 0-2 (one, one and a half, two) and a rate of 1 or more; false,
    // with nothing changed, for any other value or when the port refuses.
    // EofChar has no meaning here and is kept only.
    bool ApplySettings(const LineSettings& settings);

    // Time-outs are kept by the line: ReadIntervalTimeout (at least
    // kInterByteFloor) is the quiet time that ends a read, the write values
    // bound Flush. Always accepted.
    LineTimeouts ReadTimeouts() const { return m_timeouts; }
    bool ApplyTimeouts(const LineTimeouts& timeouts);
    std::chrono::milliseconds InterByteTime() const;

    // SerialLine.
    void Flush() override;
    void DiscardInput() override;
    bool StartWrite(std::span<const std::uint8_t> bytes) override;
    std::optional<std::uint32_t> CompletedWriteCount() override;
    ReadResult Read(std::span<std::uint8_t> dest, std::chrono::milliseconds wait,
                    std::chrono::milliseconds limit) override;
    std::chrono::microseconds ByteTime() const override;
    std::string LineName() const override { return m_name.toStdString(); }

private:
    bool ApplyTo(QSerialPort& port, const LineSettings& settings);
    // What the platforms do differently (SerialPortLine_unix.cpp,
    // SerialPortLine_win.cpp): Read() once the port is open and `dest` not
    // empty; whether the descriptor reports a hang-up; whether an error Qt
    // signals is the line's; what a completed write count waits for.
    ReadResult ReadFromPort(std::span<std::uint8_t> dest, std::chrono::milliseconds wait,
                            std::chrono::milliseconds limit, std::chrono::steady_clock::time_point begin);
    bool HungUp();
    static bool Reported(QSerialPort::SerialPortError error);
    void SettleWrites();
    static int ToMsecs(std::chrono::milliseconds d);
    void NoteError(QSerialPort::SerialPortError error);

    QSerialPort m_port;
    LineSettings m_settings{};
    LineTimeouts m_timeouts{};
    QString m_name;  // as it was given to Open
    QString m_error;
    std::uint32_t m_written = 0;  // bytes of the last write that Qt has passed to the system
    bool m_writeFailed = false;
    bool m_gone = false;
    bool m_applied = false;  // ApplySettings has changed the line since it was opened
};

}  // namespace tovrel
