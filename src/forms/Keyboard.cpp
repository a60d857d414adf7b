#include "forms/Keyboard.h"

#include <QAction>
#include <QKeySequence>
#include <QPushButton>
#include <QWidget>
#include <initializer_list>

#include "forms/UNTPclk.h"

namespace tovrel::forms {

namespace {

// Every focusable control of the main window, in the order Tab visits them.
constexpr std::initializer_list<const char*> kTabOrder = {
    "CBeeSave", "SBOpenPort", "SBClosePort",
    "Egate1", "Egate2", "Egate3", "Egate4", "BMemoGate",
    "Emask1", "Emask2", "Emask3", "Emask4", "BMemoMask",
    "Eclk1", "Eclk2", "Eclk3", "Eclk4", "BMemoClk",
    "Esvr1", "Esvr2", "Esvr3", "Esvr4", "BMemoSvr",
    "CBSecErr", "BMemoCor",
    "Esync", "BMemoSync",
    "Edcf", "BMemoDCF",
    "CBTzone", "BMemoTZ",
    "CBchgPass", "EnewPass", "EconfPass", "BchgPass",
    "BRdAll", "BWrAll", "BSetDef",
};

}  // namespace

void SetUpKeyboard(TFmainWin& window)
{
    // Ctrl+Q ends the program from any of its windows that is not held
    // back by a modal dialog (the exchange log's too).
    if (auto* exit = window.findChild<QAction*>(QStringLiteral("Exit"))) {
        exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        exit->setShortcutContext(Qt::ApplicationShortcut);
    }

    QWidget* before = nullptr;
    for (const char* name : kTabOrder) {
        auto* control = window.findChild<QWidget*>(QString::fromLatin1(name));
        if (control == nullptr)
            continue;
        if (before != nullptr)
            QWidget::setTabOrder(before, control);
        before = control;
    }

    // Enter in a field reaches no button.
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

}  // namespace tovrel::forms
