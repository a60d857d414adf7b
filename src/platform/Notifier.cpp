/*
 * Puts messages and questions to the user in Qt's modal dialogs, all parented to m_parent. A call
 * returns only after its dialog has closed, and a question that was cancelled comes back as
 * nullopt.
 */
#include "platform/Notifier.h"

#include <QApplication>
#include <QFileDialog>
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
    // Only `ok` tells Cancel from an empty entry: OK on an empty field gives an empty string, not
    // nullopt.
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> DialogNotifier::ChooseFile(FileAction action, const QString& title, const QString& folder,
                                                  const QString& filter)
{
    const QString path = action == FileAction::Open ? QFileDialog::getOpenFileName(m_parent, title, folder, filter)
                                                    : QFileDialog::getSaveFileName(m_parent, title, folder, filter);
    // Qt's file dialogs report a cancel as an empty path.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

}  // namespace tovrel
