// Start-up time, idle CPU and tick jitter of the application.
// The figures that need a whole process run a copy of this program in a
// temporary root as the application (ZK_BENCH_CHILD selects the child's role).
#include "app/core/AppMain.h"
#include "app/options/AppOption.h"
#include "app/options/AppOptionFactory.h"
#include "app/api/AppTimer.h"
#include "app/log/TextOutput.h"
#include "app/core/ZKApplication.h"
#include "app/api/ZKAwesome.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QSettings>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

int childMain(const QByteArray &role, int argc, char **argv)
{
    return zkMain(argc, argv, [role] {
        if (role == "startup") {
            QTimer::singleShot(0, [] {
                // Peak resident memory so far, for the start-up figures.
                QFile status(QStringLiteral("/proc/self/status"));
                status.open(QIODevice::ReadOnly);
                long long hwmKb = 0;
                for (const QByteArray &line : status.readAll().split('\n'))
                    if (line.startsWith("VmHWM:"))
                        hwmKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
                std::printf("shown %lld\n", hwmKb);
                std::fflush(stdout);
                ::_exit(0);
            });
        }
    });
}

struct ChildRoot
{
    QTemporaryDir dir;
    QString exe;
    explicit ChildRoot(bool splash)
    {
        QDir(dir.path()).mkpath("bin");
        QDir(dir.path()).mkpath("LocalSet/LocalSet");
        exe = dir.filePath("bin/ZKKalvix");
        QFile::copy(QCoreApplication::applicationFilePath(), exe);
        QFile ini(dir.filePath("LocalSet/LocalSet/app.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(splash ? "[App]\nSplashVisible=true\n" : "[App]\nSplashVisible=false\n");
    }
    void start(QProcess &p, const char *role, const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment())
    {
        QProcessEnvironment env = base;
        env.insert("ZK_BENCH_CHILD", role);
        p.setProcessEnvironment(env);
        p.start(exe, QStringList());
    }
};

// Runs the child to its shown window; returns the wall time in ms and its peak memory in KiB.
std::pair<double, double> runToShown(ChildRoot &root, const QProcessEnvironment &env)
{
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    root.start(p, "startup", env);
    // The application's own diagnostic lines share the output.
    QByteArray out;
    auto shownLine = [&out] {
        const int at = out.indexOf("shown ");
        return at >= 0 && out.indexOf('\n', at) > at;
    };
    while (!shownLine() && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(50);
        out += p.readAllStandardOutput();
    }
    const double elapsed = clock.nsecsElapsed() / 1e6;
    p.waitForFinished(10000);
    out += p.readAllStandardOutput();
    const int at = out.indexOf("shown ");
    const QByteArray kb = at < 0 ? QByteArray() : out.mid(at + 6, out.indexOf('\n', at) - at - 6);
    return {elapsed, kb.trimmed().toDouble()};
}

void BM_StartupToMainWindowShown(benchmark::State &state)
{
    ChildRoot root(state.range(0) != 0);
    std::vector<double> ms;
    for (auto _ : state) {
        const double elapsed = runToShown(root, QProcessEnvironment::systemEnvironment()).first;
        state.SetIterationTime(elapsed / 1000.0);
        ms.push_back(elapsed);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_StartupToMainWindowShown)->ArgName("splash")->Arg(0)->Arg(1)->Iterations(7)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Start-up on a real X server (run under xvfb-run): gl 0 is the program as it starts,
// gl 1 asks Qt for its GLX integration, as every start-up loaded it before.
void BM_StartupUnderX(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display: run under xvfb-run");
        return;
    }
    ChildRoot root(false);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("QT_XCB_GL_INTEGRATION");
    if (state.range(0))
        env.insert("QT_XCB_GL_INTEGRATION", "xcb_glx");
    std::vector<double> ms, peak;
    for (auto _ : state) {
        const auto run = runToShown(root, env);
        state.SetIterationTime(run.first / 1000.0);
        ms.push_back(run.first);
        peak.push_back(run.second / 1024.0);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(peak.begin(), peak.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["peak_MiB"] = peak[peak.size() / 2];
}
BENCHMARK(BM_StartupUnderX)->ArgName("gl")->Arg(0)->Arg(1)->Iterations(9)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_IdleCpu(benchmark::State &state)
{
    const int seconds = qEnvironmentVariableIntValue("ZK_BENCH_IDLE_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("ZK_BENCH_IDLE_SECONDS")
                            : 60;
    ChildRoot root(false);
    for (auto _ : state) {
        QProcess p;
        root.start(p, "idle");
        p.waitForStarted();
        QThread::sleep(3); // start-up is not idle time
        auto cpuTicks = [&p] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(p.processId()));
            stat.open(QIODevice::ReadOnly);
            const QList<QByteArray> f = stat.readAll().split(')').last().trimmed().split(' ');
            return f.size() > 12 ? f.at(11).toLongLong() + f.at(12).toLongLong() : 0LL;
        };
        const long long before = cpuTicks();
        QThread::sleep(unsigned(seconds));
        const long long after = cpuTicks();
        state.counters["cpu_percent"] = 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / seconds;
        p.kill();
        p.waitForFinished();
    }
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

class TickProbe : public QObject
{
public:
    QElapsedTimer clock;
    std::vector<double> stamps;
    void onTick(int) { stamps.push_back(clock.nsecsElapsed() / 1e6); }
};

void BM_TickJitter(benchmark::State &state)
{
    for (auto _ : state) {
        ZKTW::AppTimer timer(10);
        TickProbe probe;
        QObject::connect(&timer, &ZKTW::AppTimer::signal_timeout, &probe, &TickProbe::onTick);
        probe.clock.start();
        QMetaObject::invokeMethod(&timer, "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, true));
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QMetaObject::invokeMethod(&timer, "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, false));
        timer.timerThread()->wait();
        std::vector<double> gaps;
        for (size_t i = 1; i < probe.stamps.size(); ++i)
            gaps.push_back(probe.stamps[i] - probe.stamps[i - 1]);
        std::sort(gaps.begin(), gaps.end());
        if (gaps.empty())
            continue;
        state.counters["ticks"] = double(probe.stamps.size());
        state.counters["p50_ms"] = gaps[gaps.size() / 2];
        state.counters["p95_ms"] = gaps[gaps.size() * 95 / 100];
        state.counters["max_ms"] = gaps.back();
    }
}
BENCHMARK(BM_TickJitter)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IconProviderConstruction(benchmark::State &state)
{
    initAppResources();
    for (auto _ : state) {
        ZKAwesome provider;
        benchmark::DoNotOptimize(provider.keys().size());
    }
}
BENCHMARK(BM_IconProviderConstruction)->Unit(benchmark::kMillisecond);

// Appending at the default 5,000-line limit: the document drops its oldest lines.
void BM_EventLogAppend(benchmark::State &state)
{
    QTemporaryDir dir;
    ZKTW::ZKApplication::instance()->openSettings(dir.filePath("app.ini"));
    TextOutput log(ZKTW::ZKApplication::instance(), true);
    log.resize(800, 300);
    log.show();
    for (int i = 0; i < 5000; ++i)
        log.appendMessage(QStringLiteral("12:00:00 App: warm-up line %1\n").arg(i));
    qint64 lines = 0;
    double worstGapMs = 0;
    for (auto _ : state) {
        QElapsedTimer gap;
        gap.start();
        for (int i = 0; i < 10000; ++i) {
            log.appendMessage(QStringLiteral("12:00:00 Drive: line %1\n").arg(i));
            if (i % 100 == 99) {
                // The event loop gets its turn as it would between log lines.
                QCoreApplication::processEvents();
                worstGapMs = std::max(worstGapMs, gap.nsecsElapsed() / 1e6);
                gap.restart();
            }
        }
        lines += 10000;
    }
    state.counters["us_per_line"] =
        benchmark::Counter(double(lines), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["worst_ms_per_100_lines"] = worstGapMs;
    state.counters["blocks"] = log.document()->blockCount();
}
BENCHMARK(BM_EventLogAppend)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EventLogFadeAndRecolour(benchmark::State &state)
{
    QTemporaryDir dir;
    ZKTW::ZKApplication::instance()->openSettings(dir.filePath("app.ini"));
    TextOutput log(ZKTW::ZKApplication::instance(), true);
    for (int i = 0; i < 5000; ++i)
        log.appendMessage(QStringLiteral("12:00:00 App: line %1\n").arg(i), i % 7 ? QBrush(Qt::blue) : QBrush(Qt::red));
    for (auto _ : state) {
        if (state.range(0) == 0)
            log.fadeOlderLines(true);
        else
            log.applyOption(QStringLiteral("option/output"));
    }
}
BENCHMARK(BM_EventLogFadeAndRecolour)->ArgName("recolour")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What the first opening of the options dialog spends on its pages (font
// database, catalog and icon folders, shortcut table).
void BM_OptionPagesFirstOpen(benchmark::State &state)
{
    QTemporaryDir dir;
    ZKTW::ZKApplication *app = ZKTW::ZKApplication::instance();
    app->openSettings(dir.filePath("app.ini"));
    AppOptionFactory factory(app);
    for (auto _ : state) {
        for (const QString &mime : factory.mimeTypes()) {
            ZKapi::IOption *page = factory.create(mime);
            page->load();
            delete page;
        }
    }
}
BENCHMARK(BM_OptionPagesFirstOpen)->Unit(benchmark::kMillisecond);

// Apply of another theme on the general page: the whole application is re-styled.
void BM_ThemeSwitch(benchmark::State &state)
{
    QTemporaryDir dir;
    ZKTW::ZKApplication *app = ZKTW::ZKApplication::instance();
    app->openSettings(dir.filePath("app.ini"));
    initAppResources();
    AppOption page(app);
    page.widget()->resize(900, 600);
    page.widget()->show();
    auto *qss = page.widget()->findChild<QComboBox *>(QStringLiteral("qssComboBox"));
    bool dark = false;
    for (auto _ : state) {
        dark = !dark;
        qss->setCurrentText(dark ? QStringLiteral("Dark") : QStringLiteral("Normal"));
        page.save();
        QCoreApplication::processEvents();
    }
    qApp->setStyleSheet(QString());
}
BENCHMARK(BM_ThemeSwitch)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const QByteArray role = qgetenv("ZK_BENCH_CHILD");
    if (!role.isEmpty())
        return childMain(role, argc, argv);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
