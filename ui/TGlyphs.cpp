/*
 * Paints each button picture on a 16 x 16 canvas of the background colour, then passes it to
 * WithDisabled, which derives the grey half and returns the double-width glyph. The drawings must
 * leave the bottom-left pixel untouched, since that pixel tells the button which colour to make
 * transparent. Later shapes cover earlier ones, so the drawing order is part of each picture.
 */
#include "TGlyphs.h"

#include <QPainter>
#include <QPolygon>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>

namespace {

constexpr int kSide = 16;

const QColor kBlack(0x00, 0x00, 0x00);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kOlive(0x80, 0x80, 0x00);
const QColor kNavy(0x00, 0x00, 0x80);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kGray(0x80, 0x80, 0x80);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);

QImage Blank() {
    // RGB32 pixels read back with alpha 0xFF, so an untouched pixel equals kBackground exactly.
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(TGlyphs::kBackground);
    return image;
}

// Distance of a pixel's centre from a point.
double Radius(int x, int y, double cx, double cy) {
    return std::hypot(x + 0.5 - cx, y + 0.5 - cy);
}

// Fills the pixels inside a shape with one colour and those on its edge with another.
void FillShape(QImage& image, const std::function<bool(int, int)>& inside, QColor fill,
               QColor edge) {
    auto at = [&](int x, int y) {
        // Off-canvas positions count as outside, so a shape touching the canvas border still gets
        // its edge there.
        return x >= 0 && y >= 0 && x < kSide && y < kSide && inside(x, y);
    };
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            if (!at(x, y)) {
                continue;
            }
            const bool border = !at(x - 1, y) || !at(x + 1, y) || !at(x, y - 1) || !at(x, y + 1);
            image.setPixelColor(x, y, border ? edge : fill);
        }
    }
}

// A toothed wheel with a hole at its centre: trapezoid teeth around a disc.
void DrawGear(QImage& image, QPointF centre, double outer, double root, int teeth, QColor fill) {
    const double step = 2 * std::numbers::pi / teeth;
    QPolygonF outline;
    for (int i = 0; i < teeth; ++i) {
        const double a = i * step;
        // Four corners per tooth, as fractions of a step. With 8 teeth a step is 45 degrees: the
        // tooth rises from -22.5 to -9, is flat to 9 and falls to 22.5, where the next one begins.
        for (auto [radius, offset] : {std::pair{root, -0.5}, std::pair{outer, -0.2},
                                      std::pair{outer, 0.2}, std::pair{root, 0.5}}) {
            const double angle = a + offset * step;
            outline << centre + radius * QPointF(std::cos(angle), std::sin(angle));
        }
    }
    // Antialiasing stays off: blended edge pixels would no longer match the background and would
    // show as a coloured fringe.
    QPainter painter(&image);
    painter.setPen(kBlack);
    painter.setBrush(fill);
    painter.drawPolygon(outline);
    painter.setBrush(kGray);
    painter.drawEllipse(centre, 1.5, 1.5);
}

} // namespace

QImage TGlyphs::WithDisabled(const QImage& normal) {
    QImage glyph(2 * kSide, kSide, QImage::Format_RGB32);
    glyph.fill(kBackground);
    QPainter painter(&glyph);
    painter.drawImage(0, 0, normal);
    painter.end();
    auto dark = [&](int x, int y) {
        const QRgb pixel = normal.pixel(x, y);
        // The background needs its own test because its grey value, 127, is below the limit of
        // 144. Red (87) and olive (108) count as dark; silver (192) and yellow (215) do not.
        return pixel != kBackground && qGray(pixel) < 0x90;
    };
    // All the white goes down before any grey, so a shadow falling on another dark pixel is
    // covered again. The bounds test drops shadows that would leave the canvas.
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            if (dark(x, y) && x + 1 < kSide && y + 1 < kSide) {
                glyph.setPixelColor(kSide + x + 1, y + 1, kWhite);
            }
        }
    }
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            if (dark(x, y)) {
                glyph.setPixelColor(kSide + x, y, kGray);
            }
        }
    }
    return glyph;
}

QImage TGlyphs::OpenFolder() {
    QImage image = Blank();
    QPainter painter(&image);
    painter.setPen(kBlack);
    painter.setBrush(kOlive);
    painter.drawRect(1, 2, 4, 2); // the tab
    // With a pen, drawRect covers one pixel more than its size each way: columns 0 to 11 and rows
    // 3 to 13 here. fillRect covers exactly its size.
    painter.drawRect(0, 3, 11, 10);
    painter.fillRect(2, 5, 8, 3, kWhite); // a sheet inside
    painter.setBrush(kYellow);
    // The open front comes last and hides the lower part of the sheet.
    painter.drawPolygon(QPolygon({QPoint(4, 7), QPoint(15, 7), QPoint(11, 13), QPoint(0, 13)}));
    painter.end();
    return WithDisabled(image);
}

QImage TGlyphs::SaveToDiskette() {
    QImage image = Blank();
    QPainter painter(&image);
    painter.setPen(kBlack);
    painter.setBrush(kNavy);
    painter.drawRect(6, 6, 9, 9); // the diskette
    painter.fillRect(8, 7, 6, 3, kWhite);
    painter.fillRect(9, 12, 5, 3, kSilver);
    painter.fillRect(10, 13, 1, 2, kNavy);
    painter.setBrush(kWhite);
    painter.drawRect(0, 0, 5, 8); // the page
    painter.setPen(kGray);
    for (int y = 2; y <= 6; y += 2) {
        painter.drawLine(2, y, 3, y);
    }
    painter.setPen(kGreen); // the arrow from the page down into the diskette
    painter.drawLine(6, 1, 11, 1);
    painter.drawLine(7, 2, 11, 2);
    painter.drawLine(9, 3, 13, 3);
    painter.drawLine(10, 4, 12, 4);
    painter.drawPoint(11, 5);
    painter.end();
    return WithDisabled(image);
}

QImage TGlyphs::GearWheels() {
    QImage image = Blank();
    DrawGear(image, QPointF(11.5, 11.5), 4.3, 2.9, 6, kSilver);
    // The larger wheel is drawn second and overlaps the smaller one behind it.
    DrawGear(image, QPointF(6.0, 6.0), 5.8, 4.0, 8, kSilver);
    return WithDisabled(image);
}

QImage TGlyphs::StopSign() {
    QImage image = Blank();
    constexpr double kCentre = 8.0;
    // The disc ends 7.6 from the centre, while the corner pixels lie about 10.6 away and so keep
    // the background colour.
    FillShape(
        image, [](int x, int y) { return Radius(x, y, kCentre, kCentre) <= 7.6; }, kWhite, kWhite);
    QPainter painter(&image);
    painter.fillRect(7, 3, 2, 7, kBlack); // the exclamation mark
    painter.fillRect(7, 11, 2, 2, kBlack);
    painter.end();
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const double r = Radius(x, y, kCentre, kCentre);
            // The bar runs from top left to bottom right across the sign.
            const double offBar =
                std::abs((x + 0.5 - kCentre) - (y + 0.5 - kCentre)) / std::sqrt(2.0);
            // The red ring and bar go over the exclamation mark. Inside the ring, pixels with x
            // and y at most 1 apart are on the bar (0.71 from its axis); a difference of 2 gives
            // 1.41 and is off it.
            if ((r <= 7.6 && r >= 5.4) || (r < 5.4 && offBar < 1.2)) {
                image.setPixelColor(x, y, kRed);
            }
        }
    }
    return WithDisabled(image);
}
