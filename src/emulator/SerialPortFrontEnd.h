#pragma once
// The serial front end on an existing tty (a USB adapter wired to the
// machine that runs Tovrel, or one end of a pty pair made by another
// tool). It runs on the thread of the object that owns it, so its client
// must be another process; in-process tests use PtyFrontEnd.

#include <QObject>
#include <QSerialPort>

#include "emulator/SerialStreamParser.h"

namespace tovrel::emulator {

class EmulatorCore;

class SerialPortFrontEnd : public QObject {
    Q_OBJECT
public:
    explicit SerialPortFrontEnd(EmulatorCore& core, QObject* parent = nullptr);
    ~SerialPortFrontEnd() override;

    // Opens `device` at `baud`, 8 data bits, no parity, one stop bit, no
    // flow control.
    bool Start(const QString& device, qint32 baud, QString* error);
    void Stop();

    QString Device() const { return m_port.portName(); }

    // Reply bytes the port may hold unwritten, and delayed replies waiting;
    // what does not fit is dropped.
    static constexpr qint64 WriteLimit = 64 * 1024;
    static constexpr int DelayedLimit = 256;

private:
    void OnReadyRead();
    void Send(const QByteArray& bytes);

    EmulatorCore& m_core;
    QSerialPort m_port;
    SerialStreamParser m_parser;
    std::string m_peer;
    int m_delayed = 0;
};

}  // namespace tovrel::emulator
