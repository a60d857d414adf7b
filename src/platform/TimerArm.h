#pragma once
// Arming a timer changes only what differs: the interval is set only when it
// is another one, and the timer is started only when it is stopped. So
// re-arming an armed timer keeps its countdown (QTimer::start() would
// restart it).

#include <QTimer>
#include <chrono>

namespace tovrel {

inline void ArmTimer(QTimer& timer, std::chrono::milliseconds interval)
{
    if (timer.intervalAsDuration() != interval)
        timer.setInterval(interval);
    if (!timer.isActive())
        timer.start();
}

}  // namespace tovrel
