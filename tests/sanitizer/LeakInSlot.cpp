// A leak made in a slot that Qt's event loop runs, in a window shown
// offscreen. The sanitizer build must report it: CTest expects
// LeakSanitizer's report to name this file. A suppression that matched Qt's
// own frames (they are in every such leak's stack) would hide it, and with it
// every leak in a handler of ours.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

namespace {

void* volatile g_last = nullptr;

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    QTimer::singleShot(0, &window, [] {
        // Every pointer to these is dropped: leaks, whatever copy of the
        // last one a dead stack frame may still hold.
        for (int i = 0; i < 16; ++i)
            g_last = std::malloc(77);
        g_last = nullptr;
    });
    QTimer::singleShot(20, &app, &QApplication::quit);
    return app.exec();
}
