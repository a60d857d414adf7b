#pragma once
// The About box: the program's name, its version and our notices. Its
// controls are described in UAbout.ui.

#include <QDialog>
#include <memory>

#include "forms/Notifier.h"

namespace Ui {
class TAboutBox;
}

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
    std::unique_ptr<Ui::TAboutBox> m_ui;
};

}  // namespace tovrel::forms
