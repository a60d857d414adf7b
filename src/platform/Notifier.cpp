#include "platform/Notifier.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace tovrel {

void DialogNotifier::ShowMessage(const QString& text)
{
    QMessageBox::information(m_parent, QApplication::applicationDisplayName(), text);
}

void DialogNotifier::ShowException(const QString& text)
{
    QMessageBox::critical(m_parent, QApplication::applicationDisplayName(), text);
}

std::optional<QString> DialogNotifier::PromptText(const QString& title, const QString& prompt,
                                                  const QString& initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, title, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

}  // namespace tovrel
