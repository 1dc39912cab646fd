#pragma once

#include <QImage>

// The window's button pictures, drawn here in the 16 colours of the classic palette. Each is a
// 32 x 16 glyph: the normal image on the left, its disabled form on the right, and a background
// colour at the bottom-left pixel that is drawn as transparent.
class TGlyphs {
public:
    static QImage OpenFolder();
    static QImage SaveToDiskette();
    static QImage GearWheels();
    static QImage StopSign();

    // The two halves from a 16 x 16 image on the background colour: the disabled one shows the
    // dark parts engraved in grey with a white shadow and drops the light parts.
    static QImage WithDisabled(const QImage& normal);

    static constexpr QRgb kBackground = 0xFFFF00FF; // fuchsia, used by no picture
};
