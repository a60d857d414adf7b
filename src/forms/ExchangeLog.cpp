#include "forms/ExchangeLog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <utility>

#include "forms/Guard.h"
#include "link/FrameText.h"
#include "forms/Notifier.h"

namespace tovrel::forms {

namespace {

// New lines reach the view at most this often: a flood of frames costs one
// model update per turn, not one per frame.
constexpr std::chrono::milliseconds kFlushEvery{100};

// Local time, always 12 characters; Characters counts on that length.
QString Stamp(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("HH:mm:ss.zzz"));
}

}  // namespace

ExchangeLog::ExchangeLog(QObject* parent) : QAbstractListModel(parent)
{
    m_flush.setSingleShot(true);
    m_flush.setInterval(kFlushEvery);
    connect(&m_flush, &QTimer::timeout, this, &ExchangeLog::Flush);
}

void ExchangeLog::Add(const FrameTrace& frame)
{
    // Strangers' datagrams make no line here, so a flood of them cannot push real frames out of
    // the log. The timer is still started, since Flush is what refreshes the counter label.
    if (frame.direction == FrameTrace::Direction::Foreign) {
        ++m_foreignRun;
        ++m_foreignTotal;
        m_foreignLastPeer.assign(frame.peer);
        m_foreignLastLength = frame.length;
        if (!m_flush.isActive())
            m_flush.start();
        return;
    }
    // Closes the run first, so its line stands before the frame that ended it.
    NoteForeignRun();
    Line line;
    line.msecs = QDateTime::currentMSecsSinceEpoch();
    line.kind = frame.direction == FrameTrace::Direction::Sent ? Kind::Sent : Kind::Received;
    line.channel = frame.channel;
    line.length = static_cast<std::uint32_t>(frame.length);
    const QString peer = QString::fromUtf8(frame.peer.data(), static_cast<qsizetype>(frame.peer.size()));
    // QString shares its buffer between copies: taking the peer from m_lastPeer lets a long
    // exchange with one peer hold a single text instead of one per line.
    if (peer != m_lastPeer)
        m_lastPeer = peer;
    line.peer = m_lastPeer;
    // The password characters never get into the log: they are zeroed in
    // the copy before it is kept.
    line.hidden = frame::PasswordMask(frame.bytes);
    line.bytes = QByteArray(reinterpret_cast<const char*>(frame.bytes.data()),
                            static_cast<qsizetype>(frame.bytes.size()));
    // Entry i of the mask belongs to byte i. The mask is kept with the line, because a zeroed byte
    // alone could not be told from a real zero when it is formatted.
    for (std::size_t i = 0; i < line.hidden.size(); ++i)
        if (line.hidden[i])
            line.bytes[static_cast<qsizetype>(i)] = '\0';
    Push(std::move(line));
}

void ExchangeLog::AddVerdict(const QString& text)
{
    NoteForeignRun();
    Line line;
    line.msecs = QDateTime::currentMSecsSinceEpoch();
    line.kind = Kind::Verdict;
    line.text = text;
    Push(std::move(line));
}

void ExchangeLog::NoteForeignRun()
{
    if (m_foreignRun == 0)
        return;
    Line line;
    line.msecs = QDateTime::currentMSecsSinceEpoch();
    line.kind = Kind::Foreign;
    line.text = QStringLiteral("Датаграммы других отправителей: %1 (последняя от %2, %3 байт)")
                    .arg(m_foreignRun)
                    .arg(QString::fromStdString(m_foreignLastPeer))
                    .arg(m_foreignLastLength);
    // Only the run ends here; m_foreignTotal goes on counting until Clear.
    m_foreignRun = 0;
    Push(std::move(line));
}

// Computes a line's length without building its text, so that Push can compare widths for every
// frame cheaply. It mirrors the layout in Format: a change to one needs the same change in the
// other.
std::size_t ExchangeLog::Characters(const Line& line)
{
    // As Format writes it: the stamp and two blanks, then the rest.
    constexpr std::size_t kStamp = 12 + 2;
    if (line.kind == Kind::Verdict || line.kind == Kind::Foreign)
        return kStamp + 4 + static_cast<std::size_t>(line.text.size());
    const auto n = static_cast<std::size_t>(line.bytes.size());
    // Added in order: arrow, channel, peer, length with its unit, hex, and the characters between
    // bars. Two bytes from a five-character peer give 14+3+5+5+2+1+7+5+3+2+1 = 48. Hex takes 3n-1
    // because blanks stand only between bytes; the test on n keeps the unsigned sum from wrapping
    // when there are none.
    std::size_t chars = kStamp + 3 + 5 + static_cast<std::size_t>(line.peer.size()) + 2 +
                        std::to_string(line.length).size() + 7 + (n > 0 ? 3 * n - 1 : 0) + 3 + n + 1;
    // Only part of the frame's bytes was handed over, so Format adds a note with the number left
    // out.
    if (line.length > n)
        chars += 9 + std::to_string(line.length - n).size() + 6;
    return chars;
}

void ExchangeLog::Push(Line line)
{
    // Strictly greater, so a line of equal width causes no new layout. The copy is taken here
    // because the line is moved away just below.
    if (const std::size_t chars = Characters(line); chars > m_widest) {
        m_widest = chars;
        m_widestLine = line;
        m_widened = true;
    }
    m_pending.push_back(std::move(line));
    // Bounded even before the view has taken them.
    while (m_pending.size() > kMaxLines)
        m_pending.pop_front();
    // A running timer is not restarted: the delay counts from the first waiting line, and steady
    // traffic cannot keep putting the update off.
    if (!m_flush.isActive())
        m_flush.start();
}

void ExchangeLog::Flush()
{
    // When called directly, this cancels the turn still waiting, which would have nothing left to
    // do.
    m_flush.stop();
    // Qt's row-insertion calls need at least one row, so an empty queue skips them; a turn started
    // by foreign datagrams alone gets here that way.
    if (!m_pending.empty()) {
        // Whatever would leave at once is not inserted at all.
        const std::size_t total = m_lines.size() + m_pending.size();
        if (total > kMaxLines) {
            // With 9990 lines shown and 30 waiting the total is 10020, so the oldest 20 go and
            // 10000 remain. Push holds the queue to kMaxLines, so removing shown lines is always
            // enough.
            const std::size_t excess = std::min(total - kMaxLines, m_lines.size());
            if (excess > 0) {
                beginRemoveRows({}, 0, static_cast<int>(excess) - 1);
                m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(excess));
                // The removal must be finished before the insertion begins, and `first` is taken
                // afterwards so that it counts the shortened list.
                endRemoveRows();
            }
        }
        const int first = static_cast<int>(m_lines.size());
        beginInsertRows({}, first, first + static_cast<int>(m_pending.size()) - 1);
        for (Line& line : m_pending)
            m_lines.push_back(std::move(line));
        m_pending.clear();
        endInsertRows();
    }
    emit ForeignCountChanged();
    // The flag is cleared before the signal goes out. It comes after the rows are in, so the new
    // layout already includes them.
    if (std::exchange(m_widened, false))
        emit WidestLineChanged();
}

void ExchangeLog::Clear()
{
    beginResetModel();
    m_lines.clear();
    m_pending.clear();
    // A foreign run not yet written up is dropped with the rest.
    m_foreignRun = 0;
    m_foreignTotal = 0;
    // Any line is longer than 0, so the next one pushed becomes the widest and the rows are fitted
    // to it; until then they keep their width.
    m_widest = 0;
    endResetModel();
    emit ForeignCountChanged();
}

QString ExchangeLog::Format(const Line& line) const
{
    const QString stamp = Stamp(line.msecs);
    switch (line.kind) {
    case Kind::Verdict:
        // Both values go in with one arg() call, so a percent sign followed by a digit in the text
        // is not taken for a place marker.
        return QStringLiteral("%1  ══  %2").arg(stamp, line.text);
    case Kind::Foreign:
        return QStringLiteral("%1  ××  %2").arg(stamp, line.text);
    case Kind::Sent:
    case Kind::Received:
        break;
    }
    const auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(line.bytes.constData()),
                                                     static_cast<std::size_t>(line.bytes.size()));
    QString shown = QString::fromLatin1(frame::MaskedHex(bytes, line.hidden));
    if (line.length > bytes.size())
        shown += QStringLiteral(" … (ещё %1 байт)").arg(line.length - bytes.size());
    // The hex and the character column are filled last and in a single call: the characters come
    // from the wire and may hold something like "%1", which must stay as it is.
    return QStringLiteral("%1  %2  %3  %4  %5 байт  %6  |%7|")
        .arg(stamp, line.kind == Kind::Sent ? QStringLiteral("→") : QStringLiteral("←"),
             line.channel == Channel::Lan ? QStringLiteral("LAN") : QStringLiteral("COM"), line.peer)
        .arg(line.length)
        .arg(shown, QString::fromLatin1(frame::MaskedAscii(bytes, line.hidden)));
}

QString ExchangeLog::LineText(std::size_t row) const
{
    if (row >= LineCount())
        return {};
    // With 10000 lines shown and 5 waiting, LineCount() is 10000 and the shift is 5: row 0 reads
    // the sixth shown line, and row 9999 becomes 10004, the last one waiting.
    row += m_lines.size() + m_pending.size() - LineCount();  // past the lines pushed out
    if (row < m_lines.size())
        return Format(m_lines[row]);
    if (row - m_lines.size() < m_pending.size())
        return Format(m_pending[row - m_lines.size()]);
    return {};
}

// Includes lines the view has not received yet, so a save needs no Flush first.
QStringList ExchangeLog::AllLines() const
{
    QStringList all;
    all.reserve(static_cast<qsizetype>(LineCount()));
    for (std::size_t row = 0; row < LineCount(); ++row)
        all << LineText(row);
    return all;
}

// A list has no children, hence 0 for a valid parent. Waiting lines are not counted, as the view
// may only learn of them through Flush.
int ExchangeLog::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant ExchangeLog::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_lines.size()))
        return {};
    // Answered from the stored size, so that measuring a row never formats it.
    if (role == Qt::SizeHintRole)
        return m_rowSize;
    if (role != Qt::DisplayRole)
        return {};
    return Format(m_lines[static_cast<std::size_t>(index.row())]);
}

// --- The window ---------------------------------------------------------------

ExchangeLogWindow::ExchangeLogWindow(ExchangeLog& log, Notifier& notifier, QWidget* parent)
    : QWidget(parent, Qt::Window), m_log(log), m_notifier(notifier), m_folder(QDir::homePath())
{
    setObjectName(QStringLiteral("ExchangeLog"));
    setWindowTitle(QStringLiteral("Журнал обмена"));
    resize(1000, 420);

    auto* column = new QVBoxLayout(this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("LVframes"));
    // The view does not own the model, and the window holds it by reference: the log has to
    // outlive the window.
    m_view->setModel(&m_log);
    // One row's size then serves for all of them, which keeps the layout cheap at thousands of
    // lines.
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // In a fixed-pitch font the line with the most characters is also the widest on screen, which
    // is what the log's character count relies on.
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->setTextElideMode(Qt::ElideNone);
    const auto fitRows = [this] {
        const QFontMetrics metrics(m_view->font());
        // Room for the item's own margins beside the text.
        m_log.SetRowSize(QSize(metrics.horizontalAdvance(m_log.WidestLineText()) + 4 * metrics.averageCharWidth(),
                               metrics.height() + 2));
        m_view->doItemsLayout();
    };
    // The log may have been filling before this window existed, and its earlier width signals
    // reached nobody here.
    fitRows();
    column->addWidget(m_view, 1);

    auto* copy = new QAction(QStringLiteral("&Копировать"), m_view);
    copy->setObjectName(QStringLiteral("CopyLines"));
    copy->setShortcut(QKeySequence::Copy);
    // Ctrl+C acts only while the list or a child of it has the focus. The same action serves the
    // context menu.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_view->addAction(copy);
    m_view->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* row = new QHBoxLayout;
    m_foreign = new QLabel(this);
    m_foreign->setObjectName(QStringLiteral("LForeign"));
    row->addWidget(m_foreign, 1);
    m_clear = new QPushButton(QStringLiteral("&Очистить"), this);
    m_clear->setObjectName(QStringLiteral("BClear"));
    m_save = new QPushButton(QStringLiteral("&Сохранить…"), this);
    m_save->setObjectName(QStringLiteral("BSave"));
    m_close = new QPushButton(QStringLiteral("&Закрыть"), this);
    m_close->setObjectName(QStringLiteral("BClose"));
    for (QPushButton* b : {m_clear, m_save, m_close}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    column->addLayout(row);
    UpdateForeign();

    connect(copy, &QAction::triggered, this, &ExchangeLogWindow::CopySelection);
    connect(m_clear, &QPushButton::clicked, this, &ExchangeLogWindow::BClearClick);
    connect(m_save, &QPushButton::clicked, this, &ExchangeLogWindow::BSaveClick);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    connect(&m_log, &ExchangeLog::ForeignCountChanged, this, &ExchangeLogWindow::UpdateForeign);
    // The rows are all as wide as the widest line: laid out afresh when it grows.
    connect(&m_log, &ExchangeLog::WidestLineChanged, this, fitRows);
    // The newest line stays in sight while the view is scrolled to the end;
    // an operator reading further up is left where he is.
    connect(&m_log, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        // Measured before the rows go in: afterwards the maximum has grown and the old position
        // would no longer look like the end.
        const QScrollBar* bar = m_view->verticalScrollBar();
        m_follow = bar->value() >= bar->maximum();
    });
    connect(&m_log, &QAbstractItemModel::rowsInserted, this, [this] {
        // The view itself was connected first, by setModel, so it already knows the new rows when
        // it is told to scroll.
        if (m_follow && isVisible())
            m_view->scrollToBottom();
    });
}

void ExchangeLogWindow::UpdateForeign()
{
    m_foreign->setText(QStringLiteral("Датаграмм других отправителей: %1").arg(m_log.ForeignCount()));
}

void ExchangeLogWindow::BClearClick()
{
    Guarded(m_notifier, [&] { m_log.Clear(); });
}

void ExchangeLogWindow::CopySelection()
{
    Guarded(m_notifier, [&] {
        QModelIndexList rows = m_view->selectionModel()->selectedRows();
        // The selection lists rows in the order they were picked, not as they stand in the log.
        std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        QStringList lines;
        for (const QModelIndex& index : rows)
            lines << m_log.data(index, Qt::DisplayRole).toString();
        // With nothing selected the clipboard keeps what it holds.
        if (!lines.isEmpty())
            QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    });
}

void ExchangeLogWindow::BSaveClick()
{
    Guarded(m_notifier, [&] {
        const auto path = m_notifier.ChooseFile(Notifier::FileAction::Save, QStringLiteral("Сохранить журнал обмена"),
                                                m_folder, QStringLiteral("Текстовые файлы (*.txt)"));
        if (!path)
            return;
        // Remembered before writing, so the next dialog opens in this folder even if the save
        // fails.
        m_folder = QFileInfo(*path).absolutePath();
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failed save leaves an existing file as it was. It also remembers write errors, which is
        // why the result of each write() is not tested: commit() reports them.
        QSaveFile file(*path);
        bool written = file.open(QIODevice::WriteOnly | QIODevice::Text);
        if (written) {
            const QStringList lines = m_log.AllLines();
            for (const QString& line : lines)
                file.write((line + QLatin1Char('\n')).toUtf8());
            written = file.commit();
        }
        if (!written)
            m_notifier.ShowMessage(QStringLiteral("Журнал не сохранён в «%1»: %2")
                                       .arg(QDir::toNativeSeparators(*path), file.errorString()));
    });
}

}  // namespace tovrel::forms
