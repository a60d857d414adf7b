// Times the end of a serial reply: from the moment the emulator has written
// the reply's last byte to its pseudo-terminal to the moment the link's
// blocking wait returns with ReplyReceived set, over 200 read-alls (104-byte
// replies) through SerialPortLine, as the window runs them.
//
// The peer is the in-process emulator's pty front end, answering on a thread
// of its own and pacing each reply at --baud (10 bits a byte), so the wait
// sees the reply arrive as a line delivers it. The wait ends as the reply's
// last byte arrives (all the exchange expects, its last frame closed), with
// no quiet time after it; the aim is still within the inter-byte time (the
// read interval of the rate's time-outs, at least
// SerialPortLine::kInterByteFloor) plus 5 ms.
//
//   build/bench/serial_reply_bench [--baud N]... [exchanges]
//   (without --baud: 115200, then 9600)
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "emulator/EmulatorCore.h"
#include "emulator/PtyFrontEnd.h"
#include "link/Link.h"
#include "link/LinkHost.h"
#include "link/SerialPortLine.h"
#include "link/UdpPort.h"

namespace {

using Clock = std::chrono::steady_clock;

class QuietHost final : public tovrel::LinkHost, public tovrel::StatusView {
public:
    tovrel::Channel SelectedChannel() const override { return tovrel::Channel::Serial; }
    std::string LanAddressText() const override { return {}; }
    std::string LanPortText() const override { return {}; }
    void SetStatusText(int, std::string_view) override {}
    void ShowMessage(std::string_view text) override { std::fprintf(stderr, "box: %.*s\n", int(text.size()), text.data()); }
    void ArmTimer1(std::chrono::milliseconds) override {}
    void StopTimer1() override {}
    void ArmTimer2(std::chrono::milliseconds) override {}
    void ClearLanPasswordEdit() override {}
    std::string StatusTextOf(int) const override { return {}; }
    std::string ShowLanAddress(std::string_view) override { return {}; }
    void AfterPause(std::chrono::milliseconds, std::function<void()> next) override { next(); }
};

void Report(std::uint32_t baud, std::chrono::milliseconds quiet, std::vector<double> ms, int failed)
{
    if (ms.empty()) {
        std::printf("%6u baud: no exchange completed (%d failed)\n", baud, failed);
        return;
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * ms.size()))]; };
    const double aim = static_cast<double>(quiet.count()) + 5.0;
    std::printf("%6u baud paced   inter-byte %3lld ms   median %6.2f ms   p99 %6.2f ms   max %6.2f ms   "
                "aim %5.1f ms: %s   (n=%zu, failed %d)\n",
                baud, static_cast<long long>(quiet.count()), at(0.5), at(0.99), ms.back(), aim,
                at(0.99) <= aim ? "met" : "missed", ms.size(), failed);
}

// One run: `exchanges` read-alls against the emulator's pty paced at `baud`.
bool RunAt(std::uint32_t baud, int exchanges)
{
    tovrel::emulator::EmulatorCore core;
    tovrel::emulator::LinePacing pacing;
    pacing.baud = baud;
    core.SetLinePacing(pacing);
    tovrel::emulator::PtyFrontEnd pty(core);
    std::string error;
    if (!pty.Start({}, &error)) {
        std::fprintf(stderr, "pty: %s\n", error.c_str());
        return false;
    }

    tovrel::SerialPortLine line;
    if (!line.Open(QString::fromStdString(pty.SlavePath()))) {
        std::fprintf(stderr, "open: %s\n", qPrintable(line.ErrorText()));
        return false;
    }
    // As OK in the COM dialog leaves the line at this rate.
    tovrel::LineSettings settings;
    settings.BaudRate = baud;
    line.ApplySettings(settings);
    const auto timeouts = *tovrel::TimeoutsForRate(baud);
    line.ApplyTimeouts(timeouts);

    tovrel::LinkState state;
    state.PortTimeouts = timeouts;
    state.PortHandle = &line;
    QuietHost host;
    tovrel::UdpPort udp;
    tovrel::Link link(state, host, host, udp);
    std::vector<double> ms;
    int failed = 0;
    for (int i = 0; i < exchanges; ++i) {
        state.TxFrame.fill(0);
        const char request[] = "\xA0" "00A";
        std::memcpy(state.TxFrame.data(), request, 4);
        state.ReadStatusPending = 1;
        state.ReadDecodePending = 1;
        const auto sent = Clock::now();
        link.SendFrame();
        link.WaitSerialReply();
        const auto done = Clock::now();
        // The wait may end as the last byte arrives, before the emulator's
        // thread has noted the time of its write: give it a moment to.
        auto lastByte = pty.LastReplyWritten();
        for (int spin = 0; lastByte < sent && spin < 1000; ++spin) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            lastByte = pty.LastReplyWritten();
        }
        if (!state.ReplyReceived || state.ReplyLength != 104 || lastByte < sent) {
            std::fprintf(stderr, "exchange %d: reply length %u\n", i, state.ReplyLength);
            ++failed;
            continue;
        }
        // Noted after the write returned: a wait that ended on the last byte
        // may be earlier still.
        ms.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(done - lastByte).count()));
    }
    Report(baud, line.InterByteTime(), std::move(ms), failed);
    state.PortHandle = nullptr;
    line.Close();
    pty.Stop();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::uint32_t> rates;
    int exchanges = 200;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc)
            rates.push_back(static_cast<std::uint32_t>(std::max(1L, std::strtol(argv[++i], nullptr, 10))));
        else
            exchanges = std::max(1, std::atoi(argv[i]));
    }
    if (rates.empty())
        rates = {115200, 9600};
    if (!tovrel::emulator::PtySupported()) {
        std::fprintf(stderr, "no pseudo-terminals on this platform\n");
        return 1;
    }
    for (const std::uint32_t baud : rates)
        if (!RunAt(baud, exchanges))
            return 1;
    return 0;
}
