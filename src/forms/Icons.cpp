#include "forms/Icons.h"

#include <QIconEngine>
#include <QList>
#include <QPainter>
#include <QSize>
#include <QString>
#include <array>

namespace tovrel::forms {

namespace {

// The renderings of packaging/icons/tovrel.svg compiled in as :/icons/
// (src/forms/CMakeLists.txt): the sizes a window manager or the About box
// asks for.
constexpr std::array<int, 5> kProgramIconSizes = {16, 24, 32, 48, 64};

// Serves the program icon from those renderings, reading each one only when
// it is first asked for: QIcon::addFile would decode every file when the
// icon is made, at start, although the first frame shows none of them (and
// the offscreen platform never does).
class ProgramIconEngine final : public QIconEngine {
public:
    QIconEngine* clone() const override { return new ProgramIconEngine(*this); }
    QString key() const override { return QStringLiteral("tovrel-program-icon"); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int side : kProgramIconSizes)
            sizes << QSize(side, side);
        return sizes;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(qMin(size.width(), size.height()), kProgramIconSizes.back());
        return QSize(side, side);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        if (side <= 0)
            return {};
        // The smallest rendering at least as large, else the largest.
        size_t i = 0;
        while (i + 1 < kProgramIconSizes.size() && kProgramIconSizes[i] < side)
            ++i;
        QPixmap& rendering = m_loaded[i];
        if (rendering.isNull())
            rendering.load(QStringLiteral(":/icons/tovrel-%1.png").arg(kProgramIconSizes[i]));
        if (rendering.width() == side || rendering.isNull())
            return rendering;
        return rendering.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize side = actualSize(rect.size(), mode, state);
        QRect target(QPoint(0, 0), side);
        target.moveCenter(rect.center());
        painter->drawPixmap(target, pixmap(side, mode, state));
    }

private:
    std::array<QPixmap, kProgramIconSizes.size()> m_loaded;
};

QPixmap Glyph(bool plugged)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);

    // The socket on the right.
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 1.5));
    p.setBrush(QColor(0x9a, 0xa3, 0xad));
    p.drawRoundedRect(QRectF(20, 9, 9, 14), 2, 2);

    // The plug with its cable, in or out.
    const double x = plugged ? 8 : 2;
    const QColor body = plugged ? QColor(0x2e, 0x9e, 0x4a) : QColor(0xc8, 0x3a, 0x2e);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 2));
    p.drawLine(QPointF(0, 16), QPointF(x + 1, 16));
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(x, 10, 9, 12), 2, 2);
    p.setBrush(QColor(0xd9, 0xb1, 0x3b));
    p.drawRect(QRectF(x + 9, 12, plugged ? 3 : 5, 2.5));
    p.drawRect(QRectF(x + 9, 17.5, plugged ? 3 : 5, 2.5));
    return pm;
}

}  // namespace

QPixmap ProgramPixmap(int size)
{
    return ProgramIcon().pixmap(size, size);
}

QIcon ProgramIcon()
{
    return QIcon(new ProgramIconEngine);
}

QIcon OpenPortGlyph()
{
    return QIcon(Glyph(true));
}

QIcon ClosePortGlyph()
{
    return QIcon(Glyph(false));
}

}  // namespace tovrel::forms
