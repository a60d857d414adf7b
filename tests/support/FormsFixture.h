#pragma once
// The application's windows as main() builds them, over a LinkState and a
// RecordingNotifier, for tests that click through the real windows.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QString>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <ostream>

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
