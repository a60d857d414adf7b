#pragma once
// Two controls whose events Qt's own widgets do not signal.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>

namespace tovrel::forms {

// A single-line edit that signals a mouse press into it (after the edit has
// placed its cursor), for handlers that act on a click into the field.
class ClickEdit final : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        QLineEdit::mousePressEvent(event);
        if (event->button() == Qt::LeftButton)
            emit Clicked();
    }
};

// An editable drop-down box that signals when its list closes. Typing never
// adds an item and never completes the text from the list: what the operator
// typed is what the box holds.
//
// Qt closes the list before it puts the chosen item into the box, so the
// close is signalled once the event that closed it has been handled, when
// the box shows the selection; and a list closed by choosing an item (Qt
// then signals `activated`, with the item in the box) is not signalled
// again as closed. A list closed without a choice (Esc, a click elsewhere)
// signals ClosedUp with what the box shows.
class DropDownBox final : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownBox(QWidget* parent = nullptr) : QComboBox(parent)
    {
        setEditable(true);
        setInsertPolicy(QComboBox::NoInsert);
        setCompleter(nullptr);
        // Made before any other connection, so it runs before the handlers.
        connect(this, &QComboBox::activated, this, [this] { m_closeUpPending = false; });
    }

    // The preferred size becomes the least size, that of the minimum
    // contents length, so that no item is measured for it: Qt measures
    // every item for the preferred width, where a box of many short items
    // knows its widest already.
    void SizeByMinimumContentsLength() { m_sizeByMinimumLength = true; updateGeometry(); }

    QSize sizeHint() const override
    {
        return m_sizeByMinimumLength ? minimumSizeHint() : QComboBox::sizeHint();
    }

signals:
    void ClosedUp();

public:
    // Qt also calls this when the box is hidden or disabled with no list
    // open (a dialog being left, for one): only a list that was open and
    // has now closed counts as the operator's choice.
    void hidePopup() override
    {
        const bool wasOpen = view() != nullptr && view()->isVisible();
        QComboBox::hidePopup();
        if (wasOpen) {
            m_closeUpPending = true;
            QMetaObject::invokeMethod(this, &DropDownBox::FinishCloseUp, Qt::QueuedConnection);
        }
    }

private:
    void FinishCloseUp()
    {
        if (!m_closeUpPending)
            return;
        m_closeUpPending = false;
        emit ClosedUp();
    }

    bool m_sizeByMinimumLength = false;
    bool m_closeUpPending = false;
};

// The application's style, except that a password edit shows every
// character as '*' rather than the platform's mask character. A style sheet
// would do the same but puts a style-sheet style, with its rule matching on
// every paint and size query, under the widget.
class StarPasswordStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A password edit: every character shown as '*', at most `maxLength` of them.
inline void MakePasswordEdit(QLineEdit& edit, int maxLength)
{
    // One style for all password edits, over a copy of the application's
    // style (the proxy owns its base), freed with the application.
    static QPointer<QStyle> style;
    if (!style) {
        QStyle* base = QStyleFactory::create(QApplication::style()->name());
        style = new StarPasswordStyle(base);
        style->setParent(QApplication::instance());
    }
    edit.setStyle(style);
    edit.setEchoMode(QLineEdit::Password);
    edit.setMaxLength(maxLength);
}

}  // namespace tovrel::forms
