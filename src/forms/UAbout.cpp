/*
 * Builds a modal dialog of fixed size, with a sunken panel of icon and texts above a centred OK
 * button. All the work is in the constructor; afterwards the one path through the code is the
 * button's click, which ends the exec() started from the main window's menu.
 */
#include "forms/UAbout.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "forms/Guard.h"
#include "forms/Icons.h"
#include "Version.h"

namespace tovrel::forms {

TAboutBox::TAboutBox(QWidget* parent, Notifier& notifier) : QDialog(parent), m_notifier(notifier)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе"));
    setModal(true);

    m_Panel1 = new QFrame(this);
    m_Panel1->setObjectName(QStringLiteral("Panel1"));
    m_Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_Panel1->setLineWidth(2);

    m_ProgramIcon = new QLabel(m_Panel1);
    m_ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    m_ProgramIcon->setFixedSize(33, 33);
    m_ProgramIcon->setScaledContents(true);
    // The 64-pixel picture is shrunk by the label to its fixed 33 x 33, because scaled contents
    // are on.
    m_ProgramIcon->setPixmap(ProgramPixmap(64));

    const auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, m_Panel1);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    m_ProductName = label("ProductName", QStringLiteral("Программа настройки Ривек-NTP"));
    QFont bold = m_ProductName->font();
    bold.setBold(true);
    m_ProductName->setFont(bold);
    m_Version = label("Version", QStringLiteral("Tovrel v" TOVREL_VERSION_SHORT));
    m_Copyright = label("Copyright", QStringLiteral("© Разработчики Tovrel"));
    m_Comments = label("Comments",
                       QStringLiteral("Свободная программа для настройки преобразователя Ривек-NTP. "
                                      "Распространяется по лицензии MIT «как есть», без каких-либо гарантий."));
    m_Comments->setWordWrap(true);

    auto* grid = new QGridLayout(m_Panel1);
    // The icon spans the rows of name and version; the two notices below span both columns. Row 4
    // is empty and takes any spare height, keeping the texts together at the top.
    grid->addWidget(m_ProgramIcon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(m_ProductName, 0, 1);
    grid->addWidget(m_Version, 1, 1);
    grid->addWidget(m_Copyright, 2, 0, 1, 2);
    grid->addWidget(m_Comments, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);

    m_OKButton = new QPushButton(QStringLiteral("&OK"), this);
    m_OKButton->setObjectName(QStringLiteral("OKButton"));
    m_OKButton->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_OKButton);
    buttons->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_Panel1);
    column->addLayout(buttons);
    // The dialog always takes its layout's preferred size and cannot be resized by hand. The
    // panel's minimum width therefore keeps the word-wrapped notice from making the box too
    // narrow.
    column->setSizeConstraint(QLayout::SetFixedSize);
    m_Panel1->setMinimumWidth(300);

    connect(m_OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::OKButtonClick()
{
    // accept() hides the dialog without deleting it, so the same object can be shown again.
    Guarded(m_notifier, [&] { accept(); });
}

}  // namespace tovrel::forms
