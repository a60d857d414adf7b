// Fuzz target of what reaches the operator on the LAN: datagrams of any
// size from any sender, requests sent and Timer1 runs of the evaluation,
// in any order, with the exchange record's invariants checked after every
// step (lengths within RxRaw, no index past a buffer, flags 0 or 1, the
// evaluation's tail settled).
//
// The input is a program of steps, one opcode byte each:
//   0 sender len-lo len-hi bytes...  a datagram (length % 1201) from sender
//                                    % 3: the converter, another loopback
//                                    address, an address never asked
//   1                                 a Timer1 run
//   2 kind                            a command sends its request (kind % 5:
//                                    read-all, single write, set-defaults,
//                                    write-all, password change) and waits
//   3                                 the reply side restarts (WaitSerialReply)
//   4 n chars...                      the LAN password (n % 9 printable chars)
//
// Requests really leave port 6869 for a socket of the target's own on
// 127.0.0.1; datagrams reach the link through UdpPort::Announce, the path
// of every datagram taken off the socket.
#include <QCoreApplication>
#include <QHostAddress>
#include <QUdpSocket>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "link/Frame.h"
#include "link/Link.h"
#include "link/LinkState.h"
#include "link/UdpPort.h"
#include "supervision/Evaluation.h"
#include "support/FakeLinkHost.h"

using namespace tovrel;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Flag(std::uint8_t f) { return f == 0 || f == 1; }

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool Done() const { return pos >= size; }
    std::uint8_t Next() { return pos < size ? data[pos++] : 0; }
};

// What lives across inputs: the application object and the receiving end.
struct World {
    std::unique_ptr<QCoreApplication> app;  // only when the caller has none
    QUdpSocket sink;

    World()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "fuzz_link_evaluation";
            static char* argv[] = {name, nullptr};
            app = std::make_unique<QCoreApplication>(argc, argv);
        }
        if (!sink.bind(QHostAddress(QHostAddress::LocalHost), 0))
            std::abort();
    }

    void Drain()
    {
        char buffer[2048];
        while (sink.hasPendingDatagrams())
            sink.readDatagram(buffer, sizeof buffer);
    }
};

World& TheWorld()
{
    static World world;
    return world;
}

void SetRequest(LinkState& s, const std::string& text)
{
    s.TxFrame.fill(0);
    std::memcpy(s.TxFrame.data(), text.data(), std::min(text.size(), s.TxFrame.size() - 1));
}

// Sets up one command as its handler does, then sends and waits.
void Command(LinkState& s, Link& link, std::uint8_t kind)
{
    const std::string A0 = "\xA0", BA = "\xBA", BB = "\xBB", BC = "\xBC";
    switch (kind % 5) {
    case 0:
        SetRequest(s, A0 + "00A");
        s.ReadDecodePending = 1;
        s.ReadStatusPending = 1;
        break;
    case 1:
        SetRequest(s, BB + "00Z+02");
        break;
    case 2:
        SetRequest(s, BA + "00R");
        s.SetDefaultsActive = 1;
        break;
    case 3:
        SetRequest(s, BC + "00G192168000001\xFFM255255255000\xFF" "C127000000001\xFFS162159200001\xFFT+00\xFFN03600\xFF"
                          "D43200\xFFZ+00");
        s.WriteAllActive = 1;
        s.FramesLeft = 1;
        break;
    default:
        SetRequest(s, BB + "00Pnewpass");
        std::memcpy(s.NewPassword.data(), "newpass", 8);
        break;
    }
    try {
        link.SendFrame();
    } catch (const PlatformError&) {
        return;  // the command ends there, as its handler's guard ends it
    }
    if (s.FrameSent)
        link.WaitSerialReply();
}

void CheckInvariants(const LinkState& s, const test::FakeLinkHost& host)
{
    Check(s.ReplyLength <= frame::DatagramWindow);
    Check(s.TxTotal < LinkState::TxFrameSize);
    Check(s.RxRaw[LinkState::RxRawSize - 1] == 0);  // no datagram is copied past 1023 bytes
    Check(s.TxFrame[LinkState::TxFrameSize - 1] == 0);
    Check(std::memchr(s.LanPassword.data(), 0, s.LanPassword.size()) != nullptr);
    Check(::strnlen(s.LanPassword.data(), s.LanPassword.size()) <= frame::PasswordChars);
    Check(std::memchr(s.NewPassword.data(), 0, s.NewPassword.size()) != nullptr);
    for (const auto f : {s.WriteAllActive, s.ReadStatusPending, s.FrameSent, s.ReplyReceived, s.ReadDecodePending,
                         s.SetDefaultsActive})
        Check(Flag(f));
    Check(host.panel[1].size() < 256);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    World& world = TheWorld();
    LinkState state;
    state.InterFramePause = 0;  // nothing to wait for on loopback; fuzzing wants speed
    test::FakeLinkHost host;
    host.address = "127.0.0.1";
    host.port = std::to_string(world.sink.localPort());
    UdpPort udp;
    Link link(state, host, udp);
    QObject::connect(&udp, &UdpPort::DataSend, [&] { link.DataSend(); });
    QObject::connect(&udp, &UdpPort::DataReceived,
                     [&](int n, const QString& ip, int port) { link.DataReceived(n, ip.toStdString(), port); });

    static const QHostAddress senders[] = {QHostAddress(QStringLiteral("127.0.0.1")),
                                           QHostAddress(QStringLiteral("127.0.0.2")),
                                           QHostAddress(QStringLiteral("192.0.2.1"))};

    Reader in{data, size};
    for (int steps = 0; !in.Done() && steps < 64; ++steps) {
        switch (in.Next() % 5) {
        case 0: {
            const QHostAddress& from = senders[in.Next() % 3];
            std::size_t length = in.Next();
            length = (length | static_cast<std::size_t>(in.Next()) << 8) % 1201;
            length = std::min(length, size - in.pos);
            const QByteArray datagram(reinterpret_cast<const char*>(data + in.pos), static_cast<qsizetype>(length));
            in.pos += length;
            udp.Announce(datagram, from, 6869);
            break;
        }
        case 1: {
            host.StopTimer1();
            host.timer2.reset();
            std::uint32_t sum = 0;
            supervision::EvaluateExchange(state, host, std::nullopt, [&] {
                for (const auto b : state.ReplyCopy)
                    sum += b;
            });
            Check(state.ReplyReceived == 0 && state.ReadDecodePending == 0);
            Check(host.timer2.has_value());
            Check(sum <= 255u * LinkState::RxRawSize);
            break;
        }
        case 2:
            Command(state, link, in.Next());
            break;
        case 3:
            link.WaitSerialReply();
            Check(state.ReplyLength == 0 && state.ReplyReceived == 0 && state.FrameSent == 0);
            break;
        default: {
            const std::size_t n = in.Next() % (frame::PasswordChars + 1);
            state.LanPassword.fill(0);
            for (std::size_t i = 0; i < n; ++i)
                state.LanPassword[i] = static_cast<char>(0x21 + in.Next() % 94);
            break;
        }
        }
        CheckInvariants(state, host);
    }
    udp.SetLocalPort(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    world.Drain();
    return 0;
}
