#include "platform/ui/fonts.h"

#include "platform/win32.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QRawFont>
#include <cmath>

namespace vdplat::ui {

bool AddBundledFonts()
{
    static const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(kBundledTahoma));
    return id >= 0;
}

QFont DialogFont(const char *name, int pointSize)
{
    QFont font(QString::fromUtf8(name != nullptr && *name != '\0' ? name : "Tahoma"));
    // Windows asks for a character height of MulDiv(points, 96, 72) pixels,
    // which is what Qt calls the pixel size.
    font.setPixelSize(MulDiv(pointSize > 0 ? pointSize : 8, 96, 72));
    return font;
}

namespace {
// Windows takes a font's cell height from the OS/2 table's Windows ascent
// and descent, each rounded; Qt follows the typographic ones when the font
// asks for them (Tahoma does), which would give 11 pixels where Windows has 13.
int WindowsCellHeight(const QFont &font)
{
    QRawFont raw = QRawFont::fromFont(font);
    QByteArray os2 = raw.isValid() ? raw.fontTable("OS/2") : QByteArray();
    qreal unitsPerEm = raw.isValid() ? raw.unitsPerEm() : 0;
    if (os2.size() >= 78 && unitsPerEm > 0) {
        auto u16 = [&](int offset) {
            return static_cast<unsigned>(static_cast<unsigned char>(os2[offset]) << 8 |
                                         static_cast<unsigned char>(os2[offset + 1]));
        };
        qreal scale = raw.pixelSize() / unitsPerEm;
        int ascent = static_cast<int>(std::lround(u16(74) * scale));
        int descent = static_cast<int>(std::lround(u16(76) * scale));
        if (ascent + descent > 0)
            return ascent + descent;
    }
    return QFontMetrics(font).height();
}
}  // namespace

BaseUnits MeasureBaseUnits(const QFont &font)
{
    QFontMetrics metrics(font);
    int alphabet = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    BaseUnits units{(alphabet / 26 + 1) / 2, WindowsCellHeight(font)};
    if (units.width < 1)
        units.width = 1;
    if (units.height < 1)
        units.height = 1;
    return units;
}

int DluToPixelsX(int dlu, BaseUnits units)
{
    return MulDiv(dlu, units.width, 4);
}

int DluToPixelsY(int dlu, BaseUnits units)
{
    return MulDiv(dlu, units.height, 8);
}

QRect DluRectToPixels(int x, int y, int cx, int cy, BaseUnits units)
{
    return QRect(DluToPixelsX(x, units), DluToPixelsY(y, units), DluToPixelsX(cx, units), DluToPixelsY(cy, units));
}

}  // namespace vdplat::ui
