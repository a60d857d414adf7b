#pragma once
// «Журнал обмена»: every frame sent and received in this run, newest at the
// bottom, with the verdict of each exchange as a line of its own. A line
// holds the time (ms), the direction, the channel, the peer, the length and
// the bytes in hex with the printable characters beside; password
// characters are hidden as soon as a frame comes in, so the log never holds
// them. The last kMaxLines lines are kept. Datagrams from other senders
// are counted, not listed: a run of them becomes one line.
//
// ExchangeLog keeps the lines (a list model, formatted only when shown);
// ExchangeLogWindow shows them in a non-modal window with «Очистить» and
// «Сохранить…», copyable with Ctrl+C.

#include <QAbstractListModel>
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "link/LinkHost.h"

class QLabel;
class QListView;
class QPushButton;

namespace tovrel {
class Notifier;
}

namespace tovrel::forms {

class ExchangeLog final : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr std::size_t kMaxLines = 10000;

    explicit ExchangeLog(QObject* parent = nullptr);

    // A frame as the link tells it; Foreign datagrams are counted.
    void Add(const FrameTrace& frame);
    // The verdict of an exchange (what panel 1 of the status bar says).
    void AddVerdict(const QString& text);
    void Clear();

    // Lines kept (the last kMaxLines), those still waiting to be shown
    // included. Lines pushed out wait for the next update to leave the view.
    std::size_t LineCount() const { return std::min(m_lines.size() + m_pending.size(), kMaxLines); }
    // Datagrams from other senders since the start (or the last Clear).
    std::uint64_t ForeignCount() const { return m_foreignTotal; }

    // Line `row` of the LineCount() kept as text, and all of them (for «Сохранить…»).
    QString LineText(std::size_t row) const;
    QStringList AllLines() const;

    // Shows the waiting lines now instead of at the next turn of the timer.
    void Flush();

    // Every row is as wide as the widest line so far, so none is cut: the
    // view measures that line in its font and sets the rows' size.
    QString WidestLineText() const { return Format(m_widestLine); }
    void SetRowSize(QSize size) { m_rowSize = size; }

    // QAbstractListModel.
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    void ForeignCountChanged();
    void WidestLineChanged();

private:
    enum class Kind : std::uint8_t { Sent, Received, Verdict, Foreign };
    struct Line {
        qint64 msecs = 0;  // since the epoch
        Kind kind = Kind::Sent;
        Channel channel = Channel::Lan;
        std::uint32_t length = 0;
        QString peer;       // shared with the line before when the same
        QByteArray bytes;   // hidden bytes zeroed
        std::vector<bool> hidden;
        QString text;       // Verdict, Foreign
    };

    void Push(Line line);
    void NoteForeignRun();
    QString Format(const Line& line) const;
    static std::size_t Characters(const Line& line);

    std::deque<Line> m_lines;    // shown
    std::deque<Line> m_pending;  // not yet in the model
    QTimer m_flush;
    QString m_lastPeer;
    // The run of stranger datagrams not yet written as a line.
    std::uint64_t m_foreignRun = 0;
    std::string m_foreignLastPeer;
    std::size_t m_foreignLastLength = 0;
    std::uint64_t m_foreignTotal = 0;
    std::size_t m_widest = 0;  // characters of the widest line so far
    Line m_widestLine;
    bool m_widened = false;
    QSize m_rowSize{800, 18};
};

class ExchangeLogWindow final : public QWidget {
    Q_OBJECT

public:
    ExchangeLogWindow(ExchangeLog& log, Notifier& notifier, QWidget* parent = nullptr);

    ExchangeLog& Log() const { return m_log; }

public slots:
    void BClearClick();
    void BSaveClick();
    void CopySelection();

private:
    void UpdateForeign();

    ExchangeLog& m_log;
    Notifier& m_notifier;
    QListView* m_view = nullptr;
    QLabel* m_foreign = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_close = nullptr;
    QString m_folder;
    bool m_follow = true;  // keep the newest line in sight
};

}  // namespace tovrel::forms
