/*
 * Drives the pie gauge through its setters and checks the value and text it reports, the text
 * current at its last paint, and the pixels it draws. Qt Test runs a test slot once for each row
 * of the slot with the same name plus _data, and each run builds its own gauge, so no row depends
 * on another. The repaint test needs a shown window and handled events, while the pixel test
 * renders straight into an image.
 */
#include <QImage>
#include <QTest>
#include <climits>

#include "TPieGauge.h"

namespace {

// Remembers the percentage each paint showed.
class TPaintedGauge : public TPieGauge {
public:
    QString Painted;

protected:
    void paintEvent(QPaintEvent* event) override {
        TPieGauge::paintEvent(event);
        // The text is read at paint time, so a change that brings no repaint leaves the old text
        // here, and it then differs from PercentText().
        Painted = PercentText();
    }
};

} // namespace

class TPieGaugeTest : public QObject {
    Q_OBJECT
private slots:
    void valuesAreClampedAndShownAsWholePercent_data();
    void valuesAreClampedAndShownAsWholePercent();
    void everyChangeOfPercentIsPainted_data();
    void everyChangeOfPercentIsPainted();
    void sliceIsBlackOnWhite_data();
    void sliceIsBlackOnWhite();
};

void TPieGaugeTest::valuesAreClampedAndShownAsWholePercent_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("shownProgress");
    QTest::addColumn<QString>("text");

    QTest::newRow("as created") << 0 << 100 << 0 << 0 << "0%";
    // 127 of 300 is 42.33 percent, and the fraction is dropped.
    QTest::newRow("middle, rounded down") << 0 << 300 << 127 << 127 << "42%";
    QTest::newRow("one past the maximum clamps to 100%") << 0 << 9 << 10 << 9 << "100%";
    QTest::newRow("below the minimum clamps to it") << 10 << 20 << 5 << 10 << "0%";
    QTest::newRow("one-line export: equal bounds") << 0 << 0 << 1 << 0 << "0%";
    QTest::newRow("empty export: maximum below minimum") << 0 << -1 << 0 << 0 << "0%";
    // The span is 2^32 - 1, more than an int subtraction can hold, and one step short of the
    // maximum must still read 99%.
    QTest::newRow("span wider than an int")
        << INT_MIN << INT_MAX << INT_MAX - 1 << INT_MAX - 1 << "99%";
}

void TPieGaugeTest::valuesAreClampedAndShownAsWholePercent() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, progress);
    QFETCH(int, shownProgress);
    QFETCH(QString, text);

    // Set in the order the window's progress report uses.
    TPieGauge gauge;
    gauge.SetMinValue(min);
    gauge.SetMaxValue(max);
    gauge.SetProgress(progress);

    QCOMPARE(gauge.MinValue(), min);
    QCOMPARE(gauge.MaxValue(), max);
    QCOMPARE(gauge.Progress(), shownProgress);
    QCOMPARE(gauge.PercentText(), text);
}

void TPieGaugeTest::everyChangeOfPercentIsPainted_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");

    QTest::newRow("fewer steps than percents") << 0 << 7;
    QTest::newRow("one step a percent") << 0 << 100;
    QTest::newRow("uneven steps") << 0 << 333;
    QTest::newRow("away from zero") << -50 << 77;
    QTest::newRow("equal bounds") << 5 << 5;
}

// Set once per record, forwards, backwards and by jumps, and then the range changed: after each
// the picture shows the percentage the values give.
void TPieGaugeTest::everyChangeOfPercentIsPainted() {
    QFETCH(int, min);
    QFETCH(int, max);
    TPaintedGauge gauge;
    gauge.resize(73, 73);
    gauge.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gauge));
    gauge.SetMinValue(min);
    gauge.SetMaxValue(max);
    QList<int> values;
    // Starts and ends one step outside the bounds, so clamped values are tried too: for 0 to 7 it
    // runs from -1 to 8.
    for (int value = min - 1; value <= max + 1; ++value) {
        values << value;
    }
    for (int value = max + 1; value >= min - 1; --value) {
        values << value;
    }
    values << max << min << (min + max) / 2 << max + 1 << min;
    for (int value : values) {
        gauge.SetProgress(value);
        // Delivers a repaint asked for with update(), which Qt holds until events are handled.
        QCoreApplication::processEvents();
        QCOMPARE(gauge.Painted, gauge.PercentText());
    }
    gauge.SetProgress((min + max) / 2);
    // Moves the percentage while the progress stays put: with 0 to 100, 50 of 100 becomes 50 of
    // 210, so 50% turns into 23%.
    gauge.SetMaxValue(max * 2 + 10);
    QCoreApplication::processEvents();
    QCOMPARE(gauge.Painted, gauge.PercentText());
}

void TPieGaugeTest::sliceIsBlackOnWhite_data() {
    QTest::addColumn<int>("progress");
    QTest::addColumn<QRgb>("right");
    QTest::addColumn<QRgb>("left");

    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    QTest::newRow("0%") << 0 << white << white;
    QTest::newRow("50%: the right half") << 50 << black << white;
    QTest::newRow("clamped 100%") << 1000 << black << black;
}

void TPieGaugeTest::sliceIsBlackOnWhite() {
    QFETCH(int, progress);
    QFETCH(QRgb, right);
    QFETCH(QRgb, left);

    TPieGauge gauge;
    gauge.resize(73, 73);
    // No bounds are set, so the rows count on the gauge starting with 0 to 100.
    gauge.SetProgress(progress);
    const QImage picture = gauge.grab().toImage();

    // Points inside the disc, below the percentage text, either side of the centre line.
    QCOMPARE(picture.pixel(36 + 20, 36 + 14), right);
    QCOMPARE(picture.pixel(36 - 20, 36 + 14), left);
}

// Supplies a main() with the application object that widgets need. The .moc include below it
// brings in the meta-object code, as the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TPieGaugeTest)
#include "PieGaugeTest.moc"
