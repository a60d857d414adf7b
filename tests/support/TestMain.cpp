// Shared main of every test binary: the windows run offscreen, and a
// QApplication exists for the whole run so that sockets, timers and widgets
// can be used from any test.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
