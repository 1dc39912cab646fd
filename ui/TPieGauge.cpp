#include "TPieGauge.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <limits>

#include "WindowRules.h"

TPieGauge::TPieGauge(QWidget* parent) : QWidget(parent) {}

int TPieGauge::PercentDone() const {
    return ::PercentDone(FMinValue, FMaxValue, FProgress);
}

QString TPieGauge::PercentText() const {
    return QString::asprintf("%d%%", PercentDone());
}

void TPieGauge::SetMinValue(int value) {
    FMinValue = value;
    FStepFrom = 1;
    FStepTo = 0;
    Changed();
}

void TPieGauge::SetMaxValue(int value) {
    FMaxValue = value;
    FStepFrom = 1;
    FStepTo = 0;
    Changed();
}

void TPieGauge::SetProgress(int value) {
    FProgress = value;
    Changed();
}

void TPieGauge::Changed() {
    FProgress = FMaxValue < FMinValue ? FMinValue : std::clamp(FProgress, FMinValue, FMaxValue);
    // The gauge is set once per record, while its percentage changes a hundred times at most;
    // only such a change is worth working out and a repaint.
    if (FProgress >= FStepFrom && FProgress < FStepTo) {
        return;
    }
    const int percent = PercentDone();
    const std::int64_t span = std::int64_t{FMaxValue} - FMinValue;
    if (span <= 0) {
        FStepFrom = std::numeric_limits<std::int64_t>::min();
        FStepTo = std::numeric_limits<std::int64_t>::max();
    } else {
        // percent = floor(done * 100 / span) for done from ceil(percent * span / 100) up to
        // ceil((percent + 1) * span / 100).
        const auto firstDone = [span](std::int64_t step) { return (step * span + 99) / 100; };
        FStepFrom = FMinValue + firstDone(percent);
        FStepTo = percent >= 100 ? std::numeric_limits<std::int64_t>::max()
                                 : FMinValue + firstDone(percent + 1);
    }
    if (percent != FShownPercent) {
        FShownPercent = percent;
        update();
    }
}

void TPieGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    QPainterPath slice;
    const int percent = PercentDone();
    if (percent >= 100) {
        slice.addEllipse(disc);
    } else if (percent > 0) {
        // Clockwise from twelve o'clock.
        slice.moveTo(disc.center());
        slice.arcTo(disc, 90.0, -3.6 * percent);
        slice.closeSubpath();
    }
    QPainterPath whole;
    whole.addEllipse(disc);

    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(Qt::white);
    painter.drawEllipse(disc);
    painter.fillPath(slice, Qt::black);

    // The text is black where the disc is white and white where the slice is black.
    const QString text = PercentText();
    painter.setFont(font());
    painter.setClipPath(whole.subtracted(slice));
    painter.setPen(Qt::black);
    painter.drawText(rect(), Qt::AlignCenter, text);
    painter.setClipPath(slice);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text);
}
