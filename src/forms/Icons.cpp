#include "forms/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace tovrel::forms {

namespace {

// Drawn on a 64 x 64 grid and scaled: a clock face on a dark tile, with the
// arcs of a radio signal leaving it - time taken in and sent out again.
void PaintProgramIcon(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath tile;
    tile.addRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    QLinearGradient shade(0, 0, 0, 64);
    shade.setColorAt(0, QColor(0x2b, 0x5d, 0x9c));
    shade.setColorAt(1, QColor(0x12, 0x2e, 0x55));
    p.fillPath(tile, shade);

    // Clock face.
    const QPointF centre(26, 36);
    p.setPen(QPen(QColor(0x12, 0x2e, 0x55), 2.5));
    p.setBrush(QColor(0xf4, 0xf6, 0xf8));
    p.drawEllipse(centre, 19, 19);
    p.setPen(QPen(QColor(0x44, 0x4c, 0x56), 2));
    for (int h = 0; h < 12; ++h) {
        const double a = h * M_PI / 6;
        const double r0 = h % 3 == 0 ? 13.5 : 15.5;
        p.drawLine(centre + QPointF(r0 * qSin(a), -r0 * qCos(a)), centre + QPointF(17 * qSin(a), -17 * qCos(a)));
    }
    p.setPen(QPen(QColor(0x12, 0x2e, 0x55), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, centre + QPointF(0, -11));   // minute hand at twelve
    p.drawLine(centre, centre + QPointF(8, 3));     // hour hand past two
    p.setPen(QPen(QColor(0xd0, 0x3a, 0x2f), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, centre + QPointF(-9, 10));   // seconds
    p.setBrush(QColor(0xd0, 0x3a, 0x2f));
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, 2.2, 2.2);

    // Signal arcs at the top right.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xff, 0xc4, 0x3d), 3.5, Qt::SolidLine, Qt::RoundCap));
    const QPointF source(40, 22);
    for (int i = 1; i <= 3; ++i) {
        const double r = 6.0 * i;
        p.drawArc(QRectF(source.x() - r, source.y() - r, 2 * r, 2 * r), 0 * 16, 90 * 16);
    }
}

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
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.scale(size / 64.0, size / 64.0);
    PaintProgramIcon(p);
    return pm;
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(ProgramPixmap(size));
    return icon;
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
