/*
 * Backs the operator's boxes with Qt's modal dialogs over one parent widget. Each call blocks its
 * caller until the box closes, and a cancelled prompt or file choice comes back as nullopt.
 */
#include "forms/Notifier.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace tovrel {

void DialogNotifier::ShowMessage(const QString& text)
{
    QMessageBox::information(m_parent, QString::fromUtf8(kProgramTitle), text);
}

void DialogNotifier::ShowException(const QString& text)
{
    QMessageBox::critical(m_parent, QString::fromUtf8(kProgramTitle), text);
}

std::optional<QString> DialogNotifier::PromptText(const QString& title, const QString& prompt,
                                                  const QString& initial)
{
    // The flag separates Cancel from an empty answer: OK on an empty line returns an empty string,
    // not nullopt.
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, title, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> DialogNotifier::ChooseFile(FileAction action, const QString& title, const QString& folder,
                                                  const QString& filter)
{
    QFileDialog dialog(m_parent, title, folder, filter);
    dialog.setAcceptMode(action == FileAction::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // ExistingFile accepts only a file that is there; AnyFile lets the operator type a new name to
    // save to.
    dialog.setFileMode(action == FileAction::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // A name typed without a suffix gets the filter's ("*.json" -> "json")
    // before the dialog asks whether to replace a file of that name.
    const QRegularExpressionMatch suffix = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
    // Only the first pattern counts, and "*.*" matches nothing, so such a filter adds no suffix.
    if (suffix.hasMatch())
        dialog.setDefaultSuffix(suffix.captured(1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

}  // namespace tovrel
