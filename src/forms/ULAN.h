#pragma once
// The LAN dialog: the converter's IP address, its UDP port and its password.
// The address and the port are read afresh at every transmission; the
// password reaches the link state only through OK, checked character by
// character. Created once and hidden between showings, so its texts remain.

#include <QDialog>
#include <QString>

#include "link/LinkState.h"
#include "platform/Notifier.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tovrel::forms {

class Application;
class ClickEdit;
class TFmainWin;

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

public slots:
    void OKBtnClick();
    void EpassClick();

private:
    friend class Application;

    TLANportDlg(TFmainWin& mainWin, LinkState& state, Notifier& notifier);

    TFmainWin& m_mainWin;
    LinkState& m_state;
    Notifier& m_notifier;

    QGroupBox* m_GBconvIP = nullptr;
    QLabel* m_Laddr = nullptr;
    QLineEdit* m_Eaddr = nullptr;
    QLabel* m_Lport = nullptr;
    QLineEdit* m_Eport = nullptr;
    QLabel* m_Lpass = nullptr;
    ClickEdit* m_Epass = nullptr;
    QPushButton* m_OKBtn = nullptr;
    QPushButton* m_CancelBtn = nullptr;
};

}  // namespace tovrel::forms
