// The application's file dialog: a name typed without a suffix gets the
// filter's, and a cancel is nullopt.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "forms/Notifier.h"

using namespace tovrel;

namespace {

// Runs `answer` on the file dialog once it is shown.
std::optional<QString> Choose(Notifier::FileAction action, const QString& folder,
                              const std::function<void(QFileDialog&)>& answer)
{
    DialogNotifier notifier;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                poll.stop();
                answer(*dialog);
            }
    });
    poll.start();
    return notifier.ChooseFile(action, QStringLiteral("Сохранить профиль"), folder, QStringLiteral("Профили (*.json)"));
}

}  // namespace

TEST(DialogNotifier, AFileDialogAddsTheFiltersSuffixOrCancels)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto saved = Choose(Notifier::FileAction::Save, dir.path(), [](QFileDialog& d) {
        d.selectFile(QStringLiteral("site"));
        QMetaObject::invokeMethod(&d, "accept");  // as the dialog's own button does
    });
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, dir.filePath(QStringLiteral("site.json")));

    const auto cancelled = Choose(Notifier::FileAction::Open, dir.path(), [](QFileDialog& d) { d.reject(); });
    EXPECT_FALSE(cancelled);
}
