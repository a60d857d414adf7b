#include "forms/Keyboard.h"

#include <QAction>
#include <QKeySequence>
#include <QPushButton>

#include "forms/UNTPclk.h"

namespace tovrel::forms {

void SetUpKeyboard(TFmainWin& window)
{
    if (auto* exit = window.findChild<QAction*>(QStringLiteral("Exit")))
        exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Enter in a field reaches no button.
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

}  // namespace tovrel::forms
