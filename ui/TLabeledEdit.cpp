#include "TLabeledEdit.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <algorithm>

TLabeledEdit::TLabeledEdit(QWidget* parent) : QLineEdit(parent), FEditLabel(new QLabel(parent)) {
    FEditLabel->setObjectName("EditLabel");
    // With a label wider than its text the text still ends 3 pixels from the edit.
    FEditLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FEditLabel->setBuddy(this);
}

void TLabeledEdit::SetLabel(const QString& text, QSize size) {
    FEditLabel->setText(text);
    FLabelSize = size;
    PlaceLabel();
}

void TLabeledEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        FEditLabel->setEnabled(isEnabled());
    } else if (event->type() == QEvent::FontChange) {
        PlaceLabel();
    }
}

void TLabeledEdit::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers().testFlag(Qt::AltModifier) &&
        !event->modifiers().testFlag(Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TLabeledEdit::moveEvent(QMoveEvent* event) {
    QLineEdit::moveEvent(event);
    PlaceLabel();
}

void TLabeledEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    PlaceLabel();
}

void TLabeledEdit::PlaceLabel() {
    // The label shares the edit's parent and so its font; the edit hears of a change first.
    const QFontMetrics metrics(font());
    const int width = std::max(FLabelSize.width(), metrics.horizontalAdvance(FEditLabel->text()));
    const int height = std::max(FLabelSize.height(), metrics.height());
    FEditLabel->setGeometry(x() - kLabelSpacing - width, y() + (this->height() - height) / 2, width,
                            height);
}
