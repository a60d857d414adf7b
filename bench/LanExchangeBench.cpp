// Times what Tovrel itself adds to a LAN exchange, over 200 single writes
// against the in-process emulator on loopback:
//   click -> datagram handed to the socket (the send event), and
//   echo taken off the socket -> ReplyLength set.
// The 5 ms pause after each datagram and the 500 ms evaluation timer are the
// exchange's own and are not part of either figure.
//
//   build/bench/lan_exchange_bench [exchanges]
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "emulator/Emulator.h"
#include "forms/Application.h"
#include "forms/ULAN.h"
#include "forms/UNTPclk.h"
#include "platform/Notifier.h"

namespace {

using Clock = std::chrono::steady_clock;

class SilentNotifier final : public tovrel::Notifier {
public:
    void ShowMessage(const QString&) override {}
    void ShowException(const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    std::optional<QString> PromptText(const QString&, const QString&, const QString&) override { return {}; }
};

double Micro(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

void Report(const char* what, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, std::size_t(q * samples.size()))]; };
    std::printf("%-40s median %8.1f us   p99 %8.1f us   (n=%zu)\n", what, at(0.5), at(0.99), samples.size());
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int exchanges = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    tovrel::emulator::Emulator converter;
    QString error;
    if (!converter.StartUdp(QHostAddress::LocalHost, 0, &error)) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(error));
        return 1;
    }

    tovrel::LinkState state;
    SilentNotifier notifier;
    tovrel::forms::Application windows(state, notifier);
    auto& mainWin = *windows.windows().FmainWin;
    windows.windows().LANportDlg->SetAddressText(QStringLiteral("127.0.0.1"));
    windows.windows().LANportDlg->SetPortText(QString::number(converter.UdpPort()));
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
    Report("click -> datagram handed to the socket", toSocket);
    Report("echo taken in -> ReplyLength set", toReplyLength);
    return 0;
}
