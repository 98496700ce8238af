/*
 * Checks the oscilloscope plot through the calls a host makes: a scheme is edited, handed to
 * setOscScheme, and the QCustomPlot objects built from it are compared with what it asked for. Map
 * keys in the scheme (axis type, coordinate, graph) are the same keys that getCoordinate and
 * getGraph take. setOscScheme returns an empty string on success and a message on refusal, so
 * tests compare its result before they fetch objects. A successful call replaces the earlier
 * objects, so their pointers have to be fetched again. Each test that needs a plot builds its own
 * host and LOscilloscope, so no state passes between tests.
 */
#include "plot/GraphEditDialog.h"
#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"
#include "tests/plot/PlotTestSupport.h"

#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace PlotTest;

// Lets a whole scheme travel through QVariant, which is how Qt Test stores a data column. It has
// to stand before addColumn and QFETCH use the type.
Q_DECLARE_METATYPE(LOscScheme)

class TestPlotScheme : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    // Qt Test pairs this slot with checks() by the _data suffix and runs checks() once for each
    // row. The name must follow if checks() is renamed.
    void checks_data();
    void checks();
    void rejectedSchemeKeepsPlot();
    void rebuildDropsPointers();
    void axisSchemeApplied();
    void hostCopyIsolated();
    void ioTickerLabels();
    void zeroAlignment();
    void setValueAxisRange();
    void valueAxisColorAndLabel();
    void statistics_data();
    void statistics();
    void toolBar();
    void toolButtonStyle();
    void graphColorAndPoints();
    void wholeGraphSelection();
};

// Pins the values a host gets for fields it leaves untouched. A changed default alters the plots
// of such hosts, so it should fail here first.
void TestPlotScheme::defaults()
{
    const LOscScheme s;
    QCOMPARE(s.backgroundScaled, true);
    QCOMPARE(s.backgroundScaledMode, 2);
    QCOMPARE(s.antialiasedElements, 160);
    QCOMPARE(s.legendVisible, true);
    QCOMPARE(s.noAntialiasingOnDrag, true);
    QCOMPARE(s.fastPolylines, true);
    QCOMPARE(s.openGl, false);
    QCOMPARE(s.useFloatWindow, false);
    // Adapting divides half of the data span by this ratio. tst_plotstress shows it for values
    // 0..59.4: the half height is 29.7 / 0.85, about 34.9, around the centre 29.7. A smaller ratio
    // leaves more empty room around the curve.
    QCOMPARE(s.valueFillRatio, 0.85);
    QCOMPARE(s.keyFillRatio, 0.95);
    const LAxisTypeScheme at;
    QCOMPARE(at.name, QStringLiteral("AxisType"));
    QCOMPARE(at.factor, 1);
    QCOMPARE(at.dockArea, 8);
    QCOMPARE(at.cursorAColor, QColor(60, 179, 113, 255));
    QCOMPARE(at.cursorBColor, QColor(179, 49, 191, 255));
    QCOMPARE(at.cursorLineWidth, 2);
    QCOMPARE(at.reciprocalCaption, QStringLiteral("1/Δx"));
    QCOMPARE(at.slopeCaption, QStringLiteral("Δy/Δx"));
    const LCoordinateScheme c;
    QCOMPARE(c.stretch, 1);
    QCOMPARE(c.autoScale, true);
    QCOMPARE(c.keyAxis.type, 8);
    QCOMPARE(c.keyAxis.label, QStringLiteral("Key"));
    QCOMPARE(c.keyAxis.unit, QStringLiteral("Unit"));
    const LAxisScheme a;
    QCOMPARE(a.type, 1);
    QCOMPARE(a.label, QStringLiteral("no name"));
    QCOMPARE(a.unit, QStringLiteral("no unit"));
    QVERIFY(!a.color.isValid());
    QCOMPARE(a.tickLabelSide, 1);
    // An axis refuses this empty range, as axisSchemeApplied shows, so a host that gives no range
    // gets QCustomPlot's initial 0..5.
    QCOMPARE(a.range, QCPRange(0, 0));
    const LGraphScheme g;
    QCOMPARE(g.name, QStringLiteral("Graph"));
    QCOMPARE(g.color, QColor(Qt::red));
    QCOMPARE(g.lineStyle, 1);
    QCOMPARE(g.isIO, false);
}

// Each row holds a scheme and the exact text setOscScheme must return for it; an empty text means
// the scheme is accepted. The rows also fix which failure is reported when a scheme has several,
// since only the first one found is returned.
void TestPlotScheme::checks_data()
{
    QTest::addColumn<LOscScheme>("scheme");
    QTest::addColumn<QString>("message");

    QTest::newRow("no axis types") << LOscScheme() << QString();

    LOscScheme zero = simpleScheme();
    zero.axisTypes[0].factor = 0;
    QTest::newRow("factor 0") << zero << QStringLiteral("axistype key-0's factor is 0!");

    // Factors below zero are refused too, with the same wording as zero: -3 under key 5 is still
    // reported as "is 0". The number in the text is the map key, not the factor.
    LOscScheme negative = simpleScheme();
    negative.axisTypes.insert(5, negative.axisTypes[0]);
    negative.axisTypes[5].factor = -3;
    QTest::newRow("negative factor") << negative << QStringLiteral("axistype key-5's factor is 0!");

    LOscScheme noAxis = simpleScheme();
    noAxis.axisTypes[0].coordinates.insert(4, LCoordinateScheme());
    QTest::newRow("no value axis") << noAxis << QStringLiteral("Error! Coordinate key-4 haven't a valueAxis!");

    // Key order decides: axis type 1's factor fails before axis type 2's coordinate.
    LOscScheme order = simpleScheme();
    // Type 2 gets its broken coordinate before type 1 exists, so reporting in order of insertion
    // would name coordinate 7. The expected text names axis type 1.
    order.axisTypes.insert(2, order.axisTypes[0]);
    order.axisTypes[2].coordinates.insert(7, LCoordinateScheme());
    order.axisTypes.insert(1, order.axisTypes[0]);
    order.axisTypes[1].factor = 0;
    QTest::newRow("first failure in key order") << order << QStringLiteral("axistype key-1's factor is 0!");

    // Within one axis type, the factor is checked before the coordinates.
    LOscScheme both = simpleScheme();
    both.axisTypes[0].factor = 0;
    both.axisTypes[0].coordinates.insert(3, LCoordinateScheme());
    QTest::newRow("factor before coordinates") << both << QStringLiteral("axistype key-0's factor is 0!");

    // Key 9 goes in before key 2 and both lack a value axis. The message names 2, because the map
    // is walked by key and not by order of insertion.
    LOscScheme lowCoord = simpleScheme();
    lowCoord.axisTypes[0].coordinates.insert(9, LCoordinateScheme());
    lowCoord.axisTypes[0].coordinates.insert(2, LCoordinateScheme());
    QTest::newRow("lowest coordinate key") << lowCoord << QStringLiteral("Error! Coordinate key-2 haven't a valueAxis!");

    // The new graph asks for value axis index 1 while the coordinate has only index 0. The check
    // must catch this before any graph is built on an axis that does not exist.
    LOscScheme badIndex = simpleScheme();
    badIndex.axisTypes[0].coordinates[0].graphs.insert(3, graph(QStringLiteral("X"), Qt::blue, 1));
    QTest::newRow("graph on missing axis") << badIndex << QStringLiteral("Error! Graph key-3 haven't a valueAxis!");

    // An upper bound alone would let -1 through, so the index is tested at both ends.
    LOscScheme negIndex = simpleScheme();
    negIndex.axisTypes[0].coordinates[0].graphs[0].valueAxisIndex = -1;
    QTest::newRow("negative axis index") << negIndex << QStringLiteral("Error! Graph key-0 haven't a valueAxis!");
}

void TestPlotScheme::checks()
{
    QFETCH(LOscScheme, scheme);
    QFETCH(QString, message);
    // The host is declared before the oscilloscope so that it is destroyed after it. The other way
    // round, the parent would delete a child that lives on the stack. The other tests keep the
    // same order.
    QWidget host;
    LOscilloscope osc(&host);
    QCOMPARE(osc.setOscScheme(scheme), message);
}

// A refused scheme must leave the running plot as it was: same objects, same data, same counts.
// This holds only if the whole scheme is checked before the old plot is torn down.
void TestPlotScheme::rejectedSchemeKeepsPlot()
{
    QWidget host;
    LOscilloscope osc(&host);
    QCOMPARE(osc.setOscScheme(simpleScheme(2)), QString());
    // A QPointer turns null when its object is deleted, so a later non-null check proves that this
    // very graph survived, not an equal one built in its place.
    QPointer<LGraph> g = osc.getGraph(0, 0, 1);
    QVERIFY(g);
    g->getDataContainer()->add(QCPGraphData(1, 2));
    const int plottables = osc.getCustomPlot()->plottableCount();

    // Three value axes instead of two make a partly applied scheme visible: the axis count below
    // would then no longer be 2.
    LOscScheme bad = simpleScheme(3);
    bad.axisTypes[0].factor = 0;
    QVERIFY(!osc.setOscScheme(bad).isEmpty());
    QVERIFY(g);
    QCOMPARE(osc.getGraph(0, 0, 1), g);
    QCOMPARE(g->getDataContainer()->size(), 1);
    QCOMPARE(osc.getCustomPlot()->plottableCount(), plottables);
    QCOMPARE(osc.getCoordinate(0, 0)->valueAxes().size(), 2);
}

// A successful setOscScheme deletes the old coordinates and graphs. Hosts that keep pointers
// across the call need QPointer or must fetch again.
void TestPlotScheme::rebuildDropsPointers()
{
    QWidget host;
    LOscilloscope osc(&host);
    QCOMPARE(osc.setOscScheme(simpleScheme(2)), QString());
    QPointer<LCoordinate> c = osc.getCoordinate(0, 0);
    QPointer<LGraph> g = osc.getGraph(0, 0, 0);
    QVERIFY(c && g);
    // Unknown keys give null rather than a failure, whether the axis type, the coordinate or the
    // graph is the one that does not exist.
    QVERIFY(!osc.getCoordinate(0, 1));
    QVERIFY(!osc.getCoordinate(1, 0));
    QVERIFY(!osc.getGraph(0, 0, 2));

    QCOMPARE(osc.setOscScheme(simpleScheme(1)), QString());
    // Checked right after the call, with no event loop run by the test, so a deletion put off with
    // deleteLater would fail here.
    QVERIFY(!c);
    QVERIFY(!g);
    QVERIFY(osc.getGraph(0, 0, 0));
    QCOMPARE(osc.getCustomPlot()->plottableCount(), 1);
    QCOMPARE(osc.getCustomPlot()->axisRectCount(), 1);

    // A scheme without axis types is valid and empties the plot. Not even the axis rect that
    // QCustomPlot creates by default remains.
    QCOMPARE(osc.setOscScheme(LOscScheme()), QString());
    QCOMPARE(osc.getCustomPlot()->axisRectCount(), 0);
    QCOMPARE(osc.getCustomPlot()->plottableCount(), 0);
}

void TestPlotScheme::axisSchemeApplied()
{
    QWidget host;
    LOscilloscope osc(&host);
    LOscScheme s = simpleScheme(1);
    // A reference into the scheme, so the edits below change s itself. They must come before
    // setOscScheme, because later changes do not reach the plot.
    LCoordinateScheme &c = s.axisTypes[0].coordinates[0];
    c.valueAxes[0].type = 2;  // ignored for the first value axis
    c.valueAxes[0].range = QCPRange(-5, 7);
    c.valueAxes[0].rangeReversed = true;
    // From the second value axis on, the type decides the side: 2 is QCPAxis::atRight, as checked
    // below.
    c.valueAxes << valueAxis(QStringLiteral("Torque"), Qt::darkGreen, 2, QCPRange(0, 0));
    c.valueAxes.last().penWidth = 3;
    c.keyAxis.label = QStringLiteral("Time");
    c.keyAxis.unit = QStringLiteral("ms");
    c.keyAxis.type = 1;  // ignored: the key axis is always the bottom axis
    QCOMPARE(osc.setOscScheme(s), QString());

    LCoordinate *coordinate = osc.getCoordinate(0, 0);
    QCPAxisRect *rect = coordinate->axisRect();
    QCOMPARE(coordinate->keyAxis(), rect->axis(QCPAxis::atBottom));
    QCOMPARE(coordinate->keyAxis()->label(), QStringLiteral("Time[ms]"));
    QCOMPARE(coordinate->valueAxes().size(), 2);
    QCOMPARE(coordinate->valueAxes().at(0), rect->axis(QCPAxis::atLeft));
    QCOMPARE(coordinate->valueAxes().at(0)->range(), QCPRange(-5, 7));
    QVERIFY(coordinate->valueAxes().at(0)->rangeReversed());
    QCOMPARE(coordinate->valueAxes().at(0)->label(), QStringLiteral("V0[rpm]"));
    QCPAxis *second = coordinate->valueAxes().at(1);
    QCOMPARE(second->axisType(), QCPAxis::atRight);
    QCOMPARE(second->range(), QCPRange(0, 5));  // 0,0 is refused: QCustomPlot's initial range stays
    QCOMPARE(second->basePen().width(), 3);
    QCOMPARE(second->basePen().color(), QColor(Qt::darkGreen));
    // The selected pen is one wider than the base pen, 4 against 3, so a selected axis stands out
    // even in the same colour.
    QCOMPARE(second->selectedBasePen().width(), 4);
    QCOMPARE(second->layer()->name(), QStringLiteral("grid"));
    QCOMPARE(rect->axes(QCPAxis::atRight).size(), 1);  // the default right axis was removed
    QCOMPARE(rect->layer()->name(), QStringLiteral("axes"));
    QCOMPARE(coordinate->legend()->layer()->name(), QStringLiteral("legend"));
    QCOMPARE(coordinate->adaptRanges().size(), 2);
    QCOMPARE(osc.getGraph(0, 0, 0)->getGraph()->layer()->name(), QStringLiteral("main"));
    QVERIFY(osc.getGraph(0, 0, 0)->getGraph()->adaptiveSampling());
    // Both value axes take part in vertical dragging, while horizontal zooming acts on the key
    // axis alone.
    QCOMPARE(rect->rangeDragAxes(Qt::Vertical).size(), 2);
    QCOMPARE(rect->rangeZoomAxes(Qt::Horizontal).size(), 1);
}

// The oscilloscope works on its own copy of the scheme. A host may change or drop its scheme
// afterwards; the live curve and the stored schemes keep the values from the call.
void TestPlotScheme::hostCopyIsolated()
{
    QWidget host;
    LOscilloscope osc(&host);
    LOscScheme s = simpleScheme(1);
    QCOMPARE(osc.setOscScheme(s), QString());
    s.axisTypes[0].coordinates[0].graphs[0].name = QStringLiteral("changed");
    s.axisTypes[0].coordinates[0].stretch = 9;
    QCOMPARE(osc.getGraph(0, 0, 0)->getGraph()->name(), QStringLiteral("G0"));
    QCOMPARE(osc.getGraph(0, 0, 0)->getGraphScheme().name, QStringLiteral("G0"));
    QCOMPARE(osc.getCoordinate(0, 0)->getCoordinateScheme().stretch, 1);
}

void TestPlotScheme::ioTickerLabels()
{
    QWidget host;
    LOscilloscope osc(&host);
    // The second argument makes the graphs IO graphs, whose values stand for channel levels
    // instead of measurements.
    QCOMPARE(osc.setOscScheme(simpleScheme(1, true)), QString());
    QCPAxis *axis = osc.getCoordinate(0, 0)->valueAxes().at(0);
    auto ticker = axis->ticker().dynamicCast<QCPAxisTickerText>();
    QVERIFY(ticker);
    // Fifty channels with two levels each make 100 labels. A value v belongs to channel v / 2 and
    // is low when even, high when odd: 98 gives CH-49_L and 99 gives CH-49_H.
    QCOMPARE(ticker->ticks().size(), 100);
    QCOMPARE(ticker->ticks().value(0), QStringLiteral("CH-0_L"));
    QCOMPARE(ticker->ticks().value(1), QStringLiteral("CH-0_H"));
    QCOMPARE(ticker->ticks().value(98), QStringLiteral("CH-49_L"));
    QCOMPARE(ticker->ticks().value(99), QStringLiteral("CH-49_H"));
    QVERIFY(!ticker->ticks().contains(100));
    QCOMPARE(ticker->tickStepStrategy(), QCPAxisTicker::tssMeetTickCount);
    QCOMPARE(ticker->tickCount(), 6);

    // A plain coordinate keeps the numeric ticker.
    QCOMPARE(osc.setOscScheme(simpleScheme(1, false)), QString());
    QVERIFY(!osc.getCoordinate(0, 0)->valueAxes().at(0)->ticker().dynamicCast<QCPAxisTickerText>());
}

// When one value axis changes its range, the others shift so that zero sits at the same height on
// all of them. Each follower keeps its own span.
void TestPlotScheme::zeroAlignment()
{
    QWidget host;
    LOscilloscope osc(&host);
    LOscScheme s = simpleScheme(3);
    s.axisTypes[0].coordinates[0].valueAxes[1].range = QCPRange(-5, 5);
    s.axisTypes[0].coordinates[0].valueAxes[2].range = QCPRange(0, 20);
    QCOMPARE(osc.setOscScheme(s), QString());
    LCoordinate *c = osc.getCoordinate(0, 0);
    QCPAxis *a0 = c->valueAxes().at(0);
    QCPAxis *a1 = c->valueAxes().at(1);
    QCPAxis *a2 = c->valueAxes().at(2);

    a0->setRange(-2, 6);  // zero at a quarter of the height
    // Zero lies at 2 / 8 = 0.25 of the height. Axis 1 spans 10 and so starts at -0.25 * 10 = -2.5;
    // axis 2 spans 20 and starts at -5.
    QVERIFY(qAbs(a1->range().lower + 2.5) < 1e-9 && qAbs(a1->range().upper - 7.5) < 1e-9);
    QVERIFY(qAbs(a2->range().lower + 5) < 1e-9 && qAbs(a2->range().upper - 15) < 1e-9);
    // Moving the followers changes their ranges as well, and those changes must not push the
    // leading axis away from the range it was given.
    QCOMPARE(a0->range(), QCPRange(-2, 6));

    // A range without zero moves nothing.
    const QCPRange before1 = a1->range();
    a0->setRange(1, 9);
    QCOMPARE(a1->range(), before1);

    // Any axis leads.
    a2->setRange(-10, 10);
    // Zero is now at half the height: axis 0 keeps its span of 8 as -4..4, and axis 1 its span of
    // 10 as -5..5.
    QVERIFY(qAbs(a0->range().lower + 4) < 1e-9 && qAbs(a0->range().upper - 4) < 1e-9);
    QVERIFY(qAbs(a1->range().lower + 5) < 1e-9);
}

void TestPlotScheme::setValueAxisRange()
{
    QWidget host;
    LOscilloscope osc(&host);
    QCOMPARE(osc.setOscScheme(simpleScheme(3)), QString());
    LCoordinate *c = osc.getCoordinate(0, 0);
    // Graph key 1 names value axis 1 here; the others follow through zero alignment only.
    c->setValueAxisRange(osc.getGraph(0, 0, 1), 40);
    // One number sets a range symmetric about zero: 40 gives -40..40.
    QCOMPARE(c->valueAxes().at(1)->range(), QCPRange(-40, 40));

    QCOMPARE(osc.setOscScheme(simpleScheme(1)), QString());
    LOscScheme one = simpleScheme(1);
    one.axisTypes[0].coordinates[0].graphs.insert(5, graph(QStringLiteral("G5"), Qt::blue, 0));
    QCOMPARE(osc.setOscScheme(one), QString());
    // The rebuild above deleted the earlier coordinate, so the old pointer must not be used again.
    c = osc.getCoordinate(0, 0);
    c->setValueAxisRange(osc.getGraph(0, 0, 5), 12);  // one value axis: takes it whatever the key
    QCOMPARE(c->valueAxes().at(0)->range(), QCPRange(-12, 12));
    // With a single value axis no graph is needed to choose one, so null is accepted.
    c->setValueAxisRange(nullptr, 3);
    QCOMPARE(c->valueAxes().at(0)->range(), QCPRange(-3, 3));
}

void TestPlotScheme::valueAxisColorAndLabel()
{
    QWidget host;
    LOscilloscope osc(&host);
    LOscScheme s = simpleScheme(2);
    s.axisTypes[0].coordinates[0].valueAxes[1].penWidth = 2;
    QCOMPARE(osc.setOscScheme(s), QString());
    LCoordinate *c = osc.getCoordinate(0, 0);
    c->setValueAxisColor(1, Qt::magenta);
    QCOMPARE(c->valueAxes().at(1)->basePen().color(), QColor(Qt::magenta));
    // Only the colour is replaced; the width of 2 from the scheme must survive the call.
    QCOMPARE(c->valueAxes().at(1)->basePen().width(), 2);
    c->setValueAxisLabel(0, QStringLiteral("raw"));
    // The text is taken as given. No unit in brackets is added, unlike for labels built from the
    // scheme.
    QCOMPARE(c->valueAxes().at(0)->label(), QStringLiteral("raw"));
    c->setValueAxisColor(7, Qt::green);  // no such axis: nothing happens
    c->setValueAxisLabel(-1, QStringLiteral("x"));
    QCOMPARE(c->valueAxes().at(0)->label(), QStringLiteral("raw"));
}

// Needed for the samples column: QCPGraphData is not a type Qt knows by itself. QVector<double>
// works without such a line.
Q_DECLARE_METATYPE(QVector<QCPGraphData>)

void TestPlotScheme::statistics_data()
{
    QTest::addColumn<QVector<QCPGraphData>>("samples");
    QTest::addColumn<bool>("io");
    QTest::addColumn<double>("keyA");
    QTest::addColumn<double>("keyB");
    // valueA, valueB, min, max, mean, rms, absDiff, p2p, std
    QTest::addColumn<QVector<double>>("expected");

    // Keys 0..4 with values 1, 2, 3, 4, 10. The steps are uneven at the end so that a wrongly
    // included or dropped last sample changes the results.
    const QVector<QCPGraphData> ramp{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 10}};
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Keys 1, 2 and 3 lie within 0.5..3, giving 2, 3, 4. No sample sits at 0.5, so cursor A reads
    // the next one, 2. The rms is sqrt((4 + 9 + 16) / 3), and the deviation divides by the count
    // 3, not by 2.
    QTest::newRow("A before B") << ramp << false << 0.5 << 3.0
                                << QVector<double>{2, 4, 2, 4, 3, std::sqrt(29.0 / 3), 2, 2, std::sqrt(2.0 / 3)};
    // Swapping the cursors swaps valueA and valueB only; the interval and everything computed over
    // it stay the same.
    QTest::newRow("A after B") << ramp << false << 3.0 << 0.5
                               << QVector<double>{4, 2, 2, 4, 3, std::sqrt(29.0 / 3), 2, 2, std::sqrt(2.0 / 3)};
    QTest::newRow("bounds included") << ramp << false << 1.0 << 4.0
                                     << QVector<double>{2, 10, 2, 10, 19.0 / 4, std::sqrt(129.0 / 4), 8, 8,
                                                        std::sqrt((7.5625 + 3.0625 + 0.5625 + 27.5625) / 4)};
    // With no sample between the cursors, minimum is inf and maximum -inf, so peak to peak is -inf
    // - inf = -inf. Mean, rms and deviation are NaN, while the cursor values and their difference
    // are 0.
    QTest::newRow("empty range") << ramp << false << 5.5 << 9.0
                                 << QVector<double>{0, 0, inf, -inf, nan, nan, 0, -inf, nan};
    QTest::newRow("no data") << QVector<QCPGraphData>() << false << 0.0 << 1.0
                             << QVector<double>{0, 0, inf, -inf, nan, nan, 0, -inf, nan};
    // NaN and inf samples count neither in the sums nor in the divisor: 1 and 3 remain, so the
    // mean is 4 / 2 = 2 and the rms sqrt(10 / 2).
    QTest::newRow("nan and inf skipped")
        << QVector<QCPGraphData>{{0, 1}, {1, nan}, {2, inf}, {3, 3}} << false << 0.0 << 3.0
        << QVector<double>{1, 3, 1, 3, 2, std::sqrt(5.0), 2, 2, 1};
    QTest::newRow("io channel 2 low and high") << QVector<QCPGraphData>{{0, 4}, {1, 5}} << true << 0.0 << 1.0
                                               << QVector<double>{0, 1, 0, 1, 0.5, std::sqrt(0.5), 1, 1, 0.5};
    // In C++ -1 % 2 is -1, so a test for remainder 1 would miss this high level. 2.7 loses its
    // fraction and counts as 2, a low level; rounding to 3 would make it high.
    QTest::newRow("io negative odd is high") << QVector<QCPGraphData>{{0, -1}, {1, 2.7}} << true << 0.0 << 1.0
                                             << QVector<double>{1, 0, 0, 1, 0.5, std::sqrt(0.5), 1, 1, 0.5};
}

// Compares results that may be NaN or infinite. NaN never equals itself, and inf - inf is NaN, so
// neither can go through the tolerance check at the end.
static bool sameDouble(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b))
        return a == b;
    return qAbs(a - b) < 1e-9;
}

void TestPlotScheme::statistics()
{
    QFETCH(QVector<QCPGraphData>, samples);
    QFETCH(bool, io);
    QFETCH(double, keyA);
    QFETCH(double, keyB);
    QFETCH(QVector<double>, expected);

    QWidget host;
    LOscilloscope osc(&host);
    LOscScheme s = simpleScheme(1, io);
    s.axisTypes[0].coordinates[0].graphs[0].color = Qt::darkCyan;
    QCOMPARE(osc.setOscScheme(s), QString());
    LGraph *g = osc.getGraph(0, 0, 0);
    g->getDataContainer()->set(samples);
    QCOMPARE(g->isIO(), io);

    const S_CursorStatistics st = g->calcStatistics(keyA, keyB);
    QCOMPARE(st.name, QStringLiteral("G0"));
    QCOMPARE(st.color, QColor(Qt::darkCyan));
    // The order here, in names and in the expected column must stay the same, and the loop bound
    // must match their length.
    const double got[] = {st.valueA, st.valueB, st.minimum, st.maximum, st.mean,
                          st.rms, st.absDiff, st.peakToPeak, st.stdDev};
    const char *names[] = {"valueA", "valueB", "min", "max", "mean", "rms", "absDiff", "p2p", "std"};
    for (int i = 0; i < 9; ++i)
        QVERIFY2(sameDouble(got[i], expected.at(i)),
                 qPrintable(QStringLiteral("%1: got %2, expected %3").arg(names[i]).arg(got[i]).arg(expected.at(i))));
}

void TestPlotScheme::toolBar()
{
    QWidget host;
    LOscilloscope osc(&host);
    QToolBar *bar = osc.getToolBar();
    QCOMPARE(bar->windowTitle(), QStringLiteral("示波器工具栏"));
    QVERIFY(!bar->isMovable());
    // Wide enough for the whole bar: a tool bar hides the buttons that do not fit behind its
    // extension arrow, and they would then fail the visibility check.
    osc.getWidget()->resize(1200, 600);
    osc.getWidget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(osc.getWidget()));

    QStringList shown;
    for (QAction *holder : bar->actions()) {
        if (!holder->isVisible())
            continue;
        // The bar's own action only holds the place of a widget. The text belongs to the default
        // action of the button inside it.
        auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(holder));
        QVERIFY(button);
        QVERIFY(button->isVisible());
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        shown << button->defaultAction()->text();
    }
    // The list also fixes the order on the bar. The extra parentheses keep the macro from
    // splitting its arguments at the commas.
    QCOMPARE(shown, (QStringList{"拖拽", "片选", "游标", "滚轮水平缩放", "滚轮垂直缩放", "采样点可见",
                                 "全域显示", "图例", "悬浮窗"}));

    auto *priv = qobject_cast<LOscilloscopePrivate *>(osc.getWidget());
    QVERIFY(priv);
    // No scheme is set in this test, so these are the states the actions start with.
    QVERIFY(!priv->toolAction("Oscillogram/Cursor")->isChecked());
    QVERIFY(priv->toolAction("Oscillogram/FloatWindow")->isChecked());
    QVERIFY(!priv->toolAction("Oscillogram/DulAdapt")->isCheckable());
    QVERIFY(!priv->toolAction("Oscillogram/Drag")->icon().isNull());
    QCOMPARE(priv->centralWidget(), osc.getCustomPlot());
}

void TestPlotScheme::toolButtonStyle()
{
    QWidget host;
    LOscilloscope osc(&host);
    auto *priv = qobject_cast<LOscilloscopePrivate *>(osc.getWidget());
    // Copies of a QIcon share their cacheKey, so equal keys show that the icon was not replaced.
    const qint64 dragIcon = priv->toolAction("Oscillogram/Drag")->icon().cacheKey();
    // With an empty icon map the style sheet reaches no button: the sheet goes only to the buttons
    // whose keys are in the map.
    osc.setToolButtonStyle({}, QStringLiteral("QToolButton{color:red;}"));
    QVERIFY(priv->toolButton("Oscillogram/Drag")->styleSheet().isEmpty());
    QCOMPARE(priv->toolAction("Oscillogram/Drag")->icon().cacheKey(), dragIcon);

    QPixmap pm(8, 8);
    pm.fill(Qt::green);
    const QIcon icon(pm);
    // A key without a tool is skipped and does not stop the known one from being applied.
    osc.setToolButtonStyle({{QStringLiteral("Oscillogram/Legend"), icon}, {QStringLiteral("Unknown/Key"), icon}},
                           QStringLiteral("QToolButton{color:red;}"));
    QCOMPARE(priv->toolButton("Oscillogram/Legend")->styleSheet(), QStringLiteral("QToolButton{color:red;}"));
    QCOMPARE(priv->toolAction("Oscillogram/Legend")->icon().cacheKey(), icon.cacheKey());
    QVERIFY(priv->toolButton("Oscillogram/Drag")->styleSheet().isEmpty());
}

void TestPlotScheme::graphColorAndPoints()
{
    QWidget host;
    LOscilloscope osc(&host);
    QCOMPARE(osc.setOscScheme(simpleScheme(1)), QString());
    LGraph *g = osc.getGraph(0, 0, 0);
    QCPGraph *curve = g->getGraph();
    QCOMPARE(curve->scatterStyle().shape(), QCPScatterStyle::ssNone);
    g->setPointVisible(true);
    QCOMPARE(curve->scatterStyle().shape(), QCPScatterStyle::ssDisc);
    QCOMPARE(curve->scatterStyle().size(), 4.0);
    g->setColor(Qt::blue);
    QCOMPARE(curve->pen().color(), QColor(Qt::blue));
    // The points were switched on before the colour changed, so setColor has to update the
    // existing scatter style along with the line.
    QCOMPARE(curve->scatterStyle().pen().color(), QColor(Qt::blue));
    // The selection pen is 3 wide after these calls, against 5 on a freshly built graph in
    // wholeGraphSelection.
    QCOMPARE(curve->selectionDecorator()->pen().width(), 3);
    QCOMPARE(g->getGraphScheme().color, QColor(Qt::red));  // the scheme keeps its colour
    g->setPointVisible(false);
    QCOMPARE(curve->scatterStyle().shape(), QCPScatterStyle::ssNone);
    g->setName(QStringLiteral("renamed"));
    QCOMPARE(curve->name(), QStringLiteral("renamed"));
    g->setVisible(false);
    QVERIFY(!curve->visible());
}

// While whole-graph selection is on, the legend item follows the selection of its curve; switching
// it off cuts this link and gives the selection its own colour.
void TestPlotScheme::wholeGraphSelection()
{
    QWidget host;
    LOscilloscope osc(&host);
    QCOMPARE(osc.setOscScheme(simpleScheme(1)), QString());
    LGraph *g = osc.getGraph(0, 0, 0);
    g->getDataContainer()->set(QVector<QCPGraphData>{{0, 0}, {1, 1}, {2, 2}});
    QCPGraph *curve = g->getGraph();
    QVERIFY(g->legendItem());
    QCOMPARE(curve->selectionDecorator()->pen().width(), 5);

    // The end of a QCPDataRange is exclusive, so this selects the first two of three samples.
    // Selecting part of the curve is enough to mark the legend item.
    curve->setSelection(QCPDataSelection(QCPDataRange(0, 2)));
    QVERIFY(g->legendItem()->selected());
    curve->setSelection(QCPDataSelection());
    QVERIFY(!g->legendItem()->selected());

    g->setWholeGraphSelection(false);
    QCOMPARE(curve->selectionDecorator()->pen().color(), QColor("#0000ff"));
    curve->setSelection(QCPDataSelection(QCPDataRange(0, 2)));
    QVERIFY(!g->legendItem()->selected());  // no longer coupled

    g->setWholeGraphSelection(true);
    // A repeated call must not undo the first: the link and the graph's own colour still have to
    // be there below.
    g->setWholeGraphSelection(true);
    QCOMPARE(curve->selectionDecorator()->pen().color(), QColor(Qt::red));
    // QCustomPlot reports a selection only when it differs from the current one, hence a range
    // other than the 0, 2 used before.
    curve->setSelection(QCPDataSelection(QCPDataRange(1, 3)));
    QVERIFY(g->legendItem()->selected());
}

QTEST_MAIN(TestPlotScheme)
#include "tst_plotscheme.moc"
