#pragma once
// «Открыть профиль…» and «Сохранить профиль…» of the «Файл» menu: the eight
// fields of the main window to and from a profile file, in the format
// tovrelctl reads and writes (profile/Profile.h). Neither talks to the
// converter. Nothing is filled unless every value of the profile passes the
// fields' rules, and nothing is written unless every field does.

#include <QObject>
#include <QString>

namespace tovrel {
class Notifier;
}

class QAction;

namespace tovrel::forms {

class TFmainWin;

class ProfileActions final : public QObject {
    Q_OBJECT

public:
    // Puts the two items into the window's «Файл» menu, before «Выход».
    ProfileActions(TFmainWin& window, Notifier& notifier);

    QAction* OpenAction() const { return m_open; }
    QAction* SaveAction() const { return m_save; }

    // The folder the next file dialog starts in: the last one a profile was
    // opened from or saved to in this run.
    const QString& Folder() const { return m_folder; }

    // Fills the fields from the profile at `path`, as «Открыть профиль…»
    // does once a file is chosen: a refused profile is named in a message
    // and no field changes. Sends nothing.
    void Open(const QString& path);

public slots:
    void OpenProfileClick();
    void SaveProfileClick();

private:
    void Save(const QString& path);

    TFmainWin& m_window;
    Notifier& m_notifier;
    QAction* m_open = nullptr;
    QAction* m_save = nullptr;
    QString m_folder;
};

}  // namespace tovrel::forms
