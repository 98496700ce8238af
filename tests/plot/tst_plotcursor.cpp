/*
 * Checks the cursor pair that each axis type owns: where it is placed, how clicks snap, what the
 * dock shows and when statistics are computed again. A tool action or a click changes the points
 * held by LNonius, which then show up in the cursor items of the column's coordinates and in the
 * dock's labels and table. Computation passes are counted by spying on signal_dataChanged. Axis
 * types, docks and coordinates come from the scheme, so a test applies its scheme before fetching
 * them. Tests that click also need the window shown, since pixels depend on the layout.
 */
#include "plot/LAxisType.h"
#include "plot/LAxisTypeDock.h"
#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LGraph.h"
#include "plot/LNonius.h"
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"
#include "tests/plot/PlotTestSupport.h"

#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace PlotTest;

// Cursor pairs: default placement, click snapping, dock read-outs and the periodic refresh.
class TestPlotCursor : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void defaultPlacement();
    void clickSnaps_data();
    void clickSnaps();
    void clickOutsideRectsMovesNothing();
    void noDataPlacesExactly();
    void dockTexts();
    void tableEqualsStatistics();
    void refreshOnlyWhileVisible();
    void docksPerAxisType();
    void dragModeSwitchesCursorsOff();
    void sameKeyInEveryCoordinate();
    void oneComputationPerClick();
    void refreshOnlyAfterDataChanged();
    void tableKeepsCurrentRow();
    void noPlottableSelectionInCursorMode();

private:
    void show();
    QPoint pixel(LCoordinate *c, double key, double value) const;

    // Owns the plot that the two raw pointers below refer to; both are valid from init() to
    // cleanup().
    std::unique_ptr<PlotHost> m_plot;
    LOscilloscope *m_osc = nullptr;
    LOscilloscopePrivate *m_priv = nullptr;
};

void TestPlotCursor::init()
{
    m_plot.reset(new PlotHost);
    m_osc = m_plot->osc;
    m_priv = m_plot->priv;
}

void TestPlotCursor::cleanup()
{
    m_plot.reset();
}

void TestPlotCursor::show()
{
    QVERIFY(m_plot->show(QSize(900, 700)));
}

// Converts through the coordinate's first value axis and rounds to whole pixels, so the clicked
// position can differ from the requested key and value by a fraction of a pixel.
QPoint TestPlotCursor::pixel(LCoordinate *c, double key, double value) const
{
    return QPoint(qRound(c->keyAxis()->coordToPixel(key)), qRound(c->valueAxes().first()->coordToPixel(value)));
}

// Fills a graph with value = key * valueFactor, so an expected value can be worked out from its
// key alone.
static void setSamples(LGraph *g, const QVector<double> &keys, double valueFactor = 1)
{
    QVector<QCPGraphData> data;
    for (double k : keys)
        data.append(QCPGraphData(k, k * valueFactor));
    // The second argument tells the container that the data is already sorted, so keys must be
    // passed in ascending order.
    g->getDataContainer()->set(data, true);
}

void TestPlotCursor::defaultPlacement()
{
    LOscScheme s = simpleScheme(1);
    s.axisTypes[0].coordinates[0].keyAxis.range = QCPRange(100, 200);
    s.axisTypes[0].coordinates[0].valueAxes[0].range = QCPRange(-10, 30);
    QCOMPARE(m_osc->setOscScheme(s), QString());
    show();
    m_priv->toolAction("Oscillogram/Cursor")->trigger();
    LNonius *nonius = m_priv->axisType(0)->nonius();
    QVERIFY(nonius->isNoniusVisible());
    // The cursors start at a quarter and three quarters of the spans. The key span runs from 0 to
    // the upper bound, not from the lower one: 200 / 4 = 50. The value span is 40, so A gets -10 +
    // 10 = 0 and B gets -10 + 30 = 20.
    QCOMPARE(nonius->point(0), QPointF(50, 0));    // 0 .. 200 and -10 .. 30
    QCOMPARE(nonius->point(1), QPointF(150, 20));
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    const S_CursorItems &a = c->cursorItems()[0];
    QVERIFY(a.tracer && a.vLine && a.keyLabel);
    // The stored point stays at 50, outside the visible range 100 .. 200; just the drawn item is
    // moved to the edge. Code that needs the real cursor key has to read it from the LNonius.
    QCOMPARE(a.tracer->position->coords(), QPointF(100, 0));  // clamped to the left edge
    QCOMPARE(a.keyLabel->position->coords(), QPointF(100, 30));
    QVERIFY(a.vLine->visible() && a.keyLabel->visible());
    QVERIFY(!a.hLine->visible() && !a.valueLabel->visible());
    QCOMPARE(a.vLine->pen().style(), Qt::DashLine);
    QCOMPARE(a.vLine->pen().brush().style(), Qt::Dense1Pattern);
    QCOMPARE(a.vLine->pen().color(), QColor(60, 179, 113));
    QCOMPARE(c->cursorItems()[1].vLine->pen().color(), QColor(179, 49, 191));
    QCOMPARE(a.keyLabel->text(), QStringLiteral("A"));
    QCOMPARE(a.tracer->layer()->name(), QStringLiteral("overlay"));
    QVERIFY(m_priv->axisType(0)->getDock()->isVisible());

    // setChecked() emits toggled but not triggered, so hiding the cursors and the dock must not
    // depend on a triggered signal.
    m_priv->toolAction("Oscillogram/Cursor")->setChecked(false);
    QVERIFY(!nonius->isNoniusVisible());
    QVERIFY(!a.vLine->visible());
    QVERIFY(!m_priv->axisType(0)->getDock()->isVisible());
}

void TestPlotCursor::clickSnaps_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<double>("clickKey");
    QTest::addColumn<double>("expectedKey");
    // Snapping goes to the next sample upwards, not to the nearest: 23 gives 30 although 20 is
    // closer, and 41 gives 50 although 40 is closer.
    QTest::newRow("A between samples") << int(Qt::LeftButton) << 23.0 << 30.0;
    QTest::newRow("B between samples") << int(Qt::RightButton) << 41.0 << 50.0;
    // Key 2 gives 20 and not the first sample at 10.
    QTest::newRow("before the first sample takes the second") << int(Qt::LeftButton) << 2.0 << 20.0;
    // There is no sample above 95, so the search falls back to the last one.
    QTest::newRow("past the last sample takes the last") << int(Qt::RightButton) << 95.0 << 90.0;
}

void TestPlotCursor::clickSnaps()
{
    QFETCH(int, button);
    QFETCH(double, clickKey);
    QFETCH(double, expectedKey);
    LOscScheme s = simpleScheme(1);
    s.axisTypes[0].coordinates[0].keyAxis.range = QCPRange(0, 100);
    s.axisTypes[0].coordinates[0].valueAxes[0].range = QCPRange(-200, 200);
    QCOMPARE(m_osc->setOscScheme(s), QString());
    setSamples(m_osc->getGraph(0, 0, 0), {10, 20, 30, 40, 50, 60, 70, 80, 90}, 2);
    show();
    m_priv->toolAction("Oscillogram/Cursor")->trigger();
    QCOMPARE(m_priv->canvas()->mouseMode(), 2);
    LNonius *nonius = m_priv->axisType(0)->nonius();
    // The left button moves cursor A, index 0, and the right button moves cursor B, index 1. The
    // other cursor's point is kept to show that it does not move.
    const int cursor = button == Qt::LeftButton ? 0 : 1;
    const QPointF other = nonius->point(1 - cursor);
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    click(m_priv->canvas(), pixel(c, clickKey, 5), Qt::MouseButton(button));
    // The click is made near value 5, but the cursor takes the value of the sample: key 30 gives
    // 60 with the factor of 2.
    QCOMPARE(nonius->point(cursor), QPointF(expectedKey, expectedKey * 2));
    QCOMPARE(nonius->point(1 - cursor), other);
    QCOMPARE(c->cursorItems()[cursor].tracer->position->coords(), QPointF(expectedKey, expectedKey * 2));
}

void TestPlotCursor::clickOutsideRectsMovesNothing()
{
    LOscScheme s = simpleScheme(1);
    s.axisTypes[0].factor = 3;
    s.axisTypes.insert(1, simpleScheme(1).axisTypes[0]);
    QCOMPARE(m_osc->setOscScheme(s), QString());
    setSamples(m_osc->getGraph(1, 0, 0), {1, 2, 3, 4});
    show();
    m_priv->toolAction("Oscillogram/Cursor")->trigger();
    LNonius *left = m_priv->axisType(0)->nonius();
    // Read after the trigger, because switching the cursors on places them and would otherwise
    // look like an effect of the click.
    const QPointF a = left->point(0);
    // A click in the other column's rect moves that column's cursor only.
    LCoordinate *other = m_osc->getCoordinate(1, 0);
    click(m_priv->canvas(), other->axisRect()->rect().center());
    QCOMPARE(left->point(0), a);
    QCOMPARE(m_priv->axisType(1)->nonius()->point(0).x(), 3.0);  // key 2.5 snaps to the sample at 3
}

void TestPlotCursor::noDataPlacesExactly()
{
    LOscScheme s = simpleScheme(1);
    s.axisTypes[0].coordinates[0].keyAxis.range = QCPRange(0, 100);
    s.axisTypes[0].coordinates[0].valueAxes[0].range = QCPRange(-50, 50);
    QCOMPARE(m_osc->setOscScheme(s), QString());
    show();
    m_priv->toolAction("Oscillogram/Cursor")->trigger();
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    const QPoint p = pixel(c, 37, 12);
    click(m_priv->canvas(), p);
    const QPointF a = m_priv->axisType(0)->nonius()->point(0);
    // Expected values come from the rounded pixel and not from 37 and 12, since without samples
    // the cursor stays exactly where the click landed.
    QCOMPARE(a.x(), c->keyAxis()->pixelToCoord(p.x()));
    QCOMPARE(a.y(), c->valueAxes().first()->pixelToCoord(p.y()));
}

void TestPlotCursor::dockTexts()
{
    {
        // The form's own texts, before any cursor data arrived, use full-width colons.
        LAxisTypeDock fresh(LAxisTypeScheme(), nullptr);
        QCOMPARE(fresh.labelNoniusA()->text(), QStringLiteral("游标A：0"));
        QCOMPARE(fresh.labelNoniusB()->text(), QStringLiteral("游标B：0"));
        QCOMPARE(fresh.labelDeltaKey()->text(), QStringLiteral("Δ：0"));
        QCOMPARE(fresh.labelBackward()->text(), QStringLiteral("1/Δ：inf"));
    }
    QCOMPARE(m_osc->setOscScheme(simpleScheme(1)), QString());
    LAxisTypeDock *dock = m_priv->axisType(0)->getDock();
    LNonius *nonius = m_priv->axisType(0)->nonius();
    // The arguments are key, value and cursor index. Setting a point updates the dock at once,
    // without a shown window or a timer tick.
    nonius->setNoniusPoint(1.5, 0, 0);
    nonius->setNoniusPoint(4.25, 0, 1);
    QCOMPARE(dock->labelNoniusA()->text(), QStringLiteral("游标A:1.500000"));
    QCOMPARE(dock->labelNoniusB()->text(), QStringLiteral("游标B:4.250000"));
    // 4.25 - 1.5 = 2.75, and the reciprocal is 0.363636. The difference is printed without
    // trailing zeros, whereas the cursor keys carry six decimals.
    QCOMPARE(dock->labelDeltaKey()->text(), QStringLiteral("Δ:2.75"));
    QCOMPARE(dock->labelBackward()->text(), QStringLiteral("1/Δ:0.363636"));
    // Both cursors now share the key 1.5. The reciprocal of a zero distance has to read inf.
    nonius->setNoniusPoint(1.5, 0, 1);
    QCOMPARE(dock->labelDeltaKey()->text(), QStringLiteral("Δ:0"));
    QCOMPARE(dock->labelBackward()->text(), QStringLiteral("1/Δ:inf"));

    QTreeWidget *tree = dock->treeWidget();
    QCOMPARE(tree->columnCount(), 10);
    QCOMPARE(tree->headerItem()->text(7), QStringLiteral("游标间绝对差|A-B|"));
    // The A and B columns use the same colours as the cursor lines in defaultPlacement(), so the
    // table can be matched to the plot.
    QCOMPARE(tree->headerItem()->background(1).color(), QColor(60, 179, 113));
    QCOMPARE(tree->headerItem()->background(2).color(), QColor(179, 49, 191));
    QVERIFY(dock->labelNoniusA()->styleSheet().contains("rgb(60,179,113)"));
}

void TestPlotCursor::tableEqualsStatistics()
{
    QCOMPARE(m_osc->setOscScheme(simpleScheme(2)), QString());
    setSamples(m_osc->getGraph(0, 0, 0), {0, 1, 2, 3, 4, 5}, 3);
    setSamples(m_osc->getGraph(0, 0, 1), {0, 2, 4}, -1);
    LNonius *nonius = m_priv->axisType(0)->nonius();
    // A is deliberately placed to the right of B, so the table also has to cope with cursors in
    // reverse order.
    nonius->setNoniusPoint(4, 0, 0);
    nonius->setNoniusPoint(1, 0, 1);
    QTreeWidget *tree = m_priv->axisType(0)->getDock()->treeWidget();
    QCOMPARE(tree->topLevelItemCount(), 2);
    for (int g = 0; g < 2; ++g) {
        const S_CursorStatistics st = m_osc->getGraph(0, 0, g)->calcStatistics(4, 1);
        QTreeWidgetItem *row = tree->topLevelItem(g);
        QCOMPARE(row->text(0), st.name);
        QCOMPARE(row->data(0, Qt::DecorationRole).value<QColor>(), st.color);
        // The order of this array is the column order of the table. Column 0 holds the name, so
        // entry i belongs to column i + 1.
        const double values[] = {st.valueA, st.valueB, st.minimum, st.maximum, st.mean,
                                 st.rms, st.absDiff, st.peakToPeak, st.stdDev};
        for (int i = 0; i < 9; ++i)
            QCOMPARE(row->text(i + 1), QString::number(values[i], 'f', 6));
    }
    // With the factor of 3, A at key 4 reads 12 and B at key 1 reads 3. These fixed texts guard
    // against an error that table and calcStatistics() would share.
    QCOMPARE(tree->topLevelItem(0)->text(1), QStringLiteral("12.000000"));  // A after B: last sample
    QCOMPARE(tree->topLevelItem(0)->text(2), QStringLiteral("3.000000"));
}

void TestPlotCursor::refreshOnlyWhileVisible()
{
    LOscScheme s = simpleScheme(1);
    s.axisTypes.insert(1, s.axisTypes[0]);
    QCOMPARE(m_osc->setOscScheme(s), QString());
    show();
    LNonius *shown = m_priv->axisType(0)->nonius();
    LNonius *hidden = m_priv->axisType(1)->nonius();
    // Switches on the cursors of the first column alone, whereas the tool action would do so for
    // both. The spies are created afterwards so that the placement itself is not counted.
    m_priv->axisType(0)->slot_NoniusClicked(true);
    QSignalSpy shownSpy(shown, &LNonius::signal_dataChanged);
    QSignalSpy hiddenSpy(hidden, &LNonius::signal_dataChanged);
    setSamples(m_osc->getGraph(0, 0, 0), {1, 2, 3});
    setSamples(m_osc->getGraph(1, 0, 0), {1, 2, 3});
    m_osc->replot();  // what a host does after new data
    // The refresh runs every 2000 ms, so the limit leaves room for several ticks on a slow
    // machine. The hidden column is checked after this wait, when its data has changed as well.
    QTRY_VERIFY_WITH_TIMEOUT(shownSpy.count() > 0, 6000);
    QCOMPARE(hiddenSpy.count(), 0);
}

void TestPlotCursor::docksPerAxisType()
{
    LOscScheme s = simpleScheme(1);
    s.axisTypes[0].name = QStringLiteral("时域");
    s.axisTypes[0].dockArea = Qt::LeftDockWidgetArea;
    // Copied before the second name and area are set, so those changes leave the first axis type
    // as it is.
    s.axisTypes.insert(1, s.axisTypes[0]);
    s.axisTypes[1].name = QStringLiteral("频域");
    s.axisTypes[1].dockArea = Qt::BottomDockWidgetArea;
    QCOMPARE(m_osc->setOscScheme(s), QString());
    LAxisTypeDock *d0 = m_priv->axisType(0)->getDock();
    LAxisTypeDock *d1 = m_priv->axisType(1)->getDock();
    QCOMPARE(m_priv->dockWidgetArea(d0), Qt::LeftDockWidgetArea);
    QCOMPARE(m_priv->dockWidgetArea(d1), Qt::BottomDockWidgetArea);
    QCOMPARE(d0->windowTitle(), QStringLiteral("时域"));
    QCOMPARE(d1->toolTip(), QStringLiteral("频域"));
    QVERIFY(d0->isHidden());
    QCOMPARE(m_priv->axisType(0)->cursorAction()->text(), QStringLiteral("游标开关"));

    QPointer<LAxisTypeDock> old = d0;
    // Applying a new scheme drops the old axis types. Their docks go away later through the event
    // loop, which is why the next check polls instead of testing once.
    QCOMPARE(m_osc->setOscScheme(simpleScheme(1)), QString());
    QTRY_VERIFY(old.isNull());  // scheduled for deletion with its axis type
}

void TestPlotCursor::dragModeSwitchesCursorsOff()
{
    QCOMPARE(m_osc->setOscScheme(simpleScheme(1)), QString());
    m_priv->toolAction("Oscillogram/Cursor")->trigger();
    // The window is never shown here, so this state has to be the cursor pair's own flag and not
    // derived from what is on screen.
    QVERIFY(m_priv->axisType(0)->nonius()->isNoniusVisible());
    m_osc->setDragMode();
    QVERIFY(!m_priv->axisType(0)->nonius()->isNoniusVisible());
    QCOMPARE(m_priv->canvas()->mouseMode(), 0);
}

void TestPlotCursor::sameKeyInEveryCoordinate()
{
    LOscScheme s = simpleScheme(1);
    s.axisTypes[0].coordinates[0].keyAxis.range = QCPRange(0, 100);
    s.axisTypes[0].coordinates.insert(1, s.axisTypes[0].coordinates[0]);
    QCOMPARE(m_osc->setOscScheme(s), QString());
    setSamples(m_osc->getGraph(0, 0, 0), {10, 20, 30});
    setSamples(m_osc->getGraph(0, 1, 0), {15, 25, 35});
    show();
    m_priv->toolAction("Oscillogram/Cursor")->trigger();
    LCoordinate *top = m_osc->getCoordinate(0, 0);
    // Key 18 would snap to 20 by the upper coordinate's samples and to 25 by the lower one's. The
    // pair has a single key for the whole column, so both tracers go to 25 although the upper
    // graph has no sample there.
    click(m_priv->canvas(), pixel(top, 18, 0));
    // The last coordinate with data decides the snap.
    QCOMPARE(m_priv->axisType(0)->nonius()->point(0).x(), 25.0);
    QCOMPARE(top->cursorItems()[0].tracer->position->key(), 25.0);
    QCOMPARE(m_osc->getCoordinate(0, 1)->cursorItems()[0].tracer->position->key(), 25.0);
}

// Fires the refresh timer's signal by hand, which avoids waiting two seconds and also works while
// the timer is stopped. The slots run before this returns, so callers can check their spy straight
// away.
static void tickRefresh(LNonius *nonius)
{
    QTimer *timer = nonius->findChild<QTimer *>();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 2000);
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

// Each statistics pass walks every sample between the cursors of every graph of the column.
void TestPlotCursor::oneComputationPerClick()
{
    LOscScheme s = simpleScheme(2);
    s.axisTypes[0].coordinates[0].keyAxis.range = QCPRange(0, 100);
    QCOMPARE(m_osc->setOscScheme(s), QString());
    setSamples(m_osc->getGraph(0, 0, 0), {10, 20, 30, 40, 50});
    show();
    LNonius *nonius = m_priv->axisType(0)->nonius();
    QSignalSpy spy(nonius, &LNonius::signal_dataChanged);
    m_priv->toolAction("Oscillogram/Cursor")->trigger();  // switching on places both cursors
    // Two cursors are placed but one pass is expected, so the recomputation must follow after both
    // points are set and not after each.
    QCOMPARE(spy.count(), 1);
    click(m_priv->canvas(), pixel(m_osc->getCoordinate(0, 0), 23, 0), Qt::LeftButton);
    QCOMPARE(nonius->point(0).x(), 30.0);
    QCOMPARE(spy.count(), 2);
    click(m_priv->canvas(), pixel(m_osc->getCoordinate(0, 0), 41, 0), Qt::RightButton);
    QCOMPARE(spy.count(), 3);
}

void TestPlotCursor::refreshOnlyAfterDataChanged()
{
    QCOMPARE(m_osc->setOscScheme(simpleScheme(1)), QString());
    LNonius *nonius = m_priv->axisType(0)->nonius();
    // The refresh wakes the GUI thread only while the cursors are shown.
    QTimer *timer = nonius->findChild<QTimer *>();
    QVERIFY(timer && !timer->isActive());
    // Showing the cursors starts the timer. The two points are then set before the spy exists, so
    // their own passes do not enter the count.
    m_priv->axisType(0)->slot_NoniusClicked(true);
    QVERIFY(timer->isActive());
    nonius->setNoniusPoint(0, 0, 0);
    nonius->setNoniusPoint(10, 0, 1);
    QSignalSpy spy(nonius, &LNonius::signal_dataChanged);
    tickRefresh(nonius);
    QCOMPARE(spy.count(), 0);  // nothing changed since the last pass

    // A host keeps the container, refills it and replots: the next tick follows the data.
    const QSharedPointer<QCPGraphDataContainer> kept = m_osc->getGraph(0, 0, 0)->getDataContainer();
    // This tick and the clear() after it absorb a pass that handing out the container might cause,
    // so the count of 1 below stems from the refill and the replot.
    tickRefresh(nonius);
    spy.clear();
    kept->clear();
    // The single sample has the value 7, so the maximum checked below can come only from the
    // refilled container.
    kept->add(QCPGraphData(2, 7));
    m_osc->replot();
    tickRefresh(nonius);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(nonius->statistics().value(0).maximum, 7.0);
    // The change was used up by the previous tick, so a further one must not compute again.
    tickRefresh(nonius);
    QCOMPARE(spy.count(), 1);

    // A new name changes what the table shows, so it has to count as a change even without new
    // samples or a replot.
    m_osc->getGraph(0, 0, 0)->setName(QStringLiteral("renamed"));
    tickRefresh(nonius);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(nonius->statistics().value(0).name, QStringLiteral("renamed"));

    // Hidden cursors are not refreshed, even after a change.
    m_priv->axisType(0)->slot_NoniusClicked(false);
    QVERIFY(!timer->isActive());
    spy.clear();
    m_osc->replot();
    // The stopped timer is fired by hand after a change, so a count of 0 shows that hidden cursors
    // ignore a tick and not merely that none arrived.
    tickRefresh(nonius);
    QCOMPARE(spy.count(), 0);
}

void TestPlotCursor::tableKeepsCurrentRow()
{
    QCOMPARE(m_osc->setOscScheme(simpleScheme(3)), QString());
    LNonius *nonius = m_priv->axisType(0)->nonius();
    m_priv->axisType(0)->slot_NoniusClicked(true);
    QTreeWidget *tree = m_priv->axisType(0)->getDock()->treeWidget();
    QCOMPARE(tree->topLevelItemCount(), 3);
    tree->setCurrentItem(tree->topLevelItem(1));
    // Moving a cursor brings new values into the table. Row 1 must still be current afterwards,
    // otherwise a user's choice would be lost with each update.
    nonius->setNoniusPoint(3, 0, 0);
    QCOMPARE(tree->topLevelItemCount(), 3);
    QCOMPARE(tree->indexOfTopLevelItem(tree->currentItem()), 1);
    // Repeats the check for the second way of updating, the periodic refresh after a replot.
    m_osc->replot();
    tickRefresh(nonius);
    QCOMPARE(tree->indexOfTopLevelItem(tree->currentItem()), 1);
}

// A click in cursor mode only places a cursor: hit-testing every curve for a selection would
// cost a walk over its samples on each click.
void TestPlotCursor::noPlottableSelectionInCursorMode()
{
    LOscScheme s = simpleScheme(1);
    s.axisTypes[0].coordinates[0].keyAxis.range = QCPRange(0, 100);
    s.axisTypes[0].coordinates[0].valueAxes[0].range = QCPRange(-100, 100);
    QCOMPARE(m_osc->setOscScheme(s), QString());
    setSamples(m_osc->getGraph(0, 0, 0), {10, 20, 30, 40, 50});
    show();
    LCustomPlot *canvas = m_priv->canvas();
    m_priv->toolAction("Oscillogram/Cursor")->trigger();
    QVERIFY(!canvas->interactions().testFlag(QCP::iSelectPlottables));
    QCPGraph *curve = m_osc->getGraph(0, 0, 0)->getGraph();
    // The sample at key 30 has the value 30, so the click hits the curve exactly and would select
    // it if selection were enabled.
    click(canvas, curve->coordsToPixels(30, 30).toPoint());
    QVERIFY(curve->selection().isEmpty());
    m_osc->setDragMode();
    QVERIFY(canvas->interactions().testFlag(QCP::iSelectPlottables));
    // The same click in drag mode does select the curve, which proves that the empty selection
    // above was not caused by missing it.
    click(canvas, curve->coordsToPixels(30, 30).toPoint());
    QVERIFY(!curve->selection().isEmpty());
}

QTEST_MAIN(TestPlotCursor)
#include "tst_plotcursor.moc"
