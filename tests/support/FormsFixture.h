#pragma once
// The application's windows as main() builds them, over a LinkState and a
// RecordingNotifier, for tests that click through the real windows.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <array>
#include <optional>
#include <ostream>
#include <string>

#include "forms/Application.h"
#include "forms/UAbout.h"
#include "forms/ULAN.h"
#include "forms/UNTPclk.h"
#include "forms/UPort.h"
#include "link/LinkState.h"
#include "support/RecordingNotifier.h"

// Lets gtest print QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace tovrel::testing {

class FormsTest : public ::testing::Test {
protected:
    // Leaving a dialog while the main window is hidden must not end the
    // application's event loop under the tests' feet.
    FormsTest() { QApplication::setQuitOnLastWindowClosed(false); }

    LinkState state;
    RecordingNotifier notifier;
    forms::Application app{state, notifier};
    forms::TFmainWin& mainWin = *app.windows().FmainWin;
    forms::TLANportDlg& lanDlg = *app.windows().LANportDlg;
    forms::TCOMportDlg& comDlg = *app.windows().COMportDlg;
    forms::TAboutBox& aboutBox = *app.windows().AboutBox;

    // The control named `name` under `root`; fails the test when missing.
    template <class T>
    T* Find(QObject& root, const char* name)
    {
        T* found = root.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Panel 1 as the evaluation that `Timer1` is armed for leaves it, read
    // in the same turn of the event loop. Timer2 keeps its first countdown
    // when an evaluation re-arms it, so the idle text may fall due right
    // after a later evaluation: reading the panel only once Timer1 is seen
    // stopped could find "Ожидание" there instead of the verdict. With
    // Timer1 not armed, the panel as it stands.
    QString AwaitEvaluation(int waitMs)
    {
        auto* timer1 = mainWin.findChild<QTimer*>(QStringLiteral("Timer1"));
        if (timer1 == nullptr || !timer1->isActive())
            return mainWin.StatusText(1);
        std::optional<QString> verdict;
        // Connected after the window's own handler, so it runs right after it.
        const auto seen = QObject::connect(timer1, &QTimer::timeout, &mainWin,
                                           [&] { verdict = mainWin.StatusText(1); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return verdict.has_value(); }, waitMs));
        QObject::disconnect(seen);
        return verdict.value_or(mainWin.StatusText(1));
    }

    // Fills the four fields `prefix`1..`prefix`4 of the main window.
    void SetGroups(const char* prefix, std::array<const char*, 4> texts)
    {
        for (int i = 0; i < 4; ++i)
            Find<QLineEdit>(mainWin, (std::string(prefix) + std::to_string(i + 1)).c_str())->setText(texts[i]);
    }

    // Clicks the main window's button `button`.
    void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(mainWin, button), Qt::LeftButton); }

    // Chooses `item` and leaves the modal dialog it opens (reject, as
    // "Выход" does) as soon as the dialog runs its own event loop. Returns
    // that dialog, or nullptr when the item opened none.
    QDialog* TriggerAndLeave(QAction& item)
    {
        QDialog* shown = nullptr;
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(w);
                if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) {
                    shown = dialog;
                    dialog->reject();
                }
            }
        });
        closer.start();
        item.trigger();  // returns when the dialog's exec() has returned
        closer.stop();
        return shown;
    }
};

}  // namespace tovrel::testing
