// vindrel_xgrab WINDOW FILE.png [X Y WIDTH HEIGHT]
// Saves one window of the X display as a PNG file: the screenshots of
// vindrel.exe under Wine, taken on a virtual display. WINDOW is the X window
// number (decimal or 0x hexadecimal), as xdotool prints it; the rectangle,
// in the window's pixels, saves that part alone (two saves of the same
// pixels are the same file). Prints the size and the share of pure black
// pixels: a window the program never drew is black all over on a virtual
// display.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 7) {
        std::fprintf(stderr, "usage: vindrel_xgrab WINDOW FILE.png [X Y WIDTH HEIGHT]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    WId window = static_cast<WId>(std::strtoull(argv[1], nullptr, 0));
    QScreen *screen = QGuiApplication::primaryScreen();
    QPixmap picture = screen != nullptr ? screen->grabWindow(window) : QPixmap();
    if (argc == 7 && !picture.isNull())
        picture = picture.copy(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "vindrel_xgrab: cannot save window %s to %s\n", argv[1], argv[2]);
        return 1;
    }
    QImage image = picture.toImage().convertToFormat(QImage::Format_RGB32);
    long long black = 0;
    for (int y = 0; y < image.height(); y++) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x++)
            black += qRed(row[x]) == 0 && qGreen(row[x]) == 0 && qBlue(row[x]) == 0;
    }
    const long long all = static_cast<long long>(image.width()) * image.height();
    std::printf("%s (%dx%d, %lld%% black)\n", argv[2], picture.width(), picture.height(), all > 0 ? black * 100 / all : 100);
    return 0;
}
