// Times what Tovrel itself adds to a LAN exchange, over 200 single writes
// against the in-process emulator on loopback:
//   click -> datagram handed to the socket (the send event), and
//   echo taken off the socket -> ReplyLength set.
// The 5 ms pause after each datagram and the 500 ms evaluation timer are the
// exchange's own and are not part of either figure.
//
//   build/bench/lan_exchange_bench [exchanges]
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchSupport.h"

using namespace tovrel::bench;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int exchanges = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    EmulatorAndWindows bench;
    if (!bench.Start())
        return 1;
    auto& state = bench.state;
    auto& mainWin = bench.mainWin();
    auto* button = mainWin.findChild<QPushButton*>(QStringLiteral("BMemoGate"));

    Clock::time_point clicked, sent, replied;
    QObject::connect(&mainWin.NMUDP1(), &tovrel::UdpPort::DataSend, [&] { sent = Clock::now(); });
    // Connected after the main window's own handler, so this runs once the
    // datagram has been taken into the link state.
    QObject::connect(&mainWin.NMUDP1(), &tovrel::UdpPort::DataReceived, [&](int, const QString&, int) {
        if (state.ReplyLength != 0)
            replied = Clock::now();
    });

    std::vector<double> toSocket, toReplyLength;
    for (int i = 0; i < exchanges; ++i) {
        replied = {};
        clicked = Clock::now();
        button->click();
        if (!QTest::qWaitFor([&] { return replied != Clock::time_point{}; }, 5000)) {
            std::fprintf(stderr, "exchange %d got no echo\n", i);
            return 1;
        }
        toSocket.push_back(Micro(sent - clicked));
        toReplyLength.push_back(Micro(replied - mainWin.NMUDP1().ReceivedAt()));
    }
    Report("click -> datagram handed to the socket", toSocket, 40, 8);
    Report("echo taken in -> ReplyLength set", toReplyLength, 40, 8);
    return 0;
}
