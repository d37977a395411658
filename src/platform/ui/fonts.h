// The dialog font and dialog units. Templates name their font (8-point
// "Tahoma"); Debian's fonts-wine ships one, which the layer adds at start so
// every machine lays dialogs out alike. Dialog units are computed as Windows
// computes them, so a template written for Windows gets the same pixels.
#ifndef VINDREL_PLATFORM_UI_FONTS_H
#define VINDREL_PLATFORM_UI_FONTS_H

#include <QFont>
#include <QRect>

namespace vdplat::ui {

// Where the bundled Tahoma lives (package fonts-wine).
inline constexpr const char *kBundledTahoma = "/usr/share/wine/fonts/tahoma.ttf";

// Adds the bundled Tahoma; false when the file is missing or unreadable, in
// which case fontconfig's substitute for "Tahoma" is used.
bool AddBundledFonts();

// A template font: point size at 96 dots per inch, as Windows maps it.
QFont DialogFont(const char *name, int pointSize);

struct BaseUnits {
    int width;   // (width of "A".."Z" "a".."z" / 26 + 1) / 2
    int height;  // the font's cell height, as Windows measures it
};
BaseUnits MeasureBaseUnits(const QFont &font);

// Each value mapped on its own: x = MulDiv(x, width, 4), y = MulDiv(y, height, 8).
int DluToPixelsX(int dlu, BaseUnits units);
int DluToPixelsY(int dlu, BaseUnits units);
QRect DluRectToPixels(int x, int y, int cx, int cy, BaseUnits units);

}  // namespace vdplat::ui

#endif
