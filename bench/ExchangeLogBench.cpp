// What «Журнал обмена» costs, against the in-process emulator on loopback:
//
// 1. Click -> datagram handed to the socket (the send event) for single
//    writes with the log window shown (holding its full 10,000 lines) and
//    hidden, in alternating rounds, so that drift of the machine falls on
//    both alike. The two medians should lie within 1.1x of each other.
// 2. The process's resident memory with a fresh window, and after 100,000
//    frames went through the window's tap into the log (the log shown,
//    its view updated as it goes), each frame of `bytes` bytes (27 by
//    default, a gateway write and its echo; up to 1023).
//
//   build/bench/exchange_log_bench [rounds] [bytes]
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "forms/ExchangeLog.h"

using namespace tovrel;
using namespace tovrel::bench;

namespace {

// Resident set size in MiB, from /proc/self/statm.
double ResidentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return -1;
    return fields[1].toDouble() * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void Settle()
{
    // Lets the log's 100 ms update and any layout run.
    QTest::qWait(150);
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    const std::size_t bytes = argc > 2 ? std::clamp<std::size_t>(std::strtoul(argv[2], nullptr, 10), 5, 1023) : 27;
    constexpr int kPerRound = 25;

    EmulatorAndWindows bench;
    if (!bench.Start())
        return 1;
    auto& mainWin = bench.mainWin();
    mainWin.show();
    auto& logWin = mainWin.ExchangeLogWin();
    auto& log = logWin.Log();
    Settle();
    const double fresh = ResidentMiB();

    // --- 1. Click -> datagram, log shown and hidden, alternating. -----------
    // The log full first, as it is after a long session.
    std::vector<std::uint8_t> frameBytes(bytes, '0');
    frameBytes[0] = 0xBA;
    frameBytes[3] = 'G';
    frameBytes[bytes - 1] = 0xFF;
    const auto feed = [&](std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            FrameTrace f;
            f.direction = i % 2 ? FrameTrace::Direction::Received : FrameTrace::Direction::Sent;
            f.peer = "127.0.0.1:80";
            f.bytes = frameBytes;
            f.length = frameBytes.size();
            mainWin.FrameTraced(f);
            if (i % 500 == 499)
                log.Flush();  // as the 100 ms timer would, a flood's worth at a time
        }
        log.Flush();
    };
    feed(forms::ExchangeLog::kMaxLines);

    auto* button = mainWin.findChild<QPushButton*>(QStringLiteral("BMemoGate"));
    Clock::time_point clicked, sent;
    bool echoed = false;
    QObject::connect(&mainWin.NMUDP1(), &UdpPort::DataSend, [&] { sent = Clock::now(); });
    QObject::connect(&mainWin.NMUDP1(), &UdpPort::DataReceived, [&](int, const QString&, int) { echoed = true; });
    std::vector<double> shown, hidden;
    for (int r = 0; r < 2 * rounds; ++r) {
        const bool open = r % 2 == 0;
        if (open) {
            logWin.show();
        } else {
            logWin.hide();
        }
        Settle();
        for (int i = 0; i < kPerRound; ++i) {
            echoed = false;
            clicked = Clock::now();
            button->click();
            if (!QTest::qWaitFor([&] { return echoed; }, 5000)) {
                std::fprintf(stderr, "exchange got no echo\n");
                return 1;
            }
            (open ? shown : hidden).push_back(Micro(sent - clicked));
            // The log's own update falls between clicks, as in use.
            QTest::qWait(5);
        }
    }
    const Figures fo = Summary(shown);
    const Figures fc = Summary(hidden);
    Report("click -> datagram, log shown", shown, 34, 8);
    Report("click -> datagram, log hidden", hidden, 34, 8);
    std::printf("%-34s %.3fx (median shown / median hidden), p99 %.3fx\n", "ratio", fo.median / fc.median,
                fo.p99 / fc.p99);

    // --- 2. Memory after 100,000 frames. ----------------------------------
    logWin.show();
    Settle();
    feed(100000);
    Settle();
    const double after = ResidentMiB();
    std::printf("resident memory: fresh window %.1f MiB, after 100000 frames of %zu bytes %.1f MiB: +%.1f MiB "
                "(%zu lines kept)\n",
                fresh, bytes, after, after - fresh, log.LineCount());
    return 0;
}
