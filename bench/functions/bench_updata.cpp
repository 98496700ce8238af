// The update window's GUI thread while a 1 MiB core 2 download reports its 373 progress lines
// over a modelled full-speed link: its CPU time as a share of the download's wall time, next
// to the same share over an equally long idle period of the same application.
#include "bench/BenchSupport.h"
#include "tests/functions/download/UpdataRig.h"
#include "tests/support/DownloadFixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

UpdataFunc *g_func = nullptr;
DeviceWorkFlow *g_flow = nullptr;
CommuNode *g_commu = nullptr;

// Runs the GUI thread's events until done() or the time is up; returns the wall time (s).
double spin(const std::function<bool()> &done, int maxMs)
{
    // An event loop that sleeps between events, as the application's does.
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() >= maxMs)
            loop.quit();
    });
    check.start(50);
    loop.exec();
    return t.nsecsElapsed() * 1e-9;
}

void BM_GuiShareDuringDownload(benchmark::State &state)
{
    double downloadCpu = 0, downloadWall = 0, idleCpu = 0, idleWall = 0;
    for (auto _ : state) {
        // The restarts are waits of the flow thread: the transfer is what is measured, so the
        // drive sits in its boot loader and the list runs without a restart to wait for.
        const double cpu0 = benchThreadCpuSeconds();
        g_func->slot_start();
        if (!g_flow->isRunning()) {
            state.SkipWithError("start refused");
            break;
        }
        const double wall = spin([] { return !g_flow->isRunning(); }, 120000);
        spin([] { return false; }, 50); // the last queued lines
        downloadCpu += benchThreadCpuSeconds() - cpu0;
        downloadWall += wall + 0.05;

        const double cpu1 = benchThreadCpuSeconds();
        idleWall += spin([] { return false; }, int((wall + 0.05) * 1000));
        idleCpu += benchThreadCpuSeconds() - cpu1;
        spin([] { return g_commu->getCommuState() == CommuState_Upgrade; }, 15000);
    }
    state.counters["gui_share_download_%"] = downloadCpu / downloadWall * 100.0;
    state.counters["gui_share_idle_%"] = idleCpu / idleWall * 100.0;
    state.counters["download_s"] = downloadWall / double(state.iterations());
}
BENCHMARK(BM_GuiShareDuringDownload)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    benchQuietLog();
    benchSampleDatabase();
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    fixtures::CoreSpec spec;
    spec.name = "PLAIN-CORE2";
    spec.size = 0x100000;
    const QString core2 = fixtures::writeFile(dir.path(), "core2.bin", fixtures::coreFirmware(spec));

    int rc = 0;
    {
        // The drive sits in its boot loader, and its restart comes back there: the transfer
        // is what is measured, not the restart waits.
        UpdataRig::Options o;
        o.bootMode = true;
        o.seed = [&](QSettings *s) { s->setValue("core2Path", core2); };
        UpdataRig rig(o);
        if (!rig.ready()) {
            fprintf(stderr, "drive or window did not come up\n");
            rc = 1;
        } else {
            rig.boot->setRebootStaysInBoot(true);
            rig.drive()->setLinkModel(1.216e6, 100);
            rig.boot->setFlashTimePerBlockUs(1000);
            g_commu = rig.commu();
            g_func = rig.func();
            g_flow = rig.flow();
            g_flow->setRestartWaits(5000, 1, 20);
            g_func->flowBoxes().value("core2")->setChecked(true);
            spin([] { return false; }, 500);
            benchmark::RunSpecifiedBenchmarks();
        }
        g_func = nullptr;
        g_flow = nullptr;
        g_commu = nullptr;
    }
    benchmark::Shutdown();
    return rc;
}
