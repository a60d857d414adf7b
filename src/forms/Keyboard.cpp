#include "forms/Keyboard.h"

#include <QAction>
#include <QKeySequence>
#include <QPushButton>

#include "forms/UNTPclk.h"

namespace tovrel::forms {

void SetUpKeyboard(TFmainWin& window)
{
    // Ctrl+Q ends the program from any of its windows that is not held
    // back by a modal dialog (the exchange log's too).
    if (auto* exit = window.findChild<QAction*>(QStringLiteral("Exit"))) {
        exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        exit->setShortcutContext(Qt::ApplicationShortcut);
    }

    // Enter in a field reaches no button.
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

}  // namespace tovrel::forms
