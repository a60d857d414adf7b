// Start-up as main() runs it: the main window is shown and paints its first
// frame before the dialogs are created, which then follow in their order.
#include <QApplication>
#include <QDialog>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <gtest/gtest.h>

#include "forms/Application.h"
#include "forms/UNTPclk.h"
#include "link/LinkState.h"
#include "support/RecordingNotifier.h"

namespace tovrel::testing {
namespace {

using namespace std::chrono_literals;

QStringList DialogsOf(QWidget& window)
{
    QStringList names;
    for (QObject* child : window.children())
        if (auto* dialog = qobject_cast<QDialog*>(child))
            names << dialog->objectName();
    return names;
}

TEST(StartupOrder, TheMainWindowPaintsBeforeTheDialogsAreCreated)
{
    QApplication::setQuitOnLastWindowClosed(false);
    LinkState state;
    RecordingNotifier notifier;
    bool painted = false;
    QStringList dialogsWhenPainted{"not run"};
    forms::Application app(state, notifier, [&](forms::TFmainWin& main) {
        // Generous: the offscreen platform paints at once.
        painted = forms::ShowAndAwaitFirstFrame(main, 10s);
        dialogsWhenPainted = DialogsOf(main);
    });
    forms::TFmainWin& main = *app.windows().FmainWin;
    EXPECT_TRUE(painted);
    EXPECT_TRUE(dialogsWhenPainted.isEmpty()) << dialogsWhenPainted.join(' ').toStdString();
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(DialogsOf(main), (QStringList{"AboutBox", "COMportDlg", "LANportDlg"}));
    EXPECT_NE(app.windows().AboutBox, nullptr);
    EXPECT_NE(app.windows().COMportDlg, nullptr);
    EXPECT_NE(app.windows().LANportDlg, nullptr);
    main.hide();
}

TEST(StartupOrder, AWindowThatIsNeverPaintedHoldsStartUpOnlyForTheBound)
{
    // Updates off, so never painted: stands for a window the display does
    // not map.
    QWidget window;
    window.setUpdatesEnabled(false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(forms::ShowAndAwaitFirstFrame(window, 200ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 190ms);
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace tovrel::testing
