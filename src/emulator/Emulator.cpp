#include "emulator/Emulator.h"

#include <QMetaObject>

#include "emulator/PtyFrontEnd.h"
#include "emulator/SerialPortFrontEnd.h"
#include "emulator/UdpFrontEnd.h"

namespace tovrel::emulator {

namespace {

// RequestReceived signals owed at most; a flood must not grow them without bound.
constexpr int OwedSignalLimit = 1024;

}  // namespace

Emulator::Emulator(std::string password, QObject* parent) : QObject(parent), m_core(std::move(password))
{
    // The pty thread records requests too: hop to this object's thread to
    // emit, so that receivers and QSignalSpy see the signal where they live.
    // A call queued for an Emulator already gone is dropped by Qt.
    m_core.SetRequestObserver([this] {
        // One queued call delivers every signal owed since the last one, so
        // a flood queues one event, not one per request. Past the cap (this
        // thread serves no events while the pty thread floods) signals are
        // dropped and counted; Requests() still has every request.
        int owed = m_owedSignals.load();
        do {
            if (owed >= OwedSignalLimit) {
                m_core.CountDropped(Drop::Notification);
                return;
            }
        } while (!m_owedSignals.compare_exchange_weak(owed, owed + 1));
        if (owed > 0)
            return;  // a call is on its way and will deliver this one too
        QMetaObject::invokeMethod(
            this,
            [this] {
                for (int n = m_owedSignals.exchange(0); n > 0; --n)
                    emit RequestReceived();
            },
            Qt::QueuedConnection);
    });
}

Emulator::~Emulator()
{
    Stop();
    m_core.SetRequestObserver({});
}

bool Emulator::StartUdp(const QHostAddress& address, quint16 port, QString* error)
{
    if (m_udp) {
        if (error)
            *error = QStringLiteral("UDP already started");
        return false;
    }
    auto udp = std::make_unique<UdpFrontEnd>(m_core);
    if (!udp->Start(address, port, error))
        return false;
    m_udp = std::move(udp);
    return true;
}

bool Emulator::StartPty(const QString& linkPath, QString* error)
{
    if (m_pty) {
        if (error)
            *error = QStringLiteral("pty already started");
        return false;
    }
    auto pty = std::make_unique<PtyFrontEnd>(m_core);
    std::string message;
    if (!pty->Start(linkPath.toStdString(), &message)) {
        if (error)
            *error = QString::fromStdString(message);
        return false;
    }
    m_pty = std::move(pty);
    return true;
}

bool Emulator::StartSerial(const QString& device, qint32 baud, QString* error)
{
    if (m_serial) {
        if (error)
            *error = QStringLiteral("serial port already started");
        return false;
    }
    auto serial = std::make_unique<SerialPortFrontEnd>(m_core);
    if (!serial->Start(device, baud, error))
        return false;
    m_serial = std::move(serial);
    return true;
}

void Emulator::Stop()
{
    // The pty thread first: it is the only one that runs on its own.
    if (m_pty)
        m_pty->Stop();
    if (m_udp)
        m_udp->Stop();
    if (m_serial)
        m_serial->Stop();
}

QHostAddress Emulator::UdpAddress() const { return m_udp ? m_udp->Address() : QHostAddress(); }

quint16 Emulator::UdpPort() const { return m_udp ? m_udp->Port() : 0; }

QString Emulator::PtyPath() const { return m_pty ? QString::fromStdString(m_pty->SlavePath()) : QString(); }

QString Emulator::PtyLinkPath() const { return m_pty ? QString::fromStdString(m_pty->LinkPath()) : QString(); }

Parameters Emulator::CurrentParameters() const
{
    Parameters p;
    m_core.WithModel([&](const ConverterModel& m) { p = m.Current(); });
    return p;
}

Parameters Emulator::StoredParameters() const
{
    Parameters p;
    m_core.WithModel([&](const ConverterModel& m) { p = m.Stored(); });
    return p;
}

bool Emulator::PasswordIs(std::string_view password) const
{
    bool is = false;
    m_core.WithModel([&](const ConverterModel& m) { is = m.PasswordIs(password); });
    return is;
}

void Emulator::PowerCycle()
{
    m_core.WithModel([](ConverterModel& m) { m.PowerCycle(); });
}

}  // namespace tovrel::emulator
