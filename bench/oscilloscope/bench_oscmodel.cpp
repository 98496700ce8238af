// The oscilloscope's display road. Goals: calcFFT 16 x 16384 under 25 ms; a refresh every
// 60 ms kept at 16 value + 16 IO channels (10 kS/s, 5 s window, 1600x900) with the GUI thread
// under 30 % busy; the final display after a stop with full rings (500k x 32): each of its
// first two fills under 1 s; RSS after building a one-drive project with no data under 100 MB
// above the idle model; the window saves a full drive's recording under 3 s and saves or opens
// a project under 50 ms.
// Run under Xvfb (xvfb-run -a -s "-screen 0 1920x1080x24") or QT_QPA_PLATFORM=offscreen.
#include "app/api/AppTimer.h"
#include "app/api/IDeviceManager.h"
#include "devicelib/nodes/CommuNode.h"
#include "bench/BenchSupport.h"
#include "oscilloscope/files/OscFiles.h"
#include "oscilloscope/model/OscCalculationThread.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/model/FftCalc.h"
#include "plot/LOscilloscope.h"
#include "oscilloscope/windows/TraceContiFunc.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/TestApplication.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QDataStream>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A project of one drive without its hardware: the model builds its rings and device object.
class BenchDevices : public ZKTW::IDeviceManager
{
public:
    ZKDatabaseManager *getDatabaseManager() override { return nullptr; }
    QList<int> getDeviceIndexList() override { return {0}; }
    QPointer<CommuNode> getCommuNode(int) override { return nullptr; }
    DeviceModel *getDeviceModel(int) override { return nullptr; }
    FuncManager *getFuncManager(int) override { return nullptr; }
    TaskManager *getTaskManager(int) override { return nullptr; }
    void savePerspective() override {}
    void slot_appTimeout(int) override {}
};

class BenchApp : public TestApplication
{
public:
    BenchDevices devices;
    ZKTW::IDeviceManager *deviceManager() const override { return const_cast<BenchDevices *>(&devices); }
};

double rssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// A model with one drive, `channels` value and `channels` IO channels chosen, the plot shown
// at 1600x900, 100 us samples (10 kS/s).
struct Scope
{
    std::unique_ptr<BenchApp> app{new BenchApp};
    std::unique_ptr<OscilloscopeModel> osc;

    Scope(int channels, int maxPoints)
    {
        osc.reset(new OscilloscopeModel(app.get(), 0));
        S_OscSetting s = osc->getTraceSetting();
        s.maxPoints = maxPoints;
        osc->setTraceSetting(s);
        osc->builtRealTimeProject();
        S_OscDeviceSet set;
        osc->getDeviceObj(0, set);
        set.traceSetting.SampTime = 125;
        set.traceSetting.SampMultiple = 8;
        for (int i = 0; i < channels; ++i) {
            S_OscValueChannel v;
            v.axis = quint8(i % 4);
            v.SelNo = quint16(i);
            v.Unit = QStringLiteral("rpm");
            v.color = QColor::fromHsv(i * 22, 220, 200);
            set.valueChannels.insert(quint32(i + 1) << 16, v);
            S_OscIOChannel io;
            io.axis = quint8(i % 4);
            io.color = v.color;
            set.ioChannels.insert((quint32(i + 1) << 16) | 1, io);
        }
        osc->setDeviceObj(0, set);
        osc->setTraceSetting(osc->getTraceSetting());
        QWidget *w = osc->getOscilloscope()->getWidget();
        w->resize(1600, 900);
        w->show();
        QCoreApplication::processEvents();
    }
    ~Scope()
    {
        osc->clearProject();
        osc.reset();
    }

    // Pushes samples [from, to) of a noisy sine into every value ring and a square wave into
    // every IO ring.
    void push(qint64 from, qint64 to)
    {
        S_OscReceive *r = osc->getDeviceReceive(0);
        for (int c = 0; c < 16; ++c) {
            SampleRing *v = r->valueRings.at(c);
            SampleRing *io = r->ioRings.at(c);
            for (qint64 i = from; i < to; ++i) {
                const double t = i * 0.1;
                v->push(t, 3000 * std::sin(2 * kPi * (c + 1) * t / 1000.0) + (i * 7919 % 101));
                io->push(t, (i / (50 + c)) & 1);
            }
        }
    }
    void render()
    {
        osc->getOscilloscope()->getCustomPlot()->replot(QCustomPlot::rpImmediateRefresh);
    }
};

void BM_calcFFT16(benchmark::State &state)
{
    const int window = int(state.range(0));
    QVector<double> t(window), v(window);
    for (int i = 0; i < window; ++i) {
        t[i] = (window - 1 - i) * 0.1;
        v[i] = std::sin(2 * kPi * 50 * t[i] / 1000.0) + 0.1 * std::sin(i * 1.3);
    }
    // Range 1: the result reused from channel to channel, as the calculation thread does.
    const bool reuse = state.range(1) != 0;
    S_FFTResult kept;
    for (auto _ : state) {
        for (int c = 0; c < 16; ++c) {
            S_FFTResult fresh;
            benchmark::DoNotOptimize(calcFFT(false, 0, window, t, v, reuse ? kept : fresh));
        }
    }
    state.SetLabel(reuse ? "16 channels, result reused" : "16 channels, fresh results");
}
BENCHMARK(BM_calcFFT16)->Args({1024, 0})->Args({16384, 0})->Args({1024, 1})->Args({16384, 1})
    ->Unit(benchmark::kMillisecond);

// One calculation run at the defaults: 16 + 16 channels of 50,000 points, spectra of 1024.
void BM_CalculationRun(benchmark::State &state)
{
    OscCalculationThread calc;
    S_OscDeviceSet set;
    for (int i = 0; i < 16; ++i) {
        set.valueChannels.insert(quint32(i + 1) << 16, S_OscValueChannel());
        set.ioChannels.insert((quint32(i + 1) << 16) | 1, S_OscIOChannel());
    }
    S_OscSetting s;
    s.freqOn = 2;
    calc.setOscSetting(s, {{0, set}});
    S_OscCalcInput &in = calc.inputs()[0];
    in.receive.reset(new S_OscReceive(50001));
    const QList<SampleRing *> rings = in.receive->valueRings + in.receive->ioRings;
    for (int b = 0; b < S_OscCalcInput::BufferCount; ++b) {
        SampleRing *ring = rings.at(b);
        for (int i = 0; i < 50000; ++i)
            ring->push(i * 0.1, std::sin(i * 0.01));
        in.spans[size_t(b)] = S_RingSpan{ring->oldestSerial(), ring->count()};
    }
    for (auto _ : state) {
        calc.startCalc();
        calc.wait();
    }
}
BENCHMARK(BM_CalculationRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// Live refresh: a batch every 50 ms (the trace task's default period, from a thread of its own
// and queued to the GUI thread, as the task's batches come), 10 kS/s into every ring; the
// model refreshes when a period is due after samples arrived, and the plot is drawn as the
// event loop gets to it. The first second warms up (the first runs fill fresh point buffers);
// the next 6 s are counted: refreshes applied per second, batches received per second, the
// calculation runs' mean and longest wall time, and the GUI thread's busy share.
// warmup_calc_max_ms is the longest run of the first second.
void BM_LiveRefresh(benchmark::State &state)
{
    const int channels = int(state.range(0));
    const bool spectra = state.range(1) != 0;
    Scope scope(channels, 500000);
    qint64 sample = 0;
    scope.push(0, 50000);
    sample = 50000;
    S_OscSetting s = scope.osc->getTraceSetting();
    s.state = 1;
    if (spectra)
        s.freqOn = 2;
    scope.osc->setTraceSetting(s);
    int applied = 0;
    QObject::connect(scope.osc->calculationThread(), &QThread::finished, scope.osc.get(), [&applied] { ++applied; });
    // Each run's wall time on the calculation thread: a run still going at the next refresh tick
    // makes that refresh wait for it.
    struct Runs
    {
        QElapsedTimer since;
        double sumMs = 0, mostMs = 0;
        int n = 0;
    };
    auto runs = std::make_shared<Runs>();
    QObject::connect(scope.osc->calculationThread(), &QThread::started, [runs] { runs->since.start(); });
    QObject::connect(scope.osc->calculationThread(), &QThread::finished, [runs] {
        const double ms = runs->since.nsecsElapsed() / 1e6;
        runs->sumMs += ms;
        runs->mostMs = std::max(runs->mostMs, ms);
        ++runs->n;
    });
    double seconds = 0, busy = 0, warmupMostMs = 0;
    int ticks = 0;
    // Sleeps while idle, so the thread's CPU time is its real work.
    auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    for (auto _ : state) {
        // Ticks still queued when the run ends go with the receiver.
        QObject receiver;
        ZKTW::AppTimer timer(50);
        QObject::connect(&timer, &ZKTW::AppTimer::signal_timeout, &receiver, [&](int) {
            scope.push(sample, sample + 500);
            sample += 500;
            ++ticks;
            scope.osc->samplesArrived(0);
        });
        QMetaObject::invokeMethod(&timer, "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, true));
        runFor(1000);
        warmupMostMs = runs->mostMs;
        runs->sumMs = runs->mostMs = 0;
        runs->n = 0;
        applied = 0;
        ticks = 0;
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = benchThreadCpuSeconds();
        runFor(6000);
        seconds = wall.elapsed() / 1000.0;
        busy = benchThreadCpuSeconds() - cpu0;
        QMetaObject::invokeMethod(&timer, "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, false));
    }
    state.counters["refresh_per_s"] = applied / seconds;
    state.counters["batches_per_s"] = ticks / seconds;
    state.counters["gui_busy_pct"] = 100.0 * busy / seconds;
    s.state = 0;
    scope.osc->setTraceSetting(s);
    scope.osc->calculationThread()->wait();
    state.counters["calc_mean_ms"] = runs->sumMs / std::max(runs->n, 1);
    state.counters["calc_max_ms"] = runs->mostMs;
    state.counters["warmup_calc_max_ms"] = warmupMostMs;
}
// Range 1: spectra on. Goals at 16 channels: 16.7 refreshes/s, GUI under 25 % with spectra.
BENCHMARK(BM_LiveRefresh)->Args({2, 0})->Args({8, 0})->Args({16, 0})->Args({16, 1})->ArgNames({"ch", "fft"})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The final display after a stop: 32 full rings of 499,999 points calculated, applied and drawn.
// The first two runs fill fresh point buffers (one per parity), as a user's first displays after
// a live run do: each is reported on its own (cold_*, second_*), beside the mean of the later
// runs, which reuse the buffers (warm_*). Goal: either of the two first fills under 1 s
// (first_fills_worst_ms).
void BM_FinalDisplay(benchmark::State &state)
{
    Scope scope(16, 500000);
    scope.push(0, 600000);
    struct Stages
    {
        double handOver = 0, calculation = 0, apply = 0, draw = 0;
        double total() const { return handOver + calculation + apply + draw; }
    };
    Stages cold, second, warm;
    int runs = 0;
    for (auto _ : state) {
        Stages &into = runs == 0 ? cold : runs == 1 ? second : warm;
        ++runs;
        QElapsedTimer t;
        t.start();
        scope.osc->startOscCalculate();
        into.handOver += t.nsecsElapsed() / 1e6;
        t.restart();
        scope.osc->calculationThread()->wait();
        into.calculation += t.nsecsElapsed() / 1e6;
        t.restart();
        scope.osc->slot_threadFinished();
        into.apply += t.nsecsElapsed() / 1e6;
        t.restart();
        scope.render();
        into.draw += t.nsecsElapsed() / 1e6;
    }
    const double n = std::max(1, runs - 2);
    state.counters["cold_ms"] = cold.total();
    state.counters["cold_calc_ms"] = cold.calculation;
    state.counters["cold_apply_ms"] = cold.apply;
    state.counters["cold_draw_ms"] = cold.draw;
    state.counters["second_ms"] = second.total();
    state.counters["second_calc_ms"] = second.calculation;
    state.counters["second_apply_ms"] = second.apply;
    state.counters["second_draw_ms"] = second.draw;
    state.counters["first_fills_worst_ms"] = std::max(cold.total(), second.total());
    state.counters["warm_ms"] = warm.total() / n;
    state.counters["warm_calc_ms"] = warm.calculation / n;
    state.counters["warm_apply_ms"] = warm.apply / n;
    state.counters["warm_draw_ms"] = warm.draw / n;
    state.counters["goal_first_fills_worst_ms"] = 1000;
}
BENCHMARK(BM_FinalDisplay)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Memory a one-drive real-time project takes before any sample arrives.
void BM_ProjectRss(benchmark::State &state)
{
    double delta = 0;
    for (auto _ : state) {
        auto app = std::make_unique<BenchApp>();
        auto osc = std::make_unique<OscilloscopeModel>(app.get(), 0);
        QCoreApplication::processEvents();
        const double before = rssMb();
        osc->builtRealTimeProject();
        QCoreApplication::processEvents();
        delta = rssMb() - before;
        osc->clearProject();
    }
    state.counters["rss_mb"] = delta;
}
BENCHMARK(BM_ProjectRss)->Iterations(1)->Unit(benchmark::kMillisecond);

// The longest gap between turns of a 1 ms timer while it lives: how long the thread's event
// loop was held.
class GapMeter
{
public:
    GapMeter()
    {
        m_since.start();
        QObject::connect(&m_beat, &QTimer::timeout, [this] {
            m_most = std::max(m_most, m_since.nsecsElapsed() / 1e6);
            m_since.restart();
        });
        m_beat.start(1);
    }
    double mostMs() const { return m_most; }

private:
    QTimer m_beat;
    QElapsedTimer m_since;
    double m_most = 0;
};

// Runs the event loop until `done` holds, looking every 5 ms.
template <class F>
void runUntil(F done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
}

// The window's "保存波形" of one full drive (32 rings x 500k points, 256 MB) as a recording, the
// format and file dialogs answered at once; the file is written on a worker. Goals: the whole
// save under 3 s, the GUI thread never held over 16 ms. Counters: the GUI thread's longest
// hold (the call itself, then the longest gap of its event loop until the outcome box), that
// gap over an idle half second (the machine's share), and the same file written on the GUI
// thread as the window used to.
void BM_WindowSaveWave(benchmark::State &state)
{
    Scope scope(16, 500000);
    scope.push(0, 500000);
    TraceContiFunc func(scope.app.get(), scope.osc.get());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.zkosc"));
    DialogAnswers answers;
    answers.onExec = [](QDialog *) { return int(QDialog::Accepted); };
    {
        GapMeter idle;
        QElapsedTimer t;
        t.start();
        runUntil([&t] { return t.elapsed() >= 500; });
        state.counters["idle_gap_ms"] = idle.mostMs();
    }
    double call = 0, gap = 0;
    for (auto _ : state) {
        answers.messages.clear();
        answers.fileReplies << path;
        QElapsedTimer t;
        t.start();
        func.saveWave();
        call = std::max(call, t.nsecsElapsed() / 1e6);
        GapMeter meter;
        runUntil([&answers] { return !answers.messages.isEmpty(); });
        gap = std::max(gap, meter.mostMs());
    }
    if (answers.shown().value(0) != QStringLiteral(": 保存示波器文件成功！"))
        state.SkipWithError("save failed");
    state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
    state.counters["gui_call_ms"] = call;
    state.counters["gui_gap_ms"] = gap;
    state.counters["goal_gui_ms"] = 16;
    // The same recording written on the GUI thread, as the window used to.
    S_OscProject project;
    scope.osc->getProject(project);
    QElapsedTimer t;
    t.start();
    QSaveFile file(dir.filePath(QStringLiteral("sync.zkosc")));
    file.open(QIODevice::WriteOnly);
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_5_15);
    writeOscProject(out, project, false);
    out << quint32(1) << qint32(0) << *scope.osc->getDeviceReceive(0);
    if (!file.commit())
        state.SkipWithError("sync save failed");
    state.counters["gui_sync_ms"] = t.nsecsElapsed() / 1e6;
}
BENCHMARK(BM_WindowSaveWave)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window's "保存配置" then "打开配置方案" of a project of 16 value and 16 IO channels: the
// file written, read, checked and applied (channel trees and plot scheme rebuilt). Goal: each
// under 50 ms.
void BM_WindowProject(benchmark::State &state)
{
    const bool open = state.range(0) != 0;
    Scope scope(16, 10000);
    TraceContiFunc func(scope.app.get(), scope.osc.get());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.zkoscpro"));
    // Written once by the file layer: the bench drive has no trace buffer, so the trace
    // setting gets the values a real drive's would have.
    S_OscProject project;
    scope.osc->getProject(project);
    S_TraceSetting &trace = project.deviceSets[0].traceSetting;
    trace.TrcChNum = 16;
    trace.DataLength = 1;
    trace.UploadFormat = 1;
    trace.AskInterval = 10;
    trace.MaxFrameLen = 100;
    trace.TrcBuffSize = 1024;
    if (!writeOscProjectFile(path, project, false)) {
        state.SkipWithError("no project file");
        return;
    }
    DialogAnswers answers;
    for (auto _ : state) {
        answers.fileReplies << path;
        if (open)
            func.openProject();
        else
            func.saveProject();
    }
    for (const QString &text : answers.shown())
        if (text.startsWith(QStringLiteral("错误")))
            state.SkipWithError(qPrintable(text));
}
BENCHMARK(BM_WindowProject)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchQuietLog();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
