#pragma once
// Two controls whose events Qt's own widgets do not signal.

#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>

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
class DropDownBox final : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownBox(QWidget* parent = nullptr) : QComboBox(parent)
    {
        setEditable(true);
        setInsertPolicy(QComboBox::NoInsert);
        setCompleter(nullptr);
    }

signals:
    void ClosedUp();

public:
    void hidePopup() override
    {
        QComboBox::hidePopup();
        emit ClosedUp();
    }
};

// A password edit: every character shown as '*', at most `maxLength` of them.
inline void MakePasswordEdit(QLineEdit& edit, int maxLength)
{
    edit.setEchoMode(QLineEdit::Password);
    edit.setMaxLength(maxLength);
    edit.setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}

}  // namespace tovrel::forms
