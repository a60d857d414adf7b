#pragma once
// The serial-port dialog: the port and its line settings. The ports are
// listed once per run, by the names that open them on this platform; the
// port box stays editable, so any device path can be typed, and a typed
// name is taken when Enter is pressed in the box or its list closes.
// Created once and hidden between showings, so its texts remain.
//
// The dialog owns the serial line; LinkState::PortHandle points at it while
// the port is open. Leaving the dialog in any way closes the port; the main
// window's open and close buttons reopen and close it through OpenPort and
// ClosePort. Its controls are described in UPort.ui; it tells the main
// window what happened through its signals.

#include <QDialog>
#include <QStringList>
#include <future>
#include <memory>

#include "link/LinkState.h"
#include "link/SerialPortLine.h"
#include "forms/Notifier.h"

namespace Ui {
class TCOMportDlg;
}

namespace tovrel::forms {

class Application;

class TCOMportDlg final : public QDialog {
    Q_OBJECT

public:
    ~TCOMportDlg() override;

    // The names of the serial ports present, as they are opened here:
    // device paths such as /dev/ttyUSB0 on Unix, COM3 on Windows.
    static QStringList SerialPortNames();

    // The port list is gathered off the start-up path, on a thread of its
    // own begun at creation; this waits for it and fills the port box. Runs
    // before the dialog is first shown; calling it again does nothing.
    void EnsurePortList();

    // The open button's steps: open the port named in the box if none is
    // open, read its settings into the boxes (a message when that fails),
    // and put the summary in the main window's panel 0 (SummaryChanged).
    void OpenPort();
    // The close button's step: close the port if one is open.
    void ClosePort();

    // "Не удалось открыть порт " and the name, and the system's reason on a
    // second line when there is one.
    static QString OpenFailureText(const QString& name, const QString& reason);

    SerialPortLine& Line() { return m_line; }

    // The dialog's client area is at least this wide.
    static constexpr int kMinimumClientWidth = 241;

signals:
    // Panel 0 is to show `summary`: the port and its settings.
    void SummaryChanged(const QString& summary);
    // OK has set the line up: the serial channel is the one in use, the
    // port buttons are enabled and the password change is withdrawn.
    void SerialChosen();

public slots:
    void CBPortSelect();
    void CBPortCloseUp();
    void OKBtnClick();
    void CancelBtnClick();
    void FormClose();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class Application;

    TCOMportDlg(QWidget* parent, LinkState& state, Notifier& notifier);
    void FormCreate();

    // Opens the port named in the box unless one is open (the line takes
    // PortTimeouts as it opens), reads its line settings into PortDcb (the
    // message when either fails) and shows them.
    void OpenAndShow();
    void ShowSettings(const LineSettings& dcb);
    QString Summary() const;

    LinkState& m_state;
    Notifier& m_notifier;
    std::unique_ptr<Ui::TCOMportDlg> m_ui;
    SerialPortLine m_line;
    std::future<QStringList> m_portScan;
    bool m_portListReady = false;
};

}  // namespace tovrel::forms
