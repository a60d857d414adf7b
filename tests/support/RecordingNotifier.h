#pragma once
// A Notifier for tests: records every box an operator would have seen, in
// order, and answers prompts from a queue (a cancel once the queue is empty).
// It never blocks, unless told to keep the next box of a kind open for a
// while: a modal box runs the event loop while it is shown.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "forms/Notifier.h"

namespace tovrel::testing {

class RecordingNotifier final : public Notifier {
public:
    enum class Kind { Message, Exception, Prompt, File };
    struct Entry {
        Kind kind;
        QString text;  // the message, the error text, or the prompt's text
    };

    void ShowMessage(const QString& text) override { Shown({Kind::Message, text}); }
    void ShowException(const QString& text) override { Shown({Kind::Exception, text}); }
    std::optional<QString> PromptText(const QString& /*title*/, const QString& prompt,
                                      const QString& /*initial*/) override
    {
        Shown({Kind::Prompt, prompt});
        if (m_answers.empty())
            return std::nullopt;
        std::optional<QString> answer = std::move(m_answers.front());
        m_answers.pop_front();
        return answer;
    }

    // A file dialog: recorded by its title, answered from its own queue.
    std::optional<QString> ChooseFile(FileAction /*action*/, const QString& title, const QString& folder,
                                      const QString& /*filter*/) override
    {
        m_folders.push_back(folder);
        Shown({Kind::File, title});
        if (m_files.empty())
            return std::nullopt;
        std::optional<QString> answer = std::move(m_files.front());
        m_files.pop_front();
        return answer;
    }
    // The path the next file dialog picks; nullopt stands for Cancel.
    void QueueFile(std::optional<QString> path) { m_files.push_back(std::move(path)); }
    // The folder each file dialog started in, in order.
    const QStringList& FileDialogFolders() const { return m_folders; }

    // The answer of the next prompt; nullopt stands for Cancel.
    void QueueAnswer(std::optional<QString> answer) { m_answers.push_back(std::move(answer)); }

    // `whileOpen` runs once, while the next box of `kind` is shown (before
    // it is answered), as the operator's time with a modal box would: for
    // instance it runs the event loop until a timer has fired.
    void WhileNextOpen(Kind kind, std::function<void()> whileOpen)
    {
        m_openKind = kind;
        m_whileOpen = std::move(whileOpen);
    }

    const std::vector<Entry>& Entries() const { return m_entries; }
    QStringList Messages() const { return Of(Kind::Message); }
    QStringList Exceptions() const { return Of(Kind::Exception); }
    void Clear() { m_entries.clear(); }

private:
    void Shown(Entry entry)
    {
        const Kind kind = entry.kind;
        m_entries.push_back(std::move(entry));
        if (m_whileOpen && kind == m_openKind)
            std::exchange(m_whileOpen, nullptr)();
    }

    QStringList Of(Kind kind) const
    {
        QStringList texts;
        for (const Entry& e : m_entries)
            if (e.kind == kind)
                texts << e.text;
        return texts;
    }

    std::vector<Entry> m_entries;
    std::deque<std::optional<QString>> m_answers;
    std::deque<std::optional<QString>> m_files;
    QStringList m_folders;
    Kind m_openKind = Kind::Message;
    std::function<void()> m_whileOpen;
};

}  // namespace tovrel::testing
