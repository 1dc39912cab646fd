#pragma once

#include <QWidget>
#include <cstdint>

// A round progress indicator: a black pie slice on white for the share done, with the whole
// percentage written in the middle. An empty or inverted range shows 0%, so a run over an empty
// export can report its range without failing.
class TPieGauge : public QWidget {
    Q_OBJECT
public:
    explicit TPieGauge(QWidget* parent = nullptr);

    int MinValue() const { return FMinValue; }
    int MaxValue() const { return FMaxValue; }
    // Always within MinValue..MaxValue; MinValue when the range is inverted.
    int Progress() const { return FProgress; }
    // 0 to 100, rounded down.
    int PercentDone() const;
    // The text written in the middle, "42%".
    QString PercentText() const;

    void SetMinValue(int value);
    void SetMaxValue(int value);
    void SetProgress(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Changed();

    int FMinValue = 0;
    int FMaxValue = 100;
    int FProgress = 0;
    int FShownPercent = 0;
    // The progress values that show FShownPercent in the current range: within them a change
    // of progress needs no working out. Empty until worked out for a range.
    std::int64_t FStepFrom = 1;
    std::int64_t FStepTo = 0;
};
