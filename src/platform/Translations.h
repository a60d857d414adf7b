#pragma once
// Qt's own texts in Russian: the file dialogs, the context menus of the
// fields, the standard buttons, Qt's error texts and its command-line
// messages. The window's own texts are Russian already and are not
// translated.

#include <QStringList>

class QCoreApplication;

namespace tovrel {

// Where the catalogues are looked for, first match wins: the folder
// "translations" beside the program (as a Windows installation ships
// them), then Qt's own translations folder.
QStringList TranslationFolders();

// Installs Qt's Russian catalogues (qtbase, qtserialport) into `app` for the
// rest of its life. Returns whether qtbase's was found; without it Qt's
// texts stay English and the program runs all the same.
bool InstallQtTranslations(QCoreApplication& app);

}  // namespace tovrel
