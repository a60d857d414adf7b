// Times the end of a serial reply: from the moment the reply's last byte is
// on the line (handed to the pseudo-terminal by the peer) to the moment the
// link's blocking wait returns with ReplyReceived set, over 200 read-alls
// (104-byte replies) on a real pty through SerialPortLine.
//
// The peer runs on a thread of its own and paces each reply at the line's
// rate (10 bits a byte), so the wait sees the reply arrive as a line
// delivers it; "lump" writes the reply at once. The wait ends once the line
// has been quiet for the inter-byte time (the read interval of the rate's
// time-outs, at least SerialPortLine::kInterByteFloor), so that is the floor
// of every figure; the aim is within it plus 5 ms.
//
//   build/bench/serial_reply_bench [exchanges]
#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <pty.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "link/Link.h"
#include "link/LinkHost.h"
#include "link/SerialPortLine.h"
#include "link/UdpPort.h"

namespace {

using Clock = std::chrono::steady_clock;

class QuietHost final : public tovrel::LinkHost {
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
};

std::vector<std::uint8_t> ReadAllReply()
{
    std::vector<std::uint8_t> reply;
    for (char letter : std::string("GMCSTNDZ")) {
        const std::size_t start = reply.size();
        reply.insert(reply.end(), {0xA0, '0', '0', static_cast<std::uint8_t>(letter)});
        reply.resize(start + 12, '1');
        reply.push_back(0xFF);
    }
    return reply;
}

struct Run {
    const char* legend;
    std::uint32_t rate;  // 0: the reply in one lump
};

void Report(const Run& run, std::chrono::milliseconds quiet, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * ms.size()))]; };
    std::printf("%-16s inter-byte %3lld ms   median %6.2f ms   p99 %6.2f ms   max %6.2f ms   (n=%zu)\n", run.legend,
                static_cast<long long>(quiet.count()), at(0.5), at(0.99), ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int exchanges = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const auto reply = ReadAllReply();

    for (const Run run : {Run{"115200 paced", 115200}, Run{"9600 paced", 9600}, Run{"lump", 0}}) {
        int master = -1, slave = -1;
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            std::perror("openpty");
            return 1;
        }
        tovrel::SerialPortLine line;
        if (!line.Open(QString::fromLocal8Bit(name))) {
            std::fprintf(stderr, "open: %s\n", qPrintable(line.ErrorText()));
            return 1;
        }
        const std::uint32_t rate = run.rate ? run.rate : 115200;
        line.ApplyTimeouts(*tovrel::TimeoutsForRate(rate));

        std::atomic<std::int64_t> lastByteOnLine{0};
        std::thread peer([&] {
            const auto airtime = run.rate ? std::chrono::nanoseconds(10'000'000'000LL / run.rate)
                                          : std::chrono::nanoseconds(0);
            std::uint8_t in[64];
            for (int i = 0; i < exchanges; ++i) {
                std::size_t have = 0;
                while (have < 5) {
                    const ssize_t n = ::read(master, in, sizeof in);
                    if (n <= 0)
                        return;
                    have += static_cast<std::size_t>(n);
                }
                const auto start = Clock::now();
                if (run.rate == 0) {
                    if (::write(master, reply.data(), reply.size()) < 0)
                        return;
                } else {
                    for (std::size_t b = 0; b < reply.size(); ++b) {
                        std::this_thread::sleep_until(start + airtime * (b + 1));
                        if (::write(master, &reply[b], 1) < 0)
                            return;
                    }
                }
                lastByteOnLine = Clock::now().time_since_epoch().count();
            }
        });

        tovrel::LinkState state;
        QuietHost host;
        tovrel::UdpPort udp;
        tovrel::Link link(state, host, udp);
        state.PortHandle = &line;
        std::vector<double> ms;
        for (int i = 0; i < exchanges; ++i) {
            state.TxFrame.fill(0);
            const char request[] = "\xA0" "00A";
            std::memcpy(state.TxFrame.data(), request, 4);
            state.ReadDecodePending = 1;
            link.SendFrame();
            link.WaitSerialReply();
            const auto done = Clock::now().time_since_epoch().count();
            if (!state.ReplyReceived || state.ReplyLength != 104) {
                std::fprintf(stderr, "exchange %d: reply length %u\n", i, state.ReplyLength);
                continue;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::duration(done - lastByteOnLine.load()))
                             .count());
        }
        peer.join();
        Report(run, line.InterByteTime(), ms);
        line.Close();
        ::close(master);
        ::close(slave);
    }
    return 0;
}
