// quenlo-export-pictures: writes the Qt window's button pictures as the 16-colour bitmaps and the
// icon that the Windows window's resources hold (ui/win32), so both windows show the same ones.
// Usage: quenlo-export-pictures FOLDER

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>

#include "TGlyphs.h"

namespace {

// The classic 16-colour palette, fuchsia included.
constexpr QRgb kPalette[16] = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};

// The palette entry nearest to a colour; the pictures use only palette colours.
int Index(QRgb colour) {
    // The distance is the sum of the red, green and blue differences, at most 765, so the starting
    // 1 << 30 loses to the first entry. The strict comparison gives a tie to the lower index.
    // Alpha takes no part in it.
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < 16; ++i) {
        const int distance = std::abs(qRed(colour) - qRed(kPalette[i])) +
                             std::abs(qGreen(colour) - qGreen(kPalette[i])) +
                             std::abs(qBlue(colour) - qBlue(kPalette[i]));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// A 4-bit BMP, rows bottom up, each padded to 4 bytes.
bool SaveBitmap(const QImage& image, const QString& name) {
    const int width = image.width();
    const int height = image.height();
    // Four bits a pixel, rounded up to whole 32-bit words: a width of 20 gives 80 bits, (80 + 31)
    // / 32 = 3 words, so 12 bytes.
    const int row = ((width * 4 + 31) / 32) * 4;
    const auto size = static_cast<quint32>(row * height);
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QDataStream out(&file);
    // QDataStream is big-endian unless told otherwise, and BMP fields are little-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    // The pixels follow the 14-byte file header, the 40-byte info header and 16 palette entries of
    // 4 bytes, so they start at byte 118.
    const quint32 offset = 14 + 40 + 16 * 4;
    out << quint8('B') << quint8('M') << quint32(offset + size) << quint16(0) << quint16(0)
        << offset;
    // A positive height tells readers that the bottom row comes first, so it must agree with the
    // downward loop over y below.
    out << quint32(40) << qint32(width) << qint32(height) << quint16(1) << quint16(4) << quint32(0)
        << size << qint32(3780) << qint32(3780) << quint32(16) << quint32(0);
    // BMP stores blue first. The entries must go out in kPalette's order, because Index returns
    // positions in that array.
    for (QRgb colour : kPalette) {
        out << quint8(qBlue(colour)) << quint8(qGreen(colour)) << quint8(qRed(colour)) << quint8(0);
    }
    for (int y = height - 1; y >= 0; --y) {
        // The zero fill matters twice: the nibbles are ORed in, and the padding bytes are never
        // set.
        QByteArray bytes(row, 0);
        for (int x = 0; x < width; ++x) {
            const int index = Index(image.pixel(x, y));
            // The left pixel of a pair takes the high nibble: indices 13 and 7 become the byte
            // 0xD7.
            bytes[x / 2] = static_cast<char>(bytes[x / 2] | (x % 2 != 0 ? index : index << 4));
        }
        // Raw, because operator<< would put the array's length before its bytes.
        out.writeRawData(bytes.constData(), row);
    }
    return out.status() == QDataStream::Ok;
}

// ui/quenlo.svg drawn again with QPainter (Qt's SVG module is not a dependency).
QImage Icon(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes are given on a 48-unit square. The scale applies to pen widths too: at side 32
    // the 1.5 pen comes out 1 pixel wide.
    painter.scale(side / 48.0, side / 48.0);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygonF({{6, 3}, {23, 3}, {30, 10}, {30, 31}, {6, 31}}));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF({{23, 3}, {23, 10}, {30, 10}}));
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 2));
    painter.drawLine(QPointF(10, 14), QPointF(25, 14));
    painter.drawLine(QPointF(10, 19), QPointF(25, 19));
    painter.drawLine(QPointF(10, 24), QPointF(21, 24));
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(0x00, 0x80, 0x00));
    painter.drawPolygon(
        QPolygonF({{30, 19}, {36, 19}, {36, 27}, {41, 27}, {33, 35}, {25, 27}, {30, 27}}));
    painter.setBrush(QColor(0x00, 0x00, 0x80));
    // The sides stand at x = 21 and 45, the ends of the ellipse below (33 ± 12). The ellipse is
    // drawn last so that it covers the body's flat top edge.
    QPainterPath body;
    body.moveTo(21, 37);
    body.lineTo(21, 43);
    body.cubicTo(21, 45.2, 26.4, 47, 33, 47);
    body.cubicTo(39.6, 47, 45, 45.2, 45, 43);
    body.lineTo(45, 37);
    body.closeSubpath();
    painter.drawPath(body);
    painter.setBrush(QColor(0x40, 0x40, 0xC0));
    painter.drawEllipse(QPointF(33, 37), 12, 4);
    return image;
}

} // namespace

int main(int argc, char* argv[]) {
    // Built before the count is checked, since Qt takes its own options, such as -platform, out of
    // argc and argv.
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Usage: quenlo-export-pictures FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // The chain stops at the first failure and leaves the pictures already written. QImage chooses
    // the icon's format from the .ico suffix.
    const bool saved =
        SaveBitmap(TGlyphs::OpenFolder(), folder.filePath("OpenFolder.bmp")) &&
        SaveBitmap(TGlyphs::SaveToDiskette(), folder.filePath("SaveToDiskette.bmp")) &&
        SaveBitmap(TGlyphs::GearWheels(), folder.filePath("GearWheels.bmp")) &&
        SaveBitmap(TGlyphs::StopSign(), folder.filePath("StopSign.bmp")) &&
        Icon(32).save(folder.filePath("quenlo.ico"));
    if (!saved) {
        std::fprintf(stderr, "quenlo-export-pictures: cannot write to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
