/*
 * Tests the auto-scale of the plot from scheme to axis range. Each test loads a scheme, fills
 * graphs with straight lines of samples, starts a scan and compares the resulting ranges with
 * numbers worked out beforehand. The scan runs in its own thread and its result is applied in the
 * GUI thread, so a test must let the event loop run before it looks at the axes. A new plot is
 * built for each test and each data row, so no range carries over.
 */
#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"
#include "tests/plot/PlotTestSupport.h"

#include <QtTest>

#include <limits>

using namespace PlotTest;

// Auto-scale: the numbers of the fill ratios, the modes and the coordinate flags.
class TestPlotAdapt : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void ranges_data();
    void ranges();
    void emptyGraphJoinsBounds();
    void nonFiniteSamplesSkipped_data();
    void nonFiniteSamplesSkipped();
    void modes_data();
    void modes();
    void autoScaleOff();
    void onlyFirstValueAxisDecidesKey();
    void hiddenGraphs();
    void secondStartOnlyOverwritesMode();
    void calculatingUntilApplied();
    void zeroAlignmentSuspended();
    void fillRatiosFromScheme();
    void toolAction();

private:
    // Starts a scan and returns once its result is applied. Mode 1 scales the key axis, 2 the
    // value axes and 3 both.
    void adapt(int mode);
    static void fill(LGraph *g, double k0, double k1, double v0, double v1, int n = 11);

    // Owns the host widget; the two pointers below refer to objects inside it and are valid only
    // between init() and cleanup().
    std::unique_ptr<PlotHost> m_plot;
    LOscilloscope *m_osc = nullptr;
    LOscilloscopePrivate *m_priv = nullptr;
};

// The tolerance is absolute and fits expected values rounded to four decimals.
static bool near(const QCPRange &r, double lower, double upper, double eps = 1e-4)
{
    return qAbs(r.lower - lower) < eps && qAbs(r.upper - upper) < eps;
}

// A macro rather than a function, so that a failure is reported at the line of the test and ends
// that test. The range argument is evaluated several times and must have no side effects.
#define QCOMPARE_RANGE(range, lo, hi)                                                                        \
    QVERIFY2(near(range, lo, hi),                                                                            \
             qPrintable(QStringLiteral("got %1 .. %2, expected %3 .. %4").arg((range).lower).arg((range).upper) \
                            .arg(lo).arg(hi)))

void TestPlotAdapt::init()
{
    m_plot.reset(new PlotHost);
    m_osc = m_plot->osc;
    m_priv = m_plot->priv;
}

void TestPlotAdapt::cleanup()
{
    m_plot.reset();
}

void TestPlotAdapt::adapt(int mode)
{
    m_osc->startAdapt(mode);
    QTRY_VERIFY(!m_priv->isCalculating());
}

void TestPlotAdapt::fill(LGraph *g, double k0, double k1, double v0, double v1, int n)
{
    QVector<QCPGraphData> data;
    for (int i = 0; i < n; ++i) {
        // t runs from 0 to 1, so both end points are hit exactly: with 11 samples over 0 .. 10 the
        // keys are 0, 1, 2 and so on. A single sample sits at k0, which avoids a division by zero.
        const double t = n > 1 ? double(i) / (n - 1) : 0;
        data.append(QCPGraphData(k0 + t * (k1 - k0), v0 + t * (v1 - v0)));
    }
    // The flag tells the container that the data is already sorted by key, so k0 must not be
    // greater than k1.
    g->getDataContainer()->set(data, true);
}

void TestPlotAdapt::ranges_data()
{
    QTest::addColumn<bool>("io");
    QTest::addColumn<double>("v0");
    QTest::addColumn<double>("v1");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    // The spread comes before the symmetry: 2 / 0.85 is 2.3529, which adds 0.1765 at each end and
    // gives 1.8235 .. 4.1765. The larger distance from zero, 4.1765, then sets both limits.
    QTest::newRow("plain 2..4 made symmetric") << false << 2.0 << 4.0 << -4.1765 << 4.1765;
    // The span of 7 grows to 8.2353, so the lower end moves to -6.6176, which is farther from zero
    // than the upper end at 1.6176.
    QTest::newRow("plain -6..1 lower wins") << false << -6.0 << 1.0 << -6.6176 << 6.6176;
    QTest::newRow("plain -3..-1") << false << -3.0 << -1.0 << -3.1765 << 3.1765;
    // An IO coordinate keeps the spread range as it is: 1 / 0.85 is 1.1765, so 0.0882 is added at
    // each end.
    QTest::newRow("io 0..1 not symmetric") << true << 0.0 << 1.0 << -0.0882 << 1.0882;
    // A span of zero gets no margin, and the symmetry alone makes a usable range out of it.
    QTest::newRow("constant 3") << false << 3.0 << 3.0 << -3.0 << 3.0;
}

void TestPlotAdapt::ranges()
{
    QFETCH(bool, io);
    QFETCH(double, v0);
    QFETCH(double, v1);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QCOMPARE(m_osc->setOscScheme(simpleScheme(1, io)), QString());
    fill(m_osc->getGraph(0, 0, 0), 0, 10, v0, v1);
    adapt(3);
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    // The keys fill 0.95 of the axis: 10 / 0.95 is 10.5263, which leaves 0.2632 on each side.
    QCOMPARE_RANGE(c->keyAxis()->range(), -0.2632, 10.2632);
    QCOMPARE_RANGE(c->valueAxes().at(0)->range(), lower, upper);
    // The stored result is the final range, after both the spread and the symmetry.
    QCOMPARE_RANGE(QCPRange(c->adaptRanges().at(0).valueLower, c->adaptRanges().at(0).valueUpper), lower, upper);
}

void TestPlotAdapt::nonFiniteSamplesSkipped_data()
{
    QTest::addColumn<double>("bad");
    QTest::newRow("+inf") << std::numeric_limits<double>::infinity();
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
}

// One sample the drive could not measure must not cost its axis the full view.
void TestPlotAdapt::nonFiniteSamplesSkipped()
{
    QFETCH(double, bad);
    QCOMPARE(m_osc->setOscScheme(simpleScheme(1)), QString());
    LGraph *g = m_osc->getGraph(0, 0, 0);
    fill(g, 0, 10, 2, 4);
    // Key 5.5 lies between two good samples, so the key range is the same whether or not this
    // sample counts, and only its value could spoil the result.
    g->getDataContainer()->add(QCPGraphData(5.5, bad));
    adapt(3);
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    QCOMPARE_RANGE(c->keyAxis()->range(), -0.2632, 10.2632);
    QCOMPARE_RANGE(c->valueAxes().at(0)->range(), -4.1765, 4.1765);
}

void TestPlotAdapt::emptyGraphJoinsBounds()
{
    LOscScheme s = simpleScheme(1);
    s.axisTypes[0].coordinates[0].graphs.insert(1, graph(QStringLiteral("empty"), Qt::blue, 0));
    QCOMPARE(m_osc->setOscScheme(s), QString());
    fill(m_osc->getGraph(0, 0, 0), 100, 200, 0.01, 0.05);
    adapt(3);
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    // The data starts at key 100, but the empty graph brings in key 0. The span 0 .. 200 divided
    // by 0.95 is 210.5263, so 5.2632 is added at each end.
    QCOMPARE_RANGE(c->keyAxis()->range(), -5.2632, 205.2632);
    // -0.1 .. 0.1 of the empty graph joins: -0.1 .. 0.1 spread to 0.85
    QCOMPARE_RANGE(c->valueAxes().at(0)->range(), -0.117647, 0.117647);
}

void TestPlotAdapt::modes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("keyChanged");
    QTest::addColumn<bool>("valueChanged");
    QTest::newRow("key only") << 1 << true << false;
    QTest::newRow("value only") << 2 << false << true;
    QTest::newRow("both") << 3 << true << true;
}

void TestPlotAdapt::modes()
{
    QFETCH(int, mode);
    QFETCH(bool, keyChanged);
    QFETCH(bool, valueChanged);
    QCOMPARE(m_osc->setOscScheme(simpleScheme(1)), QString());
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    // Both ranges are copied before the scan, since the axes change in place.
    const QCPRange key0 = c->keyAxis()->range(), value0 = c->valueAxes().at(0)->range();
    fill(m_osc->getGraph(0, 0, 0), 0, 10, 2, 4);
    adapt(mode);
    QCOMPARE(m_priv->adaptMode(), mode);
    QCOMPARE(!(c->keyAxis()->range() == key0), keyChanged);
    QCOMPARE(!(c->valueAxes().at(0)->range() == value0), valueChanged);
}

void TestPlotAdapt::autoScaleOff()
{
    LOscScheme s = simpleScheme(1);
    s.axisTypes[0].coordinates[0].autoScale = false;
    QCOMPARE(m_osc->setOscScheme(s), QString());
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    const QCPRange key0 = c->keyAxis()->range(), value0 = c->valueAxes().at(0)->range();
    fill(m_osc->getGraph(0, 0, 0), 0, 10, 2, 4);
    adapt(3);
    QCOMPARE(c->keyAxis()->range(), key0);
    QCOMPARE(c->valueAxes().at(0)->range(), value0);
    // The results are still measured and kept.
    QCOMPARE_RANGE(QCPRange(c->adaptRanges().at(0).keyLower, c->adaptRanges().at(0).keyUpper), -0.2632, 10.2632);
}

void TestPlotAdapt::onlyFirstValueAxisDecidesKey()
{
    QCOMPARE(m_osc->setOscScheme(simpleScheme(2)), QString());
    fill(m_osc->getGraph(0, 0, 0), 0, 10, 2, 4);
    // This graph belongs to the second value axis. Its keys of -500 .. 500 must not reach the key
    // axis, but its values still scale its own axis: 2 / 0.85 is 2.3529, half of which is 1.1765.
    fill(m_osc->getGraph(0, 0, 1), -500, 500, -1, 1);
    adapt(3);
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    QCOMPARE_RANGE(c->keyAxis()->range(), -0.2632, 10.2632);
    QCOMPARE_RANGE(c->valueAxes().at(1)->range(), -1.1765, 1.1765);
}

void TestPlotAdapt::hiddenGraphs()
{
    LOscScheme s = simpleScheme(2);
    s.axisTypes[0].coordinates[0].graphs.insert(2, graph(QStringLiteral("tall"), Qt::blue, 0));
    QCOMPARE(m_osc->setOscScheme(s), QString());
    fill(m_osc->getGraph(0, 0, 0), 0, 10, 2, 4);
    // This graph shares the first value axis and is much larger in both directions, so its effect
    // on either range would be plain to see.
    fill(m_osc->getGraph(0, 0, 2), 0, 40, -100, 100);
    fill(m_osc->getGraph(0, 0, 1), 0, 10, 5, 6);
    m_osc->getGraph(0, 0, 2)->setVisible(false);
    m_osc->getGraph(0, 0, 1)->setVisible(false);
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    c->valueAxes().at(1)->setRange(-7, 7);
    c->valueAxes().at(0)->setRange(-1, 1);
    // Read back after both setRange calls, so that the comparison uses the range this axis really
    // has when the scan starts.
    const QCPRange axis1 = c->valueAxes().at(1)->range();
    adapt(3);
    // A hidden graph widens the key range but not the value range.
    QCOMPARE_RANGE(c->keyAxis()->range(), -1.0526, 41.0526);
    QCOMPARE_RANGE(c->valueAxes().at(0)->range(), -4.1765, 4.1765);
    // A value axis whose graphs are all hidden keeps its range (apart from zero alignment,
    // which is suspended while results are applied).
    QCOMPARE(c->valueAxes().at(1)->range(), axis1);
}

void TestPlotAdapt::secondStartOnlyOverwritesMode()
{
    QCOMPARE(m_osc->setOscScheme(simpleScheme(1)), QString());
    LGraph *g = m_osc->getGraph(0, 0, 0);
    fill(g, 0, 10, 2, 4, 3000000);  // long enough that the second call finds the scan running
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    const QCPRange key0 = c->keyAxis()->range();
    m_osc->startAdapt(1);
    const bool running = m_priv->isCalculating();
    m_osc->startAdapt(2);
    if (!running)
        QSKIP("the scan finished before the second request");
    QTRY_VERIFY(!m_priv->isCalculating());
    // The second request starts no scan of its own; it replaces the mode that is used when the
    // running scan's result is applied.
    QCOMPARE(m_priv->adaptMode(), 2);
    QCOMPARE(c->keyAxis()->range(), key0);  // applied with mode 2: keys untouched
    QCOMPARE_RANGE(c->valueAxes().at(0)->range(), -4.1765, 4.1765);
}

// The scan's thread ends a moment before its finished signal reaches the GUI thread: the
// scan counts as running until its result was applied there.
void TestPlotAdapt::calculatingUntilApplied()
{
    QCOMPARE(m_osc->setOscScheme(simpleScheme(1)), QString());
    fill(m_osc->getGraph(0, 0, 0), 0, 10, 2, 4);
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    const QCPRange before = c->valueAxes().at(0)->range();
    m_osc->startAdapt(2);
    m_priv->waitCalculator(); // the thread has ended; no event was processed since
    QVERIFY(m_priv->isCalculating());
    QCOMPARE(c->valueAxes().at(0)->range(), before);
    // This wait runs the event loop, which is what lets the finished signal arrive and the result
    // be applied.
    QTRY_VERIFY(!m_priv->isCalculating());
    QCOMPARE_RANGE(c->valueAxes().at(0)->range(), -4.1765, 4.1765);
}

void TestPlotAdapt::zeroAlignmentSuspended()
{
    // An IO scheme keeps the ranges from being made symmetric. Otherwise zero would lie in the
    // middle of both axes and alignment would have nothing to change.
    QCOMPARE(m_osc->setOscScheme(simpleScheme(2, true)), QString());
    fill(m_osc->getGraph(0, 0, 0), 0, 10, 0, 1);
    fill(m_osc->getGraph(0, 0, 1), 0, 10, -10, 0);
    adapt(3);
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    QCOMPARE_RANGE(c->valueAxes().at(0)->range(), -0.0882, 1.0882);
    // Zero lies about 7.5 % up the first axis and 92.5 % up this one. Aligning the zeros would
    // have to move one of them, so the two exact ranges together show that alignment was off.
    QCOMPARE_RANGE(c->valueAxes().at(1)->range(), -10.8824, 0.8824);
    // The flag is static and so shared by all plots; it must be down again after the result is
    // applied, or alignment would stay suspended.
    QVERIFY(!LOscilloscopePrivate::isApplyingAdapt());
}

void TestPlotAdapt::fillRatiosFromScheme()
{
    LOscScheme s = simpleScheme(1);
    s.keyFillRatio = 0.5;
    s.valueFillRatio = 1.0;
    QCOMPARE(m_osc->setOscScheme(s), QString());
    fill(m_osc->getGraph(0, 0, 0), 0, 10, 2, 4);
    adapt(3);
    LCoordinate *c = m_osc->getCoordinate(0, 0);
    // A ratio of 0.5 lets the data fill half the axis: the span of 10 becomes 20, with 5 added on
    // each side.
    QCOMPARE_RANGE(c->keyAxis()->range(), -5, 15);
    // A ratio of 1.0 adds no margin, so 2 .. 4 is only made symmetric.
    QCOMPARE_RANGE(c->valueAxes().at(0)->range(), -4, 4);
}

void TestPlotAdapt::toolAction()
{
    QCOMPARE(m_osc->setOscScheme(simpleScheme(1)), QString());
    fill(m_osc->getGraph(0, 0, 0), 0, 10, 2, 4);
    m_priv->toolAction("Oscillogram/DulAdapt")->trigger();
    // The mode is set as soon as the action is triggered, while the axes follow when the scan's
    // result is applied.
    QCOMPARE(m_priv->adaptMode(), 3);
    QTRY_VERIFY(near(m_osc->getCoordinate(0, 0)->keyAxis()->range(), -0.2632, 10.2632));
    QVERIFY(QMetaObject::invokeMethod(m_priv, "slot_ToggledKeyAdaptMenu", Q_ARG(bool, false)));
    // Passing false takes the mode from 3, both directions, to 1, keys only.
    QCOMPARE(m_priv->adaptMode(), 1);
    // Lets a scan that is still running finish before cleanup() deletes the plot.
    QTRY_VERIFY(!m_priv->isCalculating());
}

QTEST_MAIN(TestPlotAdapt)
#include "tst_plotadapt.moc"
