// Linked into both programs the start-up benchmark compares (Tovrel and the
// bare window). When the first paint of a window has been handled - its
// widgets painted and the backing store flushed - it prints
//   first-frame NS WIDTHxHEIGHT
// (NS: CLOCK_MONOTONIC in nanoseconds, the clock the benchmark started the
// process by). It ends the process 300 ms later, once whatever start-up does
// after the first frame (Tovrel builds its dialogs then) is done, so that
// the peak memory the benchmark reads is that of the whole start.
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

class FirstFrameProbe final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()) {
            m_seen = true;
            const QSize size = static_cast<QWidget*>(watched)->window()->size();
            // Runs once the event being handled - the window's whole update,
            // flush included - has returned to the event loop.
            QMetaObject::invokeMethod(
                this,
                [size] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    std::printf("first-frame %lld %dx%d\n",
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, size.width(),
                                size.height());
                    std::fflush(stdout);
                    QTimer::singleShot(std::chrono::milliseconds(300), [] { std::_Exit(0); });
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_seen = false;
};

void InstallProbe()
{
    QCoreApplication::instance()->installEventFilter(new FirstFrameProbe(QCoreApplication::instance()));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
