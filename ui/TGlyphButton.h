#pragma once

#include <QPushButton>

// A push button with a two-state picture: a 32 x 16 glyph holding the normal image and the one
// shown while the button is disabled side by side. The colour of the glyph's bottom-left pixel
// is drawn as transparent.
class TGlyphButton : public QPushButton {
    Q_OBJECT
public:
    explicit TGlyphButton(QWidget* parent);

    void SetGlyph(const QImage& glyph);
    const QImage& Glyph() const { return FGlyph; }

protected:
    // Enter presses the focused button, as Space does; Qt's push buttons outside a dialog take
    // only Space.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QImage FGlyph;
};
