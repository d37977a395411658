// vindrel_xgrab WINDOW FILE.png
// Saves one window of the X display as a PNG file: the screenshots of
// vindrel.exe under Wine, taken on a virtual display. WINDOW is the X window
// number (decimal or 0x hexadecimal), as xdotool prints it.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vindrel_xgrab WINDOW FILE.png\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    WId window = static_cast<WId>(std::strtoull(argv[1], nullptr, 0));
    QScreen *screen = QGuiApplication::primaryScreen();
    QPixmap picture = screen != nullptr ? screen->grabWindow(window) : QPixmap();
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "vindrel_xgrab: cannot save window %s to %s\n", argv[1], argv[2]);
        return 1;
    }
    std::printf("%s (%dx%d)\n", argv[2], picture.width(), picture.height());
    return 0;
}
