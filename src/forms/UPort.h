#pragma once
// The serial-port dialog: the port and its line settings. The ports are
// listed once, when the dialog is created, by the names that open them on
// this platform; the port box stays editable, so any device path can be
// typed. Created once and hidden between showings, so its texts remain.

#include <QDialog>
#include <QStringList>

#include "link/LinkState.h"
#include "platform/Notifier.h"

class QGroupBox;
class QLabel;
class QPushButton;

namespace tovrel::forms {

class Application;
class DropDownBox;
class TFmainWin;

class TCOMportDlg final : public QDialog {
    Q_OBJECT

public:
    ~TCOMportDlg() override;

    // The names of the serial ports present, as they are opened here:
    // device paths such as /dev/ttyUSB0 on Unix, COM3 on Windows.
    static QStringList SerialPortNames();

public slots:
    void CBPortSelect();
    void CBPortCloseUp();
    void OKBtnClick();
    void CancelBtnClick();
    void FormClose();

private:
    friend class Application;

    TCOMportDlg(TFmainWin& mainWin, LinkState& state, Notifier& notifier);
    void FormCreate();

    TFmainWin& m_mainWin;
    LinkState& m_state;
    Notifier& m_notifier;

    QLabel* m_LPort = nullptr;
    DropDownBox* m_CBPort = nullptr;
    QGroupBox* m_GBPortSet = nullptr;
    QLabel* m_LBaudRate = nullptr;
    DropDownBox* m_CBBaudRate = nullptr;
    QLabel* m_LByteSize = nullptr;
    DropDownBox* m_CBByteSize = nullptr;
    QLabel* m_LParity = nullptr;
    DropDownBox* m_CBParity = nullptr;
    QLabel* m_LStopBits = nullptr;
    DropDownBox* m_CBStopBits = nullptr;
    QPushButton* m_OKBtn = nullptr;
    QPushButton* m_CancelBtn = nullptr;
};

}  // namespace tovrel::forms
