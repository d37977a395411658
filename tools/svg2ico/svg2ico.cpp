// vindrel_svg2ico INPUT.svg OUTPUT.ico
// Draws one of the program's SVG icons at 16, 32 and 48 pixels and writes
// them as one Windows icon file: a directory, then for each size a 32-bit
// bottom-up DIB with its alpha channel and the 1-bit mask older systems use.
// Exit status 1, with one line on standard error, when it cannot.
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

const int kSizes[] = {16, 32, 48};

void Put16(std::string &out, unsigned value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string &out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// One icon image: BITMAPINFOHEADER (its height counts the colour rows and
// the mask rows), the colour rows bottom-up in BGRA, then the mask rows,
// each padded to 32 bits; a mask bit is set where the pixel is transparent.
std::string IconImage(const QImage &image)
{
    const int size = image.width();
    const int maskStride = ((size + 31) / 32) * 4;
    std::string out;
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(size));
    Put32(out, static_cast<std::uint32_t>(size * 2));
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);  // BI_RGB
    Put32(out, static_cast<std::uint32_t>(size * size * 4 + maskStride * size));
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            QRgb pixel = image.pixel(x, y);
            out += static_cast<char>(qBlue(pixel));
            out += static_cast<char>(qGreen(pixel));
            out += static_cast<char>(qRed(pixel));
            out += static_cast<char>(qAlpha(pixel));
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(maskStride), '\0');
        for (int x = 0; x < size; ++x)
            if (qAlpha(image.pixel(x, y)) < 128)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        out += row;
    }
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vindrel_svg2ico INPUT.svg OUTPUT.ico\n");
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "vindrel_svg2ico: %s is not an SVG image it can draw\n", argv[1]);
        return 1;
    }

    std::vector<std::string> images;
    for (int size : kSizes) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        // The DIB holds straight, not premultiplied, alpha.
        images.push_back(IconImage(image.convertToFormat(QImage::Format_ARGB32)));
    }

    // ICONDIR, one ICONDIRENTRY per image, then the images.
    std::string file;
    Put16(file, 0);
    Put16(file, 1);
    Put16(file, static_cast<unsigned>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        file += static_cast<char>(kSizes[i]);
        file += static_cast<char>(kSizes[i]);
        file += '\0';  // no palette
        file += '\0';
        Put16(file, 1);   // planes
        Put16(file, 32);  // bits per pixel
        Put32(file, static_cast<std::uint32_t>(images[i].size()));
        Put32(file, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const std::string &image : images)
        file += image;

    std::string temp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << file;
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            std::fprintf(stderr, "vindrel_svg2ico: cannot write %s\n", argv[2]);
            return 1;
        }
    }
    if (std::rename(temp.c_str(), argv[2]) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "vindrel_svg2ico: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
