/*
 * Sends synthetic mouse, wheel and leave events to the canvas and checks what they do to axis
 * ranges, interaction flags, selected data and the range dialog. A new PlotHost is built for each
 * run, and a test then either calls setUpPlot(), which also fixes the pixel geometry and the
 * samples, or applies a scheme of its own. Typically a tool action or setMouseMode() picks the
 * mode, a helper plays the gesture, and the checks read back axes and curves. Many expected
 * numbers rest on the 512-pixel rect, so the geometry must be in place before keys are turned into
 * pixels.
 */
#include "plot/GraphEditDialog.h"
#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"
#include "tests/plot/PlotTestSupport.h"

#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

using namespace PlotTest;

// Mouse behaviour of the canvas, driven by synthetic events on a shown widget.
class TestPlotCanvas : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void modeInteractions();
    void modeActions();
    void dragInRectMovesAllAxes();
    void dragOnAxisMovesOnlyThatAxis_data();
    void dragOnAxisMovesOnlyThatAxis();
    void wheelOverPlotFollowsSwitches();
    void wheelOverAxisZoomsThatAxis();
    void wheelOrientationReset();
    void dataBox_data();
    void dataBox();
    void dataBoxStartOutsideKeyRange();
    void doubleClickDialog_data();
    void doubleClickDialog();
    void dialogStartValue_data();
    void dialogStartValue();
    void pointsHiddenWhileButtonHeld();
    void leaveSignal();
    void keyAxesOfOneColumnMoveTogether();
    void boxZoomKeepsZeroAlignedAxesTogether();
    void wheelZoomKeepsValuesUnderMouse();
    void sameKeySamePixelInEveryCoordinate();

private:
    // Must run before m_coord or keyPixel() is used, as it is the one place that sets m_coord. It
    // also leaves the window shown and the canvas replotted.
    void setUpPlot(int valueAxes);
    QPoint keyPixel(double key, double y) const;

    // Owns the whole plot. The raw pointers below are borrowed from it and must not be used after
    // cleanup() has reset it.
    std::unique_ptr<PlotHost> m_plot;
    LOscilloscope *m_osc = nullptr;
    LOscilloscopePrivate *m_priv = nullptr;
    LCustomPlot *m_canvas = nullptr;
    // Belongs to the scheme applied in setUpPlot(). After another setOscScheme() the coordinate
    // has to be fetched again from m_osc.
    LCoordinate *m_coord = nullptr;
};

// Qt Test calls this before each test function and again for each data row, so no range, mode or
// checked action carries over from one row to the next.
void TestPlotCanvas::init()
{
    m_plot.reset(new PlotHost);
    m_osc = m_plot->osc;
    m_priv = m_plot->priv;
    m_canvas = m_priv->canvas();
}

// Qt Test also calls this after a failed test, so the window is gone before the next one opens.
void TestPlotCanvas::cleanup()
{
    m_plot.reset();
}

// Builds one coordinate with the given number of value axes, all at -10 .. 10, and brings its rect
// to a width of exactly 512 pixels. The window must be exposed first, because the rect gets its
// real size from layout and replot.
void TestPlotCanvas::setUpPlot(int valueAxes)
{
    LOscScheme s = simpleScheme(valueAxes);
    for (auto &axis : s.axisTypes[0].coordinates[0].valueAxes)
        axis.range = QCPRange(-10, 10);
    QCOMPARE(m_osc->setOscScheme(s), QString());
    m_priv->resize(900, 600);
    m_priv->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_priv));
    m_coord = m_osc->getCoordinate(0, 0);
    // A 512-pixel wide rect with one key unit per pixel keeps pixel and key positions exact.
    m_canvas->replot();
    // The margins beside the rect are unknown beforehand, so the window is widened by whatever the
    // rect lacks: a rect of 800 in a window of 900 gives 900 + 512 - 800 = 612. The margins may
    // change with the new size, hence up to four rounds, and the check after the loop catches a
    // width that never settles.
    for (int i = 0; i < 4 && m_coord->axisRect()->rect().width() != 512; ++i) {
        m_priv->resize(m_priv->width() + 512 - m_coord->axisRect()->rect().width(), 600);
        QCoreApplication::processEvents();
        m_canvas->replot();
    }
    QCOMPARE(m_coord->axisRect()->rect().width(), 512);
    m_coord->keyAxis()->setRange(0, 512);
    QVector<QCPGraphData> data;
    // Gives 51 samples at keys 0, 10 .. 500 with value key / 100, so key 300 carries 3.0.
    // dataBox() relies on both the spacing of 10 and this formula.
    for (int k = 0; k <= 500; k += 10)
        data.append(QCPGraphData(k, k / 100.0));
    for (int i = 0; i < valueAxes; ++i)
        m_osc->getGraph(0, 0, i)->getDataContainer()->set(data);
    m_canvas->replot();
}

// Only the key is converted; y is already a pixel position and is just rounded. With the range 0
// .. 512 set above, key 125 lies 125 pixels right of the rect's left edge.
QPoint TestPlotCanvas::keyPixel(double key, double y) const
{
    return QPoint(qRound(m_coord->keyAxis()->coordToPixel(key)), qRound(y));
}

void TestPlotCanvas::modeInteractions()
{
    setUpPlot(1);
    m_canvas->setMouseMode(0);
    QCOMPARE(m_canvas->selectionRectMode(), QCP::srmNone);
    QVERIFY(m_canvas->interactions().testFlag(QCP::iRangeDrag));
    QVERIFY(!m_canvas->interactions().testFlag(QCP::iRangeZoom));
    QVERIFY(m_canvas->interactions().testFlag(QCP::iSelectLegend));

    m_canvas->setMouseMode(1);
    QCOMPARE(m_canvas->selectionRectMode(), QCP::srmZoom);
    QVERIFY(!m_canvas->interactions().testFlag(QCP::iRangeDrag));
    QVERIFY(m_canvas->interactions().testFlag(QCP::iRangeZoom));

    // This step has to stay directly before the switch to mode 2: the srmSelect expected there is
    // left over from here, whereas coming from mode 1 it would be srmZoom.
    m_canvas->setMouseMode(3);
    QCOMPARE(m_canvas->selectionRectMode(), QCP::srmSelect);
    // Compares the whole flag set, so an extra flag such as iRangeDrag or iSelectLegend would fail
    // here too.
    QCOMPARE(m_canvas->interactions(), QCP::iRangeZoom | QCP::iMultiSelect | QCP::iSelectPlottables);
    QCOMPARE(m_canvas->selectionRect()->brush().color(), QColor(0, 0, 100, 50));
    QCOMPARE(m_canvas->selectionRect()->pen().style(), Qt::DashLine);

    // Cursor mode keeps what the previous mode left, apart from the selection flags.
    m_canvas->setMouseMode(2);
    QCOMPARE(m_canvas->mouseMode(), 2);
    QCOMPARE(m_canvas->selectionRectMode(), QCP::srmSelect);
    QVERIFY(m_canvas->interactions().testFlag(QCP::iSelectLegend));
    QVERIFY(!m_canvas->interactions().testFlag(QCP::iMultiSelect));
}

// Drives the modes through the tool actions instead of setMouseMode(), and checks that picking one
// mode unchecks the action of the previous one.
void TestPlotCanvas::modeActions()
{
    setUpPlot(1);
    m_priv->toolAction("Oscillogram/ChipSelection")->trigger();
    QCOMPARE(m_canvas->mouseMode(), 1);
    m_priv->toolAction("Oscillogram/Cursor")->trigger();
    QCOMPARE(m_canvas->mouseMode(), 2);
    QVERIFY(!m_priv->toolAction("Oscillogram/ChipSelection")->isChecked());
    m_priv->toolAction("Oscillogram/Plus")->trigger();
    QCOMPARE(m_canvas->mouseMode(), 3);
    QVERIFY(!m_priv->toolAction("Oscillogram/Cursor")->isChecked());

    m_priv->toolAction("Oscillogram/Cursor")->trigger();
    QVERIFY(m_priv->toolAction("Oscillogram/Cursor")->isChecked());
    // The mode is changed by a call here, not by a click on an action, so the checked states have
    // to follow the canvas in this direction as well.
    m_osc->setDragMode();
    QCOMPARE(m_canvas->mouseMode(), 0);
    QVERIFY(m_priv->toolAction("Oscillogram/Drag")->isChecked());
    QVERIFY(!m_priv->toolAction("Oscillogram/Cursor")->isChecked());

    // The two wheel switches reach the canvas and a rebuild clears them.
    m_priv->toolAction("Oscillogram/HorScaling")->trigger();
    QVERIFY(m_canvas->horizontalZoom());
    QVERIFY(m_coord->axisRect()->rangeZoom().testFlag(Qt::Horizontal));
    QCOMPARE(m_osc->setOscScheme(simpleScheme(1)), QString());
    QVERIFY(!m_canvas->horizontalZoom());
    QVERIFY(!m_priv->toolAction("Oscillogram/HorScaling")->isChecked());
    // m_coord still refers to the coordinate from before the rebuild, so the new one is fetched
    // for this check.
    QCOMPARE(m_osc->getCoordinate(0, 0)->axisRect()->rangeZoom(), Qt::Orientations());
}

void TestPlotCanvas::dragInRectMovesAllAxes()
{
    setUpPlot(2);
    const QRect r = m_coord->axisRect()->rect();
    const QCPRange key0 = m_coord->keyAxis()->range();
    const QCPRange v0 = m_coord->valueAxes().at(0)->range();
    const QCPRange v1 = m_coord->valueAxes().at(1)->range();
    // With one key unit per pixel, moving 100 pixels to the right shifts the key range from 0 ..
    // 512 to -100 .. 412. Moving down raises the value ranges, since values grow upwards while
    // pixel rows grow downwards.
    drag(m_canvas, r.center(), r.center() + QPoint(100, 60));
    QVERIFY(qAbs(m_coord->keyAxis()->range().lower - (key0.lower - 100)) < 1e-6);
    QVERIFY(m_coord->valueAxes().at(0)->range().lower > v0.lower);
    QVERIFY(m_coord->valueAxes().at(1)->range().lower > v1.lower);
}

void TestPlotCanvas::dragOnAxisMovesOnlyThatAxis_data()
{
    QTest::addColumn<int>("axis");  // -1 key axis, else value-axis index
    QTest::newRow("key axis") << -1;
    QTest::newRow("left value axis") << 0;
    QTest::newRow("right value axis") << 1;
}

void TestPlotCanvas::dragOnAxisMovesOnlyThatAxis()
{
    QFETCH(int, axis);
    setUpPlot(2);
    const QRect r = m_coord->axisRect()->rect();
    QList<QCPAxis *> axes = m_coord->valueAxes();
    // Putting the key axis first makes the list index equal to the data column plus one: -1
    // becomes 0 for the key axis, 0 and 1 become 1 and 2 for the value axes.
    axes.prepend(m_coord->keyAxis());
    QList<QCPRange> before;
    for (QCPAxis *a : axes)
        before << a->range();

    QPoint start;
    QPoint delta;
    if (axis == -1) {
        // The press has to land outside the rect but on the axis itself: 12 pixels below the rect
        // for the key axis, 15 pixels beside it for a value axis. Inside the rect the same drag
        // would move all axes.
        start = QPoint(r.center().x(), r.bottom() + 12);
        delta = QPoint(80, 0);
    } else if (axis == 0) {
        start = QPoint(r.left() - 15, r.center().y());
        delta = QPoint(0, 50);
    } else {
        start = QPoint(r.right() + 15, r.center().y());
        delta = QPoint(0, 50);
    }
    // Zero alignment would drag the other value axis along; keep the dragged range off zero.
    for (QCPAxis *a : m_coord->valueAxes())
        QVERIFY(a->range().contains(0));
    drag(m_canvas, start, start + delta);

    const int moved = axis + 1;
    QVERIFY2(!(axes.at(moved)->range() == before.at(moved)), "the dragged axis did not move");
    if (axis == -1) {
        for (int i = 1; i < axes.size(); ++i)
            QCOMPARE(axes.at(i)->range(), before.at(i));
    } else {
        // Only the key axis is required to stay put, because zero alignment can carry the second
        // value axis along with the dragged one.
        QCOMPARE(axes.at(0)->range(), before.at(0));
    }
}

void TestPlotCanvas::wheelOverPlotFollowsSwitches()
{
    setUpPlot(1);
    const QRect r = m_coord->axisRect()->rect();
    QCPAxis *key = m_coord->keyAxis();
    QCPAxis *value = m_coord->valueAxes().at(0);
    const QCPRange k0 = key->range(), v0 = value->range();

    // With both switches off, a wheel step over the plot area must leave the two ranges exactly as
    // they were.
    wheel(m_canvas, r.center(), 120);
    QCOMPARE(key->range(), k0);
    QCOMPARE(value->range(), v0);

    m_priv->toolAction("Oscillogram/HorScaling")->trigger();
    wheel(m_canvas, r.center(), 120);
    QVERIFY(key->range().size() < k0.size());
    QCOMPARE(value->range(), v0);

    // A second trigger switches horizontal scaling off again, so the next wheel step tests the
    // vertical switch alone. The key range is read anew afterwards because the previous step has
    // already narrowed it.
    m_priv->toolAction("Oscillogram/HorScaling")->trigger();
    m_priv->toolAction("Oscillogram/VerScaling")->trigger();
    const QCPRange k1 = key->range();
    wheel(m_canvas, r.center(), 120);
    QCOMPARE(key->range(), k1);
    // One step towards zooming in scales the span by 0.85, so the 20 units of -10 .. 10 become 17.
    QVERIFY(qAbs(value->range().size() - v0.size() * 0.85) < 1e-6);
}

void TestPlotCanvas::wheelOverAxisZoomsThatAxis()
{
    setUpPlot(2);
    const QRect r = m_coord->axisRect()->rect();
    QCPAxis *key = m_coord->keyAxis();
    QCPAxis *left = m_coord->valueAxes().at(0);
    QCPAxis *right = m_coord->valueAxes().at(1);
    // A span of 40 against the left axis's 20 lets the checks tell which of the two axes was
    // zoomed. The reference ranges are read after this call, since setting one value axis can move
    // the other through zero alignment.
    right->setRange(-20, 20);
    const QCPRange k0 = key->range(), l0 = left->range(), r0 = right->range();

    int wheelSignals = 0;
    connect(m_canvas, &QCustomPlot::mouseWheel, this, [&] { ++wheelSignals; });
    wheel(m_canvas, QPoint(r.right() + 15, r.center().y()), 120);  // both switches off
    QCOMPARE(wheelSignals, 1);
    // 40 * 0.85 = 34. The zoom must work although neither scaling switch is on, because the
    // pointer is over the axis and not over the plot area.
    QVERIFY(qAbs(right->range().size() - r0.size() * 0.85) < 1e-6);
    QCOMPARE(key->range(), k0);
    // The left axis follows only through zero alignment, which keeps its span.
    QVERIFY(qAbs(left->range().size() - l0.size()) < 1e-6);

    wheel(m_canvas, QPoint(r.center().x(), r.bottom() + 12), -120);
    QCOMPARE(wheelSignals, 2);
    // A negative step divides by the same factor, so the 512 key units grow to about 602.35.
    QVERIFY(qAbs(key->range().size() - k0.size() / 0.85) < 1e-6);
}

void TestPlotCanvas::wheelOrientationReset()
{
    setUpPlot(1);
    const QRect r = m_coord->axisRect()->rect();
    // Both switches are off, so the step over the left axis has to turn on iRangeZoom and the
    // vertical orientation itself. Both are still set after the event, which is the state the
    // second wheel step must undo.
    wheel(m_canvas, QPoint(r.left() - 15, r.center().y()), 120);
    QVERIFY(m_coord->axisRect()->rangeZoom().testFlag(Qt::Vertical));
    QVERIFY(m_canvas->interactions().testFlag(QCP::iRangeZoom));
    // The next wheel over the plot area brings the switches (both off) back.
    const QCPRange v = m_coord->valueAxes().at(0)->range();
    wheel(m_canvas, r.center(), 120);
    QCOMPARE(m_coord->axisRect()->rangeZoom(), Qt::Orientations());
    QVERIFY(!m_canvas->interactions().testFlag(QCP::iRangeZoom));
    QCOMPARE(m_coord->valueAxes().at(0)->range(), v);
}

// The expected keys reach one sample beyond the box on either side where there is one. For 125 ..
// 155 the samples 130, 140 and 150 lie inside, and 120 and 160 are added.
void TestPlotCanvas::dataBox_data()
{
    QTest::addColumn<double>("fromKey");
    QTest::addColumn<double>("toKey");
    QTest::addColumn<QList<double>>("keys");
    QTest::newRow("left to right") << 125.0 << 155.0 << QList<double>{120, 130, 140, 150, 160};
    // The same box drawn backwards must give the same keys, so the two ends have to be put in
    // order before the samples are looked up.
    QTest::newRow("right to left") << 155.0 << 125.0 << QList<double>{120, 130, 140, 150, 160};
    QTest::newRow("click on a sample") << 300.0 << 300.0 << QList<double>{290, 300, 310};
    // No sample lies at 304, so just the neighbours 300 and 310 remain. At 300 the sample itself
    // counts as well and the result has three keys.
    QTest::newRow("click between samples") << 304.0 << 304.0 << QList<double>{300, 310};
    // Nothing precedes key 0, so the selection grows on the right side only.
    QTest::newRow("before the first sample") << 0.0 << 0.0 << QList<double>{0, 10};
}

void TestPlotCanvas::dataBox()
{
    QFETCH(double, fromKey);
    QFETCH(double, toKey);
    QFETCH(QList<double>, keys);
    setUpPlot(2);
    m_priv->toolAction("Oscillogram/Plus")->trigger();
    QCOMPARE(m_canvas->mouseMode(), 3);
    QSignalSpy spy(m_canvas, &LCustomPlot::signalDataChange);
    const QRect r = m_coord->axisRect()->rect();
    const QPoint from = keyPixel(fromKey, r.top() + 40);
    const QPoint to = keyPixel(toKey, r.bottom() - 40);
    if (from == to)
        click(m_canvas, from);
    else
        drag(m_canvas, from, to);

    QCOMPARE(spy.count(), 1);
    // One entry for each graph of the coordinate, in graph order, which the name check in the loop
    // depends on.
    QCOMPARE(m_canvas->selectedData.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const S_GraphSelection &part = m_canvas->selectedData.at(i);
        QCOMPARE(part.scheme.name, QStringLiteral("G%1").arg(i));
        QList<double> got = part.points.keys();
        // Sorting makes the comparison independent of the order in which keys() hands the samples
        // out.
        std::sort(got.begin(), got.end());
        QCOMPARE(got, keys);
        for (double k : keys)
            QCOMPARE(part.points.value(k), k / 100.0);
        QCPGraph *curve = m_osc->getGraph(0, 0, i)->getGraph();
        // The highlighted part of the curve must cover as many samples as the collected data, so
        // that the user sees the selection that was reported.
        QCOMPARE(curve->selection().dataPointCount(), keys.size());
        QCOMPARE(curve->selectionDecorator()->pen().color(), QColor(Qt::blue));
    }
}

void TestPlotCanvas::dataBoxStartOutsideKeyRange()
{
    // Two columns: a box starting in the left column selects nothing in the right one.
    LOscScheme s = simpleScheme(1);
    // Copies the whole first axis type, which gives a second column with the same coordinate and
    // graph.
    s.axisTypes.insert(1, s.axisTypes[0]);
    QCOMPARE(m_osc->setOscScheme(s), QString());
    m_priv->resize(900, 600);
    m_priv->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_priv));
    LCoordinate *left = m_osc->getCoordinate(0, 0);
    LCoordinate *right = m_osc->getCoordinate(1, 0);
    for (LCoordinate *c : {left, right}) {
        c->keyAxis()->setRange(0, 100);
        m_osc->getGraph(c->axisTypeKey(), 0, 0)->getDataContainer()->set(
            QVector<QCPGraphData>{{10, 1}, {50, 2}, {90, 3}});
    }
    m_canvas->replot();
    m_priv->toolAction("Oscillogram/Plus")->trigger();
    const QRect lr = left->axisRect()->rect();
    const QRect rr = right->axisRect()->rect();
    // QRect::center() rounds down, so the box starts slightly below key 50 and the sample before
    // it is the one at 10. The end lies in the other column, past the left rect's right edge, so
    // 50 and 90 are taken as well.
    drag(m_canvas, QPoint(lr.center().x(), lr.center().y()), QPoint(rr.center().x(), rr.center().y()));
    QCOMPARE(m_canvas->selectedData.size(), 1);
    QCOMPARE(m_canvas->selectedData.first().points.size(), 3);  // from the sample before the start to the end
    QVERIFY(m_osc->getGraph(1, 0, 0)->getGraph()->selection().isEmpty());
}

void TestPlotCanvas::doubleClickDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("onKeyAxis");
    QTest::newRow("accept 25 on value axis") << true << 25 << false;
    QTest::newRow("accept on key axis") << true << 300 << true;
    // Accepting 0 must leave the range alone, since -0 .. 0 would have no extent. Unlike cancel,
    // it still has to cause a replot.
    QTest::newRow("accept 0 keeps range") << true << 0 << false;
    QTest::newRow("cancel") << false << 25 << false;
}

void TestPlotCanvas::doubleClickDialog()
{
    QFETCH(bool, accept);
    QFETCH(int, n);
    QFETCH(bool, onKeyAxis);
    setUpPlot(1);
    const QRect r = m_coord->axisRect()->rect();
    QCPAxis *axis = onKeyAxis ? m_coord->keyAxis() : m_coord->valueAxes().at(0);
    const QCPRange before = axis->range();
    const QPoint pos = onKeyAxis ? QPoint(r.center().x(), r.bottom() + 12) : QPoint(r.left() - 15, r.center().y());
    QCoreApplication::processEvents();

    int replots = 0;
    connect(m_canvas, &QCustomPlot::afterReplot, this, [&] { ++replots; });
    QPointer<GraphEditDialog> seen;
    // The double click does not return until the modal dialog is closed, so the dialog has to be
    // operated from a timer that was started beforehand.
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<GraphEditDialog *>(QApplication::activeModalWidget());
        // The timer keeps firing while the dialog is open. Testing seen makes sure that one dialog
        // is filled in and clicked just once.
        if (!dialog || seen)
            return;
        seen = dialog;
        // Counting starts again once the dialog is up, so replots caused by opening it are not
        // taken for the result of accepting.
        replots = 0;
        // The title is the same for the key-axis row; it does not depend on which axis was hit.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Y轴范围设置"));
        dialog->spinBox()->setValue(n);
        dialog->findChild<QPushButton *>(accept ? "pushButton_ok" : "pushButton_cancel")->click();
    });
    poll.start();
    int doubleClicks = 0;
    connect(m_canvas, &QCustomPlot::mouseDoubleClick, this, [&] { ++doubleClicks; });
    mouse(m_canvas, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton);
    poll.stop();

    QVERIFY(seen.isNull() || !seen->isVisible());
    // The canvas handles a double click on an axis itself, so QCustomPlot's own signal must not
    // reach other listeners.
    QCOMPARE(doubleClicks, 0);
    QTRY_VERIFY(seen.isNull());  // deletes itself once closed
    // Accepting n sets a range symmetric about zero: 25 turns -10 .. 10 into -25 .. 25, and 300 on
    // the key axis turns 0 .. 512 into -300 .. 300.
    if (accept && n > 0)
        QCOMPARE(axis->range(), QCPRange(-n, n));
    else
        QCOMPARE(axis->range(), before);
    QCOMPARE(replots > 0, accept);
}

void TestPlotCanvas::dialogStartValue_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<int>("start");
    // The start value is the upper bound cut down to a whole number: 12.9 gives 12, not 13.
    QTest::newRow("12.9") << -3.7 << 12.9 << 12;
    // A negative upper bound starts at 0 instead of a negative number.
    QTest::newRow("negative upper") << -30.0 << -2.5 << 0;
    // 5e12 does not fit into an int, so the value has to be limited before the conversion.
    QTest::newRow("huge") << 0.0 << 5e12 << 999999999;
}

void TestPlotCanvas::dialogStartValue()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(int, start);
    QCPAxis *axis = m_canvas->xAxis;  // null: the default rect is gone
    QVERIFY(!axis);
    QCOMPARE(m_osc->setOscScheme(simpleScheme(1)), QString());
    axis = m_osc->getCoordinate(0, 0)->valueAxes().at(0);
    axis->setRange(lower, upper);
    // Created on the heap because the dialog deletes itself on closing. The QPointer turns null at
    // that moment, which the last check waits for.
    QPointer<GraphEditDialog> dialog = new GraphEditDialog(axis, m_canvas);
    QCOMPARE(dialog->spinBox()->value(), start);
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    dialog->findChild<QPushButton *>("pushButton_ok")->click();
    if (start > 0)
        QCOMPARE(axis->range(), QCPRange(-start, start));
    QTRY_VERIFY(dialog.isNull());
}

void TestPlotCanvas::pointsHiddenWhileButtonHeld()
{
    setUpPlot(1);
    // The curve needs visible markers before the press, otherwise hiding them could not be
    // observed.
    m_priv->toolAction("Oscillogram/NoPoint")->trigger();
    QCPGraph *curve = m_osc->getGraph(0, 0, 0)->getGraph();
    QCOMPARE(curve->scatterStyle().shape(), QCPScatterStyle::ssDisc);
    const QPoint p = m_coord->axisRect()->rect().center();
    mouse(m_canvas, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(curve->scatterStyle().shape(), QCPScatterStyle::ssNone);
    mouse(m_canvas, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(curve->scatterStyle().shape(), QCPScatterStyle::ssDisc);

    // Data-box mode leaves the markers alone.
    m_priv->toolAction("Oscillogram/Plus")->trigger();
    mouse(m_canvas, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(curve->scatterStyle().shape(), QCPScatterStyle::ssDisc);
    mouse(m_canvas, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

void TestPlotCanvas::leaveSignal()
{
    // No mouse movement is needed, as sendEvent() delivers the leave event directly and returns
    // after it was handled.
    setUpPlot(1);
    QSignalSpy spy(m_canvas, &LCustomPlot::signalLeave);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_canvas, &leave);
    QCOMPARE(spy.count(), 1);
}

void TestPlotCanvas::keyAxesOfOneColumnMoveTogether()
{
    LOscScheme s = simpleScheme(1);
    // The coordinate is doubled before the axis type is copied, so both columns end up with two
    // coordinates. The range then has to spread within column 0 but not to column 1.
    s.axisTypes[0].coordinates.insert(1, s.axisTypes[0].coordinates[0]);
    s.axisTypes.insert(1, s.axisTypes[0]);
    QCOMPARE(m_osc->setOscScheme(s), QString());
    m_osc->getCoordinate(0, 0)->keyAxis()->setRange(3, 33);
    QCOMPARE(m_osc->getCoordinate(0, 1)->keyAxis()->range(), QCPRange(3, 33));
    QVERIFY(!(m_osc->getCoordinate(1, 0)->keyAxis()->range() == QCPRange(3, 33)));
}

// Two value axes at ±1 and ±100: a box over -0.2 .. 0.6 of the first is -20 .. 60 of the second.
void TestPlotCanvas::boxZoomKeepsZeroAlignedAxesTogether()
{
    setUpPlot(2);
    QCPAxis *first = m_coord->valueAxes().at(0);
    QCPAxis *second = m_coord->valueAxes().at(1);
    first->setRange(-1, 1);
    QCOMPARE(second->range(), QCPRange(-10, 10));  // zero alignment keeps its span
    second->setRange(-100, 100);
    m_canvas->replot();
    m_priv->toolAction("Oscillogram/ChipSelection")->trigger();

    const QRect r = m_coord->axisRect()->rect();
    // The box edges are rounded to whole pixels, so the zoomed range can miss -0.2 and 0.6
    // slightly. That is why the first axis is checked with a tolerance of two pixels.
    const int top = qRound(first->coordToPixel(0.6));
    const int bottom = qRound(first->coordToPixel(-0.2));
    drag(m_canvas, QPoint(r.left() + 100, top), QPoint(r.left() + 300, bottom));

    const QCPRange a = first->range(), b = second->range();
    const double pixel = 2.0 / r.height();  // one pixel of the first axis
    QVERIFY2(qAbs(a.lower + 0.2) < 2 * pixel && qAbs(a.upper - 0.6) < 2 * pixel,
             qPrintable(QStringLiteral("%1 .. %2").arg(a.lower).arg(a.upper)));
    // Both ranges come from the same pixel rows, so their ratio of 100 must hold far more tightly
    // than the bounds themselves, whatever the rounding did.
    QVERIFY2(qAbs(b.lower - 100 * a.lower) < 1e-6 && qAbs(b.upper - 100 * a.upper) < 1e-6,
             qPrintable(QStringLiteral("%1 .. %2").arg(b.lower).arg(b.upper)));
    QVERIFY(qAbs(first->coordToPixel(0) - second->coordToPixel(0)) < 0.5);
}

// Wheel zoom over the plot area keeps every value axis's value under the mouse in place.
void TestPlotCanvas::wheelZoomKeepsValuesUnderMouse()
{
    setUpPlot(2);
    QCPAxis *first = m_coord->valueAxes().at(0);
    QCPAxis *second = m_coord->valueAxes().at(1);
    first->setRange(-1, 1);
    second->setRange(-100, 100);
    m_canvas->replot();
    m_priv->toolAction("Oscillogram/VerScaling")->trigger();

    const QRect r = m_coord->axisRect()->rect();
    // A fifth of the height below the top is about 0.6 on the first axis and 60 on the second.
    // Away from zero and from the centre, a zoom about either of those points would visibly shift
    // the values.
    const QPoint at(r.center().x(), r.top() + r.height() / 5);
    const double v1 = first->pixelToCoord(at.y()), v2 = second->pixelToCoord(at.y());
    wheel(m_canvas, at, 120);
    wheel(m_canvas, at, 120);
    // Two steps leave 2 * 0.85 * 0.85 = 1.445, below the limit of 1.6. A single step would leave
    // 1.7, so a lost event is noticed.
    QVERIFY(first->range().size() < 2 * 0.8);
    QVERIFY2(qAbs(first->coordToPixel(v1) - at.y()) < 0.5, qPrintable(QString::number(first->coordToPixel(v1))));
    QVERIFY2(qAbs(second->coordToPixel(v2) - at.y()) < 0.5, qPrintable(QString::number(second->coordToPixel(v2))));
    QVERIFY(qAbs(first->coordToPixel(0) - second->coordToPixel(0)) < 0.5);
}

// A right-side value axis in one coordinate of a column must not shift the time scale of that
// coordinate against the others: cursors and float windows rely on one key, one pixel.
void TestPlotCanvas::sameKeySamePixelInEveryCoordinate()
{
    LOscScheme s = simpleScheme(2);
    LCoordinateScheme single;
    single.valueAxes << valueAxis(QStringLiteral("S"), Qt::darkGreen);
    single.graphs.insert(0, graph(QStringLiteral("S0"), Qt::darkGreen));
    // The upper coordinate has two value axes and the lower one has one, so the two would need
    // different margins if each were laid out by itself.
    s.axisTypes[0].coordinates.insert(1, single);
    QCOMPARE(m_osc->setOscScheme(s), QString());
    QVERIFY(m_plot->show(QSize(900, 600)));
    m_osc->getCoordinate(0, 0)->keyAxis()->setRange(0, 100);
    m_canvas->replot();
    QCPAxis *upper = m_osc->getCoordinate(0, 0)->keyAxis();
    QCPAxis *lower = m_osc->getCoordinate(0, 1)->keyAxis();
    QCOMPARE(lower->range(), upper->range());
    // Checking both ends and a point between them catches a shifted left edge as well as a
    // different width.
    for (double key : {0.0, 37.5, 100.0})
        QVERIFY2(qAbs(upper->coordToPixel(key) - lower->coordToPixel(key)) < 0.5,
                 qPrintable(QStringLiteral("%1: %2 / %3").arg(key).arg(upper->coordToPixel(key)).arg(lower->coordToPixel(key))));
}

// The moc include after this line is needed because the Q_OBJECT class is defined in this .cpp and
// not in a header.
QTEST_MAIN(TestPlotCanvas)
#include "tst_plotcanvas.moc"
