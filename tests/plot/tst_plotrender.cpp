#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LEnvelopeGraph.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"
#include "tests/plot/PlotTestSupport.h"

#include <QDir>
#include <QtMath>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace PlotTest;

// Dense curves are drawn as per-column bands instead of stroked lines: the picture must stay
// the one QCustomPlot's stroking gives. Each case draws the same data once through the
// library's curve and once through a plain QCPGraph on the same axes, and compares them.
class TestPlotRender : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void envelopeOfSegments();
    void samePicture_data();
    void samePicture();

private:
    QString m_dir;
};

void TestPlotRender::initTestCase()
{
    m_dir = qEnvironmentVariable("ZK_PLOT_PNG_DIR", QDir::currentPath() + QStringLiteral("/plot-png"));
    QVERIFY(QDir().mkpath(m_dir));
}

// The band of each column is the y range the line covers inside it.
void TestPlotRender::envelopeOfSegments()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two points in column 10, a segment across columns 10 .. 12, a gap, one segment in 14.
    const QVector<QPointF> line{{10.2, 5}, {10.8, 1}, {12.5, 8}, {nan, nan}, {14.1, 3}, {14.9, 4}};
    const LEnvelopeGraph::Envelope env = LEnvelopeGraph::envelope(line, 0);
    QCOMPARE(env.firstColumn, 10);
    QCOMPARE(env.top.size(), 5);
    QCOMPARE(env.top.at(0), 1.0);
    QCOMPARE(env.bottom.at(0), 5.0);
    // 10.8 -> 12.5 rises 7 over 1.7: at x = 11 it is 1 + 7 * 0.2 / 1.7, at 12 it is 1 + 7 * 1.2 / 1.7.
    QVERIFY(qAbs(env.top.at(1) - (1 + 7 * 0.2 / 1.7)) < 1e-9);
    QVERIFY(qAbs(env.bottom.at(1) - (1 + 7 * 1.2 / 1.7)) < 1e-9);
    QVERIFY(qAbs(env.top.at(2) - (1 + 7 * 1.2 / 1.7)) < 1e-9);
    QCOMPARE(env.bottom.at(2), 8.0);
    QVERIFY(env.top.at(3) > env.bottom.at(3));  // the gap
    QCOMPARE(env.top.at(4), 3.0);
    QCOMPARE(env.bottom.at(4), 4.0);
    // Columns are device pixels: half a pixel of painter offset moves 10.2 into column 10, 14.9 into 15.
    QCOMPARE(LEnvelopeGraph::envelope(line, 0.5).top.size(), 6);

    QVERIFY(LEnvelopeGraph::isDense(3200, 1600));
    QVERIFY(!LEnvelopeGraph::isDense(1600, 1600));
}

void TestPlotRender::samePicture_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("antialiased");
    QTest::addColumn<bool>("bandExported");    // drawn by toPixmap instead of the widget's buffers
    QTest::addColumn<bool>("strokeExported");
    // Antialiased, against what the widget showed so far.
    for (const char *shape : {"noisy", "smooth", "flat", "gaps"})
        QTest::newRow(shape) << shape << 64000 << true << false << false;
    QTest::newRow("noisy exported") << "noisy" << 64000 << true << true << true;
    QTest::newRow("zoomed in, running past both sides") << "zoomed" << 64000 << true << false << false;
    // Aliased (while dragging), against the line stroked as one path. The widget's own aliased
    // stroking draws each segment alone: where the line turns back within a pixel column the
    // two segments land on neighbouring rows, which doubles flat lines and falling edges.
    for (const char *shape : {"noisy", "smooth", "flat", "gaps"})
        QTest::newRow(qPrintable(QStringLiteral("%1 aliased").arg(QLatin1String(shape))))
            << shape << 64000 << false << false << true;
    QTest::newRow("noisy exported aliased") << "noisy" << 64000 << false << true << true;
    QTest::newRow("sparse, stroked") << "smooth" << 500 << true << false << false;
    // IO curves: step lines of a bit flipping every 55 samples, and of one flipping rarely.
    QTest::newRow("steps") << "steps" << 64000 << true << false << false;
    QTest::newRow("steps aliased") << "steps" << 64000 << false << false << true;
    QTest::newRow("rare steps") << "rare steps" << 64000 << true << false << false;
    QTest::newRow("rare steps aliased") << "rare steps" << 64000 << false << false << true;
}

namespace {

double sample(const QString &shape, int i, quint32 &state)
{
    state = state * 1664525u + 1013904223u;
    const double noise = (state >> 8) / double(1 << 24) - 0.5;
    const double t = i * 1e-4;
    if (shape == QLatin1String("noisy") || shape == QLatin1String("zoomed"))
        return 600 * qSin(2 * M_PI * 3 * t) + 500 * noise;
    if (shape == QLatin1String("flat"))
        return 120 + 4 * noise;
    if (shape == QLatin1String("steps"))
        return (i / 55) % 2 ? 700 : -300;
    if (shape == QLatin1String("rare steps"))
        return (i / 7000) % 2 ? 700 : -300;
    if (shape == QLatin1String("gaps")) {
        if (i % 9000 > 8000)
            return std::numeric_limits<double>::quiet_NaN();
        return 1400 * qSin(2 * M_PI * 2 * t) + 300 * noise;  // leaves the value range at the peaks
    }
    return 900 * qSin(2 * M_PI * 5 * t) + 20 * noise;
}

// How much of a pixel the curve covers: it is pure blue on white, so the red channel tells.
double coverage(const QImage &image, int x, int y)
{
    return (255 - qRed(image.pixel(x, y))) / 255.0;
}

// Pixels in area that one picture inks (half covered or more) while the other has no ink
// (a quarter or more) within one pixel around them; and the ink of each picture in all.
struct Comparison
{
    int inkedA = 0, inkedB = 0;
    int aloneA = 0, aloneB = 0;
    double inkA = 0, inkB = 0;
};

Comparison compare(const QImage &a, const QImage &b, const QRect &area)
{
    auto near = [&area](const QImage &image, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (area.contains(x + dx, y + dy) && coverage(image, x + dx, y + dy) >= 0.25)
                    return true;
        return false;
    };
    Comparison result;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const double ca = coverage(a, x, y), cb = coverage(b, x, y);
            result.inkA += ca;
            result.inkB += cb;
            if (ca >= 0.5) {
                ++result.inkedA;
                result.aloneA += near(b, x, y) ? 0 : 1;
            }
            if (cb >= 0.5) {
                ++result.inkedB;
                result.aloneB += near(a, x, y) ? 0 : 1;
            }
        }
    }
    return result;
}

} // namespace

void TestPlotRender::samePicture()
{
    QFETCH(QString, shape);
    QFETCH(int, points);
    QFETCH(bool, antialiased);
    QFETCH(bool, bandExported);
    QFETCH(bool, strokeExported);

    PlotHost plot;
    LOscScheme s = simpleScheme(1);
    s.antialiasedElements = antialiased ? 0xA0 : 0;  // 0 leaves it to each curve
    s.legendVisible = false;
    LCoordinateScheme &cs = s.axisTypes[0].coordinates[0];
    cs.keyAxis.range = shape == QLatin1String("zoomed") ? QCPRange(1.6, 2.4) : QCPRange(0, points * 1e-4);
    cs.valueAxes[0].range = QCPRange(-1200, 1200);
    cs.graphs[0].color = Qt::blue;
    QCOMPARE(plot.osc->setOscScheme(s), QString());
    QVERIFY(plot.show(QSize(900, 500)));

    QVector<QCPGraphData> data(points);
    quint32 state = 7;
    for (int i = 0; i < points; ++i)
        data[i] = QCPGraphData(i * 1e-4, sample(shape, i, state));
    LGraph *graph = plot.osc->getGraph(0, 0, 0);
    graph->getDataContainer()->set(data, true);
    LCoordinate *coordinate = plot.osc->getCoordinate(0, 0);
    for (QCPAxis *axis : coordinate->axisRect()->axes())
        axis->grid()->setVisible(false);
    QVERIFY(qobject_cast<LEnvelopeGraph *>(graph->getGraph()));
    if (shape.contains(QLatin1String("steps")))
        graph->getGraph()->setLineStyle(QCPGraph::lsStepLeft);
    auto *reference = new QCPGraph(coordinate->keyAxis(), coordinate->valueAxes().first());
    reference->setLineStyle(graph->getGraph()->lineStyle());
    reference->setLayer(graph->getGraph()->layer());
    graph->getGraph()->setAntialiased(antialiased);
    reference->setAntialiased(antialiased);
    reference->setAdaptiveSampling(true);
    reference->setPen(graph->getGraph()->pen());
    reference->setData(graph->getDataContainer());

    LCustomPlot *canvas = plot.priv->canvas();
    auto render = [&](bool library, bool exported) {
        graph->getGraph()->setVisible(library);
        reference->setVisible(!library);
        canvas->replot();
        canvas->replot();  // the second replot draws into the canvas's own image buffers
        return (exported ? canvas->toPixmap() : canvas->grab()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage band = render(true, bandExported);
    const QImage stroke = render(false, strokeExported);
    QCOMPARE(band.size(), stroke.size());
    const QString name = QString(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    band.save(m_dir + QStringLiteral("/render-%1-band.png").arg(name));
    stroke.save(m_dir + QStringLiteral("/render-%1-stroke.png").arg(name));

    // Inside the plot area, away from the axis lines at its edges.
    const QRect area = coordinate->axisRect()->rect().adjusted(2, 2, -2, -2);
    const Comparison c = compare(band, stroke, area);
    qInfo("ink %.0f / %.0f, inked pixels %d / %d, alone %d / %d", c.inkA, c.inkB, c.inkedA, c.inkedB, c.aloneA,
          c.aloneB);
    QVERIFY(c.inkedB > area.width());
    // Every inked pixel of either picture has ink of the other within one pixel.
    QVERIFY2(c.aloneA <= c.inkedA / 200 && c.aloneB <= c.inkedB / 200,
             qPrintable(QStringLiteral("%1 and %2 pixels without a counterpart").arg(c.aloneA).arg(c.aloneB)));
    // Outside the rectangle curves are clipped to (QCustomPlot's: the plot area one pixel up)
    // pictures drawn the same way are the same: the band keeps to the clip.
    if (bandExported == strokeExported) {
        const QRect clip = coordinate->axisRect()->rect().translated(0, -1);
        int outside = 0;
        for (int y = 0; y < band.height(); ++y)
            for (int x = 0; x < band.width(); ++x)
                if (!clip.contains(x, y) && band.pixel(x, y) != stroke.pixel(x, y))
                    ++outside;
        QCOMPARE(outside, 0);
    }
    const double ratio = c.inkA / c.inkB;
    QVERIFY2(ratio > 0.75 && ratio < 1.25, qPrintable(QStringLiteral("ink %1 against %2").arg(c.inkA).arg(c.inkB)));
}

QTEST_MAIN(TestPlotRender)
#include "tst_plotrender.moc"
