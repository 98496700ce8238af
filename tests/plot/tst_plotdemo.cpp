/*
 * Builds one oscilloscope from a two-column scheme, fills it with computed curves and checks its
 * geometry and mouse handling, writing a PNG from each step. Qt Test runs the slots in the order
 * they are declared, and most of them share m_osc, so the ranges, mode and mouse position one step
 * leaves are where the next begins. That is why cursors and boxZoom set the key range again and
 * call setDragMode when they are done. floatWindow and sixteenBits build an oscilloscope of their
 * own but copy the motion samples from the shared one, so they too depend on initTestCase.
 */
#include "plot/CheckableLegend.h"
#include "plot/LAxisType.h"
#include "plot/LAxisTypeDock.h"
#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LGraph.h"
#include "plot/LNonius.h"

#include <QTreeWidget>
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"
#include "plot/MouseFloatWindow.h"
#include "tests/plot/PlotTestSupport.h"
#include "plot/QCPToolTip.h"

#include <QDir>
#include <QToolBar>
#include <QtMath>
#include <QtTest>

using namespace PlotTest;

// A demo host: a time column (speed/torque coordinate over an IO coordinate) beside a
// frequency column. It checks the layout and writes PNGs for a person to look at.
class TestPlotDemo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void layout();
    void afterFullView();
    void cursors();
    void toolTip();
    void floatWindow();
    void boxZoom();
    void sixteenBits();

private:
    void save(const QString &name);

    // The one pointer of the three that cleanupTestCase deletes. It stays null if initTestCase
    // stops at mkpath, and deleting null does nothing.
    QWidget *m_host = nullptr;
    LOscilloscope *m_osc = nullptr;
    LOscilloscopePrivate *m_priv = nullptr;
    QString m_dir;
};

// Returns a fresh scheme by value, so floatWindow and sixteenBits can change theirs before
// applying it. The insert keys are the indices used later: getGraph(0, 1, 2) is column 0,
// coordinate 1 (IO), graph 2.
static LOscScheme demoScheme()
{
    LOscScheme s;
    LAxisTypeScheme time;
    time.name = QStringLiteral("时域");
    // layout() expects about 2 : 1 between this column's width and that of the frequency column,
    // whose factor is left alone.
    time.factor = 2;
    LCoordinateScheme motion;
    motion.stretch = 3;
    motion.keyAxis.label = QStringLiteral("Time");
    motion.keyAxis.unit = QStringLiteral("ms");
    // The two value ranges keep a 10 : 1 scale with zero in the middle, so speed 2500 and torque
    // 250 lie at the same height. The numbers in boxZoom() rest on this.
    motion.valueAxes << valueAxis(QStringLiteral("Speed"), QColor(30, 90, 200), 1, QCPRange(-3000, 3000));
    motion.valueAxes << valueAxis(QStringLiteral("Torque"), QColor(200, 120, 0), 2, QCPRange(-300, 300));
    motion.valueAxes.last().unit = QStringLiteral("%");
    motion.valueAxes[0].penWidth = 2;
    motion.graphs.insert(0, graph(QStringLiteral("Axis0-Speed"), QColor(30, 90, 200), 0));
    motion.graphs.insert(1, graph(QStringLiteral("Axis0-Torque"), QColor(200, 120, 0), 1));
    time.coordinates.insert(0, motion);

    LCoordinateScheme io;
    io.ioCoordinate = true;
    io.stretch = 2;
    io.keyAxis = motion.keyAxis;
    // Four channels at two levels each use the values 0 to 7; half a unit of margin keeps the
    // outermost lines off the border.
    io.valueAxes << valueAxis(QStringLiteral("IO"), QColor(80, 80, 80), 2, QCPRange(-0.5, 7.5));
    io.valueAxes[0].unit = QStringLiteral("bit");
    const QColor ioColors[] = {QColor(0, 150, 80), QColor(190, 40, 40), QColor(120, 60, 190), QColor(0, 140, 160)};
    for (int i = 0; i < 4; ++i)
        io.graphs.insert(i, graph(QStringLiteral("IO-%1").arg(i), ioColors[i], 0, 2, true));
    time.coordinates.insert(1, io);
    s.axisTypes.insert(0, time);

    LAxisTypeScheme freq;
    freq.name = QStringLiteral("频域");
    LCoordinateScheme spectrum;
    spectrum.keyAxis.label = QStringLiteral("Frequency");
    spectrum.keyAxis.unit = QStringLiteral("Hz");
    spectrum.keyAxis.range = QCPRange(0, 1000);
    spectrum.valueAxes << valueAxis(QStringLiteral("Gain"), QColor(30, 90, 200), 1, QCPRange(0, 1));
    spectrum.valueAxes[0].unit = QStringLiteral("1");
    spectrum.graphs.insert(0, graph(QStringLiteral("Axis0-Speed FFT"), QColor(30, 90, 200), 0));
    freq.coordinates.insert(0, spectrum);
    s.axisTypes.insert(1, freq);
    return s;
}

void TestPlotDemo::initTestCase()
{
    // The environment variable overrides the output directory; without it the pictures go to
    // plot-png under the current directory.
    m_dir = qEnvironmentVariable("ZK_PLOT_PNG_DIR", QDir::currentPath() + QStringLiteral("/plot-png"));
    QVERIFY(QDir().mkpath(m_dir));
    m_host = new QWidget;
    m_osc = new LOscilloscope(m_host);
    m_priv = qobject_cast<LOscilloscopePrivate *>(m_osc->getWidget());
    QCOMPARE(m_osc->setOscScheme(demoScheme()), QString());

    QVector<QCPGraphData> speed, torque, spectrum;
    // 2001 samples half a unit apart cover keys 0 to 1000. Speed stays within 2150 and torque
    // within 145 of zero, so both fit their axes.
    for (int i = 0; i <= 2000; ++i) {
        const double t = i * 0.5;
        speed.append(QCPGraphData(t, 2000 * qSin(t / 80.0) + 150 * qSin(t / 7.0)));
        torque.append(QCPGraphData(t, 120 * qCos(t / 80.0) + 25 * qSin(t / 3.0)));
    }
    // The second argument says that the samples are already sorted by key, which skips the sort.
    // The loops must therefore append in ascending key order.
    m_osc->getGraph(0, 0, 0)->getDataContainer()->set(speed, true);
    m_osc->getGraph(0, 0, 1)->getDataContainer()->set(torque, true);
    for (int ch = 0; ch < 4; ++ch) {
        QVector<QCPGraphData> bits;
        for (int i = 0; i <= 100; ++i) {
            // Integer division makes a square wave that gets faster with the channel. Channel 0
            // gives 0 up to i = 12, 1 from 13 to 25 and 0 again at 26, so it toggles every 130 key
            // units.
            const int level = ((i * (ch + 1)) / 13) % 2;
            bits.append(QCPGraphData(i * 10.0, level + 2 * ch));  // channel n sits between 2n and 2n+1
        }
        m_osc->getGraph(0, 1, ch)->getDataContainer()->set(bits, true);
    }
    for (int i = 0; i <= 500; ++i) {
        const double f = i * 2.0;
        // Two peaks on a 0 to 1 axis: about 0.8 at key 250, where cursors() clicks, and about 0.3
        // at 620.
        spectrum.append(QCPGraphData(f, 0.8 / (1 + qPow((f - 250) / 30, 2)) + 0.3 / (1 + qPow((f - 620) / 20, 2))));
    }
    m_osc->getGraph(1, 0, 0)->getDataContainer()->set(spectrum, true);
    m_osc->getCoordinate(0, 0)->keyAxis()->setRange(0, 1000);

    m_priv->resize(1400, 800);
    m_priv->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_priv));
    // A replot also runs the plot's layout, so the axis rects that layout() reads belong to the
    // size just shown.
    m_osc->getCustomPlot()->replot();
}

void TestPlotDemo::cleanupTestCase()
{
    delete m_host;
}

// Replots, lets pending events run and grabs the whole widget, toolbar included. A failed QVERIFY
// in here returns from save() alone: the test is marked as failed, but the caller carries on with
// its next line.
void TestPlotDemo::save(const QString &name)
{
    m_osc->getCustomPlot()->replot();
    QCoreApplication::processEvents();
    const QString path = m_dir + QLatin1Char('/') + name;
    QVERIFY(m_priv->grab().save(path));
    qInfo("wrote %s", qPrintable(path));
}

void TestPlotDemo::layout()
{
    LCoordinate *motion = m_osc->getCoordinate(0, 0);
    LCoordinate *io = m_osc->getCoordinate(0, 1);
    LCoordinate *spectrum = m_osc->getCoordinate(1, 0);
    const QRect outerTime = motion->axisRect()->outerRect();
    const QRect outerFreq = spectrum->axisRect()->outerRect();
    // Columns share the width 2 : 1 and stand side by side.
    const double ratio = double(outerTime.width()) / outerFreq.width();
    // The margin of 0.2 on either side leaves room for spacing and whole-pixel rounding.
    QVERIFY2(ratio > 1.8 && ratio < 2.2, qPrintable(QString::number(ratio)));
    QVERIFY(outerFreq.left() >= outerTime.right());
    // Coordinates stack top to bottom with their stretch (3 : 2).
    QVERIFY(io->axisRect()->outerRect().top() >= outerTime.bottom());
    const double rows = double(outerTime.height()) / io->axisRect()->outerRect().height();
    QVERIFY2(rows > 1.3 && rows < 1.7, qPrintable(QString::number(rows)));
    // Left axes of one column line up.
    QCOMPARE(motion->axisRect()->rect().left(), io->axisRect()->rect().left());
    // Legend right above the plot area, at its right, covering none of it in any coordinate.
    const QRect legend = motion->legend()->outerRect();
    QVERIFY(qAbs(legend.right() - motion->axisRect()->outerRect().right()) < 15);
    // Pixel y grows downwards. With the plot top at 60, this check and the next accept a legend
    // bottom from 46 to 59: above the plot, but close to it.
    QVERIFY(legend.bottom() < motion->axisRect()->rect().top());
    QVERIFY(legend.bottom() > motion->axisRect()->rect().top() - 15);
    const QString over = legendsOverPlots(m_osc);
    QVERIFY2(over.isEmpty(), qPrintable(over));
    QVERIFY(m_priv->toolBar()->isVisible());
    save(QStringLiteral("plot-demo.png"));
}

void TestPlotDemo::afterFullView()
{
    m_priv->toolAction("Oscillogram/DulAdapt")->trigger();
    // Polls while the event loop runs, because the range read below counts only once the
    // calculation has ended.
    QTRY_VERIFY(!m_priv->isCalculating());
    QCoreApplication::processEvents();
    const QCPRange key = m_osc->getCoordinate(0, 0)->keyAxis()->range();
    // The samples span 1000 keys and must fill 95 % of the axis, so its size is 1000 / 0.95, about
    // 1052.63.
    QVERIFY(qAbs(key.size() - 1000 / 0.95) < 1e-6);
    save(QStringLiteral("plot-demo-fullview.png"));
}

void TestPlotDemo::cursors()
{
    // afterFullView() left the range wider than the data, so it goes back to 0 .. 1000 first.
    m_osc->getCoordinate(0, 0)->keyAxis()->setRange(0, 1000);
    m_priv->toolAction("Oscillogram/Cursor")->trigger();
    LCoordinate *motion = m_osc->getCoordinate(0, 0);
    LCustomPlot *canvas = m_priv->canvas();
    canvas->replot();
    const int y = motion->axisRect()->rect().center().y();
    // The left button places the cursor read back as keyA, and the right button the one read back
    // as keyB.
    click(canvas, QPoint(int(motion->keyAxis()->coordToPixel(180)), y), Qt::LeftButton);
    click(canvas, QPoint(int(motion->keyAxis()->coordToPixel(640)), y), Qt::RightButton);
    LCoordinate *spectrum = m_osc->getCoordinate(1, 0);
    click(canvas, QPoint(int(spectrum->keyAxis()->coordToPixel(250)), spectrum->axisRect()->rect().center().y()),
          Qt::LeftButton);
    QVERIFY(m_priv->axisType(0)->getDock()->isVisible());
    // Clicks land on whole pixels, yet the keys must come out at exactly 180 and 640. Both are
    // sample keys of the motion and IO curves. The click in the frequency column must not disturb
    // them.
    QCOMPARE(m_priv->axisType(0)->nonius()->keyA(), 180.0);
    QCOMPARE(m_priv->axisType(0)->nonius()->keyB(), 640.0);
    // Six matches the two motion graphs plus the four IO graphs of this column.
    QCOMPARE(m_priv->axisType(0)->getDock()->treeWidget()->topLevelItemCount(), 6);
    QVERIFY(motion->checkableLegend()->isVisible());
    save(QStringLiteral("plot-cursors.png"));
    m_osc->setDragMode();
}

// True when a pixel near p (within two pixels) has about the given colour.
static bool colourNear(const QImage &image, QPoint p, const QColor &colour)
{
    // Searches a square of 5 by 5 pixels, so p should lie at least two pixels inside the image.
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c = image.pixelColor(p + QPoint(dx, dy));
            // Summing the channel differences tolerates antialiasing. Against (200, 120, 0), a
            // pixel of (220, 150, 30) differs by 80 and matches, while white differs by 445 and
            // does not.
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) < 90)
                return true;
        }
    }
    return false;
}

void TestPlotDemo::toolTip()
{
    // The previous step closed the cursor dock; the canvas grows at the next layout pass, which
    // has to happen before a pixel of the curve is taken.
    QCoreApplication::processEvents();
    m_osc->getCustomPlot()->replot();
    QCoreApplication::processEvents();

    LGraph *torque = m_osc->getGraph(0, 0, 1);
    // With false, findBegin returns the first sample at or after 400 and not the one before it.
    // The data holds a sample at exactly 400, so the iterator can be dereferenced.
    const QCPGraphData sample = *(torque->getGraph()->data()->findBegin(400, false));
    const QPoint p = torque->getGraph()->coordsToPixels(sample.key, sample.value).toPoint();
    mouse(m_priv->canvas(), QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    QCPToolTip *tip = m_priv->toolTip();
    QVERIFY(tip->isVisible());
    QVERIFY(tip->text().contains(QStringLiteral("Axis0-Torque")));
    save(QStringLiteral("plot-tooltip.png"));

    // The picture's dot sits on the curve: the curve's colour is drawn under the dot's centre.
    const QPointF anchor = torque->getGraph()->coordsToPixels(sample.key, sample.value);
    const QCPToolTip::Geometry geo = tip->geometryFor(m_priv->canvas()->viewport());
    QVERIFY(((tip->pos() + geo.dotCentre) - anchor).manhattanLength() < 2);
    // The tip is hidden during the grab so that it cannot cover the pixels searched for the
    // curve's colour.
    tip->hide();
    const QImage canvas = m_priv->canvas()->grab().toImage();
    tip->show();
    QVERIFY2(colourNear(canvas, anchor.toPoint(), torque->getGraph()->pen().color()),
             qPrintable(QStringLiteral("no curve at %1,%2").arg(anchor.x()).arg(anchor.y())));
    // Takes the mouse off the sample, so the next steps do not begin while it hovers a curve.
    mouse(m_priv->canvas(), QEvent::MouseMove, QPoint(2, 2), Qt::NoButton, Qt::NoButton);
}

void TestPlotDemo::floatWindow()
{
    QWidget host;
    // Declared after host and so destroyed before it, while the widget it was given still exists.
    LOscilloscope osc(&host);
    auto *priv = qobject_cast<LOscilloscopePrivate *>(osc.getWidget());
    LOscScheme s = demoScheme();
    s.useFloatWindow = true;
    s.axisTypes.remove(1);
    QCOMPARE(osc.setOscScheme(s), QString());
    for (int g = 0; g < 2; ++g)
        osc.getGraph(0, 0, g)->getDataContainer()->set(*m_osc->getGraph(0, 0, g)->getDataContainer());
    for (int g = 0; g < 4; ++g)
        osc.getGraph(0, 1, g)->getDataContainer()->set(*m_osc->getGraph(0, 1, g)->getDataContainer());
    osc.getCoordinate(0, 0)->keyAxis()->setRange(0, 1000);
    priv->resize(1100, 700);
    priv->show();
    QVERIFY(QTest::qWaitForWindowExposed(priv));
    osc.getCustomPlot()->replot();
    LCoordinate *motion = osc.getCoordinate(0, 0);
    // Key 437 falls between the IO samples at 430 and 440. The mouse is over the motion
    // coordinate, but the IO coordinate must show its window too.
    const QPoint p(int(motion->keyAxis()->coordToPixel(437)), motion->axisRect()->rect().top() + 60);
    mouse(priv->canvas(), QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    QVERIFY(motion->floatWindow()->isVisible());
    QVERIFY(osc.getCoordinate(0, 1)->floatWindow()->isVisible());
    osc.getCustomPlot()->replot();
    QCoreApplication::processEvents();
    // save() grabs m_priv, so the picture of this local oscilloscope is written by hand.
    const QString path = m_dir + QStringLiteral("/plot-floatwindow.png");
    QVERIFY(priv->grab().save(path));
    qInfo("wrote %s", qPrintable(path));
}

// A box over part of the speed and torque curves: both value axes zoom into the box with
// their zeros at one height, and the IO coordinate below follows the new time range.
void TestPlotDemo::boxZoom()
{
    m_osc->getCoordinate(0, 0)->keyAxis()->setRange(0, 1000);
    LCoordinate *motion = m_osc->getCoordinate(0, 0);
    LCoordinate *io = m_osc->getCoordinate(0, 1);
    QCPAxis *speed = motion->valueAxes().at(0);
    QCPAxis *torque = motion->valueAxes().at(1);
    // Both value ranges go back to their 10 : 1 scale, since earlier steps worked on the same
    // axes.
    speed->setRange(-3000, 3000);
    torque->setRange(-300, 300);
    LCustomPlot *canvas = m_priv->canvas();
    canvas->replot();
    m_priv->toolAction("Oscillogram/ChipSelection")->trigger();
    // The corners are given on the speed axis. At the same pixels the torque axis reads 250 and
    // -100, which is what the box has to give it.
    const QPoint from(int(motion->keyAxis()->coordToPixel(300)), int(speed->coordToPixel(2500)));
    const QPoint to(int(motion->keyAxis()->coordToPixel(700)), int(speed->coordToPixel(-1000)));
    drag(canvas, from, to);
    canvas->replot();
    // The corners were cut to whole pixels and a pixel covers more than one key unit, so the
    // limits are compared with a tolerance.
    QVERIFY(qAbs(motion->keyAxis()->range().lower - 300) < 5 && qAbs(motion->keyAxis()->range().upper - 700) < 5);
    QCOMPARE(io->keyAxis()->range(), motion->keyAxis()->range());
    QVERIFY(qAbs(speed->range().upper - 2500) < 30 && qAbs(speed->range().lower + 1000) < 30);
    QVERIFY(qAbs(torque->range().upper - 250) < 3 && qAbs(torque->range().lower + 100) < 3);
    QVERIFY(qAbs(speed->coordToPixel(0) - torque->coordToPixel(0)) < 0.5);
    // One key at one x in both coordinates needs equal ranges and also plot areas that line up.
    QVERIFY(qAbs(motion->keyAxis()->coordToPixel(500) - io->keyAxis()->coordToPixel(500)) < 0.5);
    save(QStringLiteral("plot-boxzoom.png"));
    m_osc->setDragMode();
}

// Sixteen IO bits in a low coordinate under the motion curves.
void TestPlotDemo::sixteenBits()
{
    QWidget host;
    LOscilloscope osc(&host);
    auto *priv = qobject_cast<LOscilloscopePrivate *>(osc.getWidget());
    LOscScheme s = demoScheme();
    s.axisTypes.remove(1);
    s.axisTypes[0].coordinates[0].stretch = 4;
    // A reference into s, so the edits below change the scheme itself. They have to come before
    // setOscScheme.
    LCoordinateScheme &io = s.axisTypes[0].coordinates[1];
    io.stretch = 1;
    io.valueAxes[0].range = QCPRange(-0.5, 31.5);
    io.graphs.clear();
    // Steps of 22 end at hue 330 for bit 15, within the 0 to 359 that fromHsv accepts.
    for (int bit = 0; bit < 16; ++bit)
        io.graphs.insert(bit, graph(QStringLiteral("IO-%1").arg(bit), QColor::fromHsv(bit * 22, 220, 170), 0, 2, true));
    QCOMPARE(osc.setOscScheme(s), QString());
    for (int g = 0; g < 2; ++g)
        osc.getGraph(0, 0, g)->getDataContainer()->set(*m_osc->getGraph(0, 0, g)->getDataContainer());
    for (int bit = 0; bit < 16; ++bit) {
        QVector<QCPGraphData> levels;
        // Bit 0 toggles every 17 samples, higher bits faster. Bit 3 uses the values 6 and 7, so
        // the curves stack without overlapping.
        for (int i = 0; i <= 100; ++i)
            levels.append(QCPGraphData(i * 10.0, ((i * (bit + 1)) / 17) % 2 + 2 * bit));
        osc.getGraph(0, 1, bit)->getDataContainer()->set(levels, true);
    }
    osc.getCoordinate(0, 0)->keyAxis()->setRange(0, 1000);
    priv->resize(1200, 700);
    priv->show();
    QVERIFY(QTest::qWaitForWindowExposed(priv));
    osc.getCustomPlot()->replot();
    QCoreApplication::processEvents();
    // The second replot lays the plot out again after the events of the first have run, before any
    // geometry is measured.
    osc.getCustomPlot()->replot();
    LCoordinate *bits = osc.getCoordinate(0, 1);
    QVERIFY2(bits->axisRect()->rect().height() < 110, qPrintable(QString::number(bits->axisRect()->rect().height())));
    // The sixteen items wrap into rows above the plot area, within the coordinate's width.
    const QString over = legendsOverPlots(&osc);
    QVERIFY2(over.isEmpty(), qPrintable(over));
    QVERIFY(bits->legend()->outerRect().left() >= bits->axisRect()->outerRect().left());
    QVERIFY(bits->legend()->outerRect().right() <= bits->axisRect()->outerRect().right());
    QVERIFY(bits->legend()->rowCount() > 1);
    const QString path = m_dir + QStringLiteral("/plot-io16.png");
    QVERIFY(priv->grab().save(path));
    qInfo("wrote %s", qPrintable(path));
}

// Supplies main(). The class is declared in a .cpp file, so its moc output has to be included here
// as well.
QTEST_MAIN(TestPlotDemo)
#include "tst_plotdemo.moc"
