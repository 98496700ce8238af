/*
 * These tests drive a banner through its public calls and compare its offset, colour, font,
 * position and painted pixels with values worked out here. A case usually puts the banner in a
 * parent, gives it a size, calls setText() and then calls timeOut() by hand, so the number of
 * ticks is exact and does not depend on real time. The size has to be set before the text, because
 * the font, and with it the step, comes from the height at that moment. Position is checked only
 * after grab(), since painting is what moves the banner.
 */
#include "widgets/TextScroll.h"

#include <QFontMetrics>
#include <QtTest>

namespace {

// Measures with the banner's own font, so the expected widths hold on a machine where the
// requested family is replaced by another.
int widthOf(const TextScroll &banner, const QString &text)
{
    return QFontMetrics(banner.textFont()).horizontalAdvance(text);
}

// Stands in for the timer: each call has the effect of one timeout, without waiting and without an
// event loop.
void tick(TextScroll &banner, int times)
{
    for (int i = 0; i < times; ++i)
        banner.timeOut();
}

} // namespace

// QtTest runs the private slots in the order they are declared and feeds a slot from the one of
// the same name ending in _data, so such pairs must be renamed together.
class TestTextScroll : public QObject
{
    Q_OBJECT

private slots:
    void setTextStartsTimerAndSizesFont();
    void colourCycle_data();
    void colourCycle();
    void sameTextKeepsOffsetAndFont();
    void newTextRestartsScroll();
    void stillTextKeepsOffset();
    void offsetWrapsAfterTotalWidth();
    void recentresBelowParentTop_data();
    void recentresBelowParentTop();
    void paintsNothingWithoutColours();
    void noParentDoesNotCrash();
};

void TestTextScroll::setTextStartsTimerAndSizesFont()
{
    QWidget parent;
    TextScroll banner(&parent);
    banner.resize(200, 40);
    // Found through the object tree, which works because the timer is a child of the banner.
    QTimer *timer = banner.findChild<QTimer *>();
    QVERIFY(timer);
    QVERIFY(!timer->isActive());
    QCOMPARE(banner.text(), QString());

    banner.setText(QStringLiteral("Trace idle"), QColor(Qt::red), 2.0f);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 50);
    QCOMPARE(banner.text(), QStringLiteral("Trace idle"));
    QCOMPARE(banner.textFont().family(), QStringLiteral("Microsoft Yahei"));
    // The font takes three quarters of the height: 0.75 * 40 = 30 pixels.
    QCOMPARE(banner.textFont().pixelSize(), 30);
    // The step is the width of a space times the speed, cut to a whole pixel: a space of 7 at
    // speed 2.0 gives 14.
    QCOMPARE(banner.step(), int(QFontMetrics(banner.textFont()).horizontalAdvance(QLatin1Char(' ')) * 2.0));
    QCOMPARE(banner.currentColor(), QColor(Qt::red));

    // Still and in one colour: nothing to animate, no tick; moving or cycling again: the tick.
    banner.setText(QStringLiteral("Trace idle"), QColor(Qt::red), 0.0f);
    QVERIFY(!timer->isActive());
    QCOMPARE(banner.currentColor(), QColor(Qt::red));
    banner.setText(QStringLiteral("Trace idle"), QList<QColor>{Qt::red, Qt::green}, 0.0f);
    QVERIFY(timer->isActive());
    banner.setText(QStringLiteral("Trace done"), QColor(Qt::green), 0.0f);
    QVERIFY(!timer->isActive());
    QCOMPARE(banner.text(), QStringLiteral("Trace done"));
    banner.setText(QStringLiteral("Trace done"), QColor(Qt::green), 1.0f);
    QVERIFY(timer->isActive());
}

void TestTextScroll::colourCycle_data()
{
    QTest::addColumn<bool>("resized");
    QTest::addColumn<int>("ticksPerColour");
    // Each count is the first whose time passes 500 ms: 11 * 50 = 550, where 10 ticks give exactly
    // 500, and 17 * 30 = 510, where 16 give 480.
    QTest::newRow("after setText: 50 ms per tick") << false << 11;
    QTest::newRow("after resize: 30 ms per tick") << true << 17;
}

void TestTextScroll::colourCycle()
{
    QFETCH(bool, resized);
    QFETCH(int, ticksPerColour);
    // Shown first, so the pending resize of the first show is behind us.
    QWidget parent;
    parent.resize(400, 100);
    TextScroll banner(&parent);
    banner.resize(200, 40);
    // A hidden widget gets its resize event only when it is shown. Without this step the resize
    // below would not take effect in time, or a late one would change the tick length in the other
    // row.
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
    // Speed 0 leaves the colours as the only thing that moves. The resize must come after this
    // call, as setText() sets the 50 ms tick again.
    banner.setText(QStringLiteral("abc"), colours, 0.0f);
    if (resized)
        banner.resize(200, 30);

    // The timer runs, but the event loop does not: only these ticks count.
    const int expected[] = {0, 1, 2, 0};
    // Checking just before and just after the last tick pins the change to that very tick. The
    // fourth pass shows that blue is followed by red again.
    for (int cycle = 0; cycle < 4; ++cycle) {
        QCOMPARE(banner.currentColor(), colours.at(expected[cycle]));
        tick(banner, ticksPerColour - 1);
        QCOMPARE(banner.currentColor(), colours.at(expected[cycle]));
        tick(banner, 1);
    }

    // A single colour never changes.
    banner.setText(QStringLiteral("abc"), QColor(Qt::yellow), 0.0f);
    tick(banner, 40);
    QCOMPARE(banner.currentColor(), QColor(Qt::yellow));
}

void TestTextScroll::sameTextKeepsOffsetAndFont()
{
    QWidget parent;
    TextScroll banner(&parent);
    banner.resize(200, 40);
    const QList<QColor> colours{Qt::red, Qt::green};
    banner.setText(QStringLiteral("scrolling"), colours, 1.0f);
    // Green begins at tick 11, so tick 12 is already inside the second colour.
    tick(banner, 12);
    const int offset = banner.offset();
    QVERIFY(offset > 0);
    QCOMPARE(banner.currentColor(), QColor(Qt::green));

    banner.resize(200, 20); // the font follows the height only on resize or a new text
    const QFont font = banner.textFont();
    // At 15 ticks the colour is still green, as the next change would come at 22. Red after the
    // next setText() therefore shows that the colour cycle restarts even though the offset and
    // font stay.
    tick(banner, 3);
    const int offsetBefore = banner.offset();
    banner.setText(QStringLiteral("scrolling"), colours, 1.0f);
    QCOMPARE(banner.offset(), offsetBefore);
    QCOMPARE(banner.textFont(), font);
    QCOMPARE(banner.currentColor(), QColor(Qt::red));
}

void TestTextScroll::newTextRestartsScroll()
{
    QWidget parent;
    TextScroll banner(&parent);
    banner.resize(200, 40);
    banner.setText(QStringLiteral("first"), QColor(Qt::red), 1.0f);
    tick(banner, 5);
    QCOMPARE(banner.offset(), 5 * banner.step());
    // Same colour and speed as before, so the new text alone must cause the reset.
    banner.setText(QStringLiteral("second"), QColor(Qt::red), 1.0f);
    QCOMPARE(banner.offset(), 0);
}

void TestTextScroll::stillTextKeepsOffset()
{
    QWidget parent;
    TextScroll banner(&parent);
    banner.resize(200, 40);
    banner.setText(QStringLiteral("moving"), QColor(Qt::red), 1.0f);
    tick(banner, 4);
    const int offset = banner.offset();
    QVERIFY(offset > 0);
    banner.setText(QStringLiteral("moving"), QColor(Qt::red), 0.0f);
    QCOMPARE(banner.step(), 0);
    // With a step of 0 the ticks add nothing, and the text rests where it stopped instead of
    // jumping back to the start.
    tick(banner, 10);
    QCOMPARE(banner.offset(), offset);
}

void TestTextScroll::offsetWrapsAfterTotalWidth()
{
    QWidget parent;
    TextScroll banner(&parent);
    banner.resize(100, 40);
    banner.setText(QStringLiteral("wrap"), QColor(Qt::red), 3.0f);
    // One full pass is the text width plus the banner width.
    const int total = widthOf(banner, QStringLiteral("wrap")) + banner.width();
    const int step = banner.step();
    QVERIFY(step > 0);
    int expected = 0;
    for (int i = 0; i < 200; ++i) {
        expected += step;
        // An offset equal to the total is still valid, and passing it goes to 0 rather than to the
        // remainder. With a total of 130 and a step of 12, the tick after 120 gives 132 and so 0.
        if (expected > total)
            expected = 0;
        banner.timeOut();
        QCOMPARE(banner.offset(), expected);
    }
}

void TestTextScroll::recentresBelowParentTop_data()
{
    QTest::addColumn<int>("parentWidth");
    QTest::addColumn<QString>("text");
    QTest::newRow("narrow text") << 400 << "Ready";
    QTest::newRow("text wider than parent") << 60 << "A trace state text much wider than its parent";
    QTest::newRow("chinese text") << 300 << QStringLiteral("采集中");
}

void TestTextScroll::recentresBelowParentTop()
{
    QFETCH(int, parentWidth);
    QFETCH(QString, text);
    QWidget parent;
    parent.resize(parentWidth, 120);
    TextScroll banner(&parent);
    banner.setGeometry(3, 70, 150, 32);
    banner.setText(text, QColor(Qt::darkGreen), 0.0f);
    banner.grab(); // paints, which re-centres
    const int textWidth = widthOf(banner, text);
    // A text of 120 in a parent of 400 lands at x = 140; one of 300 in a parent of 60 lands at
    // -120, cut off equally on both sides. The 15 replaces the y of 70 set above.
    QCOMPARE(banner.pos(), QPoint((parentWidth - textWidth) / 2, 15));
    // Integer division rounds towards zero, so a text just one pixel too wide would give -1 / 2 =
    // 0. The row's text has to be clearly wider than its parent.
    if (textWidth > parentWidth)
        QVERIFY(banner.x() < 0);
}

void TestTextScroll::paintsNothingWithoutColours()
{
    QWidget parent;
    parent.resize(300, 100);
    TextScroll banner(&parent);
    banner.setGeometry(3, 70, 150, 32);
    banner.setText(QStringLiteral("hidden"), QList<QColor>(), 0.0f);
    const QImage image = banner.grab().toImage();
    QCOMPARE(banner.pos(), QPoint(3, 70)); // no paint, no move
    const QColor background = banner.palette().color(QPalette::Window);
    // Every third row and column is enough to hit glyph strokes and keeps the number of
    // comparisons small.
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            QCOMPARE(image.pixelColor(x, y), background);
    }
}

void TestTextScroll::noParentDoesNotCrash()
{
    TextScroll banner(nullptr);
    banner.setGeometry(7, 9, 120, 30);
    banner.setText(QStringLiteral("alone"), QColor(Qt::red), 1.0f);
    tick(banner, 3);
    const QImage image = banner.grab().toImage();
    QVERIFY(!image.isNull());
    // With no parent width to centre in, painting must leave the position alone.
    QCOMPARE(banner.pos(), QPoint(7, 9));
}

QTEST_MAIN(TestTextScroll)
#include "tst_textscroll.moc"
