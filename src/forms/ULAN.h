#pragma once
// The LAN dialog: the converter's IP address, its UDP port and its password.
// The address and the port are read afresh at every transmission; the
// password reaches the link state only through OK, checked character by
// character. Created once and hidden between showings, so its texts remain.

#include <QDialog>
#include <QString>
#include <memory>

#include "link/LinkState.h"
#include "forms/Notifier.h"

namespace Ui {
class TLANportDlg;
}

namespace tovrel::forms {

class Application;

class TLANportDlg final : public QDialog {
    Q_OBJECT

public:
    ~TLANportDlg() override;

    QString AddressText() const;
    QString PortText() const;
    void SetAddressText(const QString& address);
    void SetPortText(const QString& port);

    // The summary of status panel 0: "IP-адрес:<address> порт:<port>".
    QString Summary() const;

    // Empties the password edit (after a password change the converter
    // confirmed).
    void ClearPassword();

signals:
    // OK has taken the password: the LAN channel is the one in use, panel 0
    // shows `summary`, and the password change is offered when a password
    // was given. Emitted before the dialog warns of a missing password.
    void LanChosen(const QString& summary, bool withPassword);

public slots:
    void OKBtnClick();
    void EpassClick();

private:
    friend class Application;

    TLANportDlg(QWidget* parent, LinkState& state, Notifier& notifier);

    LinkState& m_state;
    Notifier& m_notifier;
    std::unique_ptr<Ui::TLANportDlg> m_ui;
};

}  // namespace tovrel::forms
