// Start-up time, idle CPU and wake-ups, and tick jitter of the application.
// The figures that need a whole process run a copy of this program in a temporary root as the
// shipped program, device plug-in included (ZK_BENCH_CHILD selects the child's role).
#include "app/core/AppMain.h"
#include "app/core/Composition.h"
#include "app/api/Dialogs.h"
#include "app/options/AppOption.h"
#include "app/options/AppOptionFactory.h"
#include "app/api/AppTimer.h"
#include "app/log/TextOutput.h"
#include "app/core/ZKApplication.h"
#include "app/api/ZKAwesome.h"
#include "tests/support/GuiGapProbe.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QSettings>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// What the process and each of its live threads used so far, between "use" and "end":
// "thread <tid> <wake-ups> <cpu ns> <name>" per thread, then "process <wake-ups> <cpu ns>" for
// the whole process, ended threads included. Wake-ups count every time a thread left the CPU.
void printUse()
{
    std::printf("use\n");
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        QFile sched(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!comm.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly))
            continue;
        long long switches = 0;
        for (const QByteArray &row : status.readAll().split('\n'))
            if (row.startsWith("voluntary_ctxt_switches:") || row.startsWith("nonvoluntary_ctxt_switches:"))
                switches += row.mid(row.indexOf(':') + 1).trimmed().toLongLong();
        std::printf("thread %s %lld %lld %s\n", qPrintable(tid), switches,
                    sched.readAll().split(' ').value(0).toLongLong(), comm.readAll().trimmed().constData());
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const long long cpuNs = (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000000LL
                            + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1000LL;
    std::printf("process %ld %lld\nend\n", u.ru_nvcsw + u.ru_nivcsw, cpuNs);
    std::fflush(stdout);
}

// The shipped program (its composition root wires the device plug-in in), with a probe:
// "startup" prints its peak memory once the main window is shown and ends; "idle" prints its
// use (printUse) for each "report" line on its standard input.
int childMain(const QByteArray &role, int argc, char **argv)
{
    return zkMain(
        argc, argv,
        [role] {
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
            } else if (role == "idle") {
                auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
                QObject::connect(input, &QSocketNotifier::activated, [] {
                    char line[64];
                    const ssize_t n = ::read(STDIN_FILENO, line, sizeof line);
                    if (n > 0)
                        printUse();
                });
            }
        },
        [](ZKTW::ZKApplication *app) { Composition::installDevicePlugin(app); });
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
        // What the shipped program reads at start-up: drive database, catalogs, schemes, icons.
        QFile::link(QStringLiteral(ZK_APP_RESOURCES), dir.filePath("Resource"));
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

struct Use
{
    QMap<QString, QPair<QString, QPair<long long, long long>>> threads; // tid: name, (wake-ups, ns)
    long long wakeups = 0;
    long long ns = 0;
};

// Asks the idle child for its use and reads the answer; empty when it did not answer.
Use askUse(QProcess &p)
{
    Use use;
    p.write("report\n");
    p.waitForBytesWritten(5000);
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains("\nend\n") && t.elapsed() < 10000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    const int from = out.lastIndexOf("use\n", out.lastIndexOf("\nend\n"));
    for (const QByteArray &line : out.mid(from < 0 ? out.size() : from).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.value(0) == "thread" && f.size() >= 5)
            use.threads[QString::fromLatin1(f.at(1))] = {QString::fromUtf8(f.mid(4).join(' ')),
                                                        {f.at(2).toLongLong(), f.at(3).toLongLong()}};
        else if (f.value(0) == "process" && f.size() >= 3)
            use = Use{use.threads, f.at(1).toLongLong(), f.at(2).toLongLong()};
    }
    return use;
}

// The shipped program idle without drives for 60 s (ZK_BENCH_IDLE_SECONDS), every thread
// counted: its CPU share and wake-ups per second, and per thread on stderr. The USB scan of
// a second (its find thread starts and ends each time) shows as "threads ended meanwhile".
void BM_IdleCpu(benchmark::State &state)
{
    const int seconds = qEnvironmentVariableIntValue("ZK_BENCH_IDLE_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("ZK_BENCH_IDLE_SECONDS")
                            : 60;
    ChildRoot root(false);
    for (auto _ : state) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        root.start(p, "idle", env);
        if (!p.waitForStarted()) {
            state.SkipWithError("not started");
            break;
        }
        QThread::sleep(4); // start-up and the first scans are not idle time
        const Use before = askUse(p);
        QElapsedTimer wall;
        wall.start();
        QThread::sleep(unsigned(seconds));
        const Use after = askUse(p);
        const double elapsed = wall.nsecsElapsed() / 1e9;
        p.kill();
        p.waitForFinished();
        if (before.threads.isEmpty() || after.threads.isEmpty()) {
            state.SkipWithError("the program did not report its use");
            break;
        }
        long long threadWakeups = 0, threadNs = 0;
        for (auto it = after.threads.cbegin(); it != after.threads.cend(); ++it) {
            const auto was = before.threads.value(it.key(), {it.value().first, {0, 0}}).second;
            const long long w = it.value().second.first - was.first;
            const long long ns = it.value().second.second - was.second;
            threadWakeups += w;
            threadNs += ns;
            std::fprintf(stderr, "  %-6s %-18s %6.3f %%  %6.2f wake-ups/s\n", qPrintable(it.key()),
                         qPrintable(it.value().first), 100.0 * ns / 1e9 / elapsed, w / elapsed);
        }
        std::fprintf(stderr, "  threads ended meanwhile   %6.3f %%  %6.2f wake-ups/s\n",
                     100.0 * (after.ns - before.ns - threadNs) / 1e9 / elapsed,
                     (after.wakeups - before.wakeups - threadWakeups) / elapsed);
        state.counters["cpu_percent"] = 100.0 * (after.ns - before.ns) / 1e9 / elapsed;
        state.counters["wakeups_per_s"] = (after.wakeups - before.wakeups) / elapsed;
        state.counters["threads"] = after.threads.size();
        state.counters["goal_cpu_percent"] = 0.5;
        state.counters["goal_wakeups_per_s"] = 1;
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

// Settings changed while another instance holds app.ini's lock (stopped, or hung in I/O): the
// GUI thread's longest pause over the changes and the hold, and the time from the lock's
// release until the file holds the last change.
void BM_SettingsChangeWhileLockHeld(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("app.ini");
    ZKTW::ZKApplication *app = ZKTW::ZKApplication::instance();
    app->openSettings(ini);
    const int holdMs = int(state.range(0));
    // A hold past the save's lock wait is told in a message: answered at once here.
    const ZKapi::Dialogs::MessageAnswer earlier =
        ZKapi::Dialogs::setMessageAnswer([](const ZKapi::Dialogs::Message &) { return QMessageBox::Ok; });
    const auto restore = qScopeGuard([&earlier] { ZKapi::Dialogs::setMessageAnswer(earlier); });
    double gapMs = 0;
    double savedMs = 0;
    int n = 0;
    for (auto _ : state) {
        QLockFile peer(ini + QStringLiteral(".lock"));
        if (!peer.tryLock(1000)) {
            state.SkipWithError("the lock could not be taken");
            return;
        }
        GuiGapProbe gaps;
        gaps.start();
        QElapsedTimer held;
        held.start();
        int k = 0;
        while (held.elapsed() < holdMs) {
            app->settings()->setValue(QStringLiteral("Bench/value"), ++k + 1000 * n);
            QThread::msleep(1);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        gapMs += gaps.stop();
        const QByteArray last = "value=" + QByteArray::number(k + 1000 * n) + "\n";
        peer.unlock();
        QElapsedTimer after;
        after.start();
        for (;;) {
            QFile f(ini);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(last))
                break;
            if (after.elapsed() > 60000) {
                state.SkipWithError("the change did not reach the file");
                return;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        savedMs += double(after.nsecsElapsed()) / 1e6;
        ++n;
    }
    state.counters["gui_longest_gap_ms"] = gapMs / qMax(n, 1);
    state.counters["saved_after_release_ms"] = savedMs / qMax(n, 1);
}
BENCHMARK(BM_SettingsChangeWhileLockHeld)->ArgName("hold_ms")->Arg(1500)->Arg(15000)->Iterations(1)->Unit(benchmark::kMillisecond);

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
