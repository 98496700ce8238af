/*
 * Checks the parts around the curves: legend boxes, data tool tip, floating value window and tick
 * labels. A test applies a small scheme to a newly built oscilloscope, fills the graphs, shows the
 * window, sends mouse moves to the canvas and reads back what the widgets display. Pixel positions
 * come from the axes, so they are taken after the window is shown and taken again when a range
 * changes. The tests share no plot state, because init and cleanup build and destroy the host
 * around each of them.
 */
#include "plot/CheckableLegend.h"
#include "plot/CurveInfoText.h"
#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"
#include "plot/MouseFloatWindow.h"
#include "tests/plot/PlotTestSupport.h"
#include "plot/QCPToolTip.h"
#include "plot/StraightLine.h"

#include <QCheckBox>
#include <QtTest>

using namespace PlotTest;

// Legend check boxes, the data tool tip and the floating value window.
class TestPlotPeriphery : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void legendBoxes();
    void legendBoxesFollowGraphKeys();
    void legendColumnFollowsLegend();
    void toolTipText_data();
    void toolTipText();
    void toolTipTopmostWinsAndHiddenSkipped();
    void toolTipDisabledKeepsState();
    void toolTipPlacement_data();
    void toolTipPlacement();
    void floatWindowTracking();
    void floatWindowHiddenOutsideData_data();
    void floatWindowHiddenOutsideData();
    void floatWindowPlacement();
    void floatWindowSwitch();
    void toolTipFollowsRangeChanges();
    void floatWindowFollowsRangeChanges();
    void sixteenBitsFitTheirCoordinate();
    void tickLabelsKeepApart_data();
    void tickLabelsKeepApart();

private:
    // Needed before coordinates are turned into pixels, since the axis rects get their real size
    // from the shown window.
    void show();
    void move(QPoint pos);

    // Owns the plot. m_osc and m_priv are borrowed from it and are valid from init() to cleanup().
    std::unique_ptr<PlotHost> m_plot;
    LOscilloscope *m_osc = nullptr;
    LOscilloscopePrivate *m_priv = nullptr;
};

// Qt Test calls this before each test function and before each row of a data-driven one, so a
// range, switch or hidden graph never carries over.
void TestPlotPeriphery::init()
{
    m_plot.reset(new PlotHost);
    m_osc = m_plot->osc;
    m_priv = m_plot->priv;
}

// Runs after a failed test as well. m_osc and m_priv keep their old addresses until the next
// init() and must not be used in between.
void TestPlotPeriphery::cleanup()
{
    m_plot.reset();
}

void TestPlotPeriphery::show()
{
    // On failure this leaves the helper, not the test that called it; the test is marked as failed
    // but keeps running.
    QVERIFY(m_plot->show(QSize(900, 600)));
}

// Sends a move with no button held, at a position in canvas coordinates.
void TestPlotPeriphery::move(QPoint pos)
{
    mouse(m_priv->canvas(), QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
}

// One graph over keys 0 .. 100 and values -10 .. 10.
static LOscScheme tipScheme()
{
    LOscScheme s = simpleScheme(1);
    s.axisTypes[0].coordinates[0].keyAxis.range = QCPRange(0, 100);
    s.axisTypes[0].coordinates[0].valueAxes[0].range = QCPRange(-10, 10);
    return s;
}

// Rounds to the nearest whole pixel, so the result can be up to half a pixel off the sample in
// either direction.
static QPoint pixelOf(LGraph *g, double key, double value)
{
    return g->getGraph()->coordsToPixels(key, value).toPoint();
}

void TestPlotPeriphery::legendBoxes()
{
    QCOMPARE(m_osc->setOscScheme(simpleScheme(3)), QString());
    show();
    CheckableLegend *legend = m_osc->getCoordinate(0, 0)->checkableLegend();
    QCOMPARE(legend->boxes().size(), 3);
    for (QCheckBox *box : legend->boxes())
        QVERIFY(box->isChecked());
    // Box n switches the graph with key n. Its neighbours must keep their state, which the check
    // on graph 0 covers.
    legend->boxes().value(1)->setChecked(false);
    QVERIFY(!m_osc->getGraph(0, 0, 1)->getGraph()->visible());
    QVERIFY(m_osc->getGraph(0, 0, 0)->getGraph()->visible());
    legend->boxes().value(1)->setChecked(true);
    QVERIFY(m_osc->getGraph(0, 0, 1)->getGraph()->visible());
    // A graph hidden by other means leaves its box checked.
    m_osc->getGraph(0, 0, 2)->setVisible(false);
    // The link runs one way: the box drives the graph's visibility, but setVisible on the graph
    // does not write back to the box.
    QVERIFY(legend->boxes().value(2)->isChecked());
}

void TestPlotPeriphery::legendBoxesFollowGraphKeys()
{
    LOscScheme s = simpleScheme(1);
    // Keys 0 and 2 leave a gap, so the number of graphs and the highest key differ.
    s.axisTypes[0].coordinates[0].graphs.insert(2, graph(QStringLiteral("G2"), Qt::blue, 0));
    QCOMPARE(m_osc->setOscScheme(s), QString());
    CheckableLegend *legend = m_osc->getCoordinate(0, 0)->checkableLegend();
    // The number of boxes follows the number of graphs, 2, and not the highest key.
    QCOMPARE(legend->boxes().size(), 2);
    legend->boxes().value(1)->setChecked(false);  // looks for graph key 1: there is none
    QVERIFY(m_osc->getGraph(0, 0, 0)->getGraph()->visible());
    QVERIFY(m_osc->getGraph(0, 0, 2)->getGraph()->visible());
}

void TestPlotPeriphery::legendColumnFollowsLegend()
{
    QCOMPARE(m_osc->setOscScheme(simpleScheme(2)), QString());
    show();
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    CheckableLegend *column = c->checkableLegend();
    // Polls, because the box strip may become visible only after further events have run.
    QTRY_VERIFY(column->isVisible());
    const QRect r = c->legend()->rect();
    const QMargins m = c->legend()->margins();
    // The items stand side by side: a box strip over each one's left edge, the first at the
    // legend's left, each box on its own item.
    QCOMPARE(column->geometry().topLeft(), QPoint(r.x() - m.left(), r.y() - m.top()));
    // rect() is the legend without its margins, so they are added back to get the full height the
    // strip has to cover.
    QCOMPARE(column->geometry().height(), r.height() + m.top() + m.bottom());
    QCOMPARE(c->legend()->columnCount(), 2);
    for (int b = 0; b < 2; ++b) {
        QCheckBox *box = column->boxes().value(b);
        // The box centre is converted to canvas coordinates, the system the legend items' rects
        // use, so the two can be compared.
        const QPoint centre = box->mapTo(m_priv->canvas(), box->rect().center());
        QVERIFY2(c->legend()->item(b)->outerRect().contains(centre), qPrintable(QString::number(b)));
        // childAt returns the topmost child at that point. Getting this box back shows that no
        // other box lies over its centre and takes its clicks.
        QVERIFY(column->childAt(column->mapFromParent(centre)) == box);
    }

    // Read before the legend is switched off, to have a height to compare with afterwards.
    const int plotTop = c->axisRect()->rect().top();
    m_priv->toolAction("Oscillogram/Legend")->trigger();  // legend off
    QVERIFY(!c->legend()->visible());
    // The legend's row gives up its height in the layout pass of a replot, so the new plot top is
    // read after it.
    m_osc->getCustomPlot()->replot();
    QVERIFY(!column->isVisible());
    // Its row gives its height back to the plot area.
    QVERIFY2(c->axisRect()->rect().top() < plotTop, qPrintable(QString::number(c->axisRect()->rect().top())));
}

void TestPlotPeriphery::toolTipText_data()
{
    QTest::addColumn<int>("lineStyle");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // The value appears with six significant digits: 1234.5678 becomes 1234.57.
    QTest::newRow("plain") << 1 << 1234.5678 << QStringLiteral("40\nG0:1234.57");
    QTest::newRow("io 3 high") << 2 << 3.0 << QStringLiteral("40\nG0:H");
    QTest::newRow("io 2 low") << 2 << 2.0 << QStringLiteral("40\nG0:L");
    // Line style 2 shows odd values as H and even ones as L. A negative odd value needs its own
    // row because -1 % 2 is -1 in C++, so comparing the remainder with 1 would miss it.
    QTest::newRow("io -1 high") << 2 << -1.0 << QStringLiteral("40\nG0:H");
}

void TestPlotPeriphery::toolTipText()
{
    QFETCH(int, lineStyle);
    QFETCH(double, value);
    QFETCH(QString, text);
    LOscScheme s = simpleScheme(1);
    s.axisTypes[0].coordinates[0].graphs[0].lineStyle = lineStyle;
    s.axisTypes[0].coordinates[0].graphs[0].color = QColor(10, 120, 200);
    s.axisTypes[0].coordinates[0].keyAxis.range = QCPRange(0, 100);
    // Centres the axis on the tested value, so the sample is in view for 1234.5678 as well as for
    // -1.
    s.axisTypes[0].coordinates[0].valueAxes[0].range = QCPRange(value - 10, value + 10);
    QCOMPARE(m_osc->setOscScheme(s), QString());
    LGraph *g = m_osc->getGraph(0, 0, 0);
    // Without a second argument, set() sorts the samples itself.
    g->getDataContainer()->set(QVector<QCPGraphData>{{20, value}, {40, value}, {60, value}});
    show();
    QCPToolTip *tip = m_priv->toolTip();
    QVERIFY(tip->tipEnabled());
    // One pixel off in both directions: the tip has to react near a sample and not just exactly on
    // it.
    move(pixelOf(g, 40, value) + QPoint(1, 1));
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->text(), text);
    QCOMPARE(tip->brush().color(), QColor(10, 120, 200));
    QCOMPARE(m_priv->canvas()->cursor().shape(), Qt::PointingHandCursor);

    // Key 50 lies midway between the samples at 40 and 60, and 8 of the axis's 20 units below the
    // curve. The move must hide the tip and restore the arrow cursor.
    move(pixelOf(g, 50, value - 8));  // no sample here
    QVERIFY(!tip->isVisible());
    QCOMPARE(m_priv->canvas()->cursor().shape(), Qt::ArrowCursor);
}

void TestPlotPeriphery::toolTipTopmostWinsAndHiddenSkipped()
{
    LOscScheme s = simpleScheme(2);
    // Puts both graphs on one value axis. With equal data their samples fall on the same pixels,
    // so stacking order alone decides which one the tip picks.
    s.axisTypes[0].coordinates[0].graphs[1].valueAxisIndex = 0;
    s.axisTypes[0].coordinates[0].keyAxis.range = QCPRange(0, 100);
    s.axisTypes[0].coordinates[0].valueAxes[0].range = QCPRange(-10, 10);
    QCOMPARE(m_osc->setOscScheme(s), QString());
    const QVector<QCPGraphData> data{{20, 1}, {40, 1}, {60, 1}};
    m_osc->getGraph(0, 0, 0)->getDataContainer()->set(data);
    m_osc->getGraph(0, 0, 1)->getDataContainer()->set(data);
    show();
    QCPToolTip *tip = m_priv->toolTip();
    // Stays valid for the whole test, since hiding a graph changes neither the ranges nor the
    // layout of the plot area.
    const QPoint p = pixelOf(m_osc->getGraph(0, 0, 0), 40, 1);
    move(p);
    QCOMPARE(tip->currentGraph(), m_osc->getGraph(0, 0, 1)->getGraph().data());  // added last
    m_osc->getGraph(0, 0, 1)->setVisible(false);
    // The tip picks its graph when the mouse moves, so the same position is sent again after each
    // change of visibility.
    move(p);
    QCOMPARE(tip->currentGraph(), m_osc->getGraph(0, 0, 0)->getGraph().data());
    m_osc->getGraph(0, 0, 0)->setVisible(false);
    move(p);
    QVERIFY(!tip->isVisible());
}

void TestPlotPeriphery::toolTipDisabledKeepsState()
{
    QCOMPARE(m_osc->setOscScheme(tipScheme()), QString());
    LGraph *g = m_osc->getGraph(0, 0, 0);
    g->getDataContainer()->set(QVector<QCPGraphData>{{20, 1}, {40, 1}});
    show();
    QCPToolTip *tip = m_priv->toolTip();
    move(pixelOf(g, 40, 1));
    QVERIFY(tip->isVisible());
    m_priv->toolAction("Oscillogram/FloatWindow")->trigger();  // switches the tip off
    QVERIFY(!tip->tipEnabled());
    // Far from both samples. An enabled tip would hide here; a disabled one ignores the move.
    move(pixelOf(g, 70, -8));
    QVERIFY(tip->isVisible());  // left as it was
    m_priv->toolAction("Oscillogram/FloatWindow")->trigger();
    // Switching the tip on again is followed by a move, and that move hides the tip left over from
    // before.
    move(pixelOf(g, 70, -8));
    QVERIFY(!tip->isVisible());
}

void TestPlotPeriphery::toolTipPlacement_data()
{
    // Measured from the top left corner, so (0.99, 0.98) is near the bottom right. The flags say
    // on which side of the sample the tip has to open.
    QTest::addColumn<QPointF>("where");  // share of the axis rect
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("above");
    QTest::newRow("middle") << QPointF(0.3, 0.3) << true << false;
    QTest::newRow("near the right edge") << QPointF(0.99, 0.3) << false << false;
    QTest::newRow("near the bottom") << QPointF(0.3, 0.98) << true << true;
    QTest::newRow("bottom right corner") << QPointF(0.99, 0.98) << false << true;
}

void TestPlotPeriphery::toolTipPlacement()
{
    QFETCH(QPointF, where);
    QFETCH(bool, right);
    QFETCH(bool, above);
    QCOMPARE(m_osc->setOscScheme(tipScheme()), QString());
    LGraph *g = m_osc->getGraph(0, 0, 0);
    show();
    // Put a sample under the requested pixel and hover it.
    const double key = 100 * where.x();
    // Turns the share into a value on the -10 .. 10 axis. Shares grow downwards and values
    // upwards, hence the subtraction: 0.98 gives 10 - 19.6 = -9.6.
    const double value = 10 - 20 * where.y();
    g->getDataContainer()->set(QVector<QCPGraphData>{{key, value}});
    // The sample was added after the window was shown, so the plot is drawn again before the mouse
    // goes to it.
    m_osc->getCustomPlot()->replot();
    const QPoint p = pixelOf(g, key, value);
    move(p);
    QCPToolTip *tip = m_priv->toolTip();
    QVERIFY(tip->isVisible());
    const QCPToolTip::Geometry geo = tip->geometryFor(m_priv->canvas()->viewport());
    QCOMPARE(geo.right, right);
    QCOMPARE(geo.above, above);
    // The dot sits on the sample.
    QVERIFY(((tip->pos() + geo.dotCentre) - g->getGraph()->coordsToPixels(key, value)).manhattanLength() < 2);
    // The widget must have the size the geometry was computed for, or the dot would not sit at
    // dotCentre.
    QCOMPARE(tip->size(), geo.widgetSize);
}

// Builds a scheme with floating windows and graphs keyed 0 to graphs - 1 on one value axis. With
// more than one graph the last has line style 2 and shows H or L. With one, the loop does not run
// and G0 stays as simpleScheme made it.
static LOscScheme floatScheme(int graphs)
{
    LOscScheme s = simpleScheme(1);
    s.useFloatWindow = true;
    LCoordinateScheme &c = s.axisTypes[0].coordinates[0];
    c.keyAxis.range = QCPRange(0, 100);
    c.keyAxis.unit = QStringLiteral("ms");
    c.valueAxes[0].range = QCPRange(-10, 10);
    for (int g = 1; g < graphs; ++g)
        c.graphs.insert(g, graph(QStringLiteral("G%1").arg(g), Qt::blue, 0, g == graphs - 1 ? 2 : 1));
    return s;
}

void TestPlotPeriphery::floatWindowTracking()
{
    QCOMPARE(m_osc->setOscScheme(floatScheme(3)), QString());
    // A scheme with floating windows starts with the data tip switched off, so a move does not
    // bring up both.
    QVERIFY(!m_priv->toolTip()->tipEnabled());
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    MouseFloatWindow *window = c->floatWindow();
    QVERIFY(window && window->floatEnabled());
    m_osc->getGraph(0, 0, 0)->getDataContainer()->set(QVector<QCPGraphData>{{10, 1.5}, {20, 2.5}, {30, 3.5}});
    // This graph stops at 20 on purpose, so that its row has no value when the window shows key
    // 30.
    m_osc->getGraph(0, 0, 1)->getDataContainer()->set(QVector<QCPGraphData>{{10, -1}, {20, -2}});
    m_osc->getGraph(0, 0, 2)->getDataContainer()->set(QVector<QCPGraphData>{{10, 3}, {20, 2}, {30, 5}});
    show();
    const int y = int(c->valueAxes().first()->coordToPixel(0));
    // Truncates to int, the same way the expected x of the vertical line is computed below.
    auto keyX = [c](double k) { return int(c->keyAxis()->coordToPixel(k)); };

    // The samples at 10 and 20 have their midpoint at 15, so 14 belongs to 10.
    move(QPoint(keyX(14), y));  // before the midpoint: the earlier sample
    QVERIFY(window->isVisible());
    QCOMPARE(window->timeText(), QStringLiteral("10ms"));
    QCOMPARE(window->rows().size(), 3);
    QCOMPARE(window->rows().at(0)->text(), QStringLiteral("G0: 1.5"));
    QCOMPARE(window->rows().at(1)->text(), QStringLiteral("G1: -1"));
    // G2 has line style 2 and the value 3 at key 10, which is odd and so reads H.
    QCOMPARE(window->rows().at(2)->text(), QStringLiteral("G2: H"));
    // Each row adds 26 pixels to a fixed 38: three rows give 116, and two rows give 90 further
    // down.
    QCOMPARE(window->height(), 26 * 3 + 38);
    QVERIFY(window->line()->isVisible());
    QCOMPARE(window->line()->line().x1(), keyX(10));

    // The extra pixel makes up for the truncation in keyX, which could otherwise leave the mouse
    // at or before the midpoint of 25.
    move(QPoint(keyX(25) + 1, y));  // past the midpoint: the later sample
    QCOMPARE(window->timeText(), QStringLiteral("30ms"));
    QCOMPARE(window->rows().at(1)->text(), QStringLiteral("G1: "));  // no sample at or after 30
    QCOMPARE(window->rows().at(2)->text(), QStringLiteral("G2: H"));

    int widest = 0;
    for (CurveInfoText *row : window->rows())
        widest = qMax(widest, row->width());
    // The window is as wide as its widest row, so longer names or values make it grow.
    QCOMPARE(window->width(), widest);

    m_osc->getGraph(0, 0, 1)->setVisible(false);
    // The rows are rebuilt on a mouse move, so hiding G1 is followed by one before they are
    // counted.
    move(QPoint(keyX(20), y));
    QCOMPARE(window->rows().size(), 2);
    QCOMPARE(window->height(), 26 * 2 + 38);

    // No move arrives once the mouse is off the canvas. The Leave event has to take down the
    // window and its line.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_priv->canvas(), &leave);
    QVERIFY(!window->isVisible());
    QVERIFY(!window->line()->isVisible());
}

void TestPlotPeriphery::floatWindowHiddenOutsideData_data()
{
    QTest::addColumn<double>("key");
    QTest::newRow("before the first sample") << 5.0;
    QTest::newRow("on the first sample") << 10.0;
    // The samples end at 30, so 35 lies inside the axis range but beyond the data.
    QTest::newRow("after the last sample") << 35.0;
}

void TestPlotPeriphery::floatWindowHiddenOutsideData()
{
    QFETCH(double, key);
    QCOMPARE(m_osc->setOscScheme(floatScheme(1)), QString());
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    m_osc->getGraph(0, 0, 0)->getDataContainer()->set(QVector<QCPGraphData>{{10, 1}, {20, 2}, {30, 3}});
    show();
    const int y = int(c->valueAxes().first()->coordToPixel(0));
    move(QPoint(int(c->keyAxis()->coordToPixel(20)), y));
    // Shows the window inside the data first, so that the checks below prove it was hidden and not
    // merely never shown.
    QVERIFY(c->floatWindow()->isVisible());
    move(QPoint(int(c->keyAxis()->coordToPixel(key)), y));  // truncation keeps the key at or before it
    QVERIFY(!c->floatWindow()->isVisible());
    QVERIFY(!c->floatWindow()->line()->isVisible());
}

void TestPlotPeriphery::floatWindowPlacement()
{
    LOscScheme s = floatScheme(1);
    // A second coordinate below gives the mouse a place on the canvas that is outside the first
    // one's plot area.
    s.axisTypes[0].coordinates.insert(1, s.axisTypes[0].coordinates[0]);
    QCOMPARE(m_osc->setOscScheme(s), QString());
    show();
    LCoordinate *top = m_osc->getCoordinate(0, 0);
    MouseFloatWindow *window = top->floatWindow();
    const QRect r = top->axisRect()->rect();
    const int w = window->width();
    // Room on the right and below.
    QCOMPARE(window->placement(QPoint(r.left() + 20, r.top() + 20), 2), QPoint(r.left() + 20, r.top() + 30));
    // Near the right edge it opens to the left of the line.
    const int nearRight = m_priv->canvas()->width() - w / 2;
    QCOMPARE(window->placement(QPoint(nearRight, r.top() + 20), 2).x(), nearRight - w);
    // Near the bottom of its rect it moves above the mouse.
    const int h = 26 * 2 + 38;
    QCOMPARE(window->placement(QPoint(r.left() + 20, r.height() - 10), 2).y(), r.height() - 10 - h);
    // With one value axis and the mouse over another coordinate it sits at the top of its plot area.
    const QRect lower = m_osc->getCoordinate(0, 1)->axisRect()->rect();
    QCOMPARE(window->placement(QPoint(lower.left() + 20, lower.center().y()), 2).y(),
             int(top->valueAxes().first()->coordToPixel(top->valueAxes().first()->range().upper)));
    // Pushed up to end at the canvas bottom.
    QVERIFY(window->placement(QPoint(r.left() + 20, m_priv->canvas()->height() + 300), 2).y()
            <= m_priv->canvas()->height() - h);
}

void TestPlotPeriphery::floatWindowSwitch()
{
    QCOMPARE(m_osc->setOscScheme(floatScheme(1)), QString());
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    m_osc->getGraph(0, 0, 0)->getDataContainer()->set(QVector<QCPGraphData>{{10, 1}, {20, 2}, {30, 3}});
    show();
    const QPoint p(int(c->keyAxis()->coordToPixel(20)), int(c->valueAxes().first()->coordToPixel(0)));
    move(p);
    QVERIFY(c->floatWindow()->isVisible());
    // The switch changes a flag and leaves the visible window alone; the window reacts at the next
    // mouse move.
    m_priv->toolAction("Oscillogram/FloatWindow")->trigger();
    QVERIFY(!c->floatWindow()->floatEnabled());
    QVERIFY(!m_priv->toolTip()->tipEnabled());  // the tip stays off with floating windows
    QVERIFY(c->floatWindow()->isVisible());     // until the next move
    move(p);
    QVERIFY(!c->floatWindow()->isVisible());

    // Without floating windows the coordinates have none.
    QCOMPARE(m_osc->setOscScheme(simpleScheme(1)), QString());
    // The coordinate is fetched again after the new scheme and not read through c, which came from
    // the previous one.
    QVERIFY(!m_osc->getCoordinate(0, 0)->floatWindow());
}

// Makes 21 samples at keys 0 to 200. They run past the initial range of 0 .. 100, so the mouse
// still has a sample under it after the axis moves to 30 .. 130. Lambdas passed as value must not
// capture, since they convert to a plain function pointer.
static QVector<QCPGraphData> everyTen(double (*value)(double))
{
    QVector<QCPGraphData> data;
    for (int k = 0; k <= 200; k += 10)
        data.append(QCPGraphData(k, value(k)));
    return data;
}

// After a pan or zoom the tip shows what is under the mouse now, with its dot on that sample.
void TestPlotPeriphery::toolTipFollowsRangeChanges()
{
    QCOMPARE(m_osc->setOscScheme(tipScheme()), QString());
    LGraph *g = m_osc->getGraph(0, 0, 0);
    g->getDataContainer()->set(everyTen([](double) { return 1.0; }));
    show();
    QCPToolTip *tip = m_priv->toolTip();
    // This local name hides the helper mouse() inside the function, so events are sent through
    // move().
    const QPoint mouse = pixelOf(g, 40, 1);
    move(mouse);
    QCOMPARE(tip->text(), QStringLiteral("40\nG0:1"));

    QCPAxis *key = m_osc->getCoordinate(0, 0)->keyAxis();
    key->setRange(30, 130);  // the samples move left by 30 keys
    // No mouse event is sent from here on. The replot itself has to look up what is now under the
    // last mouse position: the pixel of key 40 has become that of 40 + 30 = 70.
    m_osc->getCustomPlot()->replot();
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->text(), QStringLiteral("70\nG0:1"));
    QCOMPARE(tip->anchor(), g->getGraph()->coordsToPixels(70, 1));
    const QCPToolTip::Geometry geo = tip->geometryFor(m_priv->canvas()->viewport());
    QVERIFY(((tip->pos() + geo.dotCentre) - g->getGraph()->coordsToPixels(70, 1)).manhattanLength() < 2);

    // A zoom that takes the curve away from the mouse hides the tip.
    m_osc->getCoordinate(0, 0)->valueAxes().at(0)->setRange(-10, 2);
    // On the new range, value 1 sits about 8 % down the plot, (2 - 1) / 12, where it was 45 % down
    // before, (10 - 1) / 20. The mouse has stayed at the old height.
    m_osc->getCustomPlot()->replot();
    QVERIFY(!tip->isVisible());
}

void TestPlotPeriphery::floatWindowFollowsRangeChanges()
{
    QCOMPARE(m_osc->setOscScheme(floatScheme(1)), QString());
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    // The value depends on the key, so the row text shows which sample was picked: 70 gives 0.7.
    m_osc->getGraph(0, 0, 0)->getDataContainer()->set(everyTen([](double k) { return k / 100; }));
    show();
    MouseFloatWindow *window = c->floatWindow();
    const QPoint mouse(int(c->keyAxis()->coordToPixel(40)), int(c->valueAxes().first()->coordToPixel(0)));
    move(mouse);
    QCOMPARE(window->timeText(), QStringLiteral("40ms"));

    c->keyAxis()->setRange(30, 130);
    m_osc->getCustomPlot()->replot();
    QVERIFY(window->isVisible());
    QCOMPARE(window->timeText(), QStringLiteral("70ms"));
    QCOMPARE(window->rows().at(0)->text(), QStringLiteral("G0: 0.7"));
    QCOMPARE(window->line()->line().x1(), int(c->keyAxis()->coordToPixel(70)));
    // The line sits on the sample and not on the mouse. The two agree here because the pan moved
    // by a whole number of sample steps; one pixel is left for rounding.
    QVERIFY(qAbs(window->line()->line().x1() - mouse.x()) <= 1);
}

// A small IO coordinate under a large one, as the oscilloscope lays them out.
static LOscScheme ioScheme(int bits)
{
    LOscScheme s = simpleScheme(1);
    s.axisTypes[0].coordinates[0].stretch = 3;
    LCoordinateScheme io;
    io.ioCoordinate = true;
    // Each bit takes two units, so sixteen bits use 0 to 31 and the range becomes -0.5 .. 31.5.
    io.valueAxes << valueAxis(QStringLiteral("IO"), Qt::darkGray, 1, QCPRange(-0.5, 2 * bits - 0.5));
    for (int b = 0; b < bits; ++b)
        io.graphs.insert(b, graph(QStringLiteral("IO-%1").arg(b), QColor::fromHsv(b * 22, 200, 180), 0, 2, true));
    s.axisTypes[0].coordinates.insert(1, io);
    return s;
}

// Tick labels never touch: a small plot shows fewer of them, a large one as many as its
// scheme asks for.
void TestPlotPeriphery::tickLabelsKeepApart_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("small");
    QTest::newRow("900x600") << QSize(900, 600) << false;
    QTest::newRow("260x180") << QSize(260, 180) << true;
    QTest::newRow("400x240") << QSize(400, 240) << true;
}

void TestPlotPeriphery::tickLabelsKeepApart()
{
    QFETCH(QSize, size);
    QFETCH(bool, small);
    LOscScheme scheme = tipScheme();
    // Small fractions on the key axis and four-digit values on the other need longer labels than 0
    // .. 100 would, which makes them more likely to collide.
    scheme.axisTypes[0].coordinates[0].keyAxis.range = QCPRange(0, 0.0125);
    scheme.axisTypes[0].coordinates[0].valueAxes[0].range = QCPRange(-1000.5, 1000.5);
    QCOMPARE(m_osc->setOscScheme(scheme), QString());
    // Calls the host directly, because the show() helper always uses 900 by 600.
    QVERIFY(m_plot->show(size));
    m_osc->getCustomPlot()->replot();
    // The second replot starts from the layout and tick labels the first one left, so the
    // positions are measured on a settled plot.
    m_osc->getCustomPlot()->replot();
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    QVERIFY(c);
    int labels = 0;
    for (QCPAxis *axis : {c->keyAxis(), c->valueAxes().first()}) {
        const QFontMetrics metrics(axis->tickLabelFont());
        const bool vertical = axis->orientation() == Qt::Vertical;
        QList<QPair<double, int>> shown; // position and extent along the axis
        // Ticks and labels are matched by index. value(i) gives an empty string where a tick has
        // no label, and such a tick counts as not shown, as does one outside the range.
        for (int i = 0; i < axis->tickVector().size(); ++i) {
            const double at = axis->tickVector().at(i);
            const QString text = axis->tickVectorLabels().value(i);
            if (!text.isEmpty() && axis->range().contains(at))
                shown.append({axis->coordToPixel(at), vertical ? metrics.height() : metrics.horizontalAdvance(text)});
        }
        labels += shown.size();
        // Thinning out must not go too far: even the smallest plot keeps two labels on an axis, or
        // its scale could not be read.
        QVERIFY2(shown.size() >= 2, qPrintable(QString::number(shown.size())));
        if (!small)
            QVERIFY2(shown.size() >= 4, qPrintable(QString::number(shown.size())));
        for (int i = 1; i < shown.size(); ++i) {
            const double gap = qAbs(shown.at(i).first - shown.at(i - 1).first);
            // Labels are centred on their ticks, so two of them touch when the gap equals half of
            // both extents together. Widths of 40 and 30 give 35, and the gap then has to be at
            // least 39.
            const double half = (shown.at(i).second + shown.at(i - 1).second) / 2.0;
            QVERIFY2(gap >= half + 4, qPrintable(QStringLiteral("%1 labels %2 px apart, %3 px wide")
                                                     .arg(vertical ? "value" : "key")
                                                     .arg(gap)
                                                     .arg(half)));
        }
    }
    QVERIFY(labels >= 4);
}

void TestPlotPeriphery::sixteenBitsFitTheirCoordinate()
{
    QCOMPARE(m_osc->setOscScheme(ioScheme(16)), QString());
    show();
    m_osc->getCustomPlot()->replot();
    LCoordinate *io = m_osc->getCoordinate(0, 1);
    QCPAxis *axis = io->valueAxes().first();
    QVERIFY2(io->axisRect()->rect().height() < 100, qPrintable(QString::number(io->axisRect()->rect().height())));

    // Channel labels: no two shown labels closer than a line of text.
    auto shownLabels = [axis] {
        // The lambda holds the axis pointer and reads ticks and range at each call, so it can be
        // used again after the range changes.
        QList<double> shown;
        for (int i = 0; i < axis->tickVector().size(); ++i)
            if (!axis->tickVectorLabels().value(i).isEmpty() && axis->range().contains(axis->tickVector().at(i)))
                shown << axis->coordToPixel(axis->tickVector().at(i));
        return shown;
    };
    const int lineHeight = QFontMetrics(axis->tickLabelFont()).height();
    QList<double> shown = shownLabels();
    QVERIFY2(shown.size() >= 2, qPrintable(QString::number(shown.size())));
    // Comparing neighbours is enough, since the ticks come in order along the axis.
    for (int i = 1; i < shown.size(); ++i)
        QVERIFY2(qAbs(shown.at(i) - shown.at(i - 1)) >= lineHeight,
                 qPrintable(QStringLiteral("%1 and %2").arg(shown.at(i - 1)).arg(shown.at(i))));
    // Zoomed in, every channel label shows again.
    axis->setRange(-0.5, 1.5);
    m_osc->getCustomPlot()->replot();
    shown = shownLabels();
    // The range -0.5 .. 1.5 holds the values 0 and 1, the two levels of the first channel, and
    // both labels have room.
    QCOMPARE(shown.size(), 2);
    // Goes back to all sixteen channels before the legend geometry is checked.
    axis->setRange(-0.5, 31.5);
    m_osc->getCustomPlot()->replot();

    // The legend covers no plot area and stays within its coordinate's width, and every check
    // box sits on its own legend item.
    QCPLegend *legend = io->legend();
    const QString over = legendsOverPlots(m_osc);
    QVERIFY2(over.isEmpty(), qPrintable(over));
    // QCustomPlot puts a right-aligned legend one pixel past its rect's right edge; the legend
    // row's margin takes that pixel back, so the right border is drawn inside the widget.
    QVERIFY2(legend->outerRect().left() >= io->axisRect()->outerRect().left() &&
                 legend->outerRect().right() <= io->axisRect()->outerRect().right() &&
                 legend->outerRect().right() < m_osc->getCustomPlot()->width(),
             qPrintable(QStringLiteral("legend %1,%2 %3x%4").arg(legend->outerRect().x()).arg(legend->outerRect().y())
                            .arg(legend->outerRect().width()).arg(legend->outerRect().height())));
    CheckableLegend *boxes = io->checkableLegend();
    QCOMPARE(boxes->boxes().size(), 16);
    QVERIFY(boxes->isVisible());
    for (int b = 0; b < 16; ++b) {
        QCheckBox *box = boxes->boxes().value(b);
        // As in legendColumnFollowsLegend, the centre is compared in canvas coordinates, but here
        // the items wrap into rows, so a box must follow its item down as well as across.
        const QPoint centre = box->mapTo(m_priv->canvas(), box->rect().center());
        QVERIFY2(legend->item(b)->outerRect().contains(centre), qPrintable(QString::number(b)));
        QVERIFY(boxes->childAt(boxes->mapFromParent(centre)) == box);
    }
    // Box 5 has to reach graph 5 of the second coordinate, and graph 4 beside it must stay
    // visible.
    boxes->boxes().value(5)->setChecked(false);
    QVERIFY(!m_osc->getGraph(0, 1, 5)->getGraph()->visible());
    QVERIFY(m_osc->getGraph(0, 1, 4)->getGraph()->visible());
}

// Supplies main() for this test program; the moc include below is needed because the class is
// declared in this .cpp file.
QTEST_MAIN(TestPlotPeriphery)
#include "tst_plotperiphery.moc"
