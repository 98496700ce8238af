// The application's exit: deleting the whole application without a project (the plug-in waits
// for its second close step, about a second) and with an online project of two drives (every
// link and thread gone). The tests check the order; the time is measured here.
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QtTest>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

bool waitUntil(const std::function<bool()> &done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

// One application over `drives` simulated drives; with drives, the project is built and online.
struct App
{
    DialogAnswers dialogs;
    std::unique_ptr<SimLauncher> launcher;
    std::unique_ptr<AppRig> rig;

    explicit App(int drives)
    {
        SimLauncher::Options o;
        o.drives = drives;
        o.axes = 2;
        o.plugAtStart = drives > 0;
        o.databaseFolder = QStringLiteral(ZK_SAMPLE_DATABASE_DIR);
        launcher.reset(new SimLauncher(o));
        AppRig::Options options;
        options.beforeInit = [this](ZKTW::ZKApplication *a) {
            launcher->install(a);
            a->settings()->setValue("ZKOption/AutoProject", true);
        };
        rig.reset(new AppRig(options));
    }
    DeviceApplication *plugin() const { return qobject_cast<DeviceApplication *>(rig->app()->deviceManager()); }
    bool online(int drives) const
    {
        for (int i = 0; i < drives; ++i) {
            QPointer<CommuNode> node = plugin() ? plugin()->getCommuNode(i) : QPointer<CommuNode>();
            if (!node || node->getCommuState() != CommuState_Online)
                return false;
        }
        return true;
    }
};

void BM_ApplicationExit(benchmark::State &state)
{
    const int drives = int(state.range(0));
    for (auto _ : state) {
        App app(drives);
        if (!waitUntil([&] { return app.plugin() && app.online(drives); })) {
            state.SkipWithError("not online");
            break;
        }
        const auto start = Clock::now();
        app.rig.reset();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_ApplicationExit)->ArgName("drives")->Arg(0)->Arg(2)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
