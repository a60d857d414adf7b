#include "forms/ULAN.h"

#include <QHostAddress>
#include <algorithm>

#include "commands/Password.h"
#include "forms/Controls.h"
#include "forms/Guard.h"
#include "platform/DottedQuad.h"
#include "ui_ULAN.h"

namespace tovrel::forms {

TLANportDlg::TLANportDlg(QWidget* parent, LinkState& state, Notifier& notifier)
    : QDialog(parent), m_state(state), m_notifier(notifier), m_ui(std::make_unique<Ui::TLANportDlg>())
{
    m_ui->setupUi(this);
    MakePasswordEdit(*m_ui->Epass, static_cast<int>(commands::PasswordMaxChars));

    // Esc and the close box reject the dialog as "Выход" does.
    connect(m_ui->OKBtn, &QPushButton::clicked, this, &TLANportDlg::OKBtnClick);
    connect(m_ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->Epass, &ClickEdit::Clicked, this, &TLANportDlg::EpassClick);
}

TLANportDlg::~TLANportDlg() = default;

QString TLANportDlg::AddressText() const
{
    return m_ui->Eaddr->text();
}

QString TLANportDlg::PortText() const
{
    return m_ui->Eport->text();
}

void TLANportDlg::SetAddressText(const QString& address)
{
    m_ui->Eaddr->setText(address);
}

void TLANportDlg::SetPortText(const QString& port)
{
    m_ui->Eport->setText(port);
}

QString TLANportDlg::Summary() const
{
    // The address the requests go to: a dotted address in its decimal form
    // (the converter shows its own zero-padded, "192.168.000.060").
    QString address = m_ui->Eaddr->text();
    if (const auto quad = ParseDottedQuad(address.toStdString()))
        address = QHostAddress(*quad).toString();
    return QStringLiteral("IP-адрес:") + address + QStringLiteral(" ") + QStringLiteral("порт:") + m_ui->Eport->text();
}

void TLANportDlg::ClearPassword()
{
    m_ui->Epass->clear();
}

void TLANportDlg::OKBtnClick()
{
    Guarded(m_notifier, [&] {
        // The edit's text is checked, not changed: pressing OK again with the
        // same text gives the same password. The old password is wiped before
        // the new one is written, so no character of it survives past the new
        // terminator.
        commands::CheckedPassword checked = commands::CheckPassword(m_ui->Epass->text().toStdU32String());
        auto& password = m_state.LanPassword;
        commands::Wipe(password);
        const std::size_t length = std::min(checked.text.size(), password.size() - 1);
        std::copy_n(checked.text.begin(), length, password.begin());
        commands::Wipe(checked.text);

        for (std::size_t i = 0; i < checked.replaced; ++i)
            m_notifier.ShowMessage(QString::fromUtf8(commands::text::InvalidPasswordChar));

        emit LanChosen(Summary(), length > 0);
        if (length == 0)
            m_notifier.ShowMessage(QString::fromUtf8(commands::text::ReadOnlyWithoutPassword));
    });
}

void TLANportDlg::EpassClick()
{
    Guarded(m_notifier, [&] { m_ui->Epass->clear(); });
}

}  // namespace tovrel::forms
