#pragma once
// Everything an operator is shown in a box goes through one Notifier: modal
// message boxes and the input prompt in the application, a recorder in tests.
// A modal box keeps the event loop running, so a timer tick or a datagram can
// be handled while it is open.

#include <QString>
#include <optional>

class QWidget;

namespace tovrel {

// The program's title: the main window's caption, and the caption of every
// message box and of the exception display. Window titles are exactly their
// own texts: the application sets no display name, which some window
// systems would append to every title.
inline constexpr char kProgramTitle[] = "Программа настройки Ривек-NTP";

class Notifier {
public:
    virtual ~Notifier() = default;

    // A message box with one OK button.
    virtual void ShowMessage(const QString& text) = 0;

    // The application's exception display: the text of an error that ended a handler.
    virtual void ShowException(const QString& text) = 0;

    // An input dialog; nullopt when the operator cancels.
    virtual std::optional<QString> PromptText(const QString& title, const QString& prompt,
                                              const QString& initial) = 0;

    // A file dialog that picks a file to open or to save to, starting in
    // `folder`, with a name filter such as "Профили (*.json)"; nullopt when
    // the operator cancels. A notifier that shows no dialogs cancels.
    enum class FileAction { Open, Save };
    virtual std::optional<QString> ChooseFile(FileAction /*action*/, const QString& /*title*/,
                                              const QString& /*folder*/, const QString& /*filter*/)
    {
        return std::nullopt;
    }
};

// The application's notifier: modal QMessageBox / QInputDialog over `parent`.
class DialogNotifier final : public Notifier {
public:
    explicit DialogNotifier(QWidget* parent = nullptr) : m_parent(parent) {}
    void SetParent(QWidget* parent) { m_parent = parent; }

    void ShowMessage(const QString& text) override;
    void ShowException(const QString& text) override;
    std::optional<QString> PromptText(const QString& title, const QString& prompt,
                                      const QString& initial) override;
    std::optional<QString> ChooseFile(FileAction action, const QString& title, const QString& folder,
                                      const QString& filter) override;

private:
    QWidget* m_parent = nullptr;
};

}  // namespace tovrel
