#pragma once
// The converter emulator in-process: a test (or the tovrel-emulator
// program) starts it on a UDP port and/or a pseudo-terminal, reads what it
// received and what it holds, and tells it to misbehave.
//
//   tovrel::emulator::Emulator emu;
//   ASSERT_TRUE(emu.StartUdp());          // 127.0.0.1, ephemeral port
//   ASSERT_TRUE(emu.StartPty());          // a fresh /dev/pts/N
//   send to 127.0.0.1:emu.UdpPort(), open emu.PtyPath() ...
//   QTest::qWaitFor([&] { return emu.Requests().size() == 1; });
//   emu.SetMisbehaviour({.silent = true});
//
// Create and use it on one thread with an event loop (the UDP and tty
// front ends run there); the pty front end answers on a thread of its own,
// so a client on this thread may block while it waits for a serial reply.

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/ConverterModel.h"
#include "emulator/EmulatorCore.h"
#include "emulator/Misbehaviour.h"

namespace tovrel::emulator {

class PtyFrontEnd;
class SerialPortFrontEnd;
class UdpFrontEnd;

class Emulator : public QObject {
    Q_OBJECT
public:
    // Precondition: ValidPassword(password) (at most 8 characters, each
    // 0x21..0x7E); the empty password is the converter's state at start.
    explicit Emulator(std::string password = {}, QObject* parent = nullptr);
    ~Emulator() override;

    // Each Start* may be called once; false with `error` set on failure.
    bool StartUdp(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost), quint16 port = 0,
                  QString* error = nullptr);
    bool StartPty(const QString& linkPath = {}, QString* error = nullptr);
    bool StartSerial(const QString& device, qint32 baud, QString* error = nullptr);
    void Stop();

    QHostAddress UdpAddress() const;
    quint16 UdpPort() const;  // 0 until StartUdp succeeded
    QString PtyPath() const;  // the slave's path, empty until StartPty succeeded
    QString PtyLinkPath() const;

    // Every request received, oldest first (datagrams larger than any
    // request are dropped unrecorded).
    std::vector<ReceivedRequest> Requests() const { return m_core.Requests(); }
    void ClearRequests() { m_core.ClearRequests(); }
    // Bytes read from the serial side so far, framed or not.
    std::size_t SerialBytesReceived() const { return m_core.SerialBytesReceived(); }

    Misbehaviour GetMisbehaviour() const { return m_core.GetMisbehaviour(); }
    void SetMisbehaviour(const Misbehaviour& m) { m_core.SetMisbehaviour(m); }

    // How replies go out on the pseudo-terminal: at `baud` (default 115200,
    // 0: unpaced), with an optional extra gap inside each reply. Takes
    // effect from the next reply.
    LinePacing GetLinePacing() const { return m_core.GetLinePacing(); }
    void SetLinePacing(const LinePacing& p) { m_core.SetLinePacing(p); }

    // What a flood made the front ends drop instead of queueing (delayed
    // replies over the cap, serial replies the client made no room for,
    // RequestReceived signals over the cap of queued ones).
    std::size_t Dropped(Drop what) const { return m_core.Dropped(what); }

    Parameters CurrentParameters() const;
    Parameters StoredParameters() const;
    bool PasswordIs(std::string_view password) const;
    void PowerCycle();
    // Anything else on the model, under the lock the pty thread takes.
    void WithModel(const std::function<void(ConverterModel&)>& f) { m_core.WithModel(f); }

    // Where log lines go (none by default). Called from the pty thread too.
    void SetLogSink(EmulatorCore::LogSink sink) { m_core.SetLogSink(std::move(sink)); }

signals:
    // Emitted on this object's thread after each request was recorded,
    // whichever front end received it. Signals owed are delivered together
    // by one queued call; past 1024 owed (this thread busy while the pty
    // thread is flooded) the rest are dropped and counted
    // (Dropped(Drop::Notification)); Requests() still has them all.
    void RequestReceived();

private:
    EmulatorCore m_core;
    std::atomic<int> m_owedSignals{0};  // RequestReceived signals not yet emitted
    std::unique_ptr<UdpFrontEnd> m_udp;
    std::unique_ptr<PtyFrontEnd> m_pty;
    std::unique_ptr<SerialPortFrontEnd> m_serial;
};

}  // namespace tovrel::emulator
