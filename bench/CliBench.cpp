// tovrelctl read of a fleet against one converter: the wall time of the
// program reading N emulated converters at once (each on its own loopback
// address) against its time for one. The emulated converters answer from
// a few threads, as real ones answer side by side (in the Windows build all
// on 127.0.0.1, each on its own port: Wine binds a UDP socket asked for
// 127.0.x.y to every address, so an emulator there answers from 127.0.0.1,
// and tovrelctl rightly takes that for a stranger). Binds UDP port 6869
// through the program: run it where nothing else uses the port (a private
// network namespace). Usage: cli_bench [converters=100] [runs=15] [threads=4]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "emulator/Emulator.h"

namespace {

using tovrel::emulator::Emulator;

double RunOnce(const QStringList& args, int expectedLines)
{
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(TOVRELCTL_PROGRAM), args);
    if (!p.waitForStarted(10000))
        return -1;
    QByteArray out;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] { out += p.readAllStandardOutput(); });
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    out += p.readAllStandardOutput();
    if (p.exitCode() != 0 || out.count('\n') != expectedLines) {
        std::fprintf(stderr, "run failed (exit %d):\n%s%s\n", p.exitCode(), out.constData(),
                     p.readAllStandardError().constData());
        return -1;
    }
    return ms;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Emulators living on a thread of their own.
struct EmulatorThread {
    QThread thread;
    QObject* context = nullptr;
    std::vector<std::unique_ptr<Emulator>> emulators;

    EmulatorThread()
    {
        context = new QObject;
        context->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, context, &QObject::deleteLater);
        thread.start();
    }
    ~EmulatorThread()
    {
        QMetaObject::invokeMethod(context, [this] { emulators.clear(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    quint16 Start(const QHostAddress& address)
    {
        quint16 port = 0;
        QMetaObject::invokeMethod(
            context,
            [&] {
                auto emu = std::make_unique<Emulator>();
                if (emu->StartUdp(address, 0))
                    port = emu->UdpPort();
                emulators.push_back(std::move(emu));
            },
            Qt::BlockingQueuedConnection);
        return port;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;

    std::vector<std::unique_ptr<EmulatorThread>> pool;
    for (int t = 0; t < threads; ++t)
        pool.push_back(std::make_unique<EmulatorThread>());
    QStringList fleet{"read", "--no-progress"};
    for (int k = 0; k < n; ++k) {
#ifdef CLI_BENCH_ONE_ADDRESS
        const QHostAddress address(QHostAddress::LocalHost);
#else
        const QHostAddress address(QStringLiteral("127.0.%1.%2").arg(1 + k / 250).arg(1 + k % 250));
#endif
        const quint16 port = pool[static_cast<std::size_t>(k % threads)]->Start(address);
        if (port == 0) {
            std::fprintf(stderr, "emulator %d did not start\n", k);
            return 1;
        }
        fleet << "--lan" << address.toString() + ":" + QString::number(port);
    }
    const QStringList one{"read", "--lan", fleet[3]};

    // The people's output, then the scripts' (--json costs more to write).
    for (const bool json : {false, true}) {
        QStringList oneArgs = one, fleetArgs = fleet;
        if (json) {
            oneArgs << "--json";
            fleetArgs << "--json";
        }
        std::vector<double> single, many;
        for (int r = 0; r < runs; ++r) {
            const double a = RunOnce(oneArgs, json ? 1 : 9);
            const double b = RunOnce(fleetArgs, json ? n : 9 * n);
            if (a < 0 || b < 0)
                return 1;
            single.push_back(a);
            many.push_back(b);
        }
        const double s = Median(single), m = Median(many);
        std::printf("tovrelctl read%s, median of %d runs (process start to exit), emulators on %d threads\n",
                    json ? " --json" : "", runs, threads);
        std::printf("  1 converter:    %8.1f ms (min %.1f)\n", s, *std::min_element(single.begin(), single.end()));
        std::printf("  %d converters: %8.1f ms (min %.1f)\n", n, m, *std::min_element(many.begin(), many.end()));
        std::printf("  ratio:          %8.2f (aim: at most 1.5; one at a time would take %d x 500 ms)\n", m / s, n);
    }
    return 0;
}
