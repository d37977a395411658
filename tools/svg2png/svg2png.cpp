// vindrel_svg2png INPUT.svg SIZE OUTPUT.png
// Draws an SVG image into a square PNG of SIZE pixels with its alpha channel.
// Exit status 1, with one line on standard error, when it cannot.
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: vindrel_svg2png INPUT.svg SIZE OUTPUT.png\n");
        return 2;
    }
    char *end = nullptr;
    long size = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || size < 1 || size > 1024) {
        std::fprintf(stderr, "vindrel_svg2png: size %s is not a number of pixels from 1 to 1024\n", argv[2]);
        return 1;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "vindrel_svg2png: %s is not an SVG image it can draw\n", argv[1]);
        return 1;
    }
    QImage image(static_cast<int>(size), static_cast<int>(size), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();

    // Written beside the target, then renamed: no half-written icon is left.
    std::string temp = std::string(argv[3]) + ".tmp";
    QImageWriter writer(QString::fromLocal8Bit(temp.c_str()), "png");
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "vindrel_svg2png: cannot write %s\n", argv[3]);
        return 1;
    }
    if (std::rename(temp.c_str(), argv[3]) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "vindrel_svg2png: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
