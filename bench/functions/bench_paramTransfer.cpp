// Reading all Pn parameters of a four-axis drive (600 per axis) with 1 ms of simulated latency
// per answer: the link alone (one request after the other from a worker thread), and the batch
// transfer under its shown progress dialog while the parameter rows and a view follow the
// cells. Reported: time, time per register, the batch's time over the link's own, the share of
// the batch time the link was busy, and the driver's own busy figure.
#include "device/model/DeviceModel.h"
#include "device/model/PnPrmUserModel.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/parameters/PnPrmDelegate.h"
#include "functions/parameters/transfer/ParamDldDelegate.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/SimDriveDatabase.h"
#include "tests/support/SimDriveMaker.h"
#include "tests/support/SimHarness.h"
#include "tests/support/TestApplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kAxes = 4;
constexpr int kPnPerAxis = 600;
constexpr int kLatencyMs = 1;

CommuNode *g_node = nullptr;
QList<RegisterCell *> g_cells;
double g_linkSeconds = 0; // the link alone, last measured

// The sample entry grown to 600 Pn registers with plain decimal ones in free indexes.
S_DatabaseEntry bigEntry()
{
    S_DatabaseEntry e = SimDriveDatabase::sampleEntry(1, 3, 0xB001);
    for (quint32 index = 0; index < 0xE00 && e.PnRegDef.size() < kPnPerAxis; ++index) {
        if (e.PnRegDef.contains(index))
            continue;
        S_RegDef d;
        d.area = RegArea_Pn;
        d.RegNumber = index;
        d.descriptor = (2u << 28) | (quint32(DisplayDEC) << 7);
        d.UpperLimit = 0xFFFF;
        d.Default = index;
        d.Names.names.insert(QStringLiteral("chinese"), QStringLiteral("参数%1").arg(index));
        d.Group = 1;
        d.AccessLevel_AP = d.AccessLevel_PN = d.AccessLevel_M3 = d.AccessLevel_ECAT = 1;
        e.PnRegDef.insert(index, d);
    }
    e.applyAccessLevel(3);
    return e;
}

bool waitOnline(CommuNode *node, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (node->getCommuState() != CommuState_Online) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// One request after the other, each awaited, from a thread of its own: what the link needs.
void BM_LinkAlone(benchmark::State &state)
{
    for (auto _ : state) {
        bool ok = true;
        QElapsedTimer t;
        t.start();
        QThread *worker = QThread::create([&ok] {
            for (RegisterCell *cell : qAsConst(g_cells)) {
                QSharedPointer<RegTaskFuture> f = g_node->ReadRegCellList({cell}, true, CommuIF::DFPriority_Normal, 5000);
                if (!f || !f->WaitFinished(30000, 0) || f->getResultList().value(0).errorCode != 0)
                    ok = false;
            }
        });
        worker->start();
        while (!worker->wait(5))
            QCoreApplication::processEvents();
        g_linkSeconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(g_linkSeconds);
        delete worker;
        QCoreApplication::processEvents();
        if (!ok) {
            state.SkipWithError("a read failed");
            break;
        }
    }
    state.counters["registers"] = g_cells.size();
    state.counters["us_per_register"] = g_linkSeconds * 1e6 / g_cells.size();
}
BENCHMARK(BM_LinkAlone)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The batch transfer with its dialog shown; the rows and the view repaint as cells change.
void BM_BatchRead(benchmark::State &state)
{
    double busyShare = 0;
    int busySamples = 0;
    QObject probe;
    QObject::connect(g_node, &CommuNode::signal_BandwidthToUp, &probe,
                     [&](double per, double, int, int) {
                         busyShare += per;
                         ++busySamples;
                     });
    DialogAnswers answers;
    // The dialog's own modal run, closed once the result shows.
    answers.onExec = [](QDialog *dialog) {
        auto *close = dialog->findChild<QPushButton *>(QStringLiteral("pushButton_close"));
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, dialog, [close] {
            if (!close->isHidden())
                close->click();
        });
        poll.start();
        return dialog->exec();
    };
    double seconds = 0;
    int failed = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        {
            ParamDldDelegate transfer(nullptr, g_node, g_cells);
            seconds = t.nsecsElapsed() / 1e9;
            failed = transfer.failures().size();
        }
        state.SetIterationTime(seconds);
        QCoreApplication::processEvents();
    }
    if (failed)
        state.SkipWithError("registers failed");
    state.counters["registers"] = g_cells.size();
    state.counters["us_per_register"] = seconds * 1e6 / g_cells.size();
    // The link's own time for the same requests over the batch's: 1.0 means the host adds nothing.
    state.counters["link_share"] = g_linkSeconds > 0 ? g_linkSeconds / seconds : 0;
    state.counters["over_link_pct"] = g_linkSeconds > 0 ? (seconds / g_linkSeconds - 1) * 100 : 0;
    // The driver's busy share per second (whole milliseconds per answer, so it reads low).
    state.counters["driver_busy"] = busySamples ? busyShare / busySamples : 0;
}
BENCHMARK(BM_BatchRead)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(msg));
    });
    if (qEnvironmentVariableIsEmpty("ZK_SAMPLE_DATABASE"))
        qputenv("ZK_SAMPLE_DATABASE", ZK_SAMPLE_DATABASE_DIR);
    benchmark::Initialize(&argc, argv);
    const S_DatabaseEntry entry = bigEntry();
    if (!entry.header.valid)
        return 1;

    TestApplication testApp;
    SimHarness sim(20);
    int rc = 0;
    {
        ZKServoMaster master;
        QPointer<ZKServoNode> node = master.builtServoNode(1, kAxes, entry);
        g_node = node->getCommuNode();
        SimDriveSpec spec;
        spec.axes = kAxes;
        auto drive = makeSimDrive(QStringLiteral("BENCH-PN"), spec);
        SimDriveDatabase::define(*drive, entry);
        sim.bus()->plug(drive);
        if (!waitOnline(g_node, 10000)) {
            fprintf(stderr, "node did not come online\n");
            rc = 1;
        } else {
            drive->setLatencyMs(kLatencyMs);
            DeviceModel model(0, &testApp, entry, node->getServoModel());
            PnPrmDelegate delegate;
            QTreeView view;
            view.setModel(model.pnUserModel);
            model.addTreeView(model.pnUserModel, &view);
            // As the parameter table shows it: sorted by id, every row expanded.
            model.pnUserModel->sort(0, Qt::AscendingOrder);
            view.expandAll();
            view.setItemDelegate(&delegate);
            view.resize(1400, 800);
            view.show();
            for (const QList<RegisterCell *> &row : node->getServoModel()->getRegisterMap().value(RegArea_Pn))
                g_cells << row;
            fprintf(stderr, "%d Pn registers x %d axes, %d ms latency\n", g_cells.size() / kAxes, kAxes, kLatencyMs);
            benchmark::RunSpecifiedBenchmarks();
            g_cells.clear();
        }
    }
    benchmark::Shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return rc;
}
