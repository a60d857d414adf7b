/*
 * Declares a dialog whose single slot closes it; Qt's parent links own the widgets, so the
 * pointers to them are plain.
 */
#pragma once
// The About box: the program's name, its version and our notices.

#include <QDialog>

#include "platform/Notifier.h"

class QFrame;
class QLabel;
class QPushButton;

namespace tovrel::forms {

class Application;

class TAboutBox final : public QDialog {
    Q_OBJECT

public:
    ~TAboutBox() override;

public slots:
    void OKButtonClick();

private:
    // The constructor is private, so creating the box is left to Application.
    friend class Application;

    TAboutBox(QWidget* parent, Notifier& notifier);

    Notifier& m_notifier;

    QFrame* m_Panel1 = nullptr;
    QLabel* m_ProgramIcon = nullptr;
    QLabel* m_ProductName = nullptr;
    QLabel* m_Version = nullptr;
    QLabel* m_Copyright = nullptr;
    QLabel* m_Comments = nullptr;
    QPushButton* m_OKButton = nullptr;
};

}  // namespace tovrel::forms
