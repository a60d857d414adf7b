#include "forms/UPort.h"

#include <QAbstractItemView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QVBoxLayout>

#include "forms/Controls.h"
#include "forms/Guard.h"
#include "forms/UNTPclk.h"
#include "platform/IntConv.h"

namespace tovrel::forms {

namespace {

// The item a box's text stands for; -1 when the operator typed a text that
// is no item (Qt keeps the last current index while the text is edited).
int SelectedIndex(const QComboBox& box)
{
    return box.findText(box.currentText(), Qt::MatchExactly);
}

}  // namespace

TCOMportDlg::TCOMportDlg(TFmainWin& mainWin, LinkState& state, Notifier& notifier)
    : QDialog(&mainWin), m_mainWin(mainWin), m_state(state), m_notifier(notifier)
{
    setObjectName(QStringLiteral("COMportDlg"));
    setWindowTitle(QStringLiteral("Настройка COM-порта"));
    setModal(true);

    const auto label = [](const char* name, const QString& caption, QWidget* parent) {
        auto* l = new QLabel(caption, parent);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    const auto box = [](const char* name, const QStringList& items, QWidget* parent) {
        auto* b = new DropDownBox(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->addItems(items);
        return b;
    };

    auto* column = new QVBoxLayout(this);
    m_LPort = label("LPort", QStringLiteral("Порт"), this);
    QFont bold = m_LPort->font();
    bold.setBold(true);
    m_LPort->setFont(bold);
    m_CBPort = box("CBPort", {}, this);
    column->addWidget(m_LPort);
    column->addWidget(m_CBPort);

    m_GBPortSet = new QGroupBox(QStringLiteral("Основные параметры"), this);
    m_GBPortSet->setObjectName(QStringLiteral("GBPortSet"));
    auto* settings = new QVBoxLayout(m_GBPortSet);
    m_LBaudRate = label("LBaudRate", QStringLiteral("Скорость передачи"), m_GBPortSet);
    m_CBBaudRate = box("CBBaudRate",
                       {QStringLiteral("110"), QStringLiteral("300"), QStringLiteral("1200"), QStringLiteral("2400"),
                        QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("14400"),
                        QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
                        QStringLiteral("115200"), QStringLiteral("230400"), QStringLiteral("460800"),
                        QStringLiteral("921600"), QString()},
                       m_GBPortSet);
    m_LByteSize = label("LByteSize", QStringLiteral("Биты данных"), m_GBPortSet);
    m_CBByteSize = box("CBByteSize",
                       {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                        QStringLiteral("8")},
                       m_GBPortSet);
    m_LParity = label("LParity", QStringLiteral("Четность"), m_GBPortSet);
    m_CBParity = box("CBParity",
                     {QStringLiteral("Нет"), QStringLiteral("Нечет"), QStringLiteral("Чет"),
                      QStringLiteral("Маркер (1)"), QStringLiteral("Пробел (0)")},
                     m_GBPortSet);
    m_LStopBits = label("LStopBits", QStringLiteral("Стоповые биты"), m_GBPortSet);
    m_CBStopBits = box("CBStopBits", {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}, m_GBPortSet);
    for (QWidget* w : {static_cast<QWidget*>(m_LBaudRate), static_cast<QWidget*>(m_CBBaudRate),
                       static_cast<QWidget*>(m_LByteSize), static_cast<QWidget*>(m_CBByteSize),
                       static_cast<QWidget*>(m_LParity), static_cast<QWidget*>(m_CBParity),
                       static_cast<QWidget*>(m_LStopBits), static_cast<QWidget*>(m_CBStopBits)})
        settings->addWidget(w);
    column->addWidget(m_GBPortSet);
    column->addStretch(1);

    m_OKBtn = new QPushButton(QStringLiteral("&Установить"), this);
    m_OKBtn->setObjectName(QStringLiteral("OKBtn"));
    m_OKBtn->setDefault(true);
    m_OKBtn->setEnabled(false);
    m_CancelBtn = new QPushButton(QStringLiteral("&Выход"), this);
    m_CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    m_CancelBtn->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_OKBtn);
    buttons->addWidget(m_CancelBtn);
    column->addLayout(buttons);
    column->setSizeConstraint(QLayout::SetFixedSize);
    // A fixed-size layout sizes the dialog to its contents and overrides the
    // dialog's own minimum; the port box carries the width instead, so the
    // client area is at least 241 pixels wide and a long device path shows.
    const QMargins margins = column->contentsMargins();
    m_CBPort->setMinimumWidth(kMinimumClientWidth - margins.left() - margins.right());

    // A selection in the port box and the closing of its list run the same
    // steps. The dialog closes however it is left (Esc and the close box
    // reject it as "Выход" does); FormClose follows every closing.
    connect(m_CBPort, &QComboBox::activated, this, &TCOMportDlg::CBPortSelect);
    connect(m_CBPort, &DropDownBox::ClosedUp, this, &TCOMportDlg::CBPortCloseUp);
    connect(m_OKBtn, &QPushButton::clicked, this, &TCOMportDlg::OKBtnClick);
    connect(m_CancelBtn, &QPushButton::clicked, this, &TCOMportDlg::CancelBtnClick);
    connect(this, &QDialog::finished, this, &TCOMportDlg::FormClose);
    // Enter in the port box takes the typed name; it does not also press
    // the default button.
    m_CBPort->installEventFilter(this);
    m_CBPort->lineEdit()->installEventFilter(this);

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
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        names << info.portName();
#else
        names << info.systemLocation();
#endif
    }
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
        m_CBBaudRate->setCurrentIndex(10);  // 115200
        m_CBByteSize->setCurrentIndex(4);   // 8
        m_CBParity->setCurrentIndex(0);     // Нет
        m_CBStopBits->setCurrentIndex(0);   // 1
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
    const QString typed = m_CBPort->currentText();
    m_CBPort->addItems(names);
    m_CBPort->setCurrentIndex(m_CBPort->count() > 0 ? 0 : -1);
    if (!typed.isEmpty())
        m_CBPort->setEditText(typed);
}

void TCOMportDlg::showEvent(QShowEvent* event)
{
    EnsurePortList();
    QDialog::showEvent(event);
}

bool TCOMportDlg::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_CBPort || watched == m_CBPort->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_CBPort->view()->isVisible()) {
            CBPortSelect();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TCOMportDlg::OpenAndShow()
{
    EnsurePortList();
    const QString name = m_CBPort->currentText();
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
    select(*m_CBBaudRate, m_CBBaudRate->findText(QString::number(dcb.BaudRate), Qt::MatchExactly));
    select(*m_CBParity, dcb.Parity);
    select(*m_CBByteSize, int(dcb.ByteSize) - 4);
    select(*m_CBStopBits, dcb.StopBits);
}

QString TCOMportDlg::Summary() const
{
    // The port in use: while one is open, another name typed into the box
    // has changed nothing on the line, so the summary names the open one.
    const QString port = m_state.PortHandle != nullptr ? m_line.Name() : m_CBPort->currentText();
    return port + QLatin1Char(':') + m_CBBaudRate->currentText() + QLatin1Char('-') +
           m_CBByteSize->currentText() + QLatin1Char('-') + m_CBParity->currentText() + QLatin1Char('-') +
           m_CBStopBits->currentText();
}

void TCOMportDlg::CBPortSelect()
{
    Guarded(m_notifier, [&] {
        // While a port is open, another name opens nothing: the open port
        // stays the one in use and its settings are shown again.
        OpenAndShow();
        m_OKBtn->setEnabled(true);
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
        dcb.BaudRate = static_cast<std::uint32_t>(StrToInt(m_CBBaudRate->currentText().toStdString()));
        // Nothing selected (-1) gives 3, 0xFF and 0xFF, which the port refuses.
        dcb.ByteSize = static_cast<std::uint8_t>(SelectedIndex(*m_CBByteSize) + 4);
        dcb.Parity = static_cast<std::uint8_t>(SelectedIndex(*m_CBParity));
        dcb.StopBits = static_cast<std::uint8_t>(SelectedIndex(*m_CBStopBits));
        dcb.EofChar = 0xFF;
        if (m_state.PortHandle == nullptr || !m_line.ApplySettings(dcb))
            m_notifier.ShowMessage(QStringLiteral("Значения параметров недопустимые\nУстановка не произведена"));

        m_mainWin.SetStatusPanel(0, Summary());

        if (const auto timeouts = TimeoutsForRate(dcb.BaudRate))
            m_state.PortTimeouts = *timeouts;
        else
            m_notifier.ShowMessage(
                QStringLiteral("Ошибочное значение временного интервала.\n Установка не произведена"));
        if (m_state.PortHandle == nullptr || !m_line.ApplyTimeouts(m_state.PortTimeouts))
            m_notifier.ShowMessage(
                QStringLiteral("Значения временных параметров недопустимые\n Установка не произведена"));

        m_mainWin.SetChannelMark(Channel::Lan, false);
        m_mainWin.SetChannelMark(Channel::Serial, true);
        m_mainWin.SetPortButtonsEnabled(true);
        m_mainWin.OfferPasswordChange(false);
    });
}

void TCOMportDlg::CancelBtnClick()
{
    Guarded(m_notifier, [&] { reject(); });
}

void TCOMportDlg::FormClose()
{
    Guarded(m_notifier, [&] {
        m_OKBtn->setEnabled(false);
        ClosePort();
    });
}

void TCOMportDlg::OpenPort()
{
    OpenAndShow();
    m_mainWin.SetStatusPanel(0, Summary());
}

void TCOMportDlg::ClosePort()
{
    if (m_state.PortHandle != nullptr) {
        m_line.Close();
        m_state.PortHandle = nullptr;
    }
}

}  // namespace tovrel::forms
