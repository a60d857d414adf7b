#pragma once
// What the window benchmarks share: a notifier that shows no boxes, the
// figures of a sample, and the set-up of the in-process emulator on
// 127.0.0.1 with Tovrel's windows pointed at it.

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "emulator/Emulator.h"
#include "forms/Application.h"
#include "forms/ULAN.h"
#include "forms/UNTPclk.h"
#include "link/LinkState.h"
#include "forms/Notifier.h"

namespace tovrel::bench {

using Clock = std::chrono::steady_clock;

// Shows no box; an error that ended a handler goes to stderr, and so do
// message boxes when `printBoxes` is set.
class SilentNotifier final : public Notifier {
public:
    explicit SilentNotifier(bool printBoxes = false) : m_printBoxes(printBoxes) {}
    void ShowMessage(const QString& text) override
    {
        if (m_printBoxes)
            std::fprintf(stderr, "box: %s\n", qPrintable(text));
    }
    void ShowException(const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    std::optional<QString> PromptText(const QString&, const QString&, const QString&) override { return {}; }

private:
    bool m_printBoxes;
};

inline double Micro(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

inline double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    double median = 0, p99 = 0;
};

inline Figures Summary(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, std::size_t(q * samples.size()))]; };
    return {at(0.5), at(0.99)};
}

// One line: `what` left-aligned in `nameWidth` columns, then the median and
// p99 in microseconds, each `valueWidth` wide.
inline void Report(const char* what, std::vector<double> samples, int nameWidth, int valueWidth)
{
    const std::size_t n = samples.size();
    const Figures f = Summary(std::move(samples));
    std::printf("%-*s median %*.1f us   p99 %*.1f us   (n=%zu)\n", nameWidth, what, valueWidth, f.median, valueWidth,
                f.p99, n);
}

// The in-process emulator on 127.0.0.1 (a free port) and Tovrel's windows,
// the LAN dialog pointed at it.
class EmulatorAndWindows {
public:
    explicit EmulatorAndWindows(bool printBoxes = false) : notifier(printBoxes) {}

    // Starts the emulator and creates the windows; false, with the reason on
    // stderr, when the emulator cannot bind.
    bool Start()
    {
        QString error;
        if (!converter.StartUdp(QHostAddress::LocalHost, 0, &error)) {
            std::fprintf(stderr, "emulator: %s\n", qPrintable(error));
            return false;
        }
        m_windows.emplace(state, notifier);
        m_windows->windows().LANportDlg->SetAddressText(QStringLiteral("127.0.0.1"));
        m_windows->windows().LANportDlg->SetPortText(QString::number(converter.UdpPort()));
        return true;
    }

    forms::TFmainWin& mainWin() { return *m_windows->windows().FmainWin; }

    emulator::Emulator converter;
    LinkState state;
    SilentNotifier notifier;

private:
    std::optional<forms::Application> m_windows;
};

}  // namespace tovrel::bench
