/*
 * Estimates the width a window's title bar needs and makes the window's layout, or the window
 * itself when it has no layout, at least that wide.
 */
#include "forms/TitleRoom.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFont>
#include <QFontMetrics>
#include <QLayout>
#include <QSpacerItem>
#include <QWidget>

namespace tovrel::forms {

int TitleRoom(const QWidget& window)
{
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The icon and three buttons, each about two lines high and square.
    return metrics.horizontalAdvance(window.windowTitle()) + 4 * 2 * metrics.height();
}

void WidenForTitle(QWidget& window)
{
    const int room = TitleRoom(window);
    QLayout* layout = window.layout();
    if (layout == nullptr) {
        window.setMinimumWidth(room);
        return;
    }
    // The margins add to the contents' width, so they are taken off first: room 300 with margins
    // of 9 and 9 leaves 282.
    const QMargins margins = layout->contentsMargins();
    const int inner = room - margins.left() - margins.right();
    // A strut sets a box's least size across its direction, which is the width only for the
    // vertical directions, TopToBottom and BottomToTop.
    if (auto* box = qobject_cast<QBoxLayout*>(layout); box && box->direction() >= QBoxLayout::TopToBottom)
        box->addStrut(inner);
    else
        layout->addItem(new QSpacerItem(inner, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

}  // namespace tovrel::forms
