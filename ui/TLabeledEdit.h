#pragma once

#include <QLineEdit>

class QLabel;

// A one-line edit with its own label, which stands to its left, 3 pixels from it and centred on
// its height. The label keeps at least its set size and grows to the left when its text needs
// more room in the font at hand, so no caption is cut off.
class TLabeledEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kLabelSpacing = 3;

    explicit TLabeledEdit(QWidget* parent);

    QLabel* EditLabel() const { return FEditLabel; }
    void SetLabel(const QString& text, QSize size);

protected:
    void changeEvent(QEvent* event) override;
    // An Alt chord is the menu's, never a letter typed into the field.
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceLabel();

    QLabel* FEditLabel;
    QSize FLabelSize;
};
