// Times the whole-converter commands, against the in-process emulator:
//   LAN read-all, click -> every field filled: the whole span, and the parts
//     that are Tovrel's own work: the click handler without its 5 ms pause
//     after the datagram, and the evaluation run with the decode into the
//     eight fields. The 500 ms evaluation timer is the exchange's own.
//   Serial write-all through a line whose far end answers at once (the
//     emulator's serial parser and model, no airtime): the click handler,
//     and what it takes beyond its seven 5 ms pauses.
//   The same write-all over QSerialPort on the emulator's pseudo-terminal,
//     which paces the echoes at 115200 baud.
//
//   build/bench/whole_converter_bench [exchanges]
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "emulator/PtyFrontEnd.h"
#include "link/SerialPortLine.h"
#include "forms/EmulatedSerialLine.h"

using namespace tovrel::bench;

namespace {

// Notes when a timer's event is about to be handled.
class TimerStart final : public QObject {
public:
    Clock::time_point at;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            at = Clock::now();
        return false;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int exchanges = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;

    EmulatorAndWindows bench(/*printBoxes=*/true);
    if (!bench.Start())
        return 1;
    auto& converter = bench.converter;
    auto& state = bench.state;
    auto& mainWin = bench.mainWin();
    for (int i = 1; i <= 4; ++i)
        mainWin.findChild<QLineEdit*>(QStringLiteral("Eclk%1").arg(i))->setText(i == 1 ? "127" : i == 4 ? "1" : "0");

    auto* timer1 = mainWin.findChild<QTimer*>(QStringLiteral("Timer1"));
    TimerStart evaluationStart;
    timer1->installEventFilter(&evaluationStart);
    Clock::time_point filled;
    // Connected after the window's own handler: runs once the fields are filled.
    QObject::connect(timer1, &QTimer::timeout, [&] { filled = Clock::now(); });

    // LAN read-all.
    auto* readAll = mainWin.findChild<QPushButton*>(QStringLiteral("BRdAll"));
    auto* gate1 = mainWin.findChild<QLineEdit*>(QStringLiteral("Egate1"));
    const auto pause = std::chrono::milliseconds(state.InterFramePause);
    std::vector<double> whole, handler, evaluation;
    for (int i = 0; i < exchanges; ++i) {
        gate1->setText(QStringLiteral("1"));
        filled = {};
        const auto clicked = Clock::now();
        readAll->click();
        const auto returned = Clock::now();
        // A plain event loop, as the application runs (QTest::qWaitFor sleeps
        // in 10 ms steps between its passes).
        QEventLoop loop;
        const auto done = QObject::connect(timer1, &QTimer::timeout, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(done);
        if (filled == Clock::time_point{} || gate1->text() != "192") {
            std::fprintf(stderr, "read-all %d did not fill the window\n", i);
            return 1;
        }
        whole.push_back(Micro(filled - clicked));
        handler.push_back(Micro(returned - clicked - pause));
        evaluation.push_back(Micro(filled - evaluationStart.at));
        QTest::qWait(20);
    }
    Report("LAN read-all: click -> every field filled", whole, 52, 9);
    Report("  click handler, without the 5 ms pause", handler, 52, 9);
    Report("  evaluation run with the decode", evaluation, 52, 9);

    // Serial write-all.
    tovrel::test::EmulatedSerialLine line;
    mainWin.SetChannelMark(tovrel::Channel::Lan, false);
    mainWin.SetChannelMark(tovrel::Channel::Serial, true);
    state.PortHandle = &line;
    auto* writeAll = mainWin.findChild<QPushButton*>(QStringLiteral("BWrAll"));
    std::vector<double> writeAllHandler, beyondPauses, gapBeyondPause;
    for (int i = 0; i < exchanges; ++i) {
        line.writes.clear();
        const auto clicked = Clock::now();
        writeAll->click();
        const auto returned = Clock::now();
        if (line.writes.size() != 8) {
            std::fprintf(stderr, "write-all %d sent %zu frames\n", i, line.writes.size());
            return 1;
        }
        writeAllHandler.push_back(Micro(returned - clicked));
        beyondPauses.push_back(Micro(returned - clicked - 7 * pause));
        gapBeyondPause.push_back(Micro((line.writes[7].at - line.writes[0].at) / 7 - pause));
        if (!QTest::qWaitFor([&] { return !timer1->isActive(); }, 5000))
            return 1;
    }
    Report("serial write-all: click handler (8 frames, 7 pauses)", writeAllHandler, 52, 9);
    Report("  beyond the seven 5 ms pauses", beyondPauses, 52, 9);
    Report("  frame to frame, beyond the 5 ms pause", gapBeyondPause, 52, 9);

    // Serial write-all over a real line: QSerialPort on the emulator's
    // pseudo-terminal, which paces its replies at 115200 baud (its default,
    // set here explicitly: 10 bits a byte, so each 13-byte echo is on the line
    // for about 1.1 ms); the handler returns once all eight echoes are in.
    QString error;
    converter.SetLinePacing({.baud = 115200});
    if (tovrel::emulator::PtySupported() && converter.StartPty({}, &error)) {
        tovrel::SerialPortLine pty;
        if (!pty.Open(converter.PtyPath())) {
            std::fprintf(stderr, "pty: %s\n", qPrintable(pty.ErrorText()));
            return 1;
        }
        state.PortHandle = &pty;
        std::vector<double> ptyHandler, ptyBeyond;
        for (int i = 0; i < exchanges; ++i) {
            const auto clicked = Clock::now();
            writeAll->click();
            const auto returned = Clock::now();
            ptyHandler.push_back(Micro(returned - clicked));
            ptyBeyond.push_back(Micro(returned - clicked - 7 * pause));
            if (!QTest::qWaitFor([&] { return !timer1->isActive(); }, 5000))
                return 1;
            if (mainWin.StatusText(1) != QStringLiteral("Успешная передача: передано 104 байт")) {
                std::fprintf(stderr, "write-all over the pty: %s\n", qPrintable(mainWin.StatusText(1)));
                return 1;
            }
        }
        Report("serial write-all, pty paced at 115200: click handler", ptyHandler, 52, 9);
        Report("  beyond the seven 5 ms pauses", ptyBeyond, 52, 9);
        state.PortHandle = nullptr;
    }
    state.PortHandle = nullptr;
    return 0;
}
