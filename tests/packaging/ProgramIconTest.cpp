// The window's icon and the desktop theme's icon are one drawing: each size
// compiled into the program is the very rendering of packaging/icons/tovrel.svg
// that is installed into the hicolor theme.
#include <QIcon>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include "forms/Icons.h"

namespace {

TEST(ProgramIcon, EveryCompiledInSizeIsTheThemeRendering)
{
    const QIcon icon = tovrel::forms::ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    ASSERT_EQ(sizes.size(), 5);
    for (const QSize& size : sizes) {
        const QImage shown = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage theme =
            QImage(QStringLiteral(TOVREL_ICON_RENDERINGS "/tovrel-%1.png").arg(size.width()))
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(theme.isNull()) << size.width();
        EXPECT_EQ(shown.size(), size);
        EXPECT_TRUE(shown == theme) << "size " << size.width();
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
