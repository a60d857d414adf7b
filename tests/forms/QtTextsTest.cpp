// What Qt draws for the window, in Russian: the profile dialogs, a field's
// context menu, the message boxes' button, Qt's own error texts - with
// Qt's catalogues loaded as the program loads them. And what a screen
// reader announces for the main window's fields and picture buttons,
// through Qt's accessibility interface.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <memory>

#include "forms/Notifier.h"
#include "platform/Translations.h"
#include "support/FormsFixture.h"

namespace tovrel::testing {
namespace {

class FormsQtTexts : public FormsTest {
protected:
    static void SetUpTestSuite()
    {
        // Once for the binary, as main() does once for the program.
        static const bool prepared = [] {
            forms::PrepareApplication(*QCoreApplication::instance());
            return true;
        }();
        ASSERT_TRUE(prepared);
        ASSERT_FALSE(QCoreApplication::translate("QFileDialog", "Look in:") == QStringLiteral("Look in:"))
            << "Qt's qtbase_ru.qm is in none of: " << TranslationFolders().join(QStringLiteral(", ")).toStdString();
    }

    // Runs `inspect` on the modal dialog `open` opens, then closes it.
    template <class Dialog>
    void WhileOpen(const std::function<void()>& open, const std::function<void(Dialog&)>& inspect)
    {
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            poll.stop();
            seen = true;
            inspect(*dialog);
            dialog->reject();
        });
        poll.start(20);
        open();
        EXPECT_TRUE(seen);
    }
};

QStringList Texts(const QList<QPushButton*>& buttons)
{
    QStringList texts;
    for (const QPushButton* b : buttons)
        if (b->isVisible())
            texts << b->text();
    texts.sort();
    return texts;
}

TEST_F(FormsQtTexts, TheProfileDialogsSpeakRussian)
{
    struct Case {
        Notifier::FileAction action;
        const char* title;
        QStringList buttons;
    };
    const Case cases[] = {
        {Notifier::FileAction::Open, "Открыть профиль", {"&Открыть", "Отмена"}},
        {Notifier::FileAction::Save, "Сохранить профиль", {"&Сохранить", "Отмена"}},
    };
    QTemporaryDir dir;
    DialogNotifier dialogs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        WhileOpen<QFileDialog>(
            [&] {
                dialogs.ChooseFile(c.action, QString::fromUtf8(c.title), dir.path(), QStringLiteral("Профили (*.json)"));
            },
            [&](QFileDialog& d) {
                EXPECT_EQ(d.windowTitle(), QString::fromUtf8(c.title));
                const std::pair<const char*, const char*> labels[] = {
                    {"lookInLabel", "Перейти к:"}, {"fileNameLabel", "&Имя файла:"}, {"fileTypeLabel", "Типы файлов:"}};
                for (const auto& [name, text] : labels) {
                    auto* label = d.findChild<QLabel*>(QString::fromLatin1(name));
                    ASSERT_NE(label, nullptr) << name;
                    EXPECT_EQ(label->text(), QString::fromUtf8(text)) << name;
                }
                auto* box = d.findChild<QDialogButtonBox*>();
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(Texts(box->findChildren<QPushButton*>()), c.buttons);
            });
    }
}

TEST_F(FormsQtTexts, AFieldsContextMenuSpeaksRussian)
{
    // The menu a right click in a field opens, for an edit and for the
    // edit of a box.
    for (QLineEdit* edit : {Find<QLineEdit>(mainWin, "Esync"), Find<QComboBox>(mainWin, "CBTzone")->lineEdit()}) {
        ASSERT_NE(edit, nullptr);
        std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
        QStringList items;
        for (const QAction* a : menu->actions())
            if (!a->isSeparator())
                items << a->text().section(QLatin1Char('\t'), 0, 0);
        EXPECT_EQ(items, (QStringList{"&Отменить действие", "&Повторить действие", "&Вырезать", "&Копировать",
                                      "В&ставить", "Удалить", "Выделить всё"}));
    }
}

TEST_F(FormsQtTexts, QtsOwnErrorTextsAreRussian)
{
    // A file that cannot be opened: the reason an operator reads in a
    // profile's or a log's message.
    QFile missing(QDir(QDir::tempPath()).filePath(QStringLiteral("tovrel-no-such-folder/none.json")));
    EXPECT_FALSE(missing.open(QIODevice::ReadOnly));
    EXPECT_FALSE(missing.errorString().contains(QStringLiteral("No such file"))) << missing.errorString().toStdString();
    // The standard button of a message box.
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(kProgramTitle), QStringLiteral("x"), QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
}

TEST_F(FormsQtTexts, AScreenReaderNamesEveryFieldAsTheValueMessagesDo)
{
    struct Case {
        const char* control;
        const char* name;
    };
    const Case cases[] = {
        {"Egate1", "IP-адрес шлюза, группа 1"},
        {"Egate2", "IP-адрес шлюза, группа 2"},
        {"Egate3", "IP-адрес шлюза, группа 3"},
        {"Egate4", "IP-адрес шлюза, группа 4"},
        {"Emask1", "Маска подсети, группа 1"},
        {"Emask2", "Маска подсети, группа 2"},
        {"Emask3", "Маска подсети, группа 3"},
        {"Emask4", "Маска подсети, группа 4"},
        {"Eclk1", "IP-адрес преобразователя, группа 1"},
        {"Eclk2", "IP-адрес преобразователя, группа 2"},
        {"Eclk3", "IP-адрес преобразователя, группа 3"},
        {"Eclk4", "IP-адрес преобразователя, группа 4"},
        {"Esvr1", "IP-адрес NTP-сервера, группа 1"},
        {"Esvr2", "IP-адрес NTP-сервера, группа 2"},
        {"Esvr3", "IP-адрес NTP-сервера, группа 3"},
        {"Esvr4", "IP-адрес NTP-сервера, группа 4"},
        {"CBSecErr", "Погрешность секунды, мкс"},
        {"Esync", "Период синхронизации, с"},
        {"Edcf", "Таймаут DCF-сигнала, с"},
        {"CBTzone", "Часовой пояс, ч"},
        {"SBOpenPort", "Открыть COM-порт"},
        {"SBClosePort", "Закрыть COM-порт"},
    };
    mainWin.show();
    for (const Case& c : cases) {
        auto* control = Find<QWidget>(mainWin, c.control);
        ASSERT_NE(control, nullptr);
        // What takes the focus is what is announced: an editable box's edit.
        if (auto* box = qobject_cast<QComboBox*>(control); box && box->lineEdit())
            control = box->lineEdit();
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(reader, nullptr) << c.control;
        EXPECT_EQ(reader->text(QAccessible::Name), QString::fromUtf8(c.name)) << c.control;
    }
    // A refused value names its field the same way (and nothing leaves).
    lanDlg.SetAddressText(QStringLiteral("127.0.0.1"));
    Find<QLineEdit>(mainWin, "Emask3")->setText(QStringLiteral("300"));
    Find<QPushButton>(mainWin, "BMemoMask")->click();
    const QStringList boxes = notifier.Messages() + notifier.Exceptions();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front().contains(QStringLiteral("«Маска подсети, группа 3»"))) << boxes.front().toStdString();
}

}  // namespace
}  // namespace tovrel::testing
