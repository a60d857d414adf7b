// Writes the program icon's PNG renderings (of packaging/icons/tovrel.svg)
// into an .ico file for the Windows resource: an icon directory whose
// images are the PNG files themselves, each at most 256 x 256 pixels.
// Usage: tovrel_icon OUTPUT.ico IMAGE.png...
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QList>
#include <QSize>
#include <QtEndian>
#include <cstdio>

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
    if (argc < 3) {
        std::fputs("usage: tovrel_icon OUTPUT.ico IMAGE.png...\n", stderr);
        return 2;
    }

    QList<int> sizes;
    QList<QByteArray> images;
    for (int i = 2; i < argc; ++i) {
        QFile png(QString::fromLocal8Bit(argv[i]));
        const QSize size = QImageReader(QString::fromLocal8Bit(argv[i])).size();
        if (!png.open(QIODevice::ReadOnly) || size.width() != size.height() || size.width() < 1 ||
            size.width() > 256) {
            std::fprintf(stderr, "%s is not a square PNG image of at most 256 pixels\n", argv[i]);
            return 1;
        }
        sizes << size.width();
        images << png.readAll();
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
