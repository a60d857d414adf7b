// Writes the program icon, at the sizes Windows shows, into an .ico file for
// the Windows resource: an icon directory whose images are PNG-compressed.
// Usage: tovrel_icon OUTPUT.ico
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QtEndian>
#include <cstdio>

#include "forms/Icons.h"

namespace {

void Put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void Put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: tovrel_icon OUTPUT.ico\n", stderr);
        return 2;
    }

    const QList<int> sizes = {16, 24, 32, 48, 64, 256};
    QList<QByteArray> images;
    for (const int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        tovrel::forms::ProgramPixmap(size).toImage().save(&buffer, "PNG");
        images << png;
    }

    QByteArray ico;
    Put16(ico, 0);  // reserved
    Put16(ico, 1);  // icon
    Put16(ico, static_cast<quint16>(sizes.size()));
    quint32 offset = 6 + 16 * static_cast<quint32>(sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const char side = static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);  // 0 means 256
        ico.append(side).append(side).append('\0').append('\0');
        Put16(ico, 1);   // planes
        Put16(ico, 32);  // bits per pixel
        Put32(ico, static_cast<quint32>(images[i].size()));
        Put32(ico, offset);
        offset += static_cast<quint32>(images[i].size());
    }
    for (const QByteArray& png : images)
        ico.append(png);

    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
