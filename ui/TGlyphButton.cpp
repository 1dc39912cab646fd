/*
 * Cuts a glyph of two squares into the button's normal and disabled icons, and turns an unmodified
 * Enter into a click.
 */
#include "TGlyphButton.h"

#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>

namespace {

// The glyph's height is the side of each square: at 32 x 16, index 1 copies x 16 to 31. The
// comparison includes alpha, so both images must be ARGB32.
QPixmap Half(const QImage& glyph, int index, QRgb transparent) {
    const int side = glyph.height();
    QImage image = glyph.copy(index * side, 0, side, side).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == transparent) {
                line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace

TGlyphButton::TGlyphButton(QWidget* parent) : QPushButton(parent) {}

void TGlyphButton::SetGlyph(const QImage& glyph) {
    FGlyph = glyph.convertToFormat(QImage::Format_ARGB32);
    // Read from the whole glyph before cutting, so the left half's corner colour also clears the
    // right half.
    const QRgb transparent = FGlyph.pixel(0, FGlyph.height() - 1);
    QIcon icon;
    icon.addPixmap(Half(FGlyph, 0, transparent), QIcon::Normal);
    icon.addPixmap(Half(FGlyph, 1, transparent), QIcon::Disabled);
    setIcon(icon);
    setIconSize(QSize(FGlyph.height(), FGlyph.height()));
}

void TGlyphButton::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}
