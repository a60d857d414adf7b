// Tovrel and the emulator under a flood of junk datagrams on loopback.
//
// Tovrel: single writes clicked against the in-process emulator, while a
// thread sends junk datagrams to port 6869 from the converter's address
// (127.0.0.1) at RATE a second, against the same without a flood:
//   click -> datagram handed to the socket (the click is a queued event, as
//            an operator's click is, so it waits for the event loop), and
//   click -> verdict in status panel 1 (the evaluation, Timer1's 500 ms
//            included).
// Then the tovrel-emulator program under the same flood of junk, with a
// probe of 100 read-alls a second (answer rate), and under a flood of
// read-alls (answers a second); its RSS before, during and after.
//
//   build/bench/flood_bench [seconds-per-phase [rate]]   (binds UDP 6869: run in `unshare -n`)
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "link/Link.h"

using namespace tovrel::bench;

namespace {

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Sends `payload` to 127.0.0.1:`port` at `rate` datagrams a second, in
// 1 ms slices, until stopped. Counts what left.
class Flood {
public:
    Flood(std::uint16_t port, std::string payload, int rate) : m_port(port), m_payload(std::move(payload)), m_rate(rate)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in from = Loopback(0);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        m_thread = std::thread([this] { Run(); });
    }
    ~Flood() { Stop(); }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int Fd() const { return m_fd; }
    double Rate() const { return m_sent / std::chrono::duration<double>(m_end - m_start).count(); }

private:
    void Run()
    {
        const sockaddr_in to = Loopback(m_port);
        m_start = Clock::now();
        auto slice = m_start;
        while (!m_stop) {
            slice += std::chrono::milliseconds(1);
            const long long due = static_cast<long long>(m_rate) *
                                  std::chrono::duration_cast<std::chrono::microseconds>(slice - m_start).count() /
                                  1000000;
            while (m_sent < due && !m_stop) {
                if (::sendto(m_fd, m_payload.data(), m_payload.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                             sizeof to) > 0)
                    ++m_sent;
                else
                    break;  // the receiver's queue is full: dropped by the kernel, not sent
            }
            std::this_thread::sleep_until(slice);
        }
        m_end = Clock::now();
    }

    std::uint16_t m_port;
    std::string m_payload;
    int m_rate;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    long long m_sent = 0;
    Clock::time_point m_start, m_end;
};

struct ExchangeFigures {
    Figures toSocket, toVerdict;
    int exchanges = 0;
    double announcedPerSecond = 0;  // datagrams the UDP layer handed to the link
};

ExchangeFigures Exchanges(QApplication& app, tovrel::forms::TFmainWin& mainWin, QPushButton* button,
                          std::chrono::seconds duration)
{
    Clock::time_point sent{};
    const auto connection =
        QObject::connect(&mainWin.NMUDP1(), &tovrel::UdpPort::DataSend, [&] { sent = Clock::now(); });
    long long announced = 0;
    const auto counting = QObject::connect(&mainWin.NMUDP1(), &tovrel::UdpPort::DataReceived,
                                           [&](int, const QString&, int) { ++announced; });
    std::vector<double> toSocket, toVerdict;
    const auto begin = Clock::now();
    const auto end = begin + duration;
    const QString marker = QStringLiteral("bench: waiting");
    while (Clock::now() < end) {
        mainWin.SetStatusPanel(1, marker);
        sent = {};
        const auto clicked = Clock::now();
        QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
        const auto deadline = clicked + std::chrono::seconds(20);
        while (mainWin.StatusText(1) == marker && Clock::now() < deadline)
            app.processEvents(QEventLoop::WaitForMoreEvents);
        const auto verdict = Clock::now();
        if (sent == Clock::time_point{} || mainWin.StatusText(1) == marker) {
            std::fprintf(stderr, "an exchange went wrong (no send or no verdict)\n");
            break;
        }
        toSocket.push_back(Ms(sent - clicked));
        toVerdict.push_back(Ms(verdict - clicked));
        // Let Timer2 and the flood's backlog settle before the next click.
        QTest::qWait(50);
    }
    QObject::disconnect(connection);
    QObject::disconnect(counting);
    if (toSocket.empty())
        return {};
    return {Summary(toSocket), Summary(toVerdict), static_cast<int>(toSocket.size()),
            announced / std::chrono::duration<double>(Clock::now() - begin).count()};
}

long RssKb(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The largest RSS of `pid` seen over `duration`, sampled every 250 ms.
long MaxRssKbOver(qint64 pid, std::chrono::seconds duration)
{
    long maxRss = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < duration) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        maxRss = std::max(maxRss, RssKb(pid));
    }
    return maxRss;
}

// Counts datagrams arriving on `fd` until stopped.
class Counter {
public:
    explicit Counter(int fd) : m_fd(fd)
    {
        timeval tv{0, 100000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        m_thread = std::thread([this] {
            char buffer[2048];
            while (!m_stop)
                if (::recv(m_fd, buffer, sizeof buffer, 0) > 0)
                    ++m_count;
        });
    }
    ~Counter()
    {
        m_stop = true;
        m_thread.join();
    }
    long long Count() const { return m_count; }

private:
    int m_fd;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_count{0};
    std::thread m_thread;
};

void EmulatorUnderFlood(std::chrono::seconds duration, int rate)
{
    QProcess emu;
    emu.start(QStringLiteral(TOVREL_EMULATOR_PROGRAM), {QStringLiteral("--udp"), QStringLiteral("127.0.0.1:0"),
                                                         QStringLiteral("--quiet")});
    if (!emu.waitForStarted(5000) || !emu.waitForReadyRead(5000)) {
        std::fprintf(stderr, "tovrel-emulator did not start\n");
        return;
    }
    const QString line = QString::fromLocal8Bit(emu.readLine()).trimmed();
    const auto port = static_cast<std::uint16_t>(line.section(QLatin1Char(':'), 1).toUShort());
    const qint64 pid = emu.processId();
    const std::string readAll = "\xA0" "00A\xFF";
    std::printf("\ntovrel-emulator (pid %lld) on port %u, RSS at start %ld kB\n", static_cast<long long>(pid),
                static_cast<unsigned>(port), RssKb(pid));

    {
        // Junk at `rate`, and a probe of 100 read-alls a second.
        Flood junk(port, "junk datagram, no request", rate);
        Flood probe(port, readAll, 100);
        Counter answers(probe.Fd());
        const long maxRss = MaxRssKbOver(pid, duration);
        const long long answered = answers.Count();
        junk.Stop();
        probe.Stop();
        const double sentProbes = probe.Rate() * std::chrono::duration<double>(duration).count();
        std::printf("junk flood %.0f/s + probe: %lld of ~%.0f probes answered (%.1f%%), RSS max %ld kB\n", junk.Rate(),
                    answered, sentProbes, 100.0 * answered / std::max(1.0, sentProbes), maxRss);
    }
    {
        Flood requests(port, readAll, rate);
        Counter answers(requests.Fd());
        const long maxRss = MaxRssKbOver(pid, duration);
        const long long answered = answers.Count();
        // SIGTERM while the flood goes on.
        const auto term = Clock::now();
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        const bool stopped = emu.waitForFinished(30000);
        const auto stopMs = Ms(Clock::now() - term);
        requests.Stop();
        std::printf("read-all flood %.0f/s: %.0f answers/s, RSS max %ld kB; SIGTERM under the flood: %s in %.1f ms\n",
                    requests.Rate(), answered / std::chrono::duration<double>(duration).count(), maxRss,
                    stopped ? "stopped" : "NOT stopped", stopMs);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto seconds = std::chrono::seconds(argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
    const int rate = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;

    EmulatorAndWindows bench;
    if (!bench.Start())
        return 1;
    auto& mainWin = bench.mainWin();
    auto* button = mainWin.findChild<QPushButton*>(QStringLiteral("BMemoGate"));

    const auto quiet = Exchanges(app, mainWin, button, seconds);
    ExchangeFigures flooded;
    double floodRate = 0;
    {
        Flood flood(tovrel::kLocalUdpPort, "junk datagram from the converter's address", rate);
        flooded = Exchanges(app, mainWin, button, seconds);
        flood.Stop();
        floodRate = flood.Rate();
    }
    if (quiet.exchanges == 0 || flooded.exchanges == 0)
        return 1;
    std::printf("Tovrel, %d exchanges without flood, %d under %.0f junk datagrams/s to port 6869 "
                "(%.0f/s taken in by the link):\n",
                quiet.exchanges, flooded.exchanges, floodRate, flooded.announcedPerSecond);
    std::printf("  click -> datagram   median %7.3f ms  p99 %7.3f ms | flood %7.3f ms  p99 %7.3f ms | ratio %.2f\n",
                quiet.toSocket.median, quiet.toSocket.p99, flooded.toSocket.median, flooded.toSocket.p99,
                flooded.toSocket.median / quiet.toSocket.median);
    std::printf("  click -> verdict    median %7.1f ms  p99 %7.1f ms | flood %7.1f ms  p99 %7.1f ms | ratio %.3f\n",
                quiet.toVerdict.median, quiet.toVerdict.p99, flooded.toVerdict.median, flooded.toVerdict.p99,
                flooded.toVerdict.median / quiet.toVerdict.median);

    EmulatorUnderFlood(seconds, rate);
    return 0;
}
