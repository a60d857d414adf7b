#include "forms/UPort.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QVBoxLayout>

#include "forms/Controls.h"
#include "forms/Guard.h"
#include "forms/UNTPclk.h"

namespace tovrel::forms {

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

    m_OKBtn = new QPushButton(QStringLiteral("Установить"), this);
    m_OKBtn->setObjectName(QStringLiteral("OKBtn"));
    m_OKBtn->setDefault(true);
    m_OKBtn->setEnabled(false);
    m_CancelBtn = new QPushButton(QStringLiteral("Выход"), this);
    m_CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    m_CancelBtn->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_OKBtn);
    buttons->addWidget(m_CancelBtn);
    column->addLayout(buttons);
    column->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(241);

    // A selection in the port box and the closing of its list run the same
    // steps. The dialog closes however it is left (Esc and the close box
    // reject it as "Выход" does); FormClose follows every closing.
    connect(m_CBPort, &QComboBox::activated, this, &TCOMportDlg::CBPortSelect);
    connect(m_CBPort, &DropDownBox::ClosedUp, this, &TCOMportDlg::CBPortCloseUp);
    connect(m_OKBtn, &QPushButton::clicked, this, &TCOMportDlg::OKBtnClick);
    connect(m_CancelBtn, &QPushButton::clicked, this, &TCOMportDlg::CancelBtnClick);
    connect(this, &QDialog::finished, this, &TCOMportDlg::FormClose);

    FormCreate();
}

TCOMportDlg::~TCOMportDlg() = default;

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

void TCOMportDlg::FormCreate()
{
    Guarded(m_notifier, [&] {
        m_CBPort->addItems(SerialPortNames());
        m_CBPort->setCurrentIndex(m_CBPort->count() > 0 ? 0 : -1);
        m_CBBaudRate->setCurrentIndex(10);  // 115200
        m_CBByteSize->setCurrentIndex(4);   // 8
        m_CBParity->setCurrentIndex(0);     // Нет
        m_CBStopBits->setCurrentIndex(0);   // 1
        m_state.PortHandle = nullptr;
    });
}

void TCOMportDlg::CBPortSelect()
{
    Guarded(m_notifier, [&] {});
}

void TCOMportDlg::CBPortCloseUp()
{
    Guarded(m_notifier, [&] {});
}

void TCOMportDlg::OKBtnClick()
{
    Guarded(m_notifier, [&] {});
}

void TCOMportDlg::CancelBtnClick()
{
    Guarded(m_notifier, [&] { reject(); });
}

void TCOMportDlg::FormClose()
{
    Guarded(m_notifier, [&] {});
}

}  // namespace tovrel::forms
