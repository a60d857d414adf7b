// The program icon has one source, packaging/icons/tovrel.svg, which the
// build renders afresh at every size. The Windows icon, src/forms/tovrel.ico,
// is a file in the repository written from those renderings (the target
// tovrel_ico): it must still show the drawing the SVG makes now. The window's
// icon serves each compiled-in size from the rendering of that size.
#include <QByteArray>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>
#include <QtEndian>
#include <cstdlib>
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "forms/Icons.h"

namespace {

// Premultiplied ARGB, so that the colour of a fully transparent pixel, which
// shows nowhere, does not count.
QImage Premultiplied(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage Rendering(int side)
{
    return Premultiplied(QImage(QStringLiteral(TOVREL_ICON_RENDERINGS "/tovrel-%1.png").arg(side)));
}

// The largest difference of one channel of one pixel; -1 when the sizes differ.
int LargestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            for (const int shift : {0, 8, 16, 24}) {
                const int d = std::abs(static_cast<int>((pa[x] >> shift) & 0xFF) -
                                       static_cast<int>((pb[x] >> shift) & 0xFF));
                largest = std::max(largest, d);
            }
        }
    }
    return largest;
}

// An .ico file's images by their side, as its directory describes them.
struct IcoImage {
    int declaredSide = 0;  // the directory's width (0 stands for 256)
    int declaredHeight = 0;
    QImage image;
};

std::map<int, IcoImage> ReadIco(const QByteArray& ico, std::string& error)
{
    std::map<int, IcoImage> images;
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(ico.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(ico.constData() + at); };
    if (ico.size() < 6 || u16(0) != 0 || u16(2) != 1) {
        error = "no icon directory header";
        return {};
    }
    const int count = u16(4);
    if (ico.size() < 6 + 16 * count) {
        error = "the directory runs past the file";
        return {};
    }
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = 6 + 16 * i;
        const int width = static_cast<unsigned char>(ico[entry]);
        const int height = static_cast<unsigned char>(ico[entry + 1]);
        const quint32 size = u32(entry + 8);
        const quint32 offset = u32(entry + 12);
        if (offset > static_cast<quint32>(ico.size()) || size > static_cast<quint32>(ico.size()) - offset) {
            error = "image " + std::to_string(i) + " runs past the file";
            return {};
        }
        IcoImage image;
        image.declaredSide = width == 0 ? 256 : width;
        image.declaredHeight = height == 0 ? 256 : height;
        image.image = QImage::fromData(ico.mid(offset, size));
        images[image.declaredSide] = image;
    }
    return images;
}

TEST(ProgramIcon, TheWindowsIconIsTheSvgRenderedNow)
{
    QFile file(QStringLiteral(TOVREL_ICO));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << TOVREL_ICO;
    std::string error;
    const std::map<int, IcoImage> ico = ReadIco(file.readAll(), error);
    ASSERT_TRUE(error.empty()) << TOVREL_ICO ": " << error;

    // Another version of the renderer may shade an edge pixel a little
    // differently; a changed drawing moves whole shapes and colours.
    constexpr int kTolerance = 8;
    const std::vector<int> sides = {16, 24, 32, 48, 64, 256};
    std::vector<int> found;
    for (const auto& [side, image] : ico)
        found.push_back(side);
    EXPECT_EQ(found, sides) << TOVREL_ICO " holds other sizes";
    for (const int side : sides) {
        const auto it = ico.find(side);
        if (it == ico.end())
            continue;
        const IcoImage& entry = it->second;
        ASSERT_FALSE(entry.image.isNull()) << "the " << side << " px image is no image Qt reads";
        EXPECT_EQ(entry.declaredHeight, side) << side;
        EXPECT_EQ(entry.image.size(), QSize(side, side)) << "the directory says " << side << " px";
        const QImage fresh = Rendering(side);
        ASSERT_FALSE(fresh.isNull()) << "no rendering of " << side << " px in " TOVREL_ICON_RENDERINGS;
        ASSERT_EQ(fresh.size(), QSize(side, side)) << "the rendering of " << side << " px";
        const int difference = LargestDifference(Premultiplied(entry.image), fresh);
        EXPECT_LE(difference, kTolerance)
            << "the " << side << " px image of " TOVREL_ICO " is not packaging/icons/tovrel.svg as it is now"
            << " (a channel differs by " << difference << "); rewrite it with"
            << " cmake --build <build dir> --target tovrel_ico";
    }
}

TEST(ProgramIcon, EachCompiledInSizeIsServedFromItsOwnRendering)
{
    // Each size the window's icon offers is the rendering of that size, not
    // a neighbour scaled to it.
    const QIcon icon = tovrel::forms::ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    ASSERT_EQ(sizes, (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
    for (const QSize& size : sizes) {
        const QImage shown = Premultiplied(icon.pixmap(size).toImage());
        const QImage rendering = Rendering(size.width());
        ASSERT_FALSE(rendering.isNull()) << size.width();
        EXPECT_EQ(shown.size(), size);
        EXPECT_TRUE(shown == rendering) << "size " << size.width();
    }
}

TEST(ProgramIcon, OtherSizesComeFromTheNearestRendering)
{
    // The About box shows it at 33 x 33 from a larger picture; a tray or a
    // dock may ask for any size.
    for (const int side : {8, 20, 33, 64, 100}) {
        const QPixmap pm = tovrel::forms::ProgramPixmap(side);
        EXPECT_EQ(pm.size(), QSize(side, side)) << side;
        // The tile's centre is opaque at every size.
        EXPECT_EQ(qAlpha(pm.toImage().pixel(side / 2, side / 2)), 255) << side;
    }
}

}  // namespace
