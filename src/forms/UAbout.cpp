/*
 * Fills the About box from its form, the 64-pixel program icon and the compiled-in version, and
 * closes it through the guarded OK handler.
 */
#include "forms/UAbout.h"

#include "forms/Guard.h"
#include "forms/Icons.h"
#include "ui_UAbout.h"
#include "Version.h"

namespace tovrel::forms {

TAboutBox::TAboutBox(QWidget* parent, Notifier& notifier)
    : QDialog(parent), m_notifier(notifier), m_ui(std::make_unique<Ui::TAboutBox>())
{
    m_ui->setupUi(this);
    m_ui->ProgramIcon->setPixmap(ProgramPixmap(64));
    m_ui->Version->setText(QStringLiteral("Tovrel v" TOVREL_VERSION_SHORT));

    connect(m_ui->OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

// Defined here, where Ui::TAboutBox is complete, as unique_ptr needs to delete it.
TAboutBox::~TAboutBox() = default;

void TAboutBox::OKButtonClick()
{
    Guarded(m_notifier, [&] { accept(); });
}

}  // namespace tovrel::forms
