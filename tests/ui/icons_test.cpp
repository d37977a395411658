// The embedded icons, drawn the way the window layer draws them. Blank
// pictures here mean the SVG plugin or library is missing: icons would vanish
// from the windows without any error.
#include "platform/ui/resources.h"

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>

namespace {

using vdplat::FindIconResource;
using vdplat::IconResource;

const int kIconIds[] = {1, 10, 11, 12, 13};

QImage RenderIcon(const IconResource &icon, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QByteArray(icon.svg, static_cast<qsizetype>(icon.svgLength)));
    EXPECT_TRUE(renderer.isValid()) << icon.file;
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    return image;
}

int CountOpaque(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                ++count;
    return count;
}

int CountDifferent(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                ++count;
    return count;
}

TEST(Icons, EachDrawsOpaquePixelsAtSmallSize)
{
    for (int id : kIconIds) {
        const IconResource *icon = FindIconResource(id);
        ASSERT_NE(icon, nullptr) << "icon " << id;
        QImage image = RenderIcon(*icon, 16);
        // A list icon must read as a solid shape: at least a third of its
        // 256 pixels fully covered.
        EXPECT_GE(CountOpaque(image), 256 / 3) << icon->file;
    }
}

TEST(Icons, AllDifferFromEachOther)
{
    std::map<int, QImage> images;
    for (int id : kIconIds) {
        const IconResource *icon = FindIconResource(id);
        ASSERT_NE(icon, nullptr) << "icon " << id;
        images[id] = RenderIcon(*icon, 16);
    }
    for (int a : kIconIds) {
        for (int b : kIconIds) {
            if (a < b) {
                EXPECT_GE(CountDifferent(images[a], images[b]), 256 / 4)
                    << "icons " << a << " and " << b << " look too much alike";
            }
        }
    }
}

// Leaves each icon as PNG at the sizes the program shows it, and larger, in
// the build folder for a person to look at; icons-sheet.png shows all of them
// with the 16 and 32 pixel forms enlarged pixel for pixel.
TEST(Icons, RendersToPngForInspection)
{
    QDir dir(QString::fromUtf8(VINDREL_BINARY_DIR "/icons"));
    ASSERT_TRUE(dir.mkpath("."));
    const int sizes[] = {16, 32, 128};
    const int cell = 136;
    QImage sheet(cell * static_cast<int>(std::size(kIconIds)), cell * 3, QImage::Format_ARGB32);
    sheet.fill(QColor(0xf0, 0xf0, 0xf0));
    QPainter sheetPainter(&sheet);
    int column = 0;
    for (int id : kIconIds) {
        const IconResource *icon = FindIconResource(id);
        ASSERT_NE(icon, nullptr);
        QString base = QString::fromUtf8(icon->file).section('/', -1).section('.', 0, 0);
        int row = 0;
        for (int size : sizes) {
            QImage image = RenderIcon(*icon, size);
            QString path = dir.filePath(QStringLiteral("%1-%2.png").arg(base).arg(size));
            EXPECT_TRUE(image.save(path)) << path.toStdString();
            sheetPainter.drawImage(column * cell + 4, row * cell + 4,
                                   image.scaled(128, 128, Qt::IgnoreAspectRatio, Qt::FastTransformation));
            ++row;
        }
        ++column;
    }
    sheetPainter.end();
    EXPECT_TRUE(sheet.save(dir.filePath(QStringLiteral("icons-sheet.png"))));
}

}  // namespace
