// Fuzz target of what reaches the operator on the LAN: datagrams of any
// size from any sender, requests sent and Timer1 runs of the evaluation,
// in any order, with the exchange record's invariants checked after every
// step:
// - lengths within the buffers: ReplyLength within the datagram window (so
//   within RxRaw), TxTotal the length of the frame in TxFrame that went out,
//   FramesLeft within 0..8, nothing copied past RxRaw's 1023rd byte;
// - the receiver: a datagram from anyone but the converter (or before the
//   first request) changes nothing; one from the converter lands in RxRaw as
//   it came, sets ReplyReceived when it has bytes, and ReplyLength and
//   ReplyCopy follow its de-framed window;
// - the flags, as the link and the evaluation define them: FrameSent is
//   consumed by the wait of the command that raised it, ReadDecodePending
//   goes with ReadStatusPending, a run clears what its case settles and
//   hands a read-all's reply to the decoder exactly when one came.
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
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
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

    // The datagram a request just sent; empty if none came.
    QByteArray Take()
    {
        if (!sink.hasPendingDatagrams() && !sink.waitForReadyRead(5000))
            return {};
        QByteArray datagram(static_cast<qsizetype>(std::max<qint64>(sink.pendingDatagramSize(), 0)), '\0');
        sink.readDatagram(datagram.data(), datagram.size());
        return datagram;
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

// What the target knows of the exchange beside the record.
struct Shadow {
    bool converterKnown = false;  // a request has gone to it: its datagrams pass the sender check
    std::uint32_t txTotal = 0;    // the length of the last datagram sent; nothing else sets TxTotal on the LAN
};

void SetRequest(LinkState& s, const std::string& text)
{
    s.TxFrame.fill(0);
    std::memcpy(s.TxFrame.data(), text.data(), std::min(text.size(), s.TxFrame.size() - 1));
}

// Sets up one command as its handler does, then sends and waits; a send that
// fails clears the command's flags again, as the handler does.
void Command(LinkState& s, Link& link, test::FakeLinkHost& host, World& world, Shadow& shadow, std::uint8_t kind)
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
        break;
    default:
        SetRequest(s, BB + "00Pnewpass");
        std::memcpy(s.NewPassword.data(), "newpass", 8);
        break;
    }
    const bool readAll = s.ReadDecodePending != 0;
    const std::size_t request = ::strnlen(reinterpret_cast<const char*>(s.TxFrame.data()), s.TxFrame.size());
    auto clearFlags = [&] {
        if (kind % 5 == 0)
            s.ReadStatusPending = s.ReadDecodePending = 0;
        else if (kind % 5 == 2)
            s.SetDefaultsActive = 0;
        else if (kind % 5 == 3)
            s.WriteAllActive = 0;
    };
    try {
        link.SendFrame();
    } catch (const PlatformError&) {
        // The command ends there, as its handler's guard ends it; TxTotal
        // may have been set for the frame that failed to leave.
        clearFlags();
        shadow.txTotal = s.TxTotal;
        return;
    }
    if (!s.FrameSent) {
        clearFlags();
        return;
    }
    shadow.converterKnown = true;
    shadow.txTotal = s.TxTotal;
    // TxTotal is the whole frame in TxFrame: the request, 0xFF and, but
    // for a read-all, the password trailer; and that is what went out.
    Check(s.TxTotal == ::strnlen(reinterpret_cast<const char*>(s.TxFrame.data()), s.TxFrame.size()));
    Check(s.TxTotal == request + 1 + (readAll ? 0 : frame::TrailerLength));
    const QByteArray sent = world.Take();
    Check(sent.size() == static_cast<qsizetype>(s.TxTotal) &&
          std::memcmp(sent.constData(), s.TxFrame.data(), s.TxTotal) == 0);

    host.StopTimer1();
    link.WaitSerialReply();
    // The wait consumes FrameSent and starts the exchange afresh.
    Check(s.FrameSent == 0 && s.ReplyReceived == 0 && s.ReplyLength == 0);
    Check(std::all_of(s.RxRaw.begin(), s.RxRaw.end(), [](std::uint8_t b) { return b == 0; }));
    Check(host.timer1 == kEvaluationDelay);
}

// A datagram was announced: from anyone but the converter it changes
// nothing; from the converter it lands in RxRaw as it came (unless it is
// larger than RxRaw can hold with its NUL), one of one byte or more sets
// ReplyReceived, and once a reply is in, ReplyLength and, for a read-all,
// ReplyCopy take what the window de-frames to when that is anything.
void CheckReceived(const LinkState& before, const LinkState& s, const std::string& panelBefore,
                   const std::string& panel, const QByteArray& datagram, bool fromConverter)
{
    Check(s.TxFrame == before.TxFrame && s.TxTotal == before.TxTotal && s.FramesLeft == before.FramesLeft);
    Check(s.LanPassword == before.LanPassword && s.NewPassword == before.NewPassword);
    Check(s.WriteAllActive == before.WriteAllActive && s.ReadStatusPending == before.ReadStatusPending &&
          s.FrameSent == before.FrameSent && s.ReadDecodePending == before.ReadDecodePending &&
          s.SetDefaultsActive == before.SetDefaultsActive);
    if (!fromConverter) {
        Check(s.RxRaw == before.RxRaw && s.ReplyCopy == before.ReplyCopy && s.ReplyLength == before.ReplyLength &&
              s.ReplyReceived == before.ReplyReceived && panel == panelBefore);
        return;
    }
    auto raw = before.RxRaw;
    bool received = before.ReplyReceived != 0;
    if (static_cast<std::size_t>(datagram.size()) > LinkState::RxRawSize - 1) {
        Check(panel == text::DatagramTooLarge);
    } else {
        std::copy(datagram.begin(), datagram.end(), raw.begin());
        received = received || !datagram.isEmpty();
        Check(panel == panelBefore);
    }
    Check(s.RxRaw == raw);
    Check(s.ReplyReceived == (received ? 1 : 0));
    std::uint32_t length = before.ReplyLength;
    auto copy = before.ReplyCopy;
    if (received) {
        std::array<std::uint8_t, frame::DatagramWindow> out{};
        const std::size_t count = frame::DeframeDatagram(
            std::span<const std::uint8_t, frame::DatagramWindow>(raw.data(), frame::DatagramWindow), out);
        if (count >= 1) {
            length = static_cast<std::uint32_t>(count);
            if (s.ReadDecodePending)
                std::copy(out.begin(), out.end(), copy.begin());
        }
    }
    Check(s.ReplyLength == length);
    Check(s.ReplyCopy == copy);
}

// A Timer1 run on the LAN: it reads the reply and changes none of it, hands
// a read-all's reply to the decoder exactly when one came, settles what its
// case judged, and always ends the exchange's progress, the read-all, and
// leaves the new password to its caller, then starts Timer2.
void CheckEvaluated(const LinkState& before, const LinkState& s, supervision::EvaluationCase taken, int decodes,
                    const test::FakeLinkHost& host)
{
    using supervision::EvaluationCase;
    Check(taken >= EvaluationCase::B1);
    Check(decodes == (before.ReadDecodePending && before.ReplyReceived ? 1 : 0));
    Check(s.RxRaw == before.RxRaw && s.ReplyCopy == before.ReplyCopy && s.ReplyLength == before.ReplyLength);
    Check(s.TxFrame == before.TxFrame && s.TxTotal == before.TxTotal && s.FramesLeft == before.FramesLeft);
    Check(s.ReplyReceived == 0 && s.FrameSent == 0 && s.ReadStatusPending == 0 && s.ReadDecodePending == 0);
    Check(s.NewPassword == before.NewPassword);  // the caller wipes it
    Check(host.timer2 == supervision::kIdleDelay && !host.timer1);
    // No reply: the no-reply case, every command flag cleared.
    Check((taken == EvaluationCase::B1) == !before.ReplyReceived);
    // A set-defaults is settled by every case but the read-all's; a
    // write-all too, and by the set-defaults' case only when the reply
    // carries nothing or refuses the password.
    if (taken != EvaluationCase::B2)
        Check(s.SetDefaultsActive == 0);
    if (taken != EvaluationCase::B2 && taken != EvaluationCase::B5)
        Check(s.WriteAllActive == 0);
    // The password becomes the new one by a confirmed change, never otherwise.
    if (s.LanPassword != before.LanPassword)
        Check(taken == EvaluationCase::B7 && s.LanPassword == before.NewPassword);
}

void CheckInvariants(const LinkState& s, const test::FakeLinkHost& host, const Shadow& shadow)
{
    Check(s.ReplyLength <= frame::DatagramWindow);  // the receiver's window, within RxRaw
    Check(s.TxTotal == shadow.txTotal && s.TxTotal < LinkState::TxFrameSize);
    Check(s.FramesLeft <= kWriteAllFrames);
    Check(s.RxRaw[LinkState::RxRawSize - 1] == 0);  // no datagram is copied past 1023 bytes
    Check(s.TxFrame[LinkState::TxFrameSize - 1] == 0);
    Check(std::memchr(s.LanPassword.data(), 0, s.LanPassword.size()) != nullptr);
    Check(::strnlen(s.LanPassword.data(), s.LanPassword.size()) <= frame::PasswordChars);
    Check(std::memchr(s.NewPassword.data(), 0, s.NewPassword.size()) != nullptr);
    for (const auto f : {s.WriteAllActive, s.ReadStatusPending, s.FrameSent, s.ReplyReceived, s.ReadDecodePending,
                         s.SetDefaultsActive})
        Check(Flag(f));
    // FrameSent is raised by a send and consumed by the wait of the same
    // command; a read-all raises both of its flags, and its failed send and
    // every LAN evaluation clear both.
    Check(s.FrameSent == 0);
    Check(s.ReadDecodePending == s.ReadStatusPending);
    Check(s.ReplyReceived == 0 || shadow.converterKnown);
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
    Link link(state, host, host, udp);
    QObject::connect(&udp, &UdpPort::DataSend, [&] { link.DataSend(); });
    QObject::connect(&udp, &UdpPort::DataReceived,
                     [&](int n, const QString& ip, int port) { link.DataReceived(n, ip.toStdString(), port); });
    Shadow shadow;

    static const QHostAddress senders[] = {QHostAddress(QStringLiteral("127.0.0.1")),
                                           QHostAddress(QStringLiteral("127.0.0.2")),
                                           QHostAddress(QStringLiteral("192.0.2.1"))};

    Reader in{data, size};
    for (int steps = 0; !in.Done() && steps < 64; ++steps) {
        switch (in.Next() % 5) {
        case 0: {
            const std::size_t sender = in.Next() % 3;
            std::size_t length = in.Next();
            length = (length | static_cast<std::size_t>(in.Next()) << 8) % 1201;
            length = std::min(length, size - in.pos);
            const QByteArray datagram(reinterpret_cast<const char*>(data + in.pos), static_cast<qsizetype>(length));
            in.pos += length;
            const LinkState before = state;
            const std::string panelBefore = host.panel[1];
            udp.Announce(datagram, senders[sender], 6869);
            CheckReceived(before, state, panelBefore, host.panel[1], datagram, sender == 0 && shadow.converterKnown);
            break;
        }
        case 1: {
            host.StopTimer1();
            host.timer2.reset();
            const LinkState before = state;
            int decodes = 0;
            const auto taken = supervision::EvaluateExchange(state, host, host, std::nullopt, [&] { ++decodes; }).taken;
            CheckEvaluated(before, state, taken, decodes, host);
            break;
        }
        case 2:
            Command(state, link, host, world, shadow, in.Next());
            break;
        case 3:
            link.WaitSerialReply();
            Check(state.ReplyLength == 0 && state.ReplyReceived == 0 && state.FrameSent == 0);
            Check(std::all_of(state.RxRaw.begin(), state.RxRaw.end(), [](std::uint8_t b) { return b == 0; }));
            break;
        default: {
            const std::size_t n = in.Next() % (frame::PasswordChars + 1);
            state.LanPassword.fill(0);
            for (std::size_t i = 0; i < n; ++i)
                state.LanPassword[i] = static_cast<char>(0x21 + in.Next() % 94);
            break;
        }
        }
        CheckInvariants(state, host, shadow);
    }
    udp.SetLocalPort(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    world.Drain();
    return 0;
}
