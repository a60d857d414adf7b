#include "link/Pause.h"

#include <QEventLoop>
#include <QTimer>

namespace tovrel {

void WaitOutPause(std::chrono::milliseconds pause)
{
    // At least the pause: a timer may fire a little early (under Wine by
    // most of a millisecond), and then the rest is waited for.
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + pause;
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(until - now), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

}  // namespace tovrel
