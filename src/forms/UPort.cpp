#include "forms/UPort.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSerialPortInfo>

#include "forms/Controls.h"
#include "forms/Guard.h"
#include "platform/IntConv.h"
#include "ui_UPort.h"

namespace tovrel::forms {

namespace {

// The item a box's text stands for; -1 when the operator typed a text that
// is no item (Qt keeps the last current index while the text is edited).
int SelectedIndex(const QComboBox& box)
{
    return box.findText(box.currentText(), Qt::MatchExactly);
}

}  // namespace

TCOMportDlg::TCOMportDlg(QWidget* parent, LinkState& state, Notifier& notifier)
    : QDialog(parent), m_state(state), m_notifier(notifier), m_ui(std::make_unique<Ui::TCOMportDlg>())
{
    m_ui->setupUi(this);
    // A fixed-size layout sizes the dialog to its contents and overrides the
    // dialog's own minimum; the port box carries the width instead, so the
    // client area is at least 241 pixels wide and a long device path shows.
    const QMargins margins = layout()->contentsMargins();
    m_ui->CBPort->setMinimumWidth(kMinimumClientWidth - margins.left() - margins.right());

    // A selection in the port box and the closing of its list run the same
    // steps. The dialog closes however it is left (Esc and the close box
    // reject it as "Выход" does); FormClose follows every closing.
    connect(m_ui->CBPort, &QComboBox::activated, this, &TCOMportDlg::CBPortSelect);
    connect(m_ui->CBPort, &DropDownBox::ClosedUp, this, &TCOMportDlg::CBPortCloseUp);
    connect(m_ui->OKBtn, &QPushButton::clicked, this, &TCOMportDlg::OKBtnClick);
    connect(m_ui->CancelBtn, &QPushButton::clicked, this, &TCOMportDlg::CancelBtnClick);
    connect(this, &QDialog::finished, this, &TCOMportDlg::FormClose);
    // Enter in the port box takes the typed name; it does not also press
    // the default button.
    m_ui->CBPort->installEventFilter(this);
    m_ui->CBPort->lineEdit()->installEventFilter(this);

    FormCreate();
}

TCOMportDlg::~TCOMportDlg()
{
    if (m_portScan.valid())
        m_portScan.wait();
    m_state.PortHandle = nullptr;
}

QStringList TCOMportDlg::SerialPortNames()
{
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << SerialPortLine::OpenName(info);
    return names;
}

QString TCOMportDlg::OpenFailureText(const QString& name, const QString& reason)
{
    QString text = QStringLiteral("Не удалось открыть порт ") + name;
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}

void TCOMportDlg::FormCreate()
{
    Guarded(m_notifier, [&] {
        // Listing the ports walks the system's device tree; it runs beside
        // the start-up and is joined before the dialog is first shown.
        m_portScan = std::async(std::launch::async, &TCOMportDlg::SerialPortNames);
        m_ui->CBBaudRate->setCurrentIndex(10);  // 115200
        m_ui->CBByteSize->setCurrentIndex(4);   // 8
        m_ui->CBParity->setCurrentIndex(0);     // Нет
        m_ui->CBStopBits->setCurrentIndex(0);   // 1
        m_state.PortHandle = nullptr;
    });
}

void TCOMportDlg::EnsurePortList()
{
    if (m_portListReady)
        return;
    m_portListReady = true;
    QStringList names;
    try {
        names = m_portScan.get();
    } catch (...) {
        // No list: the box stays empty and a name can still be typed.
    }
    const QString typed = m_ui->CBPort->currentText();
    m_ui->CBPort->addItems(names);
    m_ui->CBPort->setCurrentIndex(m_ui->CBPort->count() > 0 ? 0 : -1);
    if (!typed.isEmpty())
        m_ui->CBPort->setEditText(typed);
}

void TCOMportDlg::showEvent(QShowEvent* event)
{
    EnsurePortList();
    QDialog::showEvent(event);
}

bool TCOMportDlg::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_ui->CBPort || watched == m_ui->CBPort->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_ui->CBPort->view()->isVisible()) {
            CBPortSelect();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TCOMportDlg::OpenAndShow()
{
    EnsurePortList();
    const QString name = m_ui->CBPort->currentText();
    QString reason;
    if (m_state.PortHandle == nullptr) {
        if (m_line.Open(name)) {
            m_state.PortHandle = &m_line;
            // The time-outs are one record, PortTimeouts: OK may have set
            // them while no port was open, so the line takes them each time
            // it opens, and its quiet times agree with the wait's.
            m_line.ApplyTimeouts(m_state.PortTimeouts);
        } else {
            reason = m_line.ErrorText();
        }
    }
    const std::optional<LineSettings> current =
        m_state.PortHandle != nullptr ? m_line.ReadSettings() : std::nullopt;
    if (current)
        m_state.PortDcb = *current;
    else
        m_notifier.ShowMessage(OpenFailureText(name, reason));
    ShowSettings(m_state.PortDcb);
}

void TCOMportDlg::ShowSettings(const LineSettings& dcb)
{
    // A value that is no item of its list selects nothing and empties the box.
    const auto select = [](QComboBox& box, int index) {
        box.setCurrentIndex(index >= 0 && index < box.count() ? index : -1);
        if (box.currentIndex() < 0)
            box.setEditText(QString());
    };
    select(*m_ui->CBBaudRate, m_ui->CBBaudRate->findText(QString::number(dcb.BaudRate), Qt::MatchExactly));
    select(*m_ui->CBParity, dcb.Parity);
    select(*m_ui->CBByteSize, int(dcb.ByteSize) - 4);
    select(*m_ui->CBStopBits, dcb.StopBits);
}

QString TCOMportDlg::Summary() const
{
    // The port in use: while one is open, another name typed into the box
    // has changed nothing on the line, so the summary names the open one.
    const QString port = m_state.PortHandle != nullptr ? m_line.Name() : m_ui->CBPort->currentText();
    return port + QLatin1Char(':') + m_ui->CBBaudRate->currentText() + QLatin1Char('-') +
           m_ui->CBByteSize->currentText() + QLatin1Char('-') + m_ui->CBParity->currentText() + QLatin1Char('-') +
           m_ui->CBStopBits->currentText();
}

void TCOMportDlg::CBPortSelect()
{
    Guarded(m_notifier, [&] {
        // While a port is open, another name opens nothing: the open port
        // stays the one in use and its settings are shown again.
        OpenAndShow();
        m_ui->OKBtn->setEnabled(true);
    });
}

void TCOMportDlg::CBPortCloseUp()
{
    CBPortSelect();
}

void TCOMportDlg::OKBtnClick()
{
    Guarded(m_notifier, [&] {
        LineSettings& dcb = m_state.PortDcb;
        dcb.BaudRate = static_cast<std::uint32_t>(StrToInt(m_ui->CBBaudRate->currentText().toStdString()));
        // Nothing selected (-1) gives 3, 0xFF and 0xFF, which the port refuses.
        dcb.ByteSize = static_cast<std::uint8_t>(SelectedIndex(*m_ui->CBByteSize) + 4);
        dcb.Parity = static_cast<std::uint8_t>(SelectedIndex(*m_ui->CBParity));
        dcb.StopBits = static_cast<std::uint8_t>(SelectedIndex(*m_ui->CBStopBits));
        dcb.EofChar = 0xFF;
        if (m_state.PortHandle == nullptr || !m_line.ApplySettings(dcb))
            m_notifier.ShowMessage(QStringLiteral("Значения параметров недопустимые\nУстановка не произведена"));

        emit SummaryChanged(Summary());

        if (const auto timeouts = TimeoutsForRate(dcb.BaudRate))
            m_state.PortTimeouts = *timeouts;
        else
            m_notifier.ShowMessage(
                QStringLiteral("Ошибочное значение временного интервала.\n Установка не произведена"));
        if (m_state.PortHandle == nullptr || !m_line.ApplyTimeouts(m_state.PortTimeouts))
            m_notifier.ShowMessage(
                QStringLiteral("Значения временных параметров недопустимые\n Установка не произведена"));

        emit SerialChosen();
    });
}

void TCOMportDlg::CancelBtnClick()
{
    Guarded(m_notifier, [&] { reject(); });
}

void TCOMportDlg::FormClose()
{
    Guarded(m_notifier, [&] {
        m_ui->OKBtn->setEnabled(false);
        ClosePort();
    });
}

void TCOMportDlg::OpenPort()
{
    OpenAndShow();
    emit SummaryChanged(Summary());
}

void TCOMportDlg::ClosePort()
{
    if (m_state.PortHandle != nullptr) {
        m_line.Close();
        m_state.PortHandle = nullptr;
    }
}

}  // namespace tovrel::forms
