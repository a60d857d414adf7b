/*
 * Builds the list of catalogue folders, then tries each Qt catalogue in them in order and installs
 * the first match. A catalogue found nowhere is passed over, and the others are still tried.
 */
#include "platform/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tovrel {

QStringList TranslationFolders()
{
    QStringList folders;
    // Without an application object (a test asking early) only Qt's folder.
    if (QCoreApplication::instance() != nullptr)
        folders << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"));
    folders << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    return folders;
}

bool InstallQtTranslations(QCoreApplication& app)
{
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QStringList folders = TranslationFolders();
    bool base = false;
    for (const char* catalogue : {"qtbase", "qtserialport"}) {
        // Owned by `app`, because an installed translator must live as long as it is in use.
        auto* translator = new QTranslator(&app);
        bool loaded = false;
        for (const QString& folder : folders) {
            // Given a locale, load() also tries shorter names: qtbase_ru_RU, then qtbase_ru.
            if (translator->load(russian, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
                loaded = true;
                break;
            }
        }
        if (!loaded) {
            delete translator;
            continue;
        }
        QCoreApplication::installTranslator(translator);
        // Only qtbase decides the result; a missing qtserialport is not reported.
        if (QLatin1String(catalogue) == QLatin1String("qtbase"))
            base = true;
    }
    return base;
}

}  // namespace tovrel
