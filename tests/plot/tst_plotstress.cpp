#include "plot/LCoordinate.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"
#include "tests/plot/PlotTestSupport.h"

#include <QtTest>

using namespace PlotTest;

// Refilling containers, rebuilding the scheme and destroying the widget while auto-scale
// scans run. Meant for the sanitizer builds; it asserts that results still arrive intact.
class TestPlotStress : public QObject
{
    Q_OBJECT
private slots:
    void refillAndRebuildWhileScanning();
    void destroyWhileScanning();
    void refillKeptContainersWhileScanning();
};

static LOscScheme stressScheme(int graphs)
{
    LOscScheme s = simpleScheme(2);
    for (int g = 2; g < graphs; ++g)
        s.axisTypes[0].coordinates[0].graphs.insert(g, graph(QStringLiteral("G%1").arg(g), Qt::blue, g % 2));
    s.axisTypes.insert(1, s.axisTypes[0]);
    return s;
}

static void refill(LOscilloscope &osc, int graphs, int round)
{
    for (int at = 0; at < 2; ++at) {
        for (int g = 0; g < graphs; ++g) {
            QPointer<LGraph> graph = osc.getGraph(at, 0, g);
            QVERIFY(graph);
            QVector<QCPGraphData> data(4000);
            for (int i = 0; i < data.size(); ++i)
                data[i] = QCPGraphData(i, (i % 100) * 0.01 * (round + 1));
            graph->getDataContainer()->set(data, true);
        }
    }
}

void TestPlotStress::refillAndRebuildWhileScanning()
{
    QWidget host;
    LOscilloscope osc(&host);
    auto *priv = qobject_cast<LOscilloscopePrivate *>(osc.getWidget());
    const int graphs = 6;
    QCOMPARE(osc.setOscScheme(stressScheme(graphs)), QString());
    int scansSeenRunning = 0;
    for (int round = 0; round < 60; ++round) {
        refill(osc, graphs, round);
        osc.startAdapt(3);
        if (priv->isCalculating())
            ++scansSeenRunning;
        if (round % 7 == 3)
            QCOMPARE(osc.setOscScheme(stressScheme(graphs)), QString());
        if (round % 5 == 0)
            QCoreApplication::processEvents();  // lets finished results land between refills
        osc.getGraph(0, 0, 1)->setVisible(round % 2);
    }
    QVERIFY(scansSeenRunning > 0);

    // A last clean scan gives the expected numbers: keys 0..3999, values up to 0.99 * 60.
    refill(osc, graphs, 59);
    priv->waitCalculator();
    QCoreApplication::processEvents();
    osc.getGraph(0, 0, 1)->setVisible(true);
    osc.startAdapt(3);
    QTRY_VERIFY(!priv->isCalculating());
    QCoreApplication::processEvents();
    const QCPRange key = osc.getCoordinate(1, 0)->keyAxis()->range();
    QVERIFY(qAbs(key.lower - (1999.5 - 1999.5 / 0.95)) < 1e-6);
    const QCPRange value = osc.getCoordinate(1, 0)->valueAxes().at(0)->range();
    QVERIFY(qAbs(value.upper - (29.7 + 29.7 / 0.85)) < 1e-6);
}

void TestPlotStress::destroyWhileScanning()
{
    for (int round = 0; round < 15; ++round) {
        auto *host = new QWidget;
        auto *osc = new LOscilloscope(host);
        QCOMPARE(osc->setOscScheme(stressScheme(4)), QString());
        refill(*osc, 4, round);
        osc->startAdapt(3);
        delete host;  // waits for the scan
    }
}

// A host keeps every container it got once and refills it in place right after asking for a
// full view, as the oscilloscope model does on each refresh; the scan still running must not
// read what the host rewrites.
void TestPlotStress::refillKeptContainersWhileScanning()
{
    QWidget host;
    LOscilloscope osc(&host);
    auto *priv = qobject_cast<LOscilloscopePrivate *>(osc.getWidget());
    const int graphs = 6;
    QCOMPARE(osc.setOscScheme(stressScheme(graphs)), QString());
    QList<QSharedPointer<QCPGraphDataContainer>> kept;
    for (int at = 0; at < 2; ++at)
        for (int g = 0; g < graphs; ++g)
            kept << osc.getGraph(at, 0, g)->getDataContainer();

    auto fillKept = [&kept](int round) {
        for (const QSharedPointer<QCPGraphDataContainer> &data : qAsConst(kept)) {
            data->clear();
            for (int i = 0; i < 20000; ++i)
                data->add(QCPGraphData(i, (i % 100) * 0.01 * (round + 1)));
        }
    };
    int overlapped = 0;
    for (int round = 0; round < 40; ++round) {
        fillKept(round);
        osc.startAdapt(3);
        if (priv->isCalculating())
            ++overlapped;
        fillKept(round);  // while the scan runs
        if (round % 4 == 0)
            QCoreApplication::processEvents();
    }
    QVERIFY(overlapped > 0);

    // Once the host stops writing, a scan measures what the containers hold now.
    priv->waitCalculator();
    QCoreApplication::processEvents();
    osc.startAdapt(3);
    priv->waitCalculator();
    QCoreApplication::processEvents();
    const QCPRange key = osc.getCoordinate(0, 0)->keyAxis()->range();
    QVERIFY2(qAbs(key.upper - (9999.5 + 9999.5 / 0.95)) < 1e-6, qPrintable(QString::number(key.upper)));
    const QCPRange value = osc.getCoordinate(0, 0)->valueAxes().at(0)->range();
    QVERIFY2(qAbs(value.upper - (19.8 + 19.8 / 0.85)) < 1e-6, qPrintable(QString::number(value.upper)));
}

int main(int argc, char **argv)
{
    // Nothing is drawn here; the minimal platform also keeps Qt's offscreen screen objects,
    // which that plugin never frees, out of the leak report.
    qputenv("QT_QPA_PLATFORM", "minimal");
    QApplication app(argc, argv);
    TestPlotStress test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_plotstress.moc"
