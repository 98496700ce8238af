#include "platform/spinner/WaitingSpinnerWidget.h"

#include <QImage>
#include <QtTest>

namespace {

// The set-up of the download wait window's spinner.
void configure(WaitingSpinnerWidget &s)
{
    s.setRoundness(70.0);
    s.setMinimumTrailOpacity(15.0);
    s.setTrailFadePercentage(70.0);
    s.setNumberOfLines(12);
    s.setLineLength(10);
    s.setLineWidth(5);
    s.setInnerRadius(10);
    s.setRevolutionsPerSecond(1);
    s.setColor(QColor(26, 170, 85));
}

} // namespace

class tst_WaitingSpinner : public QObject
{
    Q_OBJECT
private slots:
    void settersAndSize()
    {
        QWidget parent;
        WaitingSpinnerWidget s(&parent);
        configure(s);
        QCOMPARE(s.roundness(), 70.0);
        QCOMPARE(s.minimumTrailOpacity(), 15.0);
        QCOMPARE(s.trailFadePercentage(), 70.0);
        QCOMPARE(s.numberOfLines(), 12);
        QCOMPARE(s.lineLength(), 10);
        QCOMPARE(s.lineWidth(), 5);
        QCOMPARE(s.innerRadius(), 10);
        QCOMPARE(s.revolutionsPerSecond(), 1.0);
        QCOMPARE(s.color(), QColor(26, 170, 85));
        QCOMPARE(s.size(), QSize(40, 40)); // (inner radius + line length) x 2
        QVERIFY(!s.isSpinning());
    }

    // The trail behind the bright line fades to the minimum opacity over 70 % of the lines.
    void trailColours_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<qreal>("alpha");
        // Bright line 0; the line d steps behind it is line 12 - d.
        QTest::newRow("bright") << 0 << 1.0;
        QTest::newRow("1 behind") << 11 << 1.0 - 0.85 / 9;
        QTest::newRow("8 behind") << 4 << 1.0 - 0.85 / 9 * 8;
        QTest::newRow("9 behind, past the trail") << 3 << 0.15;
        QTest::newRow("ahead is far behind") << 1 << 0.15;
    }

    void trailColours()
    {
        QFETCH(int, line);
        QFETCH(qreal, alpha);
        WaitingSpinnerWidget s;
        configure(s);
        const QColor c = s.lineColor(line);
        QCOMPARE(c.rgb() & 0xFFFFFF, QColor(26, 170, 85).rgb() & 0xFFFFFF);
        QVERIFY2(qAbs(c.alphaF() - alpha) < 0.01, qPrintable(QString::number(c.alphaF())));
    }

    // Hidden it costs nothing: the timer runs only while the spinner can be seen.
    void animatesOnlyWhileShown()
    {
        QWidget window;
        window.resize(200, 100);
        WaitingSpinnerWidget s(&window);
        configure(s);
        s.start();
        QVERIFY(s.isSpinning());
        QVERIFY(!s.isAnimating());
        QVERIFY(!window.isEnabled()); // the parent is disabled while spinning

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(s.isAnimating());
        QCOMPARE(s.pos(), QPoint(80, 30)); // centred on the parent
        const int first = s.currentLine();
        QTRY_VERIFY(s.currentLine() != first);

        window.hide();
        QVERIFY(!s.isAnimating());
        const int frozen = s.currentLine();
        QTest::qWait(250);
        QCOMPARE(s.currentLine(), frozen);

        window.show();
        QVERIFY(s.isAnimating());
        s.stop();
        QVERIFY(!s.isAnimating());
        QVERIFY(window.isEnabled());
        QVERIFY(!s.isVisible());
    }

    // The bright line is drawn in the full colour, the far trail faintly.
    void paintsTheRing()
    {
        QWidget window;
        window.resize(60, 60);
        WaitingSpinnerWidget s(&window, true, false);
        configure(s);
        s.start();
        const QImage img = s.grab().toImage();
        // Line 0 points right (0 degrees): it spans x 30-40 at the centre line y 20.
        QCOMPARE(img.pixelColor(35, 20), QColor(26, 170, 85));
        // Line 3 (90 degrees, nine steps behind) points down, at 15 % over the background.
        const QColor background = img.pixelColor(20, 20); // the centre stays empty
        const QColor faint = img.pixelColor(20, 35);
        const int expectedRed = qRound(0.15 * 26 + 0.85 * background.red());
        QVERIFY2(qAbs(faint.red() - expectedRed) <= 3, qPrintable(faint.name()));
        QVERIFY(faint != background);
    }
};

QTEST_MAIN(tst_WaitingSpinner)
#include "tst_waitingspinner.moc"
