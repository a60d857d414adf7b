/*
 * Moves the main window's parameter fields to and from a profile file. A menu click asks the
 * notifier for a path and hands it to Open or Save; both collect the values in a local Profile
 * first, so a refusal leaves the fields or the file as they were. Refusals come back from the
 * profile functions as data and are worded here, then shown through the notifier. The last folder
 * used is kept between the two actions.
 */
#include "forms/ProfileActions.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include "commands/Requests.h"
#include "commands/Values.h"
#include "forms/Guard.h"
#include "forms/UNTPclk.h"
#include "profile/Profile.h"

namespace tovrel::forms {

namespace {

// DialogNotifier also takes the default suffix from this pattern: a name typed as "site" is saved
// as "site.json".
const QString kFilter = QStringLiteral("Профили (*.json)");

QString Utf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// The window's words for a profile it does not take.
QString Refusal(const QString& path, const profile::ProfileProblem& p)
{
    using Kind = profile::ProfileProblem::Kind;
    // A kind without a case below would leave this empty, and the message would then give no
    // reason.
    QString why;
    switch (p.kind) {
    case Kind::Unreadable:
        why = p.detail.empty() ? QStringLiteral("файл не читается.")
                               : QStringLiteral("файл не читается (%1).").arg(Utf8(p.detail));
        break;
    case Kind::Directory:
        why = QStringLiteral("это папка, а не файл.");
        break;
    case Kind::Silent:
        why = QStringLiteral("за %1 мс из него не пришло ни байта (это канал, в который никто не пишет?).")
                  .arg(Utf8(p.value));
        break;
    case Kind::TooLarge:
        why = QStringLiteral("файл больше 64 КиБ.");
        break;
    case Kind::NotJson:
        why = QStringLiteral("это не JSON (%1).").arg(Utf8(p.detail));
        break;
    case Kind::NotObject:
        why = QStringLiteral("ожидается объект JSON.");
        break;
    case Kind::UnknownVersion:
        why = QStringLiteral("неизвестная версия профиля.");
        break;
    case Kind::Duplicate:
        why = QStringLiteral("«%1» указан дважды.").arg(Utf8(p.key));
        break;
    case Kind::HoldsPassword:
        why = QStringLiteral("профиль не должен содержать пароль («%1»).").arg(Utf8(p.key));
        break;
    case Kind::UnknownSetting:
        why = QStringLiteral("неизвестный параметр «%1».").arg(Utf8(p.key));
        break;
    case Kind::BadValue: {
        // The problem's index is a row of kParamWrites; at() throws std::out_of_range for an index
        // past its end.
        const auto& param = commands::kParamWrites.at(p.index);
        // A rule that comes with the problem replaces the whole sentence; otherwise the text names
        // the field and quotes the refused value.
        why = !p.rule.empty() ? Utf8(p.rule)
                              : QStringLiteral("Недопустимое значение в поле «%1»: %2.")
                                    .arg(QString::fromUtf8(commands::FieldName(param)), Utf8(p.value));
        break;
    }
    case Kind::Empty:
        why = QStringLiteral("в профиле нет ни одного параметра.");
        break;
    }
    // Both texts go into one arg() call, which fills the places in a single pass: a "%2" inside
    // the path stays as it is. Chained calls would replace it with the reason.
    return QStringLiteral("Профиль «%1» не открыт: %2\nПоля не изменены.")
        .arg(QDir::toNativeSeparators(path), why);
}

// The window's words for a path a profile is not written to.
QString NotWrittenText(const QString& path, profile::PathKind kind)
{
    using profile::PathKind;
    QString what;
    switch (kind) {
    case PathKind::Directory:
        what = QStringLiteral("это папка, а не обычный файл");
        break;
    case PathKind::Fifo:
        what = QStringLiteral("это именованный канал (FIFO), а не обычный файл");
        break;
    case PathKind::Socket:
        what = QStringLiteral("это сокет, а не обычный файл");
        break;
    case PathKind::Device:
        what = QStringLiteral("это устройство, а не обычный файл");
        break;
    // Kinds not listed above still get a sentence that is true of them, so the message always has
    // a reason.
    default:
        what = QStringLiteral("это не обычный файл");
        break;
    }
    return QStringLiteral("Профиль «%1» не сохранён: %2. Ничего не записано.")
        .arg(QDir::toNativeSeparators(path), what);
}

}  // namespace

// The window becomes the QObject parent and so deletes this object. The form must be built before
// this runs, because the menu and its exit item are looked up by object name.
ProfileActions::ProfileActions(TFmainWin& window, Notifier& notifier)
    : QObject(&window), m_window(window), m_notifier(notifier), m_folder(QDir::homePath())
{
    auto* file = window.findChild<QMenu*>(QStringLiteral("MMFile"));
    auto* exit = window.findChild<QAction*>(QStringLiteral("Exit"));
    m_open = new QAction(QStringLiteral("О&ткрыть профиль…"), file);
    m_open->setObjectName(QStringLiteral("OpenProfile"));
    m_open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_save = new QAction(QStringLiteral("&Сохранить профиль…"), file);
    m_save->setObjectName(QStringLiteral("SaveProfile"));
    m_save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // Each insertion goes directly before the exit item, so the order of the calls is the order in
    // the menu: open, save, separator, exit.
    file->insertAction(exit, m_open);
    file->insertAction(exit, m_save);
    file->insertSeparator(exit);
    connect(m_open, &QAction::triggered, this, &ProfileActions::OpenProfileClick);
    connect(m_save, &QAction::triggered, this, &ProfileActions::SaveProfileClick);
}

void ProfileActions::OpenProfileClick()
{
    // The choice and the work that follows run inside one guard, so an error thrown by either is
    // handled there. Open called directly has no guard of its own.
    Guarded(m_notifier, [&] {
        const auto path = m_notifier.ChooseFile(Notifier::FileAction::Open, QStringLiteral("Открыть профиль"),
                                                m_folder, kFilter);
        if (path)
            Open(*path);
    });
}

void ProfileActions::SaveProfileClick()
{
    Guarded(m_notifier, [&] {
        const auto path = m_notifier.ChooseFile(Notifier::FileAction::Save, QStringLiteral("Сохранить профиль"),
                                                m_folder, kFilter);
        if (path)
            Save(*path);
    });
}

void ProfileActions::Open(const QString& path)
{
    // Set before the file is read, so the next dialog starts in this folder even when the profile
    // is refused.
    m_folder = QFileInfo(path).absolutePath();
    profile::Profile loaded;
    // Reading fills the local profile, not the window, so a problem found halfway through the file
    // changes no field.
    if (auto problem = profile::ReadProfile(path, loaded)) {
        m_notifier.ShowMessage(Refusal(path, *problem));
        return;
    }
    // Every value has passed the fields' rules: only now is anything filled,
    // and only the fields the profile holds.
    for (const auto& [index, value] : loaded.settings)
        m_window.SetParamSource(index, value.source);
}

void ProfileActions::Save(const QString& path)
{
    m_folder = QFileInfo(path).absolutePath();
    // The fields as shown, each through its rules: a refused one is named
    // with its text (InvalidValue) and nothing is written.
    profile::Profile shown;
    // Every row is stored, so a saved profile holds all the parameters, while one being opened may
    // hold fewer. SoundSource leaves by an exception on a bad text, which skips the target check
    // and the write below.
    for (std::size_t i = 0; i < commands::kParamWrites.size(); ++i)
        shown.settings[i].source =
            commands::SoundSource(commands::kParamWrites[i], m_window.ParamSourceOf(i), commands::Reading::Platform);
    // Asked before SaveProfile so that a folder, FIFO, socket or device is named as such in the
    // message and is never written to.
    if (auto refusal = profile::RefuseProfileTarget(path)) {
        m_notifier.ShowMessage(NotWrittenText(path, refusal->kind));
        return;
    }
    if (auto e = profile::SaveProfile(path, shown))
        m_notifier.ShowMessage(QStringLiteral("Профиль «%1» не сохранён: %2")
                                   .arg(QDir::toNativeSeparators(path), Utf8(*e)));
}

}  // namespace tovrel::forms
