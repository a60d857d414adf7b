/*
 * Serves the emulator core on a real serial port, on Qt's event loop and without a thread of its
 * own. Start opens and configures the port; readyRead then drives OnReadyRead, which feeds the
 * core and sends each reply at once or from a timer. Both ways end in Send, which limits and logs
 * the output.
 */
#include "emulator/SerialPortFrontEnd.h"

#include <QTimer>

#include "emulator/EmulatorCore.h"

namespace tovrel::emulator {

SerialPortFrontEnd::SerialPortFrontEnd(EmulatorCore& core, QObject* parent) : QObject(parent), m_core(core)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPortFrontEnd::OnReadyRead);
}

SerialPortFrontEnd::~SerialPortFrontEnd() = default;

bool SerialPortFrontEnd::Start(const QString& device, qint32 baud, QString* error)
{
    m_port.setPortName(device);
    m_port.setReadBufferSize(64 * 1024);  // a client that floods the line waits for us, not our memory
    m_peer = device.toStdString();
    const bool ok = m_port.open(QIODevice::ReadWrite) && m_port.setBaudRate(baud) &&
                    m_port.setDataBits(QSerialPort::Data8) && m_port.setParity(QSerialPort::NoParity) &&
                    m_port.setStopBits(QSerialPort::OneStop) && m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        // The message is made before close(), which resets the port's error string.
        if (error)
            *error = QStringLiteral("cannot open %1 at %2 baud: %3").arg(device).arg(baud).arg(m_port.errorString());
        m_port.close();
        return false;
    }
    return true;
}

void SerialPortFrontEnd::Stop() { m_port.close(); }

void SerialPortFrontEnd::OnReadyRead()
{
    const QByteArray data = m_port.readAll();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                              static_cast<std::size_t>(data.size()));
    for (const auto& reply : m_core.ProcessSerialBytes(m_parser, bytes, m_peer)) {
        QByteArray out(reinterpret_cast<const char*>(reply.bytes.data()), static_cast<qsizetype>(reply.bytes.size()));
        if (reply.delay.count() <= 0) {
            Send(out);
        } else if (m_delayed >= DelayedLimit) {
            m_core.CountDropped(Drop::DelayedReply);
            m_core.LogDropped(Channel::Serial, m_peer, static_cast<std::size_t>(out.size()),
                              "reply not sent, too many delayed replies pending");
        } else {
            // Raised here and lowered when the timer fires, so it counts the replies still
            // waiting.
            ++m_delayed;
            // `this` as context cancels the call if the object is destroyed first. `out` is
            // captured by value because it ends with this pass of the loop.
            QTimer::singleShot(reply.delay, Qt::PreciseTimer, this, [this, out] {
                --m_delayed;
                Send(out);
            });
        }
    }
}

void SerialPortFrontEnd::Send(const QByteArray& bytes)
{
    // A delayed reply may come due after Stop has closed the port.
    if (!m_port.isOpen())
        return;
    // Counts what QSerialPort still buffers, since write() only queues; without the limit a
    // stalled line would let that buffer keep growing.
    if (m_port.bytesToWrite() + bytes.size() > WriteLimit) {
        m_core.CountDropped(Drop::SerialReply);
        m_core.LogDropped(Channel::Serial, m_peer, static_cast<std::size_t>(bytes.size()),
                          "reply not sent, the line has not taken the earlier ones");
        return;
    }
    m_core.LogSent(Channel::Serial, m_peer,
                   std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                 static_cast<std::size_t>(bytes.size())));
    m_port.write(bytes);
}

}  // namespace tovrel::emulator
