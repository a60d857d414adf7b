#include "forms/ULAN.h"

#include <QGridLayout>
#include <QHostAddress>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "commands/Password.h"
#include "forms/Controls.h"
#include "forms/Guard.h"
#include "forms/UNTPclk.h"
#include "forms/UPort.h"
#include "platform/DottedQuad.h"

namespace tovrel::forms {

namespace {

const QString kInvalidCharacter =
    QStringLiteral("Ошибка: допустимы только цифровые,\n        буквенные и знаковые символы.");
const QString kReadOnlyWarning =
    QStringLiteral("\t\t\tВНИМАНИЕ!\n\nБез пароля будет доступна только операция чтения.");

}  // namespace

TLANportDlg::TLANportDlg(TFmainWin& mainWin, LinkState& state, Notifier& notifier)
    : QDialog(&mainWin), m_mainWin(mainWin), m_state(state), m_notifier(notifier)
{
    setObjectName(QStringLiteral("LANportDlg"));
    setWindowTitle(QStringLiteral("Настройка LAN-порта"));
    setModal(true);

    m_GBconvIP = new QGroupBox(QStringLiteral("Преобразователь Ривек-NTP"), this);
    m_GBconvIP->setObjectName(QStringLiteral("GBconvIP"));
    auto* grid = new QGridLayout(m_GBconvIP);

    m_Laddr = new QLabel(QStringLiteral("IP-адрес"), m_GBconvIP);
    m_Laddr->setObjectName(QStringLiteral("Laddr"));
    m_Eaddr = new QLineEdit(QStringLiteral("192.168.0.60"), m_GBconvIP);
    m_Eaddr->setObjectName(QStringLiteral("Eaddr"));
    m_Lport = new QLabel(QStringLiteral("порт"), m_GBconvIP);
    m_Lport->setObjectName(QStringLiteral("Lport"));
    m_Eport = new QLineEdit(QStringLiteral("80"), m_GBconvIP);
    m_Eport->setObjectName(QStringLiteral("Eport"));
    m_Lpass = new QLabel(QStringLiteral("Пароль"), m_GBconvIP);
    m_Lpass->setObjectName(QStringLiteral("Lpass"));
    m_Epass = new ClickEdit(m_GBconvIP);
    m_Epass->setObjectName(QStringLiteral("Epass"));
    MakePasswordEdit(*m_Epass, static_cast<int>(commands::PasswordMaxChars));
    m_Epass->setToolTip(QStringLiteral("Введите пароль"));

    grid->addWidget(m_Laddr, 0, 0);
    grid->addWidget(m_Eaddr, 1, 0);
    grid->addWidget(m_Lport, 0, 1);
    grid->addWidget(m_Eport, 1, 1);
    grid->addWidget(m_Lpass, 2, 0, 1, 2);
    grid->addWidget(m_Epass, 3, 0);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 1);

    m_OKBtn = new QPushButton(QStringLiteral("&Установить"), this);
    m_OKBtn->setObjectName(QStringLiteral("OKBtn"));
    m_OKBtn->setDefault(true);
    m_CancelBtn = new QPushButton(QStringLiteral("&Выход"), this);
    m_CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    m_CancelBtn->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_OKBtn);
    buttons->addWidget(m_CancelBtn);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_GBconvIP);
    column->addStretch(1);
    column->addLayout(buttons);
    column->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(241);

    // Esc and the close box reject the dialog as "Выход" does.
    connect(m_OKBtn, &QPushButton::clicked, this, &TLANportDlg::OKBtnClick);
    connect(m_CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_Epass, &ClickEdit::Clicked, this, &TLANportDlg::EpassClick);
}

TLANportDlg::~TLANportDlg() = default;

QString TLANportDlg::AddressText() const
{
    return m_Eaddr->text();
}

QString TLANportDlg::PortText() const
{
    return m_Eport->text();
}

void TLANportDlg::SetAddressText(const QString& address)
{
    m_Eaddr->setText(address);
}

void TLANportDlg::SetPortText(const QString& port)
{
    m_Eport->setText(port);
}

QString TLANportDlg::Summary() const
{
    // The address the requests go to: a dotted address in its decimal form
    // (the converter shows its own zero-padded, "192.168.000.060").
    QString address = m_Eaddr->text();
    if (const auto quad = ParseDottedQuad(address.toStdString()))
        address = QHostAddress(*quad).toString();
    return QStringLiteral("IP-адрес:") + address + QStringLiteral(" ") + QStringLiteral("порт:") + m_Eport->text();
}

void TLANportDlg::ClearPassword()
{
    m_Epass->clear();
}

void TLANportDlg::OKBtnClick()
{
    Guarded(m_notifier, [&] {
        // The edit's text is checked, not changed: pressing OK again with the
        // same text gives the same password. The old password is wiped before
        // the new one is written, so no character of it survives past the new
        // terminator.
        commands::CheckedPassword checked = commands::CheckPassword(m_Epass->text().toStdU32String());
        auto& password = m_state.LanPassword;
        std::fill(password.begin(), password.end(), '\0');
        const std::size_t length = std::min(checked.text.size(), password.size() - 1);
        std::copy_n(checked.text.begin(), length, password.begin());
        std::fill(checked.text.begin(), checked.text.end(), '\0');

        for (std::size_t i = 0; i < checked.replaced; ++i)
            m_notifier.ShowMessage(kInvalidCharacter);

        m_mainWin.SetStatusPanel(0, Summary());
        m_mainWin.SetChannelMark(Channel::Serial, false);
        m_mainWin.SetChannelMark(Channel::Lan, true);
        // The speed buttons go disabled, so a serial port left open would
        // stay locked with no way to close it here: it is closed. The
        // buttons keep their pressed states.
        m_mainWin.SetPortButtonsEnabled(false);
        m_mainWin.COMportDlg().ClosePort();

        if (length > 0) {
            m_mainWin.OfferPasswordChange(true);
            return;
        }
        m_mainWin.OfferPasswordChange(false);
        m_notifier.ShowMessage(kReadOnlyWarning);
    });
}

void TLANportDlg::EpassClick()
{
    Guarded(m_notifier, [&] { m_Epass->clear(); });
}

}  // namespace tovrel::forms
